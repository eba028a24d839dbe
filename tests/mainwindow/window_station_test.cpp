// The program's window on simulated stations as an operator meets it: the
// tester power buttons on a PCIe tester (through the real power sequences and
// port map), the burn-in page's power buttons, the ID-table views after a
// run and the customer production page of a twelve-drive station.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <vector>
#include <cstring>
#include <memory>
#include <string>

#include "common/layout_check.h"
#include "common/station_folder.h"
#include "config/config_list.h"
#include "config/system_ini.h"
#include "mainwindow/form_builder.h"
#include "mainwindow/main_form.h"
#include "mainwindow/pages/id_table_page.h"
#include "mainwindow/run_panel.h"
#include "platform/clock.h"
#include "platform/ini_file.h"
#include "platform/messages.h"
#include "production/port_map.h"
#include "sim/drive_firmware.h"
#include "sim/nvme_drive.h"
#include "sim/station.h"
#include "sim/station_file.h"
#include "window_test_fixture.h"

namespace {

// Four drives in a PCIe tester with one four-slot board.
constexpr char kFourSlotTester[] =
    "[Station]\nkind = pcie-tester\nboards = QV871\n"
    "[Drive 1]\n[Drive 2]\n[Drive 3]\n[Drive 4]\n";

class WindowStationTest : public testutil::SampleWindowTest {
protected:
    void SetUp() override {
        SampleWindowTest::SetUp();
        TMainForm::ClearMissingControlLookups();
    }

    void Describe(const std::string& text) {
        std::string error;
        const auto description = sim::ParseStationDescription(text, &error);
        ASSERT_TRUE(description) << error;
        sim::BuildStation(*description, station_);
    }
    void Describe(int drives, const char* kind) {
        std::string text = std::string("[Station]\n") + kind;
        for (int d = 1; d <= drives; ++d) text += "[Drive " + std::to_string(d) + "]\n";
        Describe(text);
    }
    // A key of the sample station's System.ini, before the program starts.
    void Station(const char* section, const char* key, int value) {
        ASSERT_TRUE(plat::IniFile(folder_.File("System.ini")).WriteInteger(section, key, value));
    }
    bool Enabled(form::ControlName name) const { return form::OwnEnabled(form_->Ctl(name)); }
    void ExpectNoMissingControls() {
        EXPECT_TRUE(TMainForm::MissingControlLookups().isEmpty())
            << TMainForm::MissingControlLookups().join(QLatin1Char(' ')).toStdString();
    }
    // The drive that Identify shows for a port now (by its serial number on the panel).
    sim::NvmeDrive* DriveWithSerial(const QString& serial) {
        for (const auto& d : station_.Drives())
            if (QString::fromStdString(d->Controller().Serial()).trimmed() == serial) return d.get();
        return nullptr;
    }
};

// Power On on a PCIe tester waits for the drives that come back, not for its
// whole time-out: the last of its three counted waits counts the drives bound
// to the port objects again.
TEST_F(WindowStationTest, TesterPowerOnTakesAsLongAsTheDrivesNeed) {
    Describe(kFourSlotTester);
    Start();
    ASSERT_EQ(form_->Run->Station().FoundPortMask.load(), 0xFu);
    Click("BTN_PowerOff");
    ASSERT_EQ(form_->Run->Station().FoundPortMask.load(), 0u);
    ASSERT_TRUE(Enabled("BTN_PowerOn"));

    const uint64_t before = clock_.ElapsedMs();
    Click("BTN_PowerOn");
    const uint64_t took = clock_.ElapsedMs() - before;
    EXPECT_EQ(form_->Run->Station().FoundPortMask.load(), 0xFu);
    // the fixed pauses and a few polls of 950 ms, far below the 60 s time-out
    // (the window's real-time timers run while it waits, and on a loaded
    // machine their waits move the test's clock on by several seconds)
    EXPECT_LT(took, 30000u) << took;
    EXPECT_EQ(Label("LB_Status1"), QStringLiteral("power on complete!!"));
    EXPECT_TRUE(Enabled("BTN_PowerOff"));
    EXPECT_TRUE(Enabled("BTN_MultiDeviceStart2"));
    for (int p = 1; p <= 4; ++p)
        EXPECT_TRUE(Label(QStringLiteral("LB_Device%1").arg(p)).contains(QLatin1String("SN:"))) << p;
    ExpectNoMessages();
    ExpectNoMissingControls();
}

// The tester debug group's Get MPS and the endless power test loop, pressed on
// the window: Get MPS shows a port's payload size; Test Tester powers the
// tester off and on until the stop box is ticked, and the drives are back.
TEST_F(WindowStationTest, TesterDebugAndTestLoopButtonsWork) {
    Describe(kFourSlotTester);
    Station("OPTION", "ShowTestTester", 1);
    Start();
    ASSERT_EQ(form_->Run->Station().FoundPortMask.load(), 0xFu);
    form_->Ctl("GroupBox_TesterDebugSection")->show();  // what Shift+Ctrl+D shows
    ASSERT_TRUE(form::IsShown(form_->Ctl("Button_GetMPS")));
    Click("Button_GetMPS");
    EXPECT_TRUE(Label("Label_MPS").startsWith(QStringLiteral("MPS: 0x"))) << Label("Label_MPS").toStdString();

    const std::initializer_list<form::ControlName> loopControls = {"Button_TestTester", "Button_TestRDTPowerOnOff",
                                                                   "CheckBox_StopTestTester"};
    for (form::ControlName n : loopControls)
        ASSERT_TRUE(form::IsShown(form_->Ctl(n))) << n;
    // the operator ticks the stop box once the tester has been seen off and the
    // window is no longer locked (between the power steps)
    auto* stop = form_->Ctl<QAbstractButton>("CheckBox_StopTestTester");
    bool sawOff = false, ticked = false, forced = false;
    const uint64_t start = clock_.ElapsedMs();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (ticked) return;
        if (form_->Run->Station().FoundPortMask.load() == 0) sawOff = true;
        if (sawOff && stop->isEnabled()) {
            EXPECT_FALSE(Enabled("Button_TestTester"));
            stop->click();
            ticked = stop->isChecked();
        } else if (clock_.ElapsedMs() - start > 300000) {  // a loop that never powers off still ends
            forced = ticked = true;
            emit stop->toggled(true);
        }
    });
    watch.start(1);
    const uint64_t before = clock_.ElapsedMs();
    Click("Button_TestTester");
    watch.stop();
    EXPECT_TRUE(sawOff);
    EXPECT_FALSE(forced);
    EXPECT_GE(clock_.ElapsedMs() - before, 2u * 7000);  // the cycle in progress ends with its pauses
    EXPECT_EQ(form_->Run->Station().FoundPortMask.load(), 0xFu);
    EXPECT_TRUE(Enabled("Button_TestTester"));
    EXPECT_TRUE(Enabled("Button_TestRDTPowerOnOff"));
    ExpectNoMissingControls();
}

// The QC tool edition: after a production run the operator presses the QC
// button that only IndependentQCToolInit shows; each drive is checked, not
// produced again: a drive whose model name was changed after the run fails QC
// ("Model Name") and keeps what it holds, the others pass.
TEST_F(WindowStationTest, QcToolChecksTheProducedDrivesWithoutProducingThem) {
    // A QC station takes each drive's serial number from its port label (rule 2);
    // QC expects the spare ratio and flash clock the configuration names.
    plat::IniFile config(folder_.File("Config/Default.ini"));
    ASSERT_TRUE(config.WriteInteger("TESTPROCEDURE", "SNRULE", 2));
    ASSERT_TRUE(config.WriteInteger("TESTPROCEDURE", "SNINDEX", 11));  // 15 characters, as the drives have
    ASSERT_TRUE(config.WriteString("TESTPROCEDURE", "SERIALBEGIN", QStringLiteral("ZEL000000000001")));
    ASSERT_TRUE(config.WriteString("TESTPROCEDURE", "SERIALEND", QStringLiteral("ZEL999999999999")));
    ASSERT_TRUE(config.WriteString("TESTPROCEDURE", "SERIALMASK", QStringLiteral("ZEL############")));
    ASSERT_TRUE(config.WriteInteger("TESTPROCEDURE", "SpareRatioIndex", 0));
    ASSERT_TRUE(config.WriteInteger("TESTPROCEDURE", "FlashClock", 1));
    sim::BuildDefaultStation(station_);  // a system disk and four drives on the miniport
    Start();
    ASSERT_EQ(form_->Run->Station().SelectedPortMask.load(), 0xFu);
    Click("BTN_MultiDeviceStart2");
    ASSERT_TRUE(WaitForTheFinish(180000));
    for (int p = 1; p <= 4; ++p)
        ASSERT_TRUE(Label(QStringLiteral("LB_DeviceStatus%1").arg(p)).startsWith(QStringLiteral("Pass"))) << p;

    sim::DriveFirmware& changed = station_.Drives()[2]->Firmware();
    std::vector<uint8_t> mp = changed.MpInfo();
    std::memcpy(mp.data() + 0x1220, "QV5520 OTHER MODEL", 18);
    ASSERT_TRUE(changed.WriteMpInfo(mp.data(), uint32_t(mp.size())));
    changed.Reset(false);  // the drive starts again from what it holds

    // the operator ends the run with Stop, then presses QC
    ASSERT_TRUE(form::IsShown(form_->Ctl("BTN_Stop")));
    Click("BTN_Stop");
    QApplication::processEvents();
    ASSERT_EQ(form_->Run->Station().SelectedPortMask.load(), 0xFu);
    sink_.Clear();
    form_->IndependentQCToolInit();
    ASSERT_TRUE(form::IsShown(form_->Ctl("Button_QC")));
    Click("Button_QC");
    ASSERT_TRUE(WaitForTheFinish(180000));
    int passed = 0;
    QString failed;
    for (int p = 1; p <= 4; ++p) {
        const QString status = Label(QStringLiteral("LB_DeviceStatus%1").arg(p));
        if (status.startsWith(QStringLiteral("QC Pass!")))
            ++passed;
        else
            failed = status;
    }
    EXPECT_EQ(passed, 3);
    EXPECT_EQ(failed, QStringLiteral("QC Fail(62)/(50)Model Name Fail"));  // step 0x62, error 0x50
    EXPECT_EQ(changed.MpInfo(), mp);  // QC wrote nothing
    EXPECT_EQ(form_->Run->Controller().CurrentRun().QcRunFlag, 1);  // the QC-only run
    ExpectNoMissingControls();
}

// A burn-in read on a PCIe tester leaves the tester off; the burn-in page's
// Power On brings it back and the multi-device page offers Start and Power Off
// again.
TEST_F(WindowStationTest, BurnInPagePowerOnGivesMultiDeviceItsButtonsBack) {
    Describe(kFourSlotTester);
    Station("OPTION", "ReadRDTThenPowerOff", 1);
    Station("OPTION", "RDTTurnOnStop", 1);
    Start();
    ASSERT_EQ(form_->Run->Station().FoundPortMask.load(), 0xFu);
    // With the option on at start-up the stored burn-in results exist from the start.
    EXPECT_TRUE(form_->Run->Controller().RdtResults().RdtResultCopiesAllocated());
    form_->SetActivePage("TS_RDT");
    QApplication::processEvents();
    Click("Button_ShowRDTResult");
    ASSERT_TRUE(WaitForTheFinish(180000));
    ASSERT_EQ(form_->Run->Flags().RdtPoweredOff, 1u);  // the read left the tester off
    sink_.Clear();                 // (what the read said of drives without a burn-in result)
    form_->SetActivePage("TS_MultiDevice");
    QApplication::processEvents();
    ASSERT_FALSE(Enabled("BTN_MultiDeviceStart2"));

    form_->SetActivePage("TS_RDT");
    QApplication::processEvents();
    ASSERT_TRUE(Enabled("Button_PowerOnRDTPage"));
    Click("Button_PowerOnRDTPage");
    EXPECT_EQ(form_->Run->Flags().RdtPoweredOff, 0u);
    EXPECT_EQ(form_->Run->Station().FoundPortMask.load(), 0xFu);  // the drives are back
    form_->SetActivePage("TS_MultiDevice");
    QApplication::processEvents();
    EXPECT_TRUE(Enabled("BTN_MultiDeviceStart2"));
    EXPECT_TRUE(Enabled("BTN_PowerOff"));
    EXPECT_TRUE(Enabled("Button_PowerOffRDTPage"));
    EXPECT_EQ(form_->Ctl<QAbstractButton>("Button_PowerOnRDTPage")->text(), QStringLiteral("Power On"));
    ExpectNoMissingControls();
}

// After a run the operator looks at a produced drive on the ID-table page:
// each port's Identify Controller shows what the drive reports now.
TEST_F(WindowStationTest, IdTableViewsReadTheProducedDrivesAfterARun) {
    sim::BuildDefaultStation(station_);  // a system disk and four drives on the miniport
    Start();
    ASSERT_EQ(form_->Run->Station().SelectedPortMask.load(), 0xFu);
    Click("BTN_MultiDeviceStart2");
    ASSERT_TRUE(WaitForTheFinish(180000));
    sink_.Clear();
    form_->SetActivePage("TS_IDTable");
    QApplication::processEvents();
    auto* disks = form_->Ctl<QComboBox>("ComboBox_DiskIndex");
    auto* list = form_->Ctl<QTreeWidget>("ListView_IDTable");
    ASSERT_NE(disks, nullptr);
    ASSERT_EQ(disks->count(), 4);
    for (int i = 0; i < disks->count(); ++i) {
        SCOPED_TRACE(disks->itemText(i).toStdString());
        disks->setCurrentIndex(i);
        Click("SpeedButton_IdentifyController");
        ExpectNoMessages();
        QString serial;
        for (int r = 0; r < list->topLevelItemCount(); ++r)
            if (list->topLevelItem(r)->text(0).contains(QLatin1String("Serial Number")))
                serial = list->topLevelItem(r)->text(1).trimmed();
        ASSERT_FALSE(serial.isEmpty());
        const sim::NvmeDrive* drive = DriveWithSerial(serial);
        ASSERT_NE(drive, nullptr) << serial.toStdString();
        // the port's panel names the same drive
        EXPECT_TRUE(Label(QStringLiteral("LB_Device%1").arg(i + 1)).trimmed().endsWith(QStringLiteral("SN:") + serial))
            << Label(QStringLiteral("LB_Device%1").arg(i + 1)).toStdString();
    }
}

// A run on a PCIe tester with one four-slot board: every port passes and the
// pretest library finds as many drives as the port map holds (no "Count
// Mismatch" after the run).
TEST_F(WindowStationTest, FourSlotTesterRunCountsItsDrivesAlike) {
    Describe(kFourSlotTester);
    Start();
    ASSERT_EQ(form_->Run->Station().SelectedPortMask.load(), 0xFu);
    Click("BTN_MultiDeviceStart2");
    ASSERT_TRUE(WaitForTheFinish(180000));
    EXPECT_EQ(form_->Run->Controller().LastRunPassed(), 4);
    EXPECT_TRUE(form_->Ctl("Label_DriveCountMismatch")->isHidden()) << Label("Label_DriveCountMismatch").toStdString();
    ExpectNoMessages();
}

// The port numbers the window shows: counted from 1 on the 12-slot tester,
// from 0 on boards of 4 or 8 slots (the panels and the ID Table page's list).
struct PortNumberRow {
    const char* name;
    const char* station;
    const char* firstLabel;
    const char* firstListed;
};

class PortNumberTest : public WindowStationTest, public ::testing::WithParamInterface<PortNumberRow> {};

TEST_P(PortNumberTest, PortsAreNumberedAsTheTesterCountsThem) {
    Describe(std::string(GetParam().station) + "[Drive 1]\n[Drive 2]\n");
    Start();
    EXPECT_TRUE(Label(QStringLiteral("LB_Device1")).startsWith(QLatin1String(GetParam().firstLabel)))
        << Label(QStringLiteral("LB_Device1")).toStdString();
    // the panels as a run's start clears them
    form_->Run->ResetPortPanels();
    EXPECT_EQ(Label(QStringLiteral("LB_Device1")), QLatin1String(GetParam().firstLabel));
    form_->SetActivePage("TS_IDTable");
    auto* disks = form_->Ctl<QComboBox>("ComboBox_DiskIndex");
    ASSERT_EQ(disks->count(), 2);
    EXPECT_EQ(disks->itemText(0), QLatin1String(GetParam().firstListed));
    Click("SpeedButton_IdentifyController");  // the listed number names the port's own drive
    ExpectNoMessages();
}

INSTANTIATE_TEST_SUITE_P(
    Testers, PortNumberTest,
    ::testing::Values(PortNumberRow{"EightSlotBoard", "[Station]\nkind = pcie-tester\nboards = QV870\n", "[Port0]", "Port 0"},
                      PortNumberRow{"FourSlotBoard", "[Station]\nkind = pcie-tester\nboards = QV871\n", "[Port0]", "Port 0"},
                      PortNumberRow{"TwelveSlots", "[Station]\nkind = pcie-tester\nswitch = 8618\n", "[Port1]", "Port 1"}),
    [](const auto& info) { return std::string(info.param.name); });

// The tester power buttons of a station without a PCIe bridge: Power Off
// powers nothing off there and stays disabled (on the Multi Device page, the
// burn-in page and the customer page) unless the station forces the buttons.
struct PowerButtonRow {
    const char* name;
    int force, customer;
    bool powerOff;
};

class PowerButtonTest : public WindowStationTest, public ::testing::WithParamInterface<PowerButtonRow> {};

TEST_P(PowerButtonTest, PowerOffIsOfferedOnlyWhereItPowersOff) {
    const PowerButtonRow& row = GetParam();
    sim::BuildDefaultStation(station_);  // the miniport: no bridge
    Station("OPTION", "ForceShowPowerOnOff", row.force);
    Station("OPTION", "QORMPMode", row.customer);
    Start();
    EXPECT_EQ(Enabled("BTN_PowerOff"), row.powerOff);
    EXPECT_EQ(Enabled("Button_PowerOffRDTPage"), row.powerOff);
    EXPECT_EQ(Enabled("Button_QORPowerOff"), row.powerOff);
    ExpectNoMissingControls();
    const QByteArray folder = qgetenv("MP_GRAB_DIR");
    if (!folder.isEmpty() && row.customer)
        form_->grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/customer_power_%1.png").arg(QLatin1String(row.name)));
}

INSTANTIATE_TEST_SUITE_P(Stations, PowerButtonTest,
                         ::testing::Values(PowerButtonRow{"Plain", 0, 0, false}, PowerButtonRow{"Forced", 1, 0, true},
                                           PowerButtonRow{"Customer", 0, 1, false},
                                           PowerButtonRow{"CustomerForced", 1, 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Contrast of two colours as the usual accessibility rule measures it (1 to 21).
double Contrast(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What a status label's text is drawn on: its own background when it fills
// one, else the nearest parent that does.
QColor Background(const QWidget* w) {
    while (w && !w->autoFillBackground()) w = w->parentWidget();
    return w ? w->palette().color(QPalette::Window) : QColor(Qt::white);
}

// A customer-production run on a twelve-drive tester: the page shows ports
// 0-7 (nothing looks for panels it does not have), each passing port's "Pass"
// in green on a background it can be read on, and the serial number each
// drive reports after the run.
TEST_F(WindowStationTest, CustomerPageOfATwelveDriveStationShowsItsEightPorts) {
    std::string text = "[Station]\nkind = pcie-tester\nswitch = 8618\n";
    for (int d = 1; d <= 12; ++d) text += "[Drive " + std::to_string(d) + "]\n";
    Describe(text);
    Station("OPTION", "QORMPMode", 1);
    Start();
    ASSERT_EQ(form_->Run->Station().FoundPortMask.load(), 0xFFFu);
    ASSERT_EQ(form_->ActivePageName(), QStringLiteral("TS_KestraQOR"));
    QStringList before;
    for (int p = 0; p < 8; ++p) before << Label(QStringLiteral("Label_PanelDeviceSN%1").arg(p));
    ASSERT_FALSE(before[0].isEmpty());

    Click("Button_QORStart");
    ASSERT_TRUE(WaitForTheFinish(180000));
    ExpectNoMissingControls();
    for (int p = 0; p < 8; ++p) {
        SCOPED_TRACE(p);
        auto* status = form_->Ctl<QLabel>(QStringLiteral("Label_PanelDeviceStatus%1").arg(p));
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->text(), QStringLiteral("Pass"));
        const QColor ink = status->palette().color(QPalette::WindowText);
        EXPECT_EQ(ink, form::ColorFromBgr(0x008000));  // the text keeps its green
        EXPECT_GE(Contrast(ink, Background(status)), 4.5) << Background(status).name().toStdString();
        const QString serial = Label(QStringLiteral("Label_PanelDeviceSN%1").arg(p));
        EXPECT_NE(serial, before[p]);
        EXPECT_NE(DriveWithSerial(serial), nullptr) << serial.toStdString();
    }
    EXPECT_EQ(form_->findChild<QWidget*>(QStringLiteral("Panel_Port8")), nullptr);
    const QByteArray folder = qgetenv("MP_GRAB_DIR");
    if (!folder.isEmpty()) form_->grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/customer_page_after_run.png"));

    // a port's two-line step text on the status bar (off the multi-device page): one line, whole
    form_->Run->Port(0)->SetAltStatus(
        QStringLiteral("Pass! Firmware : R0520A01 \r\nPretest Total FBlock Bad:1234, Spare FBlock:1234"), 0x008000);
    auto* status2 = form_->Ctl<QLabel>("LB_Status2");
    EXPECT_EQ(status2->text(), QStringLiteral("Pass! Firmware : R0520A01   Pretest Total FBlock Bad:1234, Spare FBlock:1234"));
    EXPECT_LE(QFontMetrics(status2->font()).horizontalAdvance(status2->text()), status2->width());
    EXPECT_EQ(testutil::LayoutFaults(form_->Ctl("SB_Status")).join(QLatin1Char('\n')).toStdString(), "");
}

}  // namespace
