// The program's own wiring of the main window: every hook through which the
// window reaches the rest of the program is set when the window is built as
// the program entry builds it, and the rescans of the window ("SCAN" of the
// line host, the 8-port page's scan, the driver choice) really scan the ports.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <memory>

#include "common/station_folder.h"
#include "config/config_list.h"
#include "hardware/pretest_library.h"
#include "mainwindow/dialogs/operator_dialogs.h"
#include "mainwindow/main_form.h"
#include "mainwindow/pages/config_list_page.h"
#include "mainwindow/pages/eight_port_rdt_page.h"
#include "mainwindow/pages/id_table_page.h"
#include "mainwindow/pages/light_switch_page.h"
#include "mainwindow/pages/line_host_panel.h"
#include "mainwindow/pages/port_panels.h"
#include "mainwindow/pages/rdt_result_page.h"
#include "mainwindow/pages/window_tools.h"
#include "mainwindow/run_panel.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "production/firmware_images.h"
#include "production/port_map.h"
#include "sim/station.h"
#include "window_test_fixture.h"

namespace {

// Puts the program's own window, built by Start() over a simulated station, at the disposal of
// both tests. The base fixture must be ready before the station is filled, and the station must be
// filled before the window is built, since the window's first port map is taken from it.
class ProgramWiringTest : public testutil::SampleWindowTest {
protected:
    void SetUp() override {
        SampleWindowTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function. Without this check
        // the set-up would go on and build a window over a fixture that is not ready.
        if (HasFatalFailure()) return;
        // This has to come before Start(): the rescan test expects all four drives in the port
        // mask before it has asked for any scan.
        sim::BuildDefaultStation(station_);  // a system disk and four drives on the miniport
        // As the program entry: the window, then the dialogs, then the first show.
        Start();
    }
    void TearDown() override {
        // The window is destroyed first, then the dialogs, and the base tear-down runs last, so
        // the window never outlives what the base fixture set up for it.
        form_.reset();
        FreeOperatorDialogs();
        SampleWindowTest::TearDown();
    }
};

// The test looks only at whether each hook holds something callable and calls none of them, so no
// run, power switch or dialog is started here.
TEST_F(ProgramWiringTest, EveryHookOfTheWindowIsSetByTheProgram) {
    TMainForm& f = *form_;
    // The pages are dereferenced right below, so a missing one has to end the test here instead of
    // crashing it.
    ASSERT_TRUE(f.Run && f.Tools && f.RdtResult && f.EightPortRdt && f.IdTable && f.Ports && f.LineHost &&
                f.LightSwitch);
    const MainFormHooks& h = f.Hooks;
    const MainFormCloseSteps& c = f.CloseSteps;
    const WindowTools& t = *f.Tools;
    const RdtResultPage& r = *f.RdtResult;
    const RunController& run = f.Run->Controller();
    const MainFormLineHostControl& line = f.LineHost->Control();
    // Each row pairs the state of a hook with the name printed when it fails. The loop below sees
    // only what is listed, so a hook added to the window needs a row of its own.
    const struct {
        const char* name;
        bool set;
    } hooks[] = {
        {"Hooks.openManualDriving", bool(h.openManualDriving)},
        {"Hooks.openFWAuthentication", bool(h.openFWAuthentication)},
        {"Hooks.openVDTSetting", bool(h.openVDTSetting)},
        {"Hooks.openErrorCodeDefine", bool(h.openErrorCodeDefine)},
        {"Hooks.updateSNByMask", bool(h.updateSNByMask)},
        {"Hooks.snLengthChange", bool(h.snLengthChange)},
        {"Hooks.rescanPorts", bool(h.rescanPorts)},
        {"Hooks.showRDTResult", bool(h.showRDTResult)},
        {"Hooks.rdtResultCopy", bool(h.rdtResultCopy)},
        {"Hooks.sortRDTBadBlocks", bool(h.sortRDTBadBlocks)},
        {"Hooks.showRDTDetail", bool(h.showRDTDetail)},
        {"Hooks.saveRDTResultText", bool(h.saveRDTResultText)},
        {"Hooks.slotsPerBoard", bool(h.slotsPerBoard)},
        {"Hooks.refreshRDTResultPage", bool(h.refreshRDTResultPage)},
        {"CloseSteps.runGoing", bool(c.runGoing)},
        {"CloseSteps.endRun", bool(c.endRun)},
        {"CloseSteps.powerOn", bool(c.powerOn)},
        {"CloseSteps.stop", bool(c.stop)},
        {"CloseSteps.freePretestLibraries", bool(c.freePretestLibraries)},
        {"CloseSteps.freeRdtResultCopies", bool(c.freeRdtResultCopies)},
        {"CloseSteps.freeSerialLink", bool(c.freeSerialLink)},
        {"CloseSteps.closeSocket", bool(c.closeSocket)},
        {"CloseSteps.freeImageBuffers", bool(c.freeImageBuffers)},
        {"CloseSteps.destroyThermalDialog", bool(c.destroyThermalDialog)},
        {"Tools.startRun", bool(t.startRun)},
        {"Tools.restartRun", bool(t.restartRun)},
        {"Tools.runGoing", bool(t.runGoing)},
        {"Tools.powerOn", bool(t.powerOn)},
        {"Tools.powerOff", bool(t.powerOff)},
        {"Tools.rescan", bool(t.rescan)},
        {"Tools.restartDevices", bool(t.restartDevices)},
        {"Tools.chooseMagTable", bool(t.chooseMagTable)},
        {"RdtResult.startRun", bool(r.startRun)},
        {"RdtResult.bridgePresent", bool(r.bridgePresent)},
        {"RdtResult.stopNvmeDriverAllPorts", bool(r.stopNvmeDriverAllPorts)},
        {"RdtResult.testerPowerOffSequence", bool(r.testerPowerOffSequence)},
        {"RdtResult.testerPowerOffNoUpdateDeviceList", bool(r.testerPowerOffNoUpdateDeviceList)},
        {"RdtResult.resetPortButtons", bool(r.resetPortButtons)},
        {"RdtResult.normalStopButton", bool(r.normalStopButton)},
        {"EightPortRdt.runActive", bool(f.EightPortRdt->runActive)},
        {"IdTable.PortDevice", bool(f.IdTable->PortDevice)},
        {"IdTable.AskSavePath", bool(f.IdTable->AskSavePath)},
        {"IdTable.OpenDeviceInformation", bool(f.IdTable->OpenDeviceInformation)},
        {"Ports.OpenReportStatus", bool(f.Ports->OpenReportStatus)},
        {"Ports.OpenHandyRig", bool(f.Ports->OpenHandyRig)},
        {"Ports.OpenDeviceInformation", bool(f.Ports->OpenDeviceInformation)},
        {"LineHost.startRun", bool(line.startRun)},
        {"LineHost.stopRun", bool(line.stopRun)},
        {"LineHost.isRunning", bool(line.isRunning)},
        {"LineHost.selectedPortMask", bool(line.selectedPortMask)},
        {"LineHost.setSelectedPortMask", bool(line.setSelectedPortMask)},
        {"LightSwitch.EditGate", bool(f.LightSwitch->EditGate)},
        {"LightSwitch.ConfigName", bool(f.LightSwitch->ConfigName)},
        {"LightSwitch.SaveANewIniFile", bool(f.LightSwitch->SaveANewIniFile)},
        {"ConfigList.loadLightSwitchCsv", bool(ConfigListHooks().loadLightSwitchCsv)},
        {"ConfigList.saveNewLightSwitchCsv", bool(ConfigListHooks().saveNewLightSwitchCsv)},
        {"Run.burnIn.fillPortList", bool(run.burnIn.fillPortList)},
        {"Run.burnIn.scanNoDriveErrorHandling", bool(run.burnIn.scanNoDriveErrorHandling)},
        {"Run.burnIn.pageInit", bool(run.burnIn.pageInit)},
        {"Run.buildPortCardParameters", bool(run.buildPortCardParameters)},
        {"Run.runFinished", bool(run.runFinished)},
        {"Power.buildPortMap", bool(f.Run->Power().buildPortMap)},
    };
    // EXPECT, not ASSERT: one run reports all the hooks that are unset, not just the first.
    for (const auto& hook : hooks) EXPECT_TRUE(hook.set) << hook.name << " is not set by the program";
}

// Each rescan of the window scans the ports again: a drive that went away
// leaves the port map, and one that came back joins it.
TEST_F(ProgramWiringTest, TheWindowsRescansScanThePorts) {
    // One bit per port: the four drives give bits 0 to 3, which is 0xF. The masks expected below
    // are counted from this state, so the test stops if it does not hold.
    ASSERT_EQ(form_->Run->Station().FoundPortMask.load(), 0xFu);
    const auto drives = station_.Drives();
    sim::NvmeDrive* fourth = nullptr;
    // The drive is picked by its disk number, not by its place in the list. It holds bit 3 of the
    // mask, so without it 0xF becomes 0x7.
    for (const auto& d : drives)
        if (d->Config().diskNumber == 4) fourth = d.get();
    ASSERT_NE(fourth, nullptr);

    // Each row starts a rescan the way the window does: through the line host's control, the
    // page's button handler, and a real click on the check box.
    const struct {
        const char* name;
        std::function<void()> rescan;
    } rescans[] = {
        {"SCAN of the line host", [this] { form_->LineHost->Control().Rescan(); }},
        {"the 8-port page's scan", [this] { form_->EightPortRdt->BTN_8PortRdtScanClick(); }},
        {"the driver choice", [this] { form_->Ctl<QAbstractButton>("CheckBox_SupportInboxDiver")->click(); }},
    };
    // Flipped at the start of each round, so the right answer always differs from the mask left by
    // the round before: absent gives 0x7, present again gives 0xF, then absent once more. A rescan
    // that does nothing therefore fails.
    bool present = true;
    for (const auto& r : rescans) {
        present = !present;
        fourth->SetPresent(present);
        // Taken after the drive has changed but before the rescan, so a later difference comes
        // from the rescan and not from SetPresent.
        const uint32_t before = form_->Run->Station().FoundPortMask.load();
        r.rescan();
        // Runs the pending Qt events, so that work a rescan has left in the queue is done before
        // the mask is read.
        QApplication::processEvents();
        // The name is a plain char pointer, so it is turned into a std::string to compare the text
        // and not the address. This row stays last because its click leaves the other driver
        // chosen, and a row after it would scan under that driver.
        if (std::string(r.name) == "the driver choice") {
            // The inbox driver finds no drive of the maker's miniport: the scan ran.
            EXPECT_NE(form_->Run->Station().FoundPortMask.load(), before) << r.name;
            continue;
        }
        EXPECT_EQ(form_->Run->Station().FoundPortMask.load(), present ? 0xFu : 0x7u) << r.name;
    }
}

}  // namespace
