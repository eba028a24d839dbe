// The run on the main window: the operator presses Start on the sample
// station's window, the four simulated drives are produced and their panels
// show the pass; Restart runs them again and Stop ends the run.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <memory>
#include <vector>

#include "common/station_folder.h"
#include "config/config_list.h"
#include "config/test_procedure.h"
#include "mainwindow/form_builder.h"
#include "mainwindow/main_form.h"
#include "mainwindow/pages/config_list_page.h"
#include "mainwindow/run_panel.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "production/port_map.h"
#include "sim/nvme_drive.h"
#include "sim/station.h"
#include "window_test_fixture.h"

namespace {

// Works the main window as an operator would and compares what it then shows with the simulated
// drives and the run's counters. The fixture tests call Start, click buttons by control name, and
// read the result labels once WaitForTheFinish has returned true. SetUp fills the station first,
// because the expected results come from its drives. The last test does without the fixture: it
// builds a bare form, calls the run panel's operations directly and checks the control behind
// each, then sets controls and reads them back through ChosenRunOptions.
class RunPanelTest : public testutil::SampleWindowTest {
protected:
    void SetUp() override {
        SampleWindowTest::SetUp();
        sim::BuildDefaultStation(station_);  // a system disk and four drives on the miniport
    }

    // isHidden tells whether the control itself was hidden, whatever its parents' state, so a
    // button on a page that is not in front still counts as shown. A name with no control behind
    // it gives false rather than a null access.
    bool Shown(form::ControlName name) const { return form_->Ctl(name) && !form_->Ctl(name)->isHidden(); }
    // Each port's panel against the drive it names: the model name, serial
    // number and firmware revision shown are the ones the drive reports, the
    // model name is the configuration's, and no two ports show one serial.
    void ExpectPanelsShowTheDrives() {
        QStringList serials;
        for (int p = 1; p <= 4; ++p) {
            SCOPED_TRACE(p);
            const QString label = Label(QStringLiteral("LB_Device%1").arg(p));
            // The label is cut at three markers. In "FW Rev:1.0\nMN:ABC\nSN:S1" they lie at 0, 10
            // and 17: the revision is the 10 - 0 - 7 = 3 characters from 7, the model the 17 - 10
            // - 4 = 3 characters from 14, and the serial everything from 21. The 7 and the 4s are
            // the marker lengths, so they change with the marker texts.
            const qsizetype rev = label.indexOf(QLatin1String("FW Rev:"));
            const qsizetype mn = label.indexOf(QLatin1String("\nMN:"));
            const qsizetype sn = label.lastIndexOf(QLatin1String("\nSN:"));
            // The markers must be present and in this order, otherwise the lengths passed to mid
            // would be negative or would span the wrong fields. A failed ASSERT here leaves this
            // helper only; the calling test goes on.
            ASSERT_TRUE(rev >= 0 && mn > rev && sn > mn) << label.toStdString();
            const QString revision = label.mid(rev + 7, mn - rev - 7).trimmed();
            const QString model = label.mid(mn + 4, sn - mn - 4).trimmed();
            const QString serial = label.mid(sn + 4).trimmed();
            ASSERT_FALSE(serial.isEmpty());
            serials << serial;
            // The drive is looked up by the serial the panel shows, not by port number, so the
            // check does not depend on the order in which the station lists its drives.
            sim::NvmeDrive* drive = nullptr;
            for (const auto& d : station_.Drives())
                if (QString::fromLatin1(d->Controller().Serial()).trimmed() == serial) drive = d.get();
            ASSERT_NE(drive, nullptr) << "no drive reports " << serial.toStdString();
            auto& controller = drive->Controller();
            EXPECT_EQ(model, QString::fromLatin1(controller.Model()).trimmed());
            EXPECT_EQ(revision, QString::fromLatin1(controller.Firmware()).trimmed());
            // ModelName is a fixed-size field that may be filled to its last byte without a
            // terminator, so qstrnlen bounds the read by the size of the field.
            EXPECT_EQ(model, QString::fromLatin1(TestProcedure.ModelName,
                                                 qsizetype(qstrnlen(TestProcedure.ModelName, sizeof TestProcedure.ModelName)))
                                 .trimmed());
        }
        // Two ports showing the same serial would each find a matching drive above and pass, so
        // only the count after removing duplicates reveals them: serials A, B, B, C leave 3, not
        // 4.
        serials.removeDuplicates();
        EXPECT_EQ(serials.size(), 4);
    }
    void ExpectEveryPortPassed() {
        // Only the beginning of the status is compared, so text may follow "Pass".
        for (int p = 1; p <= 4; ++p)
            EXPECT_TRUE(Label(QStringLiteral("LB_DeviceStatus%1").arg(p)).startsWith(QStringLiteral("Pass")))
                << p << ": " << Label(QStringLiteral("LB_DeviceStatus%1").arg(p)).toStdString();
    }
};

TEST_F(RunPanelTest, StartOnTheWindowProducesTheDrivesThenRestartAndStop) {
    Start();
    // 0xF has bits 0 to 3 set, one for each of the four ports. With fewer ports selected the
    // counts below could not be reached, so the test ends here.
    ASSERT_EQ(form_->Run->Station().SelectedPortMask.load(), 0xFu);
    // The tally is taken before the click and later counts are compared with it, so the test does
    // not assume that the configuration starts at zero.
    const uint32_t total = form_->Run->Controller().Tally().TotalTestCount;
    Click("BTN_MultiDeviceStart2");
    EXPECT_FALSE(Shown("BTN_MultiDeviceStart2"));  // hidden while the run goes
    ASSERT_TRUE(WaitForTheFinish());
    ExpectEveryPortPassed();
    EXPECT_EQ(form_->Run->Controller().Tally().TotalTestCount, total + 4);
    EXPECT_TRUE(Label(QStringLiteral("LB_Status_PassFailCount")).contains(QStringLiteral("Fail:0")));
    // The base panel must accept input again once the run is over.
    EXPECT_TRUE(form_->Ctl("PL_FormBase")->isEnabled());
    ASSERT_TRUE(Shown("BTN_Restart"));
    EXPECT_TRUE(Shown("BTN_Stop"));

    // Restart: the same drives, produced again.
    Click("BTN_Restart");
    ASSERT_TRUE(WaitForTheFinish());
    ExpectEveryPortPassed();
    // Still measured from the count before the first run: four drives in each of two runs give 8.
    EXPECT_EQ(form_->Run->Controller().Tally().TotalTestCount, total + 8);

    Click("BTN_Stop");
    // Stop has to bring back the buttons of an idle window: Start shown, Restart and Stop hidden.
    EXPECT_FALSE(Shown("BTN_Stop"));
    EXPECT_FALSE(Shown("BTN_Restart"));
    EXPECT_TRUE(Shown("BTN_MultiDeviceStart2"));
    // A passing run shows no message at all, so any message the sink holds fails the test and is
    // printed with its caption and text.
    for (const auto& m : sink_.Messages()) ADD_FAILURE() << m.caption.toStdString() << ": " << m.text.toStdString();
}

// Start on the window, then what each panel shows read against the drive it
// names: a drive with a garbage model name fails this, however its label reads.
TEST_F(RunPanelTest, StartOnTheWindowPanelsShowWhatTheDrivesReport) {
    Start();
    ASSERT_EQ(form_->Run->Station().SelectedPortMask.load(), 0xFu);
    Click("BTN_MultiDeviceStart2");
    ASSERT_TRUE(WaitForTheFinish());
    ExpectEveryPortPassed();
    ExpectPanelsShowTheDrives();
    Click("BTN_Restart");
    ASSERT_TRUE(WaitForTheFinish());
    ExpectEveryPortPassed();
    // The labels are read afresh after the second run, so a panel that was right once but wrong
    // after Restart is caught.
    ExpectPanelsShowTheDrives();
}

// A program started in the serial-number change mode: the run start loads the
// images (no export) and every drive takes its new serial number from
// Setting.set; a port whose serial is DEFAULT keeps its own.
TEST_F(RunPanelTest, SerialChangeModeFromAFreshStartRenamesTheDrives) {
    // The file is written before Start so that the program finds the mode already set when it
    // comes up. Truncate drops whatever an existing Setting.set held.
    QFile set(folder_.File("Setting.set"));
    ASSERT_TRUE(set.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The ports cover three cases: port 1 has a serial and a model name, port 2 has DEFAULT, and
    // ports 3 and 4 have a serial without a model name.
    set.write("[SNINDICATOR]\r\nENSNINDICATOR=1\r\n"
              "PHYSICALDRIVE1_SN=NEWSERIAL0001\r\nPHYSICALDRIVE1_MD=Renamed Model\r\n"
              "PHYSICALDRIVE2_SN=DEFAULT\r\n"
              "PHYSICALDRIVE3_SN=NEWSERIAL0003\r\n"
              "PHYSICALDRIVE4_SN=NEWSERIAL0004\r\n");
    // Closing flushes the buffered text; before that the program could read an incomplete file.
    set.close();
    Start();
    ASSERT_EQ(form_->Run->Station().SelectedPortMask.load(), 0xFu);
    Click("BTN_MultiDeviceStart2");
    ASSERT_TRUE(WaitForTheFinish());
    EXPECT_EQ(Label("LB_DeviceStatus1"), QStringLiteral("SN=NEWSERIAL0001,ModelName=Renamed Model, set accomplished"));
    EXPECT_EQ(Label("LB_DeviceStatus2"), QStringLiteral("sn is default, no change anything"));
    // There is no PHYSICALDRIVE3_MD entry, so the model name in the message is empty and the
    // change still succeeds.
    EXPECT_EQ(Label("LB_DeviceStatus3"), QStringLiteral("SN=NEWSERIAL0003,ModelName=, set accomplished"));
    // Port 2, which changes nothing, must not be counted as a failure either.
    EXPECT_TRUE(Label(QStringLiteral("LB_Status_PassFailCount")).contains(QStringLiteral("Fail:0")));
    // Each new serial ends in its port number, so a serial written to the wrong drive shows up:
    // port 3 has to show NEWSERIAL0003.
    for (int p : {1, 3, 4})
        EXPECT_TRUE(Label(QStringLiteral("LB_Device%1").arg(p)).contains(QStringLiteral("NEWSERIAL000%1").arg(p)))
            << p << ": " << Label(QStringLiteral("LB_Device%1").arg(p)).toStdString();
    EXPECT_FALSE(Label(QStringLiteral("LB_Device2")).contains(QStringLiteral("NEWSERIAL")));
    for (const auto& m : sink_.Messages()) ADD_FAILURE() << m.caption.toStdString() << ": " << m.text.toStdString();
}

}  // namespace

namespace {

// Each operation the run calls acts on the window's own control, and each
// choice it reads is that control's state: a table of the operation and the
// control the operator sees.
TEST(RunPanelOperations, EachOperationReachesItsOwnControl) {
    TMainForm form;
    RunPanel& run = *form.Run;
    const auto shown = [&form](form::ControlName name) { return form::IsShown(form.Ctl(name)); };
    const auto enabled = [&form](form::ControlName name) { return form::OwnEnabled(form.Ctl(name)); };
    // Pairs a member function taking a bool with the controls it must act on. The enable table
    // further down uses the same type.
    struct ShowCase {
        void (RunPanel::*op)(bool);
        std::vector<form::ControlName> controls;
    };
    const ShowCase shows[] = {
        {&RunPanel::SetStartShown, {"BTN_MultiDeviceStart2"}},
        {&RunPanel::SetRestartShown, {"BTN_Restart"}},
        {&RunPanel::SetStopShown, {"BTN_Stop"}},
        {&RunPanel::SetFixPortShown, {"BTN_FixPort"}},
        {&RunPanel::SetFirmwareUpdateShown, {"Button_FFU"}},
        {&RunPanel::SetTesterPowerShown, {"GroupBox_PCIeTesterPower", "BTN_PowerOn", "BTN_PowerOff"}},
        {&RunPanel::SetOneSlotPowerShown, {"GroupBox_OneSlotPower"}},
        {&RunPanel::SetDriveCountMismatchShown, {"Label_DriveCountMismatch"}},
    };
    // Both values are tried, so an operation that does nothing fails for one of them whatever the
    // control's initial state. The order leaves these controls hidden for the steps that follow.
    for (const ShowCase& c : shows)
        for (bool on : {true, false}) {
            (run.*c.op)(on);
            for (form::ControlName n : c.controls) EXPECT_EQ(shown(n), on) << n;
        }
    const ShowCase enables[] = {
        {&RunPanel::SetStartEnabled, {"BTN_MultiDeviceStart2"}},
        {&RunPanel::SetPowerOnEnabled, {"BTN_PowerOn"}},
        {&RunPanel::SetPowerOffEnabled, {"BTN_PowerOff"}},
        {&RunPanel::SetOneSlotPowerOnEnabled, {"Button_OneSlot871PowerOn"}},
        {&RunPanel::SetOneSlotPowerOffEnabled, {"Button_OneSlot871PowerOff"}},
        {&RunPanel::SetOneSlotBoardPowerOnEnabled, {"Button_PowerOnOneSlot871"}},
        {&RunPanel::SetOneSlotBoardPowerOffEnabled, {"Button_PowerOffOneSlot871"}},
        {&RunPanel::SetStopNvmeDriverEnabled, {"Button_StopNVMeDriver"}},
        {&RunPanel::SetResumeNvmeEnabled, {"Button_ResumeNVMe"}},
        {&RunPanel::SetPowerTestsEnabled, {"Button_TestTester", "Button_TestRDTPowerOnOff"}},
        {&RunPanel::SetBurnInPowerOnEnabled, {"Button_PowerOnRDTPage"}},
        {&RunPanel::SetBurnInPowerOffEnabled, {"Button_PowerOffRDTPage"}},
        {&RunPanel::SetShowBurnInResultEnabled, {"Button_ShowRDTResult"}},
        {&RunPanel::SetSaveBurnInResultEnabled, {"Button_SaveRDTResult"}},
    };
    // Here false comes first, which leaves the controls enabled at the end.
    for (const ShowCase& c : enables)
        for (bool on : {false, true}) {
            (run.*c.op)(on);
            for (form::ControlName n : c.controls) EXPECT_EQ(enabled(n), on) << n;
        }

    run.ShowCustomerStart();
    EXPECT_TRUE(shown("Button_QORStart") && shown("GroupBox_QORTesterPower"));
    run.ShowCustomerRestartAndStop();
    EXPECT_TRUE(shown("Button_QORRestart") && shown("Button_QORStop"));
    // Stop was shown by no means necessarily from the table above, so it is hidden explicitly;
    // being shown afterwards is then the work of ShowStopAsPowerOn.
    run.SetStopShown(false);
    run.ShowStopAsPowerOn();
    EXPECT_TRUE(shown("BTN_Stop"));
    EXPECT_EQ(form.Ctl<QAbstractButton>("BTN_Stop")->text(), QStringLiteral("Power On."));
    EXPECT_EQ(form.Ctl("BTN_Stop")->x(), 112);
    // The two burn-in power buttons are checked as a pair: on is shown while off is hidden.
    run.ShowOneButtonBurnInReady();
    EXPECT_TRUE(enabled("Button_OneButtonRDTResult") && shown("GroupBox_PCIeTesterPowerRDTPage") &&
                shown("Button_PowerOnRDTPage") && !shown("Button_PowerOffRDTPage"));
    // The caption is spoiled first, since otherwise a reset that does nothing could pass on the
    // text the button already had.
    form.Ctl<QAbstractButton>("Button_PowerOnRDTPage")->setText(QStringLiteral("x"));
    run.ResetBurnInPowerOnCaption();
    EXPECT_EQ(form.Ctl<QAbstractButton>("Button_PowerOnRDTPage")->text(), QStringLiteral("Power On"));

    struct TextCase {
        void (RunPanel::*op)(const QString&);
        form::ControlName control;
    };
    const TextCase texts[] = {
        {&RunPanel::ShowStatus, "LB_Status1"},           {&RunPanel::ShowStatus2, "LB_Status2"},
        {&RunPanel::ShowPassFailCount, "LB_Status_PassFailCount"}, {&RunPanel::SetDriveCountMismatchText, "Label_DriveCountMismatch"},
        {&RunPanel::ShowMaxPayloadSize, "Label_MPS"},
    };
    // Each label receives its own control name as text, so no two cases write the same string and
    // text sent to the wrong label is noticed.
    for (const TextCase& c : texts) {
        (run.*c.op)(c.control.Latin1());
        EXPECT_EQ(form.Ctl<QLabel>(c.control)->text(), c.control.Latin1());
    }
    run.ShowRunTime(QStringLiteral("12 Secs"));
    EXPECT_EQ(form.Ctl<QLineEdit>("Edit_InitialCardTime")->text(), QStringLiteral("12 Secs"));

    // the choices a run's request takes: each option's check box and whether it shows
    struct OptionCase {
        // A pointer to the member lets one loop read a different option on each pass.
        RunOptionState RunOptions::*field;
        form::ControlName control;
    };
    const OptionCase options[] = {
        {&RunOptions::format, "CB_Format"},
        {&RunOptions::testWritePerformance, "CheckBox_TestWritePerformance"},
        {&RunOptions::downloadEfuseKey, "CB_DownloadEfuseKey"},
        {&RunOptions::programEfuseKey, "CB_ProgramEfuseKey"},
        {&RunOptions::programProductionKey, "CB_ProgramProductionKey"},
        {&RunOptions::magTableFile, "CB_MagTableFile"},
    };
    for (const OptionCase& c : options) {
        auto* box = form.Ctl<QAbstractButton>(c.control);
        // All four combinations are tried because the two states are reported separately: a box
        // that is checked but hidden must come back as checked and not shown.
        for (bool checked : {true, false})
            for (bool visible : {true, false}) {
                box->setChecked(checked);
                box->setHidden(!visible);
                // The options are requested again for each combination, as the returned value is a
                // snapshot of the controls.
                const RunOptionState s = run.ChosenRunOptions().*c.field;
                EXPECT_EQ(s.checked, checked) << c.control;
                EXPECT_EQ(s.shown, visible) << c.control;
            }
    }
    // These options carry the check state alone, so visibility is not varied for them.
    struct CheckCase {
        bool RunOptions::*field;
        form::ControlName control;
    };
    const CheckCase checks[] = {
        {&RunOptions::noResetCpu, "CB_MpNoResetCPU"},     {&RunOptions::eraseWholeCard, "CB_EraseWholeCard"},
        {&RunOptions::clearSmart, "CheckBox_ClearSmart"}, {&RunOptions::psidSet, "CB_PsidSet"},
        {&RunOptions::slcNsPercentage, "CB_SlcNsPercentage"},
    };
    for (const CheckCase& c : checks)
        for (bool on : {true, false}) {
            form.Ctl<QAbstractButton>(c.control)->setChecked(on);
            EXPECT_EQ(run.ChosenRunOptions().*c.field, on) << c.control;
        }
    // This option follows the visibility of a button, not a check state.
    for (bool on : {true, false}) {
        form.Ctl("BTN_SetPSID")->setHidden(!on);
        EXPECT_EQ(run.ChosenRunOptions().setPsidButtonShown, on);
    }
    const struct {
        form::ControlName radio;
        FormatFileSystem fs;
    } systems[] = {
        {"RB_FAT32", FormatFileSystem::Fat32}, {"RB_NTFS", FormatFileSystem::Ntfs}, {"RB_exFAT", FormatFileSystem::ExFat}};
    // No step switches the previous radio button off, so the new choice has to win over the
    // earlier one.
    for (const auto& [radio, fs] : systems) {
        form.Ctl<QAbstractButton>(radio)->setChecked(true);
        EXPECT_EQ(run.ChosenRunOptions().fileSystem, fs) << radio;
    }
    form.Ctl<QLineEdit>("EDT_FormatLabel")->setText(QStringLiteral("LABEL"));
    form.Ctl<QLineEdit>("EDT_MagTableFile")->setText(QStringLiteral("mag.bin"));
    form.Ctl<QLineEdit>("EDT_MsidSet")->setText(QStringLiteral("MSID0001"));
    // The item is appended and selected as count - 1, which works whatever the list already holds:
    // after three items the new one has index 3.
    auto* flash = form.Ctl<QComboBox>("CMB_FlashList");
    flash->addItem(QStringLiteral("PART-A"));
    flash->setCurrentIndex(flash->count() - 1);
    auto* configs = form.Ctl<QComboBox>("CMB_ConfigList");
    configs->addItem(QStringLiteral("Line2"));
    configs->setCurrentIndex(configs->count() - 1);
    // This choice is reported by index, not by text. Adding two items guarantees that index 1
    // exists even if the list was empty.
    auto* oem = form.Ctl<QComboBox>("ComboBox_OEMSecurity");
    oem->addItems({QStringLiteral("a"), QStringLiteral("b")});
    oem->setCurrentIndex(1);
    auto* slc = form.Ctl<QComboBox>("CMB_SlcNsPercentage");
    // With an empty list, itemText(0) is an empty string and the last comparison could pass
    // without testing anything.
    ASSERT_GT(slc->count(), 0);
    slc->setCurrentIndex(0);
    const RunOptions chosen = run.ChosenRunOptions();
    EXPECT_EQ(chosen.formatLabel, QStringLiteral("LABEL"));
    EXPECT_EQ(chosen.magTableFileName, QStringLiteral("mag.bin"));
    EXPECT_EQ(chosen.msid, QStringLiteral("MSID0001"));
    EXPECT_EQ(chosen.flashPartName, QStringLiteral("PART-A"));
    EXPECT_EQ(chosen.configurationName, QStringLiteral("Line2"));
    EXPECT_EQ(chosen.oemSecurityIndex, 1);
    EXPECT_EQ(chosen.slcNsPercentageText, slc->itemText(0));
}

}  // namespace
