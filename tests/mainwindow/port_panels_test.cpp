// The port panels: controls made by stem plus number, filled from the port map and
// the drives, and the operator's port selection on the Multi Device page and elsewhere.
#include "hardware/aspi_lib.h"
#include "hardware/station_fixture.h"
#include "hardware/tester_boards.h"
#include "mainwindow/form_builder.h"
#include "mainwindow/main_form.h"
#include "mainwindow/run_panel.h"
#include "mainwindow/pages/port_panels.h"
#include "production/port_map.h"
#include "common/temp_dir.h"
#include "platform/files.h"

#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QToolButton>

namespace {

// Each test starts with a simulated SATA system disk and two NVMe drives. The port map takes up
// just the NVMe drives, as ports 0 and 1, which leaves the higher ports empty for the no-drive
// cases. A test creates its own form and fills the panels with BuildPortMapAndRefresh.
class PortPanelsTest : public hwtest::StationTest {
protected:
    void SetUp() override {
        // Set before a test creates its form, so that files placed beside the executable, such as
        // FlashID.bin, land in the temporary folder.
        plat::SetExecutablePathOverride(folder.File("mp5520rn"));
        ClearActiveTesterBoards();
        Reset();
        build.SataDisk(0, 0, "c", "SYSDISK0001", "Station System Disk");
        // 500118192 blocks: 256,060,514,304 bytes
        build.MiniportNvme(1, 2, 1u << 16, "PORTDRIVE1");
        build.MiniportNvme(2, 3, 2u << 16, "PORTDRIVE2");
    }
    void TearDown() override {
        Reset();
        plat::SetExecutablePathOverride(QString());
    }
    // The port devices and the enumerator are globals that outlive a test. Ports let go of their
    // devices first, then the enumerator closes them; the other order would leave ports attached
    // to closed devices.
    static void Reset() {
        for (auto& d : PortDevices) d.DetachDevice();
        DeviceEnumerator.CloseAllStorageDevices();
    }
    // The "<missing>" result keeps an absent control apart from one with an empty text, which is
    // what an empty port's button and capacity label are expected to show.
    QString Text(TMainForm& f, const QString& name) {  // a port control: stem and number
        if (auto* l = f.Ctl<QLabel>(name)) return l->text();
        if (auto* b = f.Ctl<QToolButton>(name)) return b->text();
        return QStringLiteral("<missing>");
    }
    testutil::TempDir folder;
};

TEST_F(PortPanelsTest, EveryPortHasItsControlsByStemAndNumber) {
    TMainForm form;
    // Drops what building the form may have recorded, so the check at the end covers the lookups
    // made below.
    TMainForm::ClearMissingControlLookups();
    for (int n = 1; n <= 12; ++n)
        for (const char* stem : {"PL_Device", "CG_Device", "LB_Device", "LB_DeviceStatus", "LB_DeviceMode",
                                 "IMG_FormatHdd", "LB_DeviceCapacity", "SBT_Device", "CB_Device",
                                 "TSB_DeviceInformation"}) {
            QWidget* w = form.Ctl(QString::fromLatin1(stem) + QString::number(n));
            ASSERT_NE(w, nullptr) << stem << n;
            // Names count from 1 but ports from 0: CB_Device12 carries Tag 11.
            EXPECT_EQ(w->property("Tag").toInt(), n - 1);
        }
    // These stems count from 0 instead, Panel_Port0 to Panel_Port7.
    for (int p = 0; p < 8; ++p)
        for (const char* stem : {"Panel_Port", "Label_PanelDeviceStatus", "Label_PanelDeviceSN"})
            EXPECT_NE(form.Ctl(QString::fromLatin1(stem) + QString::number(p)), nullptr) << stem << p;
    for (const char* name : {"PL_Device", "PL_Tester", "LB_Status_TesterType"}) EXPECT_NE(form.Ctl(QLatin1String(name)), nullptr);
    EXPECT_EQ(form.Ports->DeviceStrip(), form.Ctl(QStringLiteral("PL_Device")));
    EXPECT_EQ(form.Ports->TesterPanel(), form.Ctl(QStringLiteral("PL_Tester")));
    EXPECT_TRUE(TMainForm::MissingControlLookups().isEmpty());
}

TEST_F(PortPanelsTest, RefreshShowsEachDriveAndTheEmptyPorts) {
    TMainForm form;
    form.SetActivePage("TS_MultiDevice");
    ASSERT_EQ(form.Ports->BuildPortMapAndRefresh(), 2);
    const QString first = Text(form, "LB_Device1");
    EXPECT_TRUE(first.startsWith(QStringLiteral("[Port0]FW Rev:"))) << first.toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("\nSN:PORTDRIVE1"))) << first.toStdString();
    // The model name is cut to its first ten characters, "QV5520 NVM". The button text has plain
    // line feeds, while DriveSummary itself returns "\n\r" pairs.
    EXPECT_EQ(Text(form, "SBT_Device2"), QStringLiteral("QV5520 NVM\nDisk1:256GB\n "));
    EXPECT_EQ(Text(form, "LB_Device3"), QStringLiteral("[Port2]"));
    EXPECT_EQ(Text(form, "SBT_Device3"), QString());
    EXPECT_EQ(Text(form, "LB_DeviceCapacity2"), QStringLiteral("256GB"));
    EXPECT_EQ(Text(form, "LB_DeviceCapacity3"), QString());
    EXPECT_EQ(Text(form, "LB_Status_TesterType"), QStringLiteral("On Board"));
    // Ports with a drive start out selected, empty ones do not.
    EXPECT_TRUE(form.Ctl<QToolButton>(QStringLiteral("SBT_Device1"))->isChecked());
    EXPECT_TRUE(form.Ctl<QCheckBox>(QStringLiteral("CB_Device2"))->isChecked());
    EXPECT_FALSE(form.Ctl<QCheckBox>(QStringLiteral("CB_Device3"))->isChecked());
    const QString mode = Text(form, "LB_DeviceMode1");
    EXPECT_TRUE(mode == "ROM" || mode == "MPISP" || mode == "ISP" || mode == "RDT") << mode.toStdString();
    EXPECT_TRUE(QFile::exists(plat::NativePath(folder.File("File For Linux Tool/FlashID.bin"))));
}

TEST_F(PortPanelsTest, SummaryTextsFollowTheCapacity) {
    EXPECT_EQ(PortPanels::DriveSummary("QV5520 NVMe SSD", 0, 0), QStringLiteral("QV5520 NVM\n\rDisk0:0MB\n\r "));
    // Gigabytes are decimal and the fraction is dropped: 256,060,514,304 / 1,000,000,000 gives
    // 256, where binary units would give 238.
    EXPECT_EQ(PortPanels::DriveSummary("QV5520 NVMe SSD", 3, 256060514304ull),
              QStringLiteral("QV5520 NVM\n\rDisk3:256GB\n\r "));
    EXPECT_EQ(PortPanels::DriveSummary("X", 1, 999), QStringLiteral("X\n\rDisk1:999MB\n\r "));
}

TEST_F(PortPanelsTest, OperatorSelectsPortsForTheRunOrOnePortElsewhere) {
    TMainForm form;
    form.SetActivePage("TS_MultiDevice");
    form.Ports->BuildPortMapAndRefresh();
    // Bit n stands for port n, so drives on ports 0 and 1 give 0x3.
    ASSERT_EQ(form.Run->Station().SelectedPortMask.load(), 0x3u);
    auto* second = form.Ctl<QToolButton>(QStringLiteral("SBT_Device2"));
    // The button was down after the refresh, so this click releases it: bit 1 leaves 0x3, and the
    // check box must follow the button.
    second->click();  // released
    EXPECT_EQ(form.Run->Station().SelectedPortMask.load(), 0x1u);
    EXPECT_FALSE(form.Ctl<QCheckBox>(QStringLiteral("CB_Device2"))->isChecked());
    form.Ctl<QCheckBox>(QStringLiteral("CB_Device2"))->click();  // ticked again
    EXPECT_EQ(form.Run->Station().SelectedPortMask.load(), 0x3u);
    EXPECT_TRUE(second->isChecked());
    // The click itself presses a checkable button, so refusing the port also means putting the
    // button back up. Bit 4 (0x10) must not enter the mask.
    form.Ctl<QToolButton>(QStringLiteral("SBT_Device5"))->click();  // no drive there
    EXPECT_EQ(form.Run->Station().SelectedPortMask.load(), 0x3u);
    EXPECT_FALSE(form.Ctl<QToolButton>(QStringLiteral("SBT_Device5"))->isChecked());

    form.SetActivePage("TS_Parameter");
    // On this page a click chooses a single port, held in CurrentPortMask apart from the run's
    // selection.
    ASSERT_EQ(form.Run->Station().CurrentPortMask.load(), 0x1u);
    EXPECT_EQ(second->property("GroupIndex").toInt(), 2);
    // The choice moves instead of adding up: 0x1 becomes 0x2, not 0x3, and the first button comes
    // up.
    second->click();
    EXPECT_EQ(form.Run->Station().CurrentPortMask.load(), 0x2u);
    EXPECT_FALSE(form.Ctl<QToolButton>(QStringLiteral("SBT_Device1"))->isChecked());
    EXPECT_TRUE(second->isChecked());
    second->click();  // releasing the down button changes nothing
    EXPECT_EQ(form.Run->Station().CurrentPortMask.load(), 0x2u);
    EXPECT_TRUE(second->isChecked());
    form.Ctl<QToolButton>(QStringLiteral("SBT_Device5"))->click();  // no drive there: the port stays chosen
    EXPECT_EQ(form.Run->Station().CurrentPortMask.load(), 0x2u);
    EXPECT_FALSE(form.Ctl<QToolButton>(QStringLiteral("SBT_Device5"))->isChecked());
    EXPECT_TRUE(second->isChecked());
    // The single-port clicks have left the selection for the run untouched.
    EXPECT_EQ(form.Run->Station().SelectedPortMask.load(), 0x3u);
}

TEST_F(PortPanelsTest, RightClickOpensTheReportOfAPortWithADrive) {
    TMainForm form;
    form.Ports->BuildPortMapAndRefresh();
    std::vector<int> opened;
    // Stands in for opening the report and records the zero-based port number.
    form.Ports->OpenReportStatus = [&](int p) { opened.push_back(p); };
    auto press = [&](const QString& name, Qt::MouseButton button) {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), button, button, Qt::NoModifier);
        // sendEvent delivers before it returns, so the callback has already run when the next
        // press is made.
        QCoreApplication::sendEvent(form.Ctl(name), &e);
    };
    press("PL_Device3", Qt::RightButton);       // empty port
    press("LB_Device1", Qt::LeftButton);        // left click
    press("LB_DeviceStatus2", Qt::RightButton);
    press("PL_Device1", Qt::RightButton);
    // Control number 2 is port 1 and number 1 is port 0, in the order pressed. The empty port and
    // the left click add nothing.
    EXPECT_EQ(opened, (std::vector<int>{1, 0}));
}

TEST_F(PortPanelsTest, LockAndButtonResetBlockTheWindowAndTheStrip) {
    TMainForm form;
    form.Ports->BuildPortMapAndRefresh();
    form.LockMainForm();
    EXPECT_FALSE(form.Ctl("PL_FormBase")->isEnabled());
    form.UnlockMainForm();
    EXPECT_TRUE(form.Ctl("PL_FormBase")->isEnabled());
    form.Ports->ResetPortButtons();
    // The strip stays disabled after the reset until EnablePortPanel is called.
    EXPECT_FALSE(::form::OwnEnabled(form.Ports->DeviceStrip()));
    // Port 0 has a drive, so the refresh had put this button down; finding it up shows the reset
    // at work.
    EXPECT_FALSE(form.Ctl<QToolButton>(QStringLiteral("SBT_Device1"))->isChecked());
    form.Ports->EnablePortPanel();
    EXPECT_TRUE(::form::OwnEnabled(form.Ports->DeviceStrip()));
    form.Ports->HideQORDeviceControls();
    EXPECT_EQ(form.Ports->DeviceStrip()->height(), 80);
    // isHidden is asked because the form is never shown here: isVisible would be false for its
    // controls whether or not they were hidden.
    EXPECT_TRUE(form.Ctl(QStringLiteral("CB_Device4"))->isHidden());
}

}  // namespace
