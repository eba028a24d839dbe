/*
 * Puts the main window on a freshly written station folder and drives it for a test. SetUp
 * remembers the working directory and resets the global state before the folder is filled; Start
 * then builds the window and the dialogs, some of them held in globals. A test clicks buttons,
 * pumps events until the run controller stops, and reads back labels, report lines and drive
 * serials. TearDown removes the window before the dialogs, bindings and globals.
 */
#include "window_test_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTimer>
#include <cstring>

#include "config/config_list.h"
#include "config/test_procedure.h"
#include "hardware/pretest_library.h"
#include "mainwindow/dialogs/light_switch_dialogs.h"
#include "mainwindow/dialogs/password_dialog.h"
#include "mainwindow/dialogs/settings_dialogs.h"
#include "mainwindow/pages/config_list_page.h"
#include "mainwindow/run_panel.h"
#include "platform/files.h"
#include "production/run_controller.h"
#include "sim/library_standins.h"
#include "tools/sample_station.h"

namespace testutil {

QString BuiltFile(const QString& rel) {
    return QString::fromLocal8Bit(qgetenv("MP_BINARY_DIR")) + QLatin1Char('/') + rel;
}

void PrepareSampleFolder(StationFolder& folder, bool withLibraries) {
    if (withLibraries) {
        // With the variable empty, BuiltFile would give paths from the root, such as
        // /QV5518RNDLL.dll, and only the copies further down would fail.
        ASSERT_FALSE(qgetenv("MP_BINARY_DIR").isEmpty()) << "MP_BINARY_DIR is not set";
    }
    TestProcedure.clear();
    ResetConfigListHooks();
    ResetPretestLibraryBinding();
    sim::LibraryStandins::Instance().Reset();
    QString error;
    ASSERT_TRUE(sample::WriteSampleStation(folder.Root(), &error)) << error.toStdString();
    if (!withLibraries) return;
    // QFile::copy does not make missing directories, so the subfolder comes before the first copy.
    folder.Folder("SieveTestDll");
    for (const char* rel : {"SieveTestDll/Sieve.dll", "QV5518RNDLL.dll"})
        ASSERT_TRUE(QFile::copy(BuiltFile(QLatin1String(rel)), folder.File(QLatin1String(rel)))) << rel;
}

void SampleWindowTest::SetUp() {
    savedCwd_ = QDir::currentPath();
    PrepareSampleFolder(folder_, withLibraries_);
}

void FreeDialogsAndLibraries() {
    DestroyLightSwitchDialogs();
    FreeSettingsDialogs();
    delete FM_Password;
    FM_Password = nullptr;
    ResetPretestLibraryBinding();
    sim::LibraryStandins::Instance().Reset();
    ResetConfigListHooks();
    TestProcedure.clear();
}

void SampleWindowTest::TearDown() {
    form_.reset();
    FreeDialogsAndLibraries();
    QDir::setCurrent(savedCwd_);
}

void SampleWindowTest::Start(const QStringList& arguments) {
    form_ = std::make_unique<TMainForm>(ProgramStart, arguments);
    // Stopped before any events are processed, so it cannot time out while the dialogs are still
    // being made.
    form_->TM_WarningTimer->stop();
    FM_Password = new TFM_Password(nullptr);
    CreateSettingsDialogs(nullptr);
    CreateLightSwitchDialogs(nullptr);
    form_->show();
    QApplication::processEvents();
    QApplication::processEvents();
}

void SampleWindowTest::Click(form::ControlName name) {
    auto* b = form_->Ctl<QAbstractButton>(name);
    ASSERT_NE(b, nullptr) << name;
    // Emitting the signal bypasses click(), so the slots run even on a disabled button and a
    // checkable one keeps its state.
    emit b->clicked(false);
}

bool SampleWindowTest::WaitForTheFinish(qint64 boundMs) {
    QElapsedTimer guard;
    guard.start();
    // The bound is in real milliseconds, because QElapsedTimer does not follow the virtual clock,
    // while the Sleep below does go through that clock.
    while (form_->Run->Controller().Running() && guard.elapsed() < boundMs) {
        QApplication::processEvents();
        plat::clock().Sleep(20);
    }
    return !form_->Run->Controller().Running();
}

std::vector<std::string> SampleWindowTest::DriveSerials() const {
    std::vector<std::string> out;
    for (const auto& d : station_.Drives()) {
        if (d->Config().stack == sim::DriveStack::Sata) continue;
        const nvme_id_ctrl& id = d->Controller().IdCtrl();
        // The field is padded with blanks and need not end in a NUL, so its own size limits the
        // length.
        std::string s(id.sn, strnlen(id.sn, sizeof id.sn));
        while (!s.empty() && s.back() == ' ') s.pop_back();
        out.push_back(s);
    }
    return out;
}

QList<QByteArray> SampleWindowTest::ReportLines() const {
    QByteArray data;
    const QString& path = form_->Run->Controller().Report().ReportFilePath;
    // No report yet, or one that cannot be read, gives an empty list and not a failure.
    if (path.isEmpty() || !plat::ReadWholeFile(path, data)) return {};
    QList<QByteArray> out;
    for (QByteArray& l : data.split('\n'))
        if (!l.trimmed().isEmpty() && !l.contains("Pretest")) out << l.trimmed();
    return out;
}

QString SampleWindowTest::Label(const QString& name) const {
    auto* l = form_->Ctl<QLabel>(name);
    return l ? l->text() : QString();
}

void SampleWindowTest::ExpectNoMessages() {
    for (const auto& m : sink_.Messages()) ADD_FAILURE() << m.caption.toStdString() << ": " << m.text.toStdString();
    sink_.Clear();
}

}  // namespace testutil
