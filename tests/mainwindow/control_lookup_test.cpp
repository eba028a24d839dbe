// Every test of the windows fails when a control is looked up by a name that
// names no control: such a lookup is a programming error, never a silent no-op.
#include <gtest/gtest.h>

#include <QStringList>

#include "mainwindow/main_form.h"

namespace {

class MissingControlListener : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override { TMainForm::ClearMissingControlLookups(); }
    void OnTestEnd(const ::testing::TestInfo&) override {
        const QStringList missing = TMainForm::MissingControlLookups();
        TMainForm::ClearMissingControlLookups();
        if (!missing.isEmpty()) ADD_FAILURE() << "controls looked up and not found: " << missing.join(", ").toStdString();
    }
};

const bool g_listenerInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new MissingControlListener);
    return true;
}();

TEST(ControlLookup, AnUnknownNameIsRecorded) {
    TMainForm form;
    EXPECT_NE(form.Ctl("PC_Main"), nullptr);
    EXPECT_TRUE(TMainForm::MissingControlLookups().isEmpty());
    EXPECT_EQ(form.Ctl(QStringLiteral("NoSuchControl")), nullptr);  // a name made at run time
    EXPECT_EQ(TMainForm::MissingControlLookups(), QStringList{QStringLiteral("NoSuchControl")});
    TMainForm::ClearMissingControlLookups();
}

// The names the window's code is checked against when it is compiled are the
// layout tables' own: each names a control of the built window, and a name no
// table has is refused.
TEST(ControlLookup, EveryNameOfTheTablesIsAControlOfTheWindow) {
    static_assert(form::InLayoutTables("BTN_MultiDeviceStart2"));
    static_assert(form::InLayoutTables("PL_ConfigList"));
    static_assert(!form::InLayoutTables("NoSuchControl"));
    static_assert(std::size(form::layout::kControlNames) > 400);
    TMainForm window;
    for (const char* name : form::layout::kControlNames) EXPECT_NE(window.Ctl(QLatin1String(name)), nullptr) << name;
    EXPECT_TRUE(TMainForm::MissingControlLookups().isEmpty());
}

TEST(ControlLookup, CloseQueryLooksUpOnlyControlsThatExist) {
    TMainForm form;
    EXPECT_TRUE(form.FormCloseQuery());
    EXPECT_TRUE(TMainForm::MissingControlLookups().isEmpty()) << TMainForm::MissingControlLookups().join(", ").toStdString();
}

}  // namespace
