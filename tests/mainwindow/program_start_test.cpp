// The program's start-up on a sample station folder: the main window with its
// station settings, libraries, pages and dialogs, as the program entry makes it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QTreeWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <memory>

#include "common/station_folder.h"
#include "config/config_list.h"
#include "mainwindow/pages/config_list_page.h"
#include "mainwindow/pages/edit_gate.h"
#include "mainwindow/dialogs/fw_authentication.h"
#include "mainwindow/dialogs/light_switch_dialogs.h"
#include "mainwindow/pages/light_switch_page.h"
#include "mainwindow/dialogs/manual_driving.h"
#include "mainwindow/dialogs/password_dialog.h"
#include "mainwindow/dialogs/rdt_setting.h"
#include "mainwindow/dialogs/settings_dialogs.h"
#include "mainwindow/dialogs/thermal_throttling.h"
#include "mainwindow/dialogs/vdt_setting.h"
#include "hardware/pretest_library.h"
#include "mainwindow/dialogs/operator_dialogs.h"
#include "mainwindow/main_form.h"
#include "mainwindow/run_panel.h"
#include "production/firmware_images.h"
#include "production/port_map.h"
#include "production/port_worker.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "sim/station.h"
#include "window_test_fixture.h"

namespace {

// Counts modal dialogs as they open and closes each at once.
class ModalCounter : public QObject {
public:
    // A filter on the application sees the events of all objects in the main thread, so the
    // counter needs no pointer to the dialog it waits for.
    ModalCounter() { qApp->installEventFilter(this); }
    ~ModalCounter() override { qApp->removeEventFilter(this); }
    // The dialogs are not owned here. One that opens twice is listed twice.
    QList<QDialog*> shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* d = qobject_cast<QDialog*>(watched);
        if (d && event->type() == QEvent::Show && d->isModal()) {
            shown << d;
            // The reject is queued because Show arrives before exec() has entered its event loop;
            // a direct reject would come too early to end that loop. With d as context, the call
            // is dropped if the dialog is destroyed first.
            QTimer::singleShot(0, d, &QDialog::reject);
        }
        // The event is only watched, so it goes on to the dialog.
        return false;
    }
};

class ProgramStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is noted before the sample folder is prepared, so that TearDown can return to
        // it.
        savedCwd_ = QDir::currentPath();
        testutil::PrepareSampleFolder(station);
        // A fatal failure inside the helper leaves only the helper, so it has to be asked for
        // here.
        if (HasFatalFailure()) return;
        // This is a second configuration beside Default. The tests tell the two apart by
        // ModelName, "Line Two" here.
        station.Text("Config/Line2.ini", "[TESTPROCEDURE]\nModelName=Line Two\n");
    }
    void TearDown() override {
        // The spy goes before the window whose timer it watches.
        systemInitFired.reset();
        form.reset();
        FreeOperatorDialogs();
        testutil::FreeDialogsAndLibraries();
        // These flags are global and outlive the window; a 1 left by a "/s" test would carry over
        // into the next test.
        AutoStartFlag = NoCloseFlag = 0;
        QDir::setCurrent(savedCwd_);
    }

    // What the program entry does: the window, the dialogs, the first show.
    void Start(const QStringList& arguments = {}) {
        form = std::make_unique<TMainForm>(ProgramStart, arguments);
        // The timer is stopped so that its timeouts do not mix with the events the tests process.
        form->TM_WarningTimer->stop();
        // A refused command line ends the start here: no dialogs are made and the window is not
        // shown. A test can therefore call Start again after such a refusal.
        if (form->CommandLineRefused()) return;
        FM_Password = new TFM_Password(nullptr);
        CreateSettingsDialogs(nullptr);
        CreateLightSwitchDialogs(nullptr);
        // The start-up timer runs in real time: on a busy machine it may already have fired.
        systemInitFired = std::make_unique<QSignalSpy>(form->TM_SystemInit, &QTimer::timeout);
        form->show();
        QApplication::processEvents();
        // The second pass handles events that were only posted while the first one ran.
        QApplication::processEvents();
    }

    // The control is tried as a line edit, then as a combo box. If it is neither, the result is
    // empty, so a comparison with an expected text fails.
    QString Text(form::ControlName name) const {
        if (auto* e = form->Ctl<QLineEdit>(name)) return e->text();
        if (auto* c = form->Ctl<QComboBox>(name)) return c->currentText();
        return {};
    }

    // "Edit Config" of the parameter page with text typed into the password dialog.
    void EditConfigWith(QAbstractButton* button, const QString& typed) {
        // The typing is queued before the click because the click does not return while the modal
        // dialog is open; the lambda runs in the event loop of that dialog. Return then confirms
        // the input, which lets the click come back.
        QTimer::singleShot(0, [typed] {
            auto* d = qobject_cast<TFM_Password*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            QTest::keyClicks(d->Edit_Password, typed);
            QTest::keyClick(d->Edit_Password, Qt::Key_Return);
        });
        // Emitting the signal runs the connected slots even when the button is disabled, where
        // click() would do nothing.
        emit button->clicked(false);
    }

    plat::VirtualClock clock;
    // Declared after clock, so it is destroyed first and does not outlast the clock it points to.
    plat::ScopedClock clockScope{&clock};  // the tester probes wait on it
    testutil::StationFolder station;
    // The program's messages are collected here, so tests can count them and read the last one.
    plat::MessageSink sink;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<QSignalSpy> systemInitFired;
    QString savedCwd_;
};

TEST_F(ProgramStartTest, SampleStationComesUpWithSettingsLibrariesAndPages) {
    Start();
    EXPECT_EQ(sink.Count(), 0u) << (sink.Count() ? sink.Last().text.toStdString() : "");
    EXPECT_FALSE(form->LibraryLoadFailed);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->FirstShowDone);
    // Both states are right: the timer is still waiting, or it has already fired exactly once.
    EXPECT_TRUE(form->TM_SystemInit->isActive() || systemInitFired->count() == 1);
    EXPECT_TRUE(form->Ctl("PL_FormBase")->isEnabled());

    // System.ini
    EXPECT_EQ(SystemIni.DefaultPassword, QStringLiteral("qv"));
    EXPECT_EQ(SystemIni.IniName, QStringLiteral("Default"));
    EXPECT_EQ(SystemIni.Port, 20000);
    EXPECT_EQ(SystemIni.RS232Parity, 0);  // no parity: what a pseudo-terminal takes
    EXPECT_TRUE(PretestLibraryModule.IsLoaded());
    EXPECT_TRUE(SiblingLibraryModule.IsLoaded());

    // the configuration list and the current configuration on the parameter page
    auto* list = form->Ctl<QComboBox>("CMB_ConfigList");
    // The two entries are the station's Default and the Line2 written by SetUp, shown without
    // their .ini ending.
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->itemText(0), QStringLiteral("Default"));
    EXPECT_EQ(list->itemText(1), QStringLiteral("Line2"));
    EXPECT_EQ(Text("CMB_ConfigList"), QStringLiteral("Default"));
    EXPECT_EQ(Text("EDT_ModelName"), QStringLiteral("ZEL QV5520RN NVMe SSD"));
    EXPECT_EQ(Text("Edit_FWRevision"), QStringLiteral("QV5520A1"));
    EXPECT_EQ(Text("Edit_FailTimeOut"), QStringLiteral("600"));

    // the operator picks the other configuration
    list->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which stands for a choice by the user, so the
    // signal is sent by hand.
    emit list->activated(1);
    EXPECT_EQ(Text("EDT_ModelName"), QStringLiteral("Line Two"));
    EXPECT_EQ(SystemIni.IniName, QStringLiteral("Line2"));

    // the light-switch page on its sheet, with its caption
    ASSERT_NE(form->LightSwitch, nullptr);
    EXPECT_EQ(form->LightSwitch->parent(), form->Ctl("TS_LightSwitch"));
    EXPECT_EQ(MainLightSwitchPage, form->LightSwitch);
    QTabWidget* pages = form->PageControl();
    EXPECT_EQ(pages->tabText(pages->indexOf(form->Ctl("TS_LightSwitch"))), QStringLiteral("LightSwitch(CID)"));

    // title: the designed caption, the library's version
    EXPECT_EQ(ToolVersionText, QStringLiteral("D0905I"));
    EXPECT_FALSE(LibraryVersionText.isEmpty());
    EXPECT_TRUE(form->windowTitle().startsWith(QStringLiteral("QV5520RN Forge     D0905I")));
    // The version in the title is compared with LibraryVersionText, so the test does not depend on
    // which version the built library reports.
    EXPECT_TRUE(form->windowTitle().endsWith(QStringLiteral("DLL(") + LibraryVersionText + QStringLiteral(")")));
    EXPECT_EQ(form->findChild<QAction*>(QStringLiteral("MI_Version"))->text(), QStringLiteral("D0905I"));

    // a clean close frees the libraries
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(PretestLibraryModule.IsLoaded());
    EXPECT_FALSE(SiblingLibraryModule.IsLoaded());
}

TEST_F(ProgramStartTest, SettingsButtonsOpenTheirDialogOnce) {
    Start();
    const struct {
        form::ControlName name;
        QDialog* const* dialog;
    } buttons[] = {
        {"Button_RDTSet", reinterpret_cast<QDialog* const*>(&FM_RDTSetting)},
        {"Button_SetVDT", reinterpret_cast<QDialog* const*>(&FM_VDTSetting)},
        {"BTN_ThermalThrotllingSet", reinterpret_cast<QDialog* const*>(&FM_ThermalThrottlingSet)},
        {"Button_FWAuthentication", reinterpret_cast<QDialog* const*>(&FM_FWAuthentication)},
        {"Button_SetManualDriving", reinterpret_cast<QDialog* const*>(&FM_ManualDriving)},
    };
    for (auto [name, dialog] : buttons) {
        SCOPED_TRACE(name);
        ASSERT_NE(*dialog, nullptr);
        // A new counter for each button keeps the dialogs of earlier buttons out of the count.
        ModalCounter counter;
        auto* b = form->Ctl<QAbstractButton>(name);
        ASSERT_NE(b, nullptr);
        emit b->clicked(false);
        // The count is exact: a button connected twice would open its dialog twice and give 2.
        ASSERT_EQ(counter.shown.size(), 1);
        EXPECT_EQ(counter.shown.first(), *dialog);
    }
}

TEST_F(ProgramStartTest, EditGatesTakeTheStationPasswordOnly) {
    Start();
    auto* editConfig = form->Ctl<QAbstractButton>("BTN_EditConfig");
    ASSERT_NE(editConfig, nullptr);
    // The station password is "qv". The three inputs try other letter case, a longer text that
    // begins with the password, and no input at all.
    for (const char* wrong : {"QV", "qv1", ""}) {
        SCOPED_TRACE(wrong);
        // Cleared in each pass, so the count of 1 below belongs to this attempt alone.
        sink.Clear();
        EditConfigWith(editConfig, QLatin1String(wrong));
        EXPECT_FALSE(form->Gate->IsOpen());
        ASSERT_EQ(sink.Count(), 1u);
        EXPECT_EQ(sink.Last().text, QStringLiteral("Password is not correct"));
    }
    sink.Clear();
    EditConfigWith(editConfig, QStringLiteral("qv"));
    EXPECT_TRUE(form->Gate->IsOpen());
    EXPECT_EQ(sink.Count(), 0u);

    // the light-switch page asks the same password before it saves
    LightSwitchPage* page = form->LightSwitch;
    ASSERT_NE(page, nullptr);
    EditConfigWith(page->Button_LightSwitchEditConfig, QStringLiteral("nope"));
    // The parameter page's gate is open by now, yet Save stays disabled: the light-switch page has
    // a lock of its own.
    EXPECT_FALSE(page->Button_LightSwitchSave->isEnabled());
    EditConfigWith(page->Button_LightSwitchEditConfig, QStringLiteral("qv"));
    EXPECT_TRUE(page->Button_LightSwitchSave->isEnabled());
}

TEST_F(ProgramStartTest, MissingPretestLibraryClosesTheWindowAtTheFirstShow) {
    // The library has to go before Start, which is where it is loaded.
    ASSERT_TRUE(QFile::remove(station.File("SieveTestDll/Sieve.dll")));
    Start();
    ASSERT_EQ(sink.Count(), 1u);
    EXPECT_TRUE(sink.Last().text.startsWith(QStringLiteral("Load DLL fail,Error Code="))) << sink.Last().text.toStdString();
    EXPECT_TRUE(form->LibraryLoadFailed);
    // The window is gone from the screen, but the form object still exists, so its flags and
    // controls can be read.
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->FirstShowDone);
    EXPECT_EQ(form->Ctl<QComboBox>("CMB_ConfigList")->count(), 0);  // nothing after the failed create step
}

TEST_F(ProgramStartTest, CommandLineNamesAConfigurationOfConfigOrEndsTheProgram) {
    Start({QStringLiteral("/s"), QStringLiteral("Missing.ini")});
    EXPECT_TRUE(form->CommandLineRefused());
    ASSERT_EQ(sink.Count(), 1u);
    EXPECT_TRUE(sink.Last().text.startsWith(QStringLiteral("Error!There is no Missing.ini file in ./Config")));
    EXPECT_FALSE(PretestLibraryModule.IsLoaded());  // the create step did not run

    // The refused window is destroyed before the next one is built, and the sink is emptied of its
    // message.
    form.reset();
    sink.Clear();
    Start({QStringLiteral("/s"), QStringLiteral("Line2.ini")});
    EXPECT_FALSE(form->CommandLineRefused());
    // "/s" with a configuration that exists also asks for the automatic start; TearDown sets the
    // flag back.
    EXPECT_EQ(AutoStartFlag, 1);
    EXPECT_EQ(Text("CMB_ConfigList"), QStringLiteral("Line2"));
    EXPECT_EQ(Text("EDT_ModelName"), QStringLiteral("Line Two"));
}

// ---------------------------------------------------------------- window title

const char* g_versionAnswer = "";
// The library entry is a plain function pointer and cannot carry data of its own, so the answer
// and the result of each case travel through these globals.
uint8_t g_versionResult = 1;
uint8_t FakeVersion(char* text, uint32_t) {
    // strncpy fills the rest with zeros up to 511 bytes, so the caller's buffer must hold at least
    // that many. The size parameter is not used.
    std::strncpy(text, g_versionAnswer, 511);
    return g_versionResult;
}

TEST(MainWindowTitle, EditionsAndLibraryVersion) {
    testutil::StationFolder station;
    struct Case {
        const char* what;
        // Sets the options of one case on a SystemIni that has just been cleared. The lambdas
        // capture nothing, so they convert to plain function pointers.
        void (*flags)(__SYSTEM_INI&);
        // Appended to the station's root folder to form FirmwareFolderPath.
        const char* folder;
        const char* answer;
        uint8_t result;
        const char* title;
        bool captionFirst;  // the title is the designed caption followed by title
    };
    // Without an edition, the 20 characters of "0123456789ABCDEFGHIJ" are cut to the first 16,
    // ending in F. With Ember FW2, "EMBER_12345" becomes "FW2_12345", while the answer without an
    // underscore stays whole at 19 characters. For Marlow, "MAR_LOW_77" becomes "FW1_77", so the
    // part up to the last underscore is replaced. A failed version call leaves the title empty,
    // without even the caption.
    const Case cases[] = {
        {"plain", [](__SYSTEM_INI&) {}, "Firmware\\", "2018-07-13_A", 1, "  DLL(2018-07-13_A)", true},
        {"vendor folder", [](__SYSTEM_INI&) {}, "Firmware\\TSB\\BiCS4\\", "V1", 1, " FW1  DLL(V1)", true},
        {"version cut to 16", [](__SYSTEM_INI&) {}, "", "0123456789ABCDEFGHIJ", 1, "  DLL(0123456789ABCDEF)", true},
        {"Ember FW2 prefix", [](__SYSTEM_INI& s) { s.EmberFirmware = s.ChannelFW2 = 1; }, "", "EMBER_12345", 1,
         "_FW2       DLL(FW2_12345)", true},
        {"Ember FW2 whole answer", [](__SYSTEM_INI& s) { s.EmberFirmware = s.ChannelFW2 = 1; }, "",
         "X0123456789ABCDEFGH", 1, "_FW2       DLL(X0123456789ABCDEFGH)", true},
        {"Halcyon2", [](__SYSTEM_INI& s) { s.Halcyon = s.Halcyon2 = 1; }, "", "V2", 1, "_Halcyon2    DLL(V2)", true},
        {"Marlow folder", [](__SYSTEM_INI& s) { s.Halcyon = s.Marlow = s.VendorFirmwareFolderFound = 1; }, "",
         "MAR_LOW_77", 1, "_FW1       DLL(FW1_77)", true},
        {"version call fails", [](__SYSTEM_INI&) {}, "", "V", 0, "", false},
        {"fixed title", [](__SYSTEM_INI& s) { s.FixedMPTitle = 1; }, "", "V", 0, "QV5520RN Forge", false},
        {"firmware pretest Marlow", [](__SYSTEM_INI& s) { s.EnableFWPretest = s.Halcyon = s.Marlow = 1; }, "", "V",
         1, "_Marlow      FwSieve", true},
        {"firmware pretest, no edition", [](__SYSTEM_INI& s) { s.EnableFWPretest = 1; }, "", "V", 1, "", false},
        {"clear-SMART tool", [](__SYSTEM_INI& s) { s.ENABLECLEARSMARTTOOL = s.Halcyon = 1; }, "", "V", 1,
         "QV5520RN Clear Smart Tool V1.0", false},
    };
    const QString c = QString::fromLatin1(kDesignedCaption);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case gets a new window, so the title and the menu text start from the design and
        // not from the case before.
        TMainForm form;
        form.TM_WarningTimer->stop();
        // Cleared after the window is built, so that nothing its construction leaves in the
        // settings mixes with the flags of the case.
        SystemIni.clear();
        k.flags(SystemIni);
        FirmwareFolderPath = station.Root() + QLatin1String(k.folder);
        // The reset comes before the fake is put in; the other way round it would take the fake
        // out again.
        ResetPretestLibraryBinding();
        PretestLibraryApi.ZELGetSieveDllVersion = &FakeVersion;
        g_versionAnswer = k.answer;
        g_versionResult = k.result;
        // Emptied so that the version of the case before cannot show up in this title.
        LibraryVersionText.clear();
        form.ChangeMPTitleDependOnOption();
        // The "plain" case, for example, expects the designed caption followed by "
        // DLL(2018-07-13_A)".
        EXPECT_EQ(form.windowTitle(), (k.captionFirst ? c : QString()) + QLatin1String(k.title));
        EXPECT_EQ(ToolVersionText, QStringLiteral("D0905I"));
        EXPECT_EQ(form.findChild<QAction*>(QStringLiteral("MI_Version"))->text(),
                  SystemIni.ENABLECLEARSMARTTOOL ? QString() : QStringLiteral("D0905I"));
    }
    // The binding, the settings and the folder are global. Without this, later tests in the same
    // process could still reach FakeVersion or the last case's settings.
    ResetPretestLibraryBinding();
    SystemIni.clear();
    FirmwareFolderPath.clear();
}

// The parameter page's image buttons on the sample station: the Linux-tool
// export writes the whole set (identical on a second press); the automatic
// flash choice tells when no drive answers.
TEST_F(ProgramStartTest, GenLinuxFileWritesTheSameSetTwice) {
    Start();
    sink.Clear();
    auto* list = form->Ctl<QComboBox>("CMB_FlashList");
    list->addItem(QStringLiteral("B17A_TLC_512Gb_8CE"));
    // Selects the entry just added, which is the last one in the list.
    list->setCurrentIndex(list->count() - 1);
    auto* gen = form->Ctl<QAbstractButton>("Button_GenLinuxFile");
    emit gen->clicked(false);
    ASSERT_EQ(sink.Count(), 1u) << sink.Last().text.toStdString();
    EXPECT_EQ(sink.Last().text, QStringLiteral("Gen Linux Bin Success!"));
    const QByteArray package = station.Read(QStringLiteral("File For Linux Tool/5520RN_ISP_Package.bin"));
    // The sum is 0xC0000, or 786432 bytes. The exact sizes also make sure that the comparison
    // after the second press is not one of two empty files.
    EXPECT_EQ(package.size(), 0xA0000 + 0x20000);
    const QByteArray mpInfo = station.Read(QStringLiteral("File For Linux Tool/MPInfo5520RN.bin"));
    EXPECT_EQ(mpInfo.size(), 8192);
    emit gen->clicked(false);
    // The files are read again and compared byte for byte, so content that changes from one press
    // to the next would fail here.
    EXPECT_EQ(station.Read(QStringLiteral("File For Linux Tool/5520RN_ISP_Package.bin")), package);
    EXPECT_EQ(station.Read(QStringLiteral("File For Linux Tool/MPInfo5520RN.bin")), mpInfo);
}

TEST_F(ProgramStartTest, AutoTellsWhenNoDriveAnswers) {
    sim::Station empty;  // a station with no drive at all
    // The empty station is in place before Start, so the start-up finds no drive either.
    sim::ScopedStation scope(&empty);
    Start();
    sink.Clear();
    emit form->Ctl<QAbstractButton>("BTN_AutoSelectFlash")->clicked(false);
    ASSERT_EQ(sink.Count(), 1u);
    EXPECT_EQ(sink.Last().caption, QStringLiteral("WARNING"));
    EXPECT_TRUE(sink.Last().text.startsWith(QStringLiteral("No drive answers!")));
}

// ---------------------------------------------------------------- first show and close

TEST_F(ProgramStartTest, FirstShowFillsThePortListsPlacesTheStatusPanelsAndCaptionsTheTesterPower) {
    sim::Station fresh;
    sim::BuildDefaultStation(fresh);  // the system disk and four drives
    sim::ScopedStation scope(&fresh);
    Start();
    // One bit stands for each port: 0xF is bits 0 to 3, for the four drives. The system disk is
    // not among them.
    ASSERT_EQ(form->Run->Station().FoundPortMask.load(), 0xFu);
    for (form::ControlName list : form::ControlNames{"ComboBox_DiskIndex", "ComboBox_RDTDiskIndex"}) {
        SCOPED_TRACE(list);
        auto* c = form->Ctl<QComboBox>(list);
        ASSERT_EQ(c->count(), 4);
        EXPECT_EQ(c->itemText(3), QStringLiteral("Port 3"));
    }
    QWidget* client = form->centralWidget();
    // Positions are mapped to the central widget, because y values of controls with different
    // parents cannot be compared directly.
    const int bar = form->Ctl("SB_Status")->mapTo(client, QPoint(0, 0)).y();
    for (form::ControlName panel : form::ControlNames{"PL_Status1", "PL_Status2", "PL_Status3"})
        EXPECT_EQ(form->Ctl(panel)->mapTo(client, QPoint(0, 0)).y(), bar + 8) << panel;
    // no bridge, no USB tester: PCIe tester power without its power-off
    EXPECT_EQ(form->Ctl<QGroupBox>("GroupBox_PCIeTesterPower")->title(), QStringLiteral("PCIe Tester Power"));
    EXPECT_FALSE(form->Ctl("BTN_PowerOff")->isEnabled());
    EXPECT_TRUE(ImageBuffersAllocated(form->Run->Controller().FirmwareImages()));

    // a second show builds nothing again but unlocks the window
    form->Run->Station().PortMap[0].CardMode = 77;
    form->LockMainForm();
    form->hide();
    form->show();
    QApplication::processEvents();
    // The 77 is a marker: building the port map again at the second show would have overwritten
    // it.
    EXPECT_EQ(form->Run->Station().PortMap[0].CardMode, 77);
    EXPECT_TRUE(form->Ctl("PL_FormBase")->isEnabled());
}

TEST_F(ProgramStartTest, AnImageBufferThatCannotBeHadEndsTheProgramBeforeTheAutomaticStart) {
    // Start is not used, because the buffers have to be freed between the construction of the
    // window and its first show.
    form = std::make_unique<TMainForm>(ProgramStart, QStringList{QStringLiteral("/s"), QStringLiteral("Default.ini")});
    form->TM_WarningTimer->stop();
    ASSERT_EQ(AutoStartFlag, 1);
    FreeImageBuffers(form->Run->Controller().FirmwareImages());  // as if the create step could not have them
    form->show();
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_FALSE(form->isVisible());
    // The automatic start was asked for, yet no run has finished and, by the next check, none is
    // going on: the window closed before it came to that.
    EXPECT_EQ(form->Run->Controller().FinishedRuns(), 0);
    EXPECT_FALSE(form->Run->Controller().Running());
    EXPECT_EQ(sink.Count(), 0u) << (sink.Count() ? sink.Last().text.toStdString() : "");
}

TEST_F(ProgramStartTest, CloseAfterARunEndedWithoutStopPowersTheTestersBackOnThenFrees) {
    Start();
    form->Run->Flags().RunActive = 1;  // as a finished run leaves it
    form->Run->Flags().RunStopped = 0;
    EXPECT_TRUE(form->close());
    // Both flags have changed sides: closing has ended the run that was set up by hand above.
    EXPECT_EQ(form->Run->Flags().RunStopped, 1u);
    EXPECT_EQ(form->Run->Flags().RunActive, 0u);
    EXPECT_FALSE(PretestLibraryModule.IsLoaded());
    EXPECT_FALSE(ImageBuffersAllocated(form->Run->Controller().FirmwareImages()));
    EXPECT_TRUE(form->ThermalThrottlingForm.isNull());
}

// ---------------------------------------------------------------- barcode entry at the run start

TEST_F(ProgramStartTest, RunStartAsksForTheBarcodesAndTheRunTakesThem) {
    sim::Station fresh;
    sim::BuildDefaultStation(fresh);
    // This scope ends with the test body, before TearDown destroys the window, so the run and its
    // workers must be finished by then.
    sim::ScopedStation scope(&fresh);
    Start();
    ASSERT_EQ(form->Run->Station().SelectedPortMask.load(), 0xFu);
    // Set after Start, because the start-up fills SystemIni from the station's System.ini.
    SystemIni.AutoBarCode = 1;
    // The barcode dialog has to exist before the start button is pressed. TearDown frees it.
    CreateOperatorDialogs(form->TM_DeviceChangeDialog);
    QStringList rows;
    // Queued ahead of the click, as the start waits in the modal dialog. The reference to rows
    // stays valid because the lambda runs while this function is still inside the click.
    QTimer::singleShot(0, [&rows] {
        auto* d = qobject_cast<TFM_Barcode*>(QApplication::activeModalWidget());
        ASSERT_EQ(d, FM_Barcode);
        for (int r = 0; r < d->ListView_Barcode->topLevelItemCount(); ++r)
            rows << d->ListView_Barcode->topLevelItem(r)->text(0);
        // Each Return hands in one number, so the four numbers go to the four ports in this order.
        for (const char* sn : {"BC0000000001", "BC0000000002", "BC0000000003", "BC0000000004"}) {
            QTest::keyClicks(d->Edit_BarcodeInput, QLatin1String(sn));
            QTest::keyClick(d->Edit_BarcodeInput, Qt::Key_Return);
        }
        // Finishing the input closes the dialog and lets the start go on.
        d->Button_InputFinish->click();
    });
    emit form->Ctl<QAbstractButton>("BTN_MultiDeviceStart2")->clicked(false);
    // The rows were read inside the dialog; if it had not opened, the list would be empty.
    EXPECT_EQ(rows, (QStringList{"Port 0", "Port 1", "Port 2", "Port 3"}));
    RunController& run = form->Run->Controller();
    EXPECT_EQ(run.Barcodes().BarcodeAccepted, 1);
    // The click has returned while the run is still going on, so the records below are read during
    // the run.
    ASSERT_TRUE(run.Running()) << (sink.Count() ? sink.Last().text.toStdString() : "");
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(p);
        // For p = 2 the last character is '1' + 2 = '3', which gives "BC0000000003", 12 characters
        // like the others.
        const QByteArray expected = QByteArray("BC000000000") + char('1' + p);
        // Exactly 12 bytes are taken, so the comparison does not depend on a zero after the
        // number.
        EXPECT_EQ(QByteArray(run.Barcodes().BarcodeSNTable[p], 12), expected);
        EXPECT_EQ(QByteArray(run.PortRecord(p).SerialNumber, 12), expected);  // the run's own copy
    }
    run.StopRunningRun();
    // The stop does not end the run at once. qWaitFor keeps handling events while it waits, up to
    // 30 seconds, where a plain sleep would hold them up.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !run.Running(); }, 30000));
    // Workers let go by the Stop may still be ending the command the cancel
    // ended: the station they talk to outlives them.
    EXPECT_TRUE(WaitForPortWorkerThreads(60000));
}

}  // namespace
