#pragma once
// A main window over a scratch program folder, with the parameter page's lists filled.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QSlider>
#include <QTimer>
#include <functional>
#include <memory>

#include "common/station_folder.h"
#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "config/test_procedure_keys.h"
#include "mainwindow/control_events.h"
#include "mainwindow/main_form.h"
#include "mainwindow/pages/parameter_page.h"
#include "platform/messages.h"
#include "production/port_map.h"
#include "sim/station.h"

class ParameterPageTest : public ::testing::Test {
protected:
    // The window alone, on a station without drives: the port objects are
    // attached afresh (an earlier test's attached drives would otherwise
    // decide which ports the tools find); the window's port map starts empty.
    void SetUp() override {
        TestProcedure.clear();
        StationPorts{}.BuildPortMap();
    }
    void TearDown() override {
        form.reset();
        TestProcedure.clear();
    }

    // Applies the station flags, then builds the window and fills its lists.
    void Open(const std::function<void(__SYSTEM_INI&)>& flags = {}) {
        if (flags) flags(SystemIni);
        form = std::make_unique<TMainForm>();
        form->TM_WarningTimer->stop();
        form->Parameter().ParameterPageInit();
    }

    template <class T = QWidget>
    T* C(form::ControlName name) const {
        T* w = form->Ctl<T>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    bool On(form::ControlName name) const { return C<QAbstractButton>(name)->isChecked(); }
    bool Enabled(form::ControlName name) const { return C(name)->isEnabled(); }
    void Set(form::ControlName name, bool on) const { C<QAbstractButton>(name)->setChecked(on); }
    // The operator clicks a check box (its state flips, then the click reactions run).
    void Click(form::ControlName name) const { C<QAbstractButton>(name)->click(); }
    // The operator picks a list item.
    void Pick(form::ControlName name, int index) const {
        auto* c = C<QComboBox>(name);
        c->setCurrentIndex(index);
        emit c->activated(index);
    }
    QString Text(form::ControlName name) const {
        if (auto* e = form->Ctl<QLineEdit>(name)) return e->text();
        if (auto* c = form->Ctl<QComboBox>(name)) return c->currentText();
        if (auto* l = form->Ctl<QLabel>(name)) return l->text();
        return {};
    }
    char16_t Type(form::ControlName name, char16_t key) const { return form->Events().TypeKey(C(name), key); }

    sim::Station noDrives;
    sim::ScopedStation noDrivesScope{&noDrives};
    testutil::StationFolder station;
    plat::MessageSink sink;
    std::unique_ptr<TMainForm> form;
};

// Names of the configuration keys whose fields differ between two records (the
// sections the parameter page moves).
inline QStringList RecordDiff(_TestProcedureStruct& a, _TestProcedureStruct& b, const QSet<QString>& skip) {
    QStringList diff;
    for (const cfgkeys::ConfigSection* s :
         {&cfgkeys::TestProcedureSection(), &cfgkeys::CidSection(), &cfgkeys::CopyCompareSection()}) {
        for (size_t i = 0; i < s->count; ++i) {
            const cfgkeys::ConfigKey& k = s->keys[i];
            const QString key = QString::fromLatin1(k.key);
            if (!k.field || skip.contains(key)) continue;
            const cfgkeys::FieldRef fa = k.field(a);
            const cfgkeys::FieldRef fb = k.field(b);
            bool same = true;
            switch (fa.kind) {
            case cfgkeys::FieldRef::I32: same = *static_cast<int32_t*>(fa.p) == *static_cast<int32_t*>(fb.p); break;
            case cfgkeys::FieldRef::U8: same = *static_cast<uint8_t*>(fa.p) == *static_cast<uint8_t*>(fb.p); break;
            case cfgkeys::FieldRef::Chars:
                same = FieldText(static_cast<char*>(fa.p), fa.width) == FieldText(static_cast<char*>(fb.p), fb.width);
                break;
            case cfgkeys::FieldRef::Str: same = *static_cast<QString*>(fa.p) == *static_cast<QString*>(fb.p); break;
            case cfgkeys::FieldRef::None: break;
            }
            if (!same) diff << key;
        }
    }
    return diff;
}
