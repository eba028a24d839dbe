// The window's operator tools: the temperature offset check, the power-state
// clock panel's place, the report switch, the mag table file, the clear-SMART
// tool's sequence, the SLC split of selected ports and the format tool's end.
#include <QPlainTextEdit>
#include <QPoint>

#include "mainwindow/run_panel.h"
#include "mainwindow/form_builder.h"
#include "mainwindow/pages/window_tools.h"
#include "mainwindow/parameter_page_fixture.h"
#include "platform/ini_file.h"
#include "production/port_map.h"
#include "common/sim_station.h"
#include "sim/disk_partitioner.h"

namespace {

// Each row goes through the whole panel: open it, type six values, press OK. A value may equal the
// one before it (90, 90 in the first row) but not exceed it. When several pairs rise, the message
// names the last of them: 10, 90, 95, 96, 97, 98 rises at every step and is reported for A6
// against A5.
TEST_F(ParameterPageTest, TemperatureOffsetsMayNotRiseFromA1ToA6) {
    Open();
    const struct {
        int a[6];
        const char* error;  // empty: accepted
    } rows[] = {
        {{100, 90, 90, 80, 70, 60}, ""},
        {{100, 90, 95, 80, 70, 60}, "Normalization A3 Theta Jc can't greater than Normalization A2 Theta Jc"},
        {{100, 90, 80, 70, 60, 65}, "Normalization A6 Theta Jc can't greater than Normalization A5 Theta Jc"},
        {{10, 90, 95, 96, 97, 98}, "Normalization A6 Theta Jc can't greater than Normalization A5 Theta Jc"},
        {{10, 20, 5, 5, 5, 5}, "Normalization A2 Theta Jc can't greater than Normalization A1 Theta Jc"},
    };
    auto edit = [this](int i) { return form->Ctl<QLineEdit>(QString::asprintf("EDT_TemperatureOffsetA%d", i + 1)); };
    for (const auto& r : rows) {
        // The sevens are what the edits hold when the panel opens, and so what a refused OK has to
        // bring back.
        for (int i = 0; i < 6; ++i) edit(i)->setText(QStringLiteral("7"));
        form->Parameter().BTN_TemperatureOffsetSetClick();
        for (int i = 0; i < 6; ++i) edit(i)->setText(QString::number(r.a[i]));
        sink.Clear();
        C<QAbstractButton>("BTN_TemperatureOffsetSetOK")->click();
        const bool accepted = !*r.error;
        // A refusal leaves the panel open for another try; only an accepted set closes it.
        EXPECT_EQ(form::IsShown(C("PL_TemperatureOffsetSet")), !accepted) << r.error;
        if (accepted) {
            EXPECT_EQ(sink.Count(), 0u);
            EXPECT_EQ(edit(2)->text(), QString::number(r.a[2]));
        } else {
            ASSERT_EQ(sink.Count(), 1u) << r.error;
            EXPECT_EQ(sink.Last().text, QLatin1String(r.error));
            for (int i = 0; i < 6; ++i) EXPECT_EQ(edit(i)->text(), QStringLiteral("7")) << r.error;
        }
        // Pressed after either outcome, so that the next row does not start with the panel left
        // open by a refusal.
        C<QAbstractButton>("BTN_TemperatureOffsetSet_Close")->click();
    }
}

// The expected point is relative to the panel's parent widget, as geometry() gives it, not to the
// screen.
TEST_F(ParameterPageTest, PowerStateClockPanelOpensAtItsPlace) {
    Open();
    form->Parameter().BTN_PowerStateClockClick();
    EXPECT_EQ(C("PL_ClockPowerManagement")->geometry().topLeft(), QPoint(288, 328));
    C<QAbstractButton>("BTN_ClockPowerManagementClose")->click();
    EXPECT_FALSE(form::IsShown(C("PL_ClockPowerManagement")));
}

// The check box always changes the setting in memory, but the file is only updated, never created.
// The first click runs without a System.ini and must not leave one behind; the second runs with
// one and must change its key.
TEST_F(ParameterPageTest, EnableLogWritesSystemIniOnlyWhenItExists) {
    Open();
    SystemIni.SaveLogFile = 1;
    Set("CB_EnableLog", true);
    Click("CB_EnableLog");  // unchecked by the operator
    EXPECT_EQ(SystemIni.SaveLogFile, 0);
    EXPECT_FALSE(QFile::exists(station.File(QStringLiteral("System.ini"))));

    station.Text(QStringLiteral("System.ini"), "[OPTION]\nSaveLogFile=0\nOther=5\n");
    Click("CB_EnableLog");
    EXPECT_EQ(SystemIni.SaveLogFile, 1);
    // Read through a new IniFile after the click, with -1 as the default, so a key that got lost
    // would not pass for a 0 or 1.
    plat::IniFile ini(station.File(QStringLiteral("System.ini")));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("OPTION"), QStringLiteral("SaveLogFile"), -1), 1);
    // The neighbouring key shows that the write changed one line and did not replace the section.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("OPTION"), QStringLiteral("Other"), -1), 5);
}

TEST_F(ParameterPageTest, MagTableFileNameFromTheOpenDialog) {
    Open();
    Set("CB_MagTableFile", true);
    form->Tools->CB_MagTableFileClick();
    EXPECT_TRUE(Enabled("EDT_MagTableFile"));
    EXPECT_TRUE(Enabled("BTN_LoadMagTable"));
    QString askedFolder;
    // The hook takes the place of the file dialog, so nothing modal blocks the test. It receives
    // the folder to start in and returns a full path, of which the edit and its hint keep just the
    // file name.
    form->Tools->chooseMagTable = [&](const QString& folder, const QString&) {
        askedFolder = folder;
        return folder + QStringLiteral("/Mag_B27A.bin");
    };
    form->Tools->BTN_LoadMagTableClick();
    EXPECT_TRUE(askedFolder.contains(QLatin1String("RDT File"))) << askedFolder.toStdString();
    EXPECT_EQ(Text("EDT_MagTableFile"), QStringLiteral("Mag_B27A.bin"));
    EXPECT_EQ(form::Hint(C("EDT_MagTableFile")), QStringLiteral("Mag_B27A.bin"));
    // An empty path is how the hook reports a cancelled dialog.
    form->Tools->chooseMagTable = [](const QString&, const QString&) { return QString(); };
    form->Tools->BTN_LoadMagTableClick();  // cancelled: the name stays
    EXPECT_EQ(Text("EDT_MagTableFile"), QStringLiteral("Mag_B27A.bin"));
    Set("CB_MagTableFile", false);
    form->Tools->CB_MagTableFileClick();
    EXPECT_FALSE(Enabled("BTN_LoadMagTable"));
}

// The click handler starts the run through a hook, waits for the finish flag and then writes its
// result into the memos of the ready ports. The hook plays both the scan and the finish of the
// run.
TEST_F(ParameterPageTest, ClearSmartToolRunsTheRunAndMarksTheReadyPorts) {
    Open();
    SystemIni.ENABLECLEARSMARTFEATURE = 0;
    int runs = 0;
    form->Tools->startRun = [&] {
        ++runs;
        // Checked from inside the start, because the button is enabled again by the time the click
        // handler returns.
        EXPECT_FALSE(Enabled("BTN_ClearSmart"));
        EXPECT_TRUE(On("CheckBox_ClearSmart"));
        // The scan found a drive on port 2 only.
        form->findChild<QLineEdit*>(QStringLiteral("EDT_8PRdtPor2"))->setText(QStringLiteral("   Ready"));
        // The run's finish, later; the timer goes with the window.
        QTimer::singleShot(0, form.get(), [this] { form->Run->Flags().ClearSmartRunFinished = 1; });
    };
    form->Tools->runGoing = [] { return true; };  // the run goes until its finish
    // The zero timer set in startRun can fire only when events are processed, so the handler has
    // to keep pumping them while it waits.
    form->Tools->BTN_ClearSmartClick();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(SystemIni.ENABLECLEARSMARTFEATURE, 1);
    EXPECT_EQ(SystemIni.DoClearSmart, 1);
    EXPECT_TRUE(Enabled("BTN_ClearSmart"));
    // Edits and memos share the port number in their names. Only port 2 was given the ready text,
    // so only MM_8PRdtPor2 may show the result; the other seven must stay without it.
    for (int n = 0; n < 8; ++n) {
        auto* memo = form->findChild<QPlainTextEdit*>(QStringLiteral("MM_8PRdtPor%1").arg(n));
        ASSERT_NE(memo, nullptr);
        EXPECT_EQ(memo->toPlainText().contains(QLatin1String("Clear Smart Down!!")), n == 2) << n;
    }
}

// A refused start never reaches the finish: the tool gives its button back
// instead of waiting for ever.
TEST_F(ParameterPageTest, ClearSmartToolEndsWhenTheStartIsRefused) {
    Open();
    int runs = 0;
    form->Tools->startRun = [&] { ++runs; };
    // With the finish flag left at 0, this answer is what ends the wait; a loop that looked at the
    // flag alone would hang the test.
    form->Tools->runGoing = [] { return false; };
    form->Tools->BTN_ClearSmartClick();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(form->Run->Flags().ClearSmartRunFinished, 0);
    EXPECT_TRUE(Enabled("BTN_ClearSmart"));
}

// The captions carry the panel's state: the same slot starts a run or restarts it depending on
// what the button says. The test sets the captions itself to reach the second state without a real
// run.
TEST_F(ParameterPageTest, ClearSmartButtonPanel) {
    Open();
    int starts = 0, restarts = 0, ons = 0, offs = 0;
    form->Tools->startRun = [&] { ++starts; };
    form->Tools->restartRun = [&] { ++restarts; };
    form->Tools->powerOn = [&] { ++ons; };
    form->Tools->powerOff = [&] { ++offs; };
    form->Tools->BTN_ClearSmartStartClick();
    EXPECT_EQ(starts, 1);
    EXPECT_FALSE(Enabled("BTN_ClearSmartStart"));
    EXPECT_FALSE(Enabled("BTN_ClearSmartPowerOff"));
    C<QAbstractButton>("BTN_ClearSmartStart")->setText(QStringLiteral("Restart"));
    C<QAbstractButton>("BTN_ClearSmartPowerOn")->setText(QStringLiteral("Stop"));
    // The slot is called directly, so it does not matter that the first press left the button
    // disabled.
    form->Tools->BTN_ClearSmartStartClick();
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(C<QAbstractButton>("BTN_ClearSmartPowerOn")->text(), QStringLiteral("Power On"));
    form->Tools->BTN_ClearSmartPowerOffClick();
    EXPECT_EQ(offs, 1);
    EXPECT_TRUE(Enabled("BTN_ClearSmartPowerOn"));
    // Power On after a power off brings the panel back to its beginning: the caption is Start
    // again and both other buttons can be used.
    form->Tools->BTN_ClearSmartPowerOnClick();
    EXPECT_EQ(ons, 1);
    EXPECT_EQ(C<QAbstractButton>("BTN_ClearSmartStart")->text(), QStringLiteral("Start"));
    EXPECT_TRUE(Enabled("BTN_ClearSmartStart"));
    EXPECT_TRUE(Enabled("BTN_ClearSmartPowerOff"));
}

TEST_F(ParameterPageTest, SlcSplitOfSelectedPortsWithoutDrivesShowsEachFailure) {
    Open();
    const uint32_t saved = form->Run->Station().CurrentPortMask.load();
    // Bit n selects port n, so this mask is 0x82: ports 1 and 7. Neither has a drive, and the
    // failure on port 1 must not keep port 7 from being tried.
    form->Run->Station().CurrentPortMask = (1u << 1) | (1u << 7);
    sink.Clear();
    form->Tools->Label3DblClick();
    // Put back before the ASSERT below, which would leave the function early and skip it.
    form->Run->Station().CurrentPortMask = saved;
    ASSERT_EQ(sink.Count(), 2u);
    EXPECT_EQ(sink.Messages()[0].text, QStringLiteral("setSlcNSPercentage Fail: 1"));
    EXPECT_EQ(sink.Messages()[1].text, QStringLiteral("setSlcNSPercentage Fail: 7"));
}

TEST_F(ParameterPageTest, FormatToolWithoutADriveStillRestartsAndRescans) {
    Open();
    PortMapEntry saved = form->Run->Station().PortMap[0];
    // An empty entry means no drive on port 0, so there is nothing to format, yet the restart and
    // the rescan must each still happen once and without a message.
    form->Run->Station().PortMap[0] = PortMapEntry{};
    int restarts = 0, rescans = 0;
    form->Tools->restartDevices = [&] { ++restarts; };
    form->Tools->rescan = [&] { ++rescans; };
    sink.Clear();
    form->Tools->BTN_FormatDiskClick();
    form->Run->Station().PortMap[0] = saved;
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(rescans, 1);
    EXPECT_EQ(sink.Count(), 0u);
}

// The format tool on a station whose disk numbers moved since the scan: port
// 0's drive is found by the serial number the scan read, never by its old
// number, which now names the system disk.
TEST_F(ParameterPageTest, FormatToolFormatsPortZerosDriveWhateverItsNumberNow) {
    if (qgetenv("MP_BINARY_DIR").isEmpty()) GTEST_SKIP() << "MP_BINARY_DIR not set";
    // The record of partition runs outlives a test, so it is emptied first; the count of one below
    // then belongs to this click.
    sim::ClearPartitionRuns();
    sim::DriveConfig system = testutil::InboxDriveConfig(0, 1, "c");
    system.serial = "SYSTEMDISK0000000001";
    system.locationWord = uint32_t(1) << 16;
    sim::NvmeDrive& systemDisk = noDrives.AddDrive(system);
    sim::DriveConfig c = testutil::InboxDriveConfig(1, 2);
    c.serial = "PORTZERODRIVE";
    c.locationWord = uint32_t(3) << 16;
    sim::NvmeDrive& tester = noDrives.AddDrive(c);
    Open([](__SYSTEM_INI& s) { s.UseInboxDriver = 1; });
    // Of the two drives only one gets a port: the system disk must stay out of the map.
    ASSERT_EQ(form->Run->Station().BuildPortMap(), 1);
    ASSERT_EQ(form->Run->Station().PortMap[0].DriveNumber, 1u);
    // The two drives trade numbers after the map was built. PortMap[0] still says 1, which is now
    // the system disk, while the tester's drive has become 0.
    noDrives.SetDiskNumbers({{&tester, 0}, {&systemDisk, 1}});
    form->Tools->restartDevices = [] {};
    // Left empty so that no rescan refreshes the map and hides the stale number.
    form->Tools->rescan = [] {};
    Set("RB_NTFS", true);
    form->Tools->BTN_FormatDiskClick();
    EXPECT_FALSE(sim::VolumeOf(&systemDisk).has_value()) << "the system disk was formatted";
    const auto volume = sim::VolumeOf(&tester);
    ASSERT_TRUE(volume.has_value());
    EXPECT_EQ(volume->fileSystem, "ntfs");
    ASSERT_EQ(sim::PartitionRuns().size(), 1u);
    // Disk 0 is the drive's present number; a run on disk 1 would mean the number stored in the
    // map was used.
    EXPECT_EQ(sim::PartitionRuns()[0].disk, 0);
    EXPECT_EQ(sink.Count(), 0u);
    sim::ClearPartitionRuns();
    // The driver setting is global, so it is switched off again and the map rebuilt under it for
    // whatever runs next.
    SystemIni.UseInboxDriver = 0;
    form->Run->Station().BuildPortMap();
}

}  // namespace
