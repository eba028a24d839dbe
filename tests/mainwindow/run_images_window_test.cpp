// What the run start loads and hands the workers, tried on the sample
// station's window as the operator uses it: the firmware-update button sends
// the patch placed in "File For Linux Tool", a flash part missing from the
// flash database starts nothing, serial rule 2 never programs an empty serial
// number, and the automatic flash choice reads the port chosen on the window.
// Each test reads the drives back.
#include <gtest/gtest.h>

#include <nvme/types.h>

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QTimer>
#include <array>
#include <cstring>
#include <functional>
#include <memory>

#include "common/station_folder.h"
#include "config/config_list.h"
#include "config/system_ini.h"
#include "mainwindow/main_form.h"
#include "mainwindow/run_panel.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/messages.h"
#include "platform/storage_layouts.h"
#include "production/port_map.h"
#include "sim/drive_firmware.h"
#include "sim/nvme_drive.h"
#include "sim/station.h"
#include "window_test_fixture.h"

namespace {

constexpr char kPart[] = "B17A_TLC_512Gb_8CE";

class RunImagesWindowTest : public testutil::SampleWindowTest {
protected:
    // A system disk and four drives on the miniport (disks 1-4), each adjusted.
    void BuildStation(const std::function<void(int, sim::DriveConfig&)>& adjust = nullptr) {
        station_.AddDrive(sim::DefaultSystemDisk());
        for (int i = 1; i <= 4; ++i) {
            sim::DriveConfig c;
            c.diskNumber = i;
            c.scsiPort = i + 1;
            c.stack = sim::DriveStack::Miniport;
            c.busType = plat::bustype::kNvme;
            c.serial = "QV5520SIM00000" + std::to_string(i);
            c.locationWord = uint32_t(i + 2) << 16;
            if (adjust) adjust(i, c);
            station_.AddDrive(c);
        }
    }
    sim::DriveFirmware& Drive(int disk) { return station_.DriveByDisk(disk)->Firmware(); }
    void SetConfig(const char* section, const char* key, const QString& value) {
        plat::IniFile ini(folder_.File("Config/Default.ini"));
        ASSERT_TRUE(ini.WriteString(QLatin1String(section), QLatin1String(key), value));
    }

    std::string IdentifySerial(int disk) {
        const nvme_id_ctrl& id = station_.DriveByDisk(disk)->Controller().IdCtrl();
        return std::string(id.sn, sizeof id.sn);
    }
    bool Shown(const QString& fragment) const {
        for (const auto& m : sink_.Messages())
            if (m.text.contains(fragment)) return true;
        return false;
    }
};

// The firmware-update button goes through the run start, which rebuilds "File
// For Linux Tool": the patch placed there is read first, stays in the folder,
// and is what every drive receives and then runs.
TEST_F(RunImagesWindowTest, FirmwareUpdateButtonSendsThePatchPlacedBeforeTheRun) {
    BuildStation();
    QByteArray patch(300000, '\0');
    for (int i = 0; i < patch.size(); ++i) patch[i] = char(i * 13 + (i >> 10));
    patch.replace(0xFFF0, 8, "PATCHR01");
    folder_.Bytes(QStringLiteral("File For Linux Tool/MicroCodePatch.bin"), patch);
    Start();
    ASSERT_EQ(form_->Run->Station().SelectedPortMask.load(), 0xFu);
    for (int d = 1; d <= 4; ++d) ASSERT_NE(Drive(d).SlotRevision(1), "PATCHR01");

    Click("Button_FFU");
    ASSERT_TRUE(WaitForTheFinish());
    for (int d = 1; d <= 4; ++d) {
        SCOPED_TRACE(d);
        EXPECT_EQ(Drive(d).SlotRevision(1), "PATCHR01");
        const std::vector<uint8_t> flashed = Drive(d).IspImage();
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(flashed.data()), qsizetype(flashed.size())), patch);
        EXPECT_EQ(Label(QStringLiteral("LB_DeviceStatus%1").arg(d)), QStringLiteral("FFU Pass(MicroCodePatch.bin)"));
    }
    // Each port's report line carries the time its update ended.
    QByteArray report;
    ASSERT_TRUE(plat::ReadWholeFile(form_->Run->Controller().Report().ReportFilePath, report));
    int lines = 0;
    for (const QByteArray& line : report.split('\n')) {
        const QList<QByteArray> cells = line.split('\t');
        if (cells.size() < 4 || cells[3].contains("EndTime")) continue;
        ++lines;
        const QByteArray start = cells[2].trimmed(), end = cells[3].trimmed();
        EXPECT_FALSE(end.startsWith("0000/")) << line.toStdString();
        EXPECT_GE(end, start) << line.toStdString();
    }
    EXPECT_EQ(lines, 4);
    // The operator's file is still in its place for the next update.
    EXPECT_EQ(folder_.Read(QStringLiteral("File For Linux Tool/MicroCodePatch.bin")), patch);
    for (const auto& m : sink_.Messages()) ADD_FAILURE() << m.caption.toStdString() << ": " << m.text.toStdString();
}

// A chosen part without its record in the flash database: the start refuses
// with the lookup's message and no drive is touched.
TEST_F(RunImagesWindowTest, APartMissingFromTheFlashDatabaseStartsNothing) {
    BuildStation();
    QByteArray db = folder_.Read(QStringLiteral("FlashDB/Flash.Set"));
    const int at = db.indexOf(QByteArray("\n") + kPart + "=");
    ASSERT_GE(at, 0);
    db.remove(at + 1, db.indexOf('\n', at + 1) - at);
    folder_.Bytes(QStringLiteral("FlashDB/Flash.Set"), db);
    Start();
    ASSERT_EQ(form_->Run->Station().SelectedPortMask.load(), 0xFu);
    std::vector<std::vector<uint8_t>> before;
    for (int d = 1; d <= 4; ++d) before.push_back(Drive(d).MpInfo());
    sink_.Clear();
    const uint32_t total = form_->Run->Controller().Tally().TotalTestCount;

    Click("BTN_MultiDeviceStart2");
    EXPECT_FALSE(form_->Run->Controller().Running());
    EXPECT_TRUE(Shown(QStringLiteral("Can't find flash information for %1 at").arg(QLatin1String(kPart))));
    EXPECT_EQ(form_->Run->Controller().Tally().TotalTestCount, total);
    EXPECT_TRUE(form_->Ctl("BTN_MultiDeviceStart2")->isEnabled());
    WaitForTheFinish();
    for (int d = 1; d <= 4; ++d) {
        EXPECT_EQ(Drive(d).MpInfo(), before[size_t(d - 1)]) << d;
        EXPECT_EQ(IdentifySerial(d).substr(0, 15), "QV5520SIM00000" + std::to_string(d)) << d;
    }
}

// Serial rule 2 takes the serial number from the port's label: after "SN:", or
// from the label's third character when it has none. A label that gives no
// serial number refuses its port; the other ports are produced.
TEST_F(RunImagesWindowTest, SerialRule2NeverProgramsAnEmptySerialNumber) {
    BuildStation();
    SetConfig("TESTPROCEDURE", "SNRULE", QStringLiteral("2"));
    Start();
    ASSERT_EQ(form_->Run->Station().SelectedPortMask.load(), 0xFu);
    // Which port holds which disk: the label names the drive's serial number.
    int diskOf[4] = {};
    for (int p = 0; p < 4; ++p)
        for (int d = 1; d <= 4; ++d)
            if (Label(QStringLiteral("LB_Device%1").arg(p + 1)).contains(QStringLiteral("QV5520SIM00000%1").arg(d)))
                diskOf[p] = d;
    for (int p = 0; p < 4; ++p) ASSERT_NE(diskOf[p], 0) << Label(QStringLiteral("LB_Device%1").arg(p + 1)).toStdString();
    const std::vector<uint8_t> untouched = Drive(diskOf[0]).MpInfo();
    form_->Ctl<QLabel>(QStringLiteral("LB_Device1"))->setText(QStringLiteral("P1"));
    form_->Ctl<QLabel>(QStringLiteral("LB_Device2"))->setText(QStringLiteral("P2NEWSER0002XYZ0123456789"));  // the serial length's 20 characters are taken

    Click("BTN_MultiDeviceStart2");
    ASSERT_TRUE(WaitForTheFinish());
    EXPECT_TRUE(Shown(QStringLiteral("The serial number of the port is empty")));
    EXPECT_TRUE(Shown(QStringLiteral("port0 inital card parameter error")));
    EXPECT_EQ(Drive(diskOf[0]).MpInfo(), untouched);
    EXPECT_EQ(IdentifySerial(diskOf[1]), "NEWSER0002XYZ0123456");
    EXPECT_EQ(IdentifySerial(diskOf[2]).substr(0, 15), "QV5520SIM00000" + std::to_string(diskOf[2]));  // its own, after "SN:"
}

// With the light-switch page on, a list that does not load (missing, another
// version, a line that does not parse) is never replaced at the run start by
// what little was read of it: the run does not start, the list file and the
// option table image stay as they were, and the messages say why.
TEST_F(RunImagesWindowTest, ALightSwitchListThatDoesNotLoadStartsNothingAndStaysAsItWas) {
    BuildStation();
    {
        plat::IniFile ini(folder_.File("System.ini"));
        ASSERT_TRUE(ini.WriteString(QStringLiteral("OPTION"), QStringLiteral("UseLightSwitchPage"), QStringLiteral("1")));
    }
    const QString csv = QStringLiteral("Config/Default_LightSwitch.csv");
    const QString image = QStringLiteral("Firmware/LightSwitch5520.bin");
    const QByteArray good = folder_.Read(csv);
    ASSERT_TRUE(good.startsWith("ZEL-"));
    Start();
    ASSERT_EQ(form_->Run->Station().SelectedPortMask.load(), 0xFu);
    std::vector<std::vector<uint8_t>> drives;
    for (int d = 1; d <= 4; ++d) drives.push_back(Drive(d).MpInfo());
    const QByteArray imageBefore = folder_.Read(image);
    ASSERT_EQ(imageBefore.size(), 4096);

    const int firstLineEnd = good.indexOf('\n') + 1;
    struct Case {
        const char* name;
        QByteArray text;  // empty: no file
        const char* why;
    } cases[] = {
        {"another version", "V1.0,,,\r\n" + good.mid(firstLineEnd), "LightSwitch File version is not correct"},
        {"junk", QByteArray("\x01\xFFjunk\r\n,,,\r\n"), "LightSwitch File version is not correct"},
        {"a line that does not parse", good.left(firstLineEnd) + ",,,,\r\n" + good.mid(firstLineEnd),
         "Parsing Big Item String Fail"},
        {"none", QByteArray(), "file not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.text.isEmpty()) QFile::remove(folder_.File(csv));
        else folder_.Bytes(csv, c.text);
        sink_.Clear();
        Click("BTN_MultiDeviceStart2");
        EXPECT_FALSE(form_->Run->Controller().Running());
        WaitForTheFinish();
        EXPECT_TRUE(Shown(QLatin1String(c.why)));
        EXPECT_TRUE(Shown(QStringLiteral("The light switch list did not load")));
        if (c.text.isEmpty()) EXPECT_FALSE(QFile::exists(folder_.File(csv)));
        else EXPECT_EQ(folder_.Read(csv), c.text);
        EXPECT_EQ(folder_.Read(image), imageBefore);
        for (int d = 1; d <= 4; ++d) EXPECT_EQ(Drive(d).MpInfo(), drives[size_t(d - 1)]) << d;
        EXPECT_TRUE(form_->Ctl("BTN_MultiDeviceStart2")->isEnabled());
    }
}

// "Auto" flash selection reads the drive of the port chosen on the window
// (CurrentPortMask); with AutoFlash the first answering port of the found ports.
TEST_F(RunImagesWindowTest, AutoFlashSelectionReadsTheChosenPort) {
    const std::array<uint8_t, 8> b17{0x2C, 0xC3, 0x08, 0x32, 0xE6, 0x00, 0x00, 0x00};
    const std::array<uint8_t, 8> toshiba{0x98, 0x3C, 0x98, 0xB3, 0x76, 0x72, 0x00, 0x00};
    BuildStation([&](int disk, sim::DriveConfig& c) { c.firmwareState.flashId = disk == 3 ? toshiba : b17; });
    Start();
    int toshibaPort = -1;
    for (int p = 0; p < 4; ++p)
        if (Label(QStringLiteral("LB_Device%1").arg(p + 1)).contains(QStringLiteral("QV5520SIM000003"))) toshibaPort = p;
    ASSERT_GE(toshibaPort, 0);
    auto* list = form_->Ctl<QComboBox>("CMB_FlashList");
    ASSERT_NE(list, nullptr);
    auto items = [list] {
        QStringList l;
        for (int i = 0; i < list->count(); ++i) l << list->itemText(i);
        return l;
    };

    SystemIni.AutoFlash = 0;
    form_->Run->Station().CurrentPortMask = 1u << toshibaPort;
    Click("BTN_AutoSelectFlash");
    EXPECT_EQ(items(), QStringList{QStringLiteral("Toshiba_bics4_TLC_512Gb")});

    SystemIni.AutoFlash = 1;
    Click("BTN_AutoSelectFlash");
    EXPECT_EQ(items(), QStringList{QLatin1String(kPart)});
    SystemIni.AutoFlash = 0;
}

}  // namespace
