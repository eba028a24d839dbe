// The main window's close in its order, the customer production page's buttons,
// the fixed USB port order button and the finish prompt's timer, on stations
// built in code.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QTest>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "config/system_ini.h"
#include "hardware/aspi_lib.h"
#include "hardware/tester_boards.h"
#include "hardware/tester_fixture.h"
#include "mainwindow/dialogs/operator_dialogs.h"
#include "mainwindow/form_builder.h"
#include "mainwindow/main_form.h"
#include "mainwindow/pages/port_panels.h"
#include "mainwindow/run_panel.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/messages.h"
#include "production/firmware_images.h"
#include "production/port_map.h"

namespace {

// The port table and the drive enumerator are globals that outlive any one window, so devices
// found by one test would still be attached in the next. The ports let go first, then the
// enumerator closes its drives.
void ResetPorts() {
    for (auto& d : PortDevices) d.DetachDevice();
    DeviceEnumerator.CloseAllStorageDevices();
}

// The station settings are global too; a mode such as QORMPMode set by one test would otherwise
// change how the next window is built and closed.
void ResetRunFlags() {
    SystemIni.clear();
}

// ---------------------------------------------------------------- close

// Replaces every close step by a recorder.
std::vector<std::string> RecordCloseSteps(TMainForm& form, bool runGoing) {
    // The list is shared because the recorders stay in form.CloseSteps after this function
    // returns; a reference to a local vector would dangle at the next close. Each call starts a
    // new list, so a result covers only its own close.
    auto seen = std::make_shared<std::vector<std::string>>();
    // Keeps the bare pointer, not a copy of the text, so pass string literals only.
    auto rec = [seen](const char* name) { return [seen, name] { seen->push_back(name); }; };
    MainFormCloseSteps& c = form.CloseSteps;
    // A question rather than a step: it answers with the given value and leaves no entry in the
    // list.
    c.runGoing = [runGoing] { return runGoing; };
    c.endRun = rec("endRun");
    c.powerOn = rec("powerOn");
    c.stop = rec("stop");
    c.freePretestLibraries = rec("freePretestLibraries");
    c.freeRdtResultCopies = rec("freeRdtResultCopies");
    c.freeSerialLink = rec("freeSerialLink");
    c.closeSocket = rec("closeSocket");
    c.freeImageBuffers = rec("freeImageBuffers");
    c.destroyThermalDialog = rec("destroyThermalDialog");
    // close() delivers the close event before it returns, so the list is complete when it is
    // copied out.
    form.close();
    return *seen;
}

// Clears the settings on both sides of a test, so neither leftovers from earlier tests nor its own
// changes matter.
class MainFormCloseTest : public ::testing::Test {
protected:
    void SetUp() override { ResetRunFlags(); }
    void TearDown() override { ResetRunFlags(); }
};

TEST_F(MainFormCloseTest, StepsRunInTheirOrderUnderTheirConditions) {
    // The three steps expected at every accepted close, whatever the state of the run.
    const std::vector<std::string> frees = {"freePretestLibraries", "freeImageBuffers", "destroyThermalDialog"};
    // Builds an expected list: front, the first free, middle, then the other two. For example
    // with({"stop", "stop"}, {"freeRdtResultCopies"}) gives stop, stop, freePretestLibraries,
    // freeRdtResultCopies, freeImageBuffers, destroyThermalDialog.
    auto with = [&](std::vector<std::string> front, std::vector<std::string> middle = {}) {
        std::vector<std::string> all = std::move(front);
        all.push_back(frees[0]);
        all.insert(all.end(), middle.begin(), middle.end());
        all.insert(all.end(), frees.begin() + 1, frees.end());
        return all;
    };
    // One station and run state with the steps it must give. The station member is a plain
    // function pointer, so its lambdas can't capture anything. In the burn-in case one stop comes
    // from the run that ended without Stop, the second from the powered-off testers together with
    // the option.
    struct Case {
        const char* name;
        uint32_t runActive, runStopped;
        uint8_t rdtPoweredOff;
        void (*station)(__SYSTEM_INI&);
        bool runGoing;
        std::vector<std::string> expected;
    } cases[] = {
        {"no run", 0, 0, 0, [](__SYSTEM_INI&) {}, false, with({})},
        {"a run ended without Stop: stop", 1, 0, 0, [](__SYSTEM_INI&) {}, false, with({"stop"})},
        {"with the inbox driver: power on", 1, 0, 0, [](__SYSTEM_INI& s) { s.UseInboxDriver = 1; }, false,
         with({"powerOn"})},
        {"the run was stopped", 1, 1, 0, [](__SYSTEM_INI&) {}, false, with({})},
        {"burn-in read left the testers off", 1, 0, 1, [](__SYSTEM_INI& s) { s.ReadRDTThenPowerOff = 1; }, false,
         with({"stop", "stop"}, {"freeRdtResultCopies"})},
        {"powered off, option off", 0, 0, 1, [](__SYSTEM_INI&) {}, false, with({})},
        {"customer mode and line host socket", 0, 0, 0,
         [](__SYSTEM_INI& s) {
             s.QORMPMode = 1;
             s.ENABLENETCONNECT = 1;
         },
         false, with({}, {"freeSerialLink", "closeSocket"})},
        {"workers still running end first", 1, 0, 0, [](__SYSTEM_INI&) {}, true, with({"endRun", "stop"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole table, so each case must clear the settings itself. They
        // are filled in before the window is built, so that its constructor already sees them.
        SystemIni.clear();
        c.station(SystemIni);
        TMainForm form;
        // The run flags belong to the window's own run panel, so they can only be set once the
        // window exists.
        form.Run->Flags().RunActive = c.runActive;
        form.Run->Flags().RunStopped = c.runStopped;
        form.Run->Flags().RdtPoweredOff = c.rdtPoweredOff;
        EXPECT_EQ(RecordCloseSteps(form, c.runGoing), c.expected);
    }
}

TEST_F(MainFormCloseTest, RefusedWhileThe8PortBurnInReadRunsAndDoneOnlyOnce) {
    TMainForm form;
    form.show();
    QWidget* read = form.findChild<QWidget*>(QStringLiteral("BTN_8PortReadRdt"));
    ASSERT_NE(read, nullptr);
    // The disabled button is what tells the window that the read is running; no read is started
    // here. The close must then be refused with no step done at all.
    read->setEnabled(false);
    EXPECT_TRUE(RecordCloseSteps(form, false).empty());
    EXPECT_TRUE(form.isVisible());
    read->setEnabled(true);
    // With no run active and cleared settings only the three frees remain.
    EXPECT_EQ(RecordCloseSteps(form, false).size(), 3u);
    EXPECT_FALSE(form.isVisible());
    form.show();
    // Fresh recorders were installed for this close, so an empty list shows that the window itself
    // remembers having closed.
    EXPECT_TRUE(RecordCloseSteps(form, false).empty());  // a second close frees nothing twice
}

TEST_F(MainFormCloseTest, TheRealStepsGiveBackTheImageBuffersAndTheThermalDialog) {
    TMainForm form;
    // The reference stays usable after close(), because the window lives on the stack and closing
    // does not destroy it or its run panel.
    FirmwareImageBuffers& images = form.Run->Controller().FirmwareImages();
    ASSERT_TRUE(AllocateImageBuffers(images));
    // Noted before the close: if the window had no thermal dialog, the pointer would be null
    // afterwards anyway and the check would prove nothing.
    const bool ownsThermal = !form.ThermalThrottlingForm.isNull();
    form.close();
    EXPECT_FALSE(ImageBuffersAllocated(images));
    EXPECT_EQ(images.IspImage.size(), 0u);
    if (ownsThermal) {
        EXPECT_TRUE(form.ThermalThrottlingForm.isNull());
    }
}

// ---------------------------------------------------------------- window on a station

class MainFormStationTest : public hwtest::TesterStationTest {
protected:
    void SetUp() override {
        TesterStationTest::SetUp();
        ResetPorts();
        ResetRunFlags();
    }
    // Runs against the order of SetUp: dialogs and ports are given up while the simulated station
    // still exists, and the base class takes that down last. The finish prompt is held in a
    // global, so it must not carry over to the next test.
    void TearDown() override {
        FreeOperatorDialogs();
        ResetPorts();
        ResetRunFlags();
        TesterStationTest::TearDown();
    }
    void TwoMiniportDrives() {
        build.MiniportNvme(1, 2, 1u << 16, "PORTDRIVE1");
        build.MiniportNvme(2, 3, 2u << 16, "PORTDRIVE2");
    }
    // Puts one tester with its drive on a hub port. The word becomes the tester's port number, and
    // its low 24 bits in hex are what the port file holds: 0x80A50402 is stored as "A50402". The
    // two serials differ so that a label shows which one was read.
    void AddUsbPort(const std::shared_ptr<sim::UsbNode>& hub, uint32_t hubPort, int disk, uint32_t word,
                    const std::string& serial) {
        sim::UsbDiskSpec spec;
        spec.diskNumber = disk;
        spec.usbSerial = "BRT" + serial;
        spec.driveSerial = serial;
        sim::BridgeTesterConfig config;
        config.portNumber = word;
        build.BridgeTester(hub, hubPort, spec, config);
    }
    // A missing label gives a text that fails the comparison, instead of a null pointer that would
    // end the test program.
    static QString Label(TMainForm& f, const QString& name) {
        auto* l = f.Ctl<QLabel>(name);
        return l ? l->text() : QStringLiteral("<missing>");
    }
    // These tests don't show the window, and Qt's isVisible() is false for any control in a hidden
    // window, so the control's state is asked through the form helpers.
    static bool Shown(TMainForm& f, form::ControlName name) { return form::IsShown(f.Ctl(name)); }
    static bool Enabled(TMainForm& f, form::ControlName name) { return form::OwnEnabled(f.Ctl(name)); }
    // Emits the signal directly, so the handler runs even when the button is hidden or disabled,
    // and with a direct connection it has finished when Click returns.
    static void Click(TMainForm& f, form::ControlName name) { emit f.Ctl<QAbstractButton>(name)->clicked(false); }
    plat::MessageSink sink;
};

TEST_F(MainFormStationTest, FixPortRecordsTheDrivesNotYetInTheFileAndRescansByIt) {
    auto hub = build.Hub(root, 1, 0x2109, 0x2817, 8);
    AddUsbPort(hub, 1, 1, 0x80A50402, "P2");
    AddUsbPort(hub, 2, 2, 0x80A50401, "P1");
    AddUsbPort(hub, 3, 3, 0x80A50403, "P3");
    // the file already places P3 first
    plat::IniFile file(FixUsbPortFilePath());
    // The folder must exist before the file can be written into it; mkpath also makes missing
    // parents.
    QDir().mkpath(plat::NativePath(plat::ExecutableFolder() + QStringLiteral("dosdevices/c:")));
    ASSERT_TRUE(file.WriteString("INITIAL", "PORTINDEX0", "A50403"));

    TMainForm form;
    form.SetActivePage("TS_MultiDevice");
    Click(form, "BTN_FixPort");
    EXPECT_EQ(file.ReadString("INITIAL", "PORTINDEX0", ""), QStringLiteral("A50403"));
    // The new drives are appended after the existing entry in the order they were found, P2 then
    // P1, not sorted by their words.
    EXPECT_EQ(file.ReadString("INITIAL", "PORTINDEX1", ""), QStringLiteral("A50402"));
    EXPECT_EQ(file.ReadString("INITIAL", "PORTINDEX2", ""), QStringLiteral("A50401"));
    EXPECT_EQ(file.ReadSection("INITIAL").size(), 3);
    // the rescan orders the ports by the file, and the panels show it
    EXPECT_TRUE(Label(form, "LB_Device1").endsWith(QStringLiteral("SN:P3"))) << Label(form, "LB_Device1").toStdString();
    EXPECT_TRUE(Label(form, "LB_Device2").endsWith(QStringLiteral("SN:P2")));
    EXPECT_TRUE(Label(form, "LB_Device3").endsWith(QStringLiteral("SN:P1")));
    // One bit per found port: 0x7 is ports 0 to 2.
    EXPECT_EQ(form.Run->Station().FoundPortMask.load(), 0x7u);

    Click(form, "BTN_FixPort");  // the same drives again: nothing added
    EXPECT_EQ(file.ReadSection("INITIAL").size(), 3);
}

TEST_F(MainFormStationTest, FirstListsOfTheBurnInAndIdTablePagesFollowTheRescan) {
    TwoMiniportDrives();
    TMainForm form;
    // The ports must be mapped first, since DiskArrayInit fills both lists from them. Entries
    // count from zero, so two drives give a second entry "Port 1".
    form.Ports->BuildPortMapAndRefresh();
    form.DiskArrayInit();
    for (form::ControlName list : form::ControlNames{"ComboBox_DiskIndex", "ComboBox_RDTDiskIndex"}) {
        SCOPED_TRACE(list);
        auto* c = form.Ctl<QComboBox>(list);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(c->count(), 2);
        EXPECT_EQ(c->itemText(1), QStringLiteral("Port 1"));
    }
}

TEST_F(MainFormStationTest, CustomerPageButtons) {
    TwoMiniportDrives();
    // Set before the window is built, so the constructor and the page setup see the same mode.
    SystemIni.QORMPMode = 1;
    TMainForm form;
    form.QORMPModePageInit();
    form.Ports->BuildPortMapAndRefresh();
    EXPECT_EQ(form.ActivePageName(), QStringLiteral("TS_KestraQOR"));
    EXPECT_EQ(form.PageControl()->indexOf(form.Ctl("TS_KestraQOR")), 0);
    EXPECT_FALSE(form.TabSheetVisible("TS_MultiDevice"));
    EXPECT_EQ(Label(form, "Label_PanelDeviceStatus1"), QStringLiteral("Connected"));
    EXPECT_EQ(Label(form, "Label_PanelDeviceSN0"), QStringLiteral("PORTDRIVE1"));
    EXPECT_TRUE(form.Ctl(QStringLiteral("SBT_Device1"))->isHidden());
    EXPECT_EQ(form.Ports->DeviceStrip()->height(), 80);

    // power off, then on: each button gives way to the other
    ASSERT_TRUE(Shown(form, "Button_QORStart"));
    ASSERT_FALSE(Enabled(form, "Button_QORPowerOn"));
    Click(form, "Button_QORPowerOff");
    EXPECT_TRUE(Enabled(form, "Button_QORPowerOn"));
    EXPECT_FALSE(Enabled(form, "Button_QORPowerOff"));
    Click(form, "Button_QORPowerOn");
    EXPECT_FALSE(Enabled(form, "Button_QORPowerOn"));
    EXPECT_TRUE(Enabled(form, "Button_QORPowerOff"));

    // a start that returns at once (no port chosen) gives the Start button back
    form.Run->Station().SelectedPortMask = 0;
    Click(form, "Button_QORStart");
    EXPECT_TRUE(Shown(form, "Button_QORStart"));
    EXPECT_TRUE(Shown(form, "GroupBox_QORTesterPower"));

    // after a run: Stop hides Restart and Stop and offers Start and the tester power again
    form.Ctl("Button_QORStart")->setHidden(true);
    form.Ctl("GroupBox_QORTesterPower")->setHidden(true);
    form.Run->ShowCustomerRestartAndStop();
    form.Run->Flags().RunActive = 1;
    Click(form, "Button_QORStop");
    EXPECT_FALSE(Shown(form, "Button_QORRestart"));
    EXPECT_FALSE(Shown(form, "Button_QORStop"));
    EXPECT_TRUE(Shown(form, "Button_QORStart"));
    EXPECT_TRUE(Shown(form, "GroupBox_QORTesterPower"));
    // This mark also keeps a later close from stopping the testers a second time.
    EXPECT_EQ(form.Run->Flags().RunStopped, 1u);
}

TEST_F(MainFormStationTest, TesterPowerToolLayoutHidesTheProductionControls) {
    TMainForm form;
    form.TesterPowerOnOffToolInit();
    for (form::ControlName sheet : form::ControlNames{"TS_Parameter", "TS_RDT", "TS_IDTable"}) EXPECT_FALSE(form.TabSheetVisible(sheet)) << sheet;
    EXPECT_TRUE(form.TabSheetVisible("TS_MultiDevice"));
    for (form::ControlName n : form::ControlNames{"Label_ConfigList", "CMB_ConfigList", "CB_EnableLog", "Edit_InitialCardTime",
                          "BTN_MultiDeviceStart2"})
        EXPECT_FALSE(Shown(form, n)) << n;
    EXPECT_TRUE(Shown(form, "GroupBox_PCIeTesterPower"));
}

// The finish prompt's answer acts through the window's own one-shot timer.
TEST_F(MainFormStationTest, FinishPromptAnswerActsThroughTheWindowTimer) {
    TwoMiniportDrives();
    TMainForm form;
    form.Ports->BuildPortMapAndRefresh();
    EXPECT_EQ(form.TM_DeviceChangeDialog->interval(), 250);
    EXPECT_TRUE(form.TM_DeviceChangeDialog->isSingleShot());
    EXPECT_FALSE(form.TM_DeviceChangeDialog->isActive());
    // Must be called just before ShowFinishPrompt, which blocks in the modal dialog's own event
    // loop. The zero timer fires inside that loop, finds the open prompt and presses the named
    // button, which lets the call return.
    auto answer = [](const char* button) {
        QTimer::singleShot(0, [button] {
            auto* prompt = qobject_cast<TFM_MPFinishPopChangeDevice*>(QApplication::activeModalWidget());
            ASSERT_NE(prompt, nullptr);
            emit prompt->findChild<QAbstractButton*>(QLatin1String(button))->clicked(false);
        });
    };
    answer("Stop");
    EXPECT_TRUE(form.Run->ShowFinishPrompt());
    ASSERT_NE(FM_MPFinishPopChangeDevice, nullptr);
    TFM_MPFinishPopChangeDevice* prompt = FM_MPFinishPopChangeDevice;
    EXPECT_TRUE(form.TM_DeviceChangeDialog->isActive());
    // Set while the window timer is still pending: it can fire only when events are processed,
    // which first happens in the wait below.
    form.Run->Flags().RunActive = 1;
    // Stop: the testers come back on
    EXPECT_TRUE(QTest::qWaitFor([&form] { return form.Run->Flags().RunStopped == 1; }, 10000));
    EXPECT_FALSE(form.TM_DeviceChangeDialog->isActive());
    EXPECT_TRUE(Shown(form, "BTN_MultiDeviceStart2"));

    answer("Button_Restart");
    EXPECT_FALSE(form.Run->ShowFinishPrompt());
    EXPECT_EQ(FM_MPFinishPopChangeDevice, prompt);  // made once, shown again
    EXPECT_EQ(prompt->GetRestartFlag(), 1u);
    EXPECT_TRUE(form.TM_DeviceChangeDialog->isActive());
    // Stopped before any events run, so the Restart answer is never acted on and no new run
    // begins.
    form.TM_DeviceChangeDialog->stop();
}

}  // namespace
