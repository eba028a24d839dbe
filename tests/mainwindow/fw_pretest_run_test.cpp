// The firmware-pretest station as shipped: the sample station with
// EnableFWPretest on (no pretest library is loaded). The operator presses
// Start on the window; the drives run their own pretest and are produced, then
// the system block is dumped and erased through the window's check boxes; an
// SPI-only configuration writes the SPI ROM. Each run is read back from the
// simulated drives.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTimer>
#include <memory>

#include "common/station_folder.h"
#include "config/config_list.h"
#include "config/test_procedure.h"
#include "mainwindow/main_form.h"
#include "mainwindow/run_panel.h"
#include "production/run_controller.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "production/port_context.h"
#include "production/port_map.h"
#include "production/report_file.h"
#include "sim/drive_firmware.h"
#include "sim/library_standins.h"
#include "sim/nvme_controller.h"
#include "sim/station.h"
#include "tools/sample_station.h"
#include "tools/sample_station_files.h"
#include "window_test_fixture.h"

namespace {

QByteArray Generated(const char* rel) {
    for (int i = 0; i < sample::kSampleImageCount; ++i)
        if (QByteArray(sample::kSampleImages[i].path) == rel) return sample::SampleImageContent(i);
    return {};
}

QByteArray Of(const std::vector<uint8_t>& v) { return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size())); }

class FwPretestRunTest : public testutil::SampleWindowTest {
protected:
    // No pretest library beside the program: this station does not load one.
    FwPretestRunTest() : SampleWindowTest(/*withLibraries=*/false) {}

    void SetUp() override {
        SampleWindowTest::SetUp();
        if (HasFatalFailure()) return;
        sim::BuildDefaultStation(station_);  // a system disk and four drives on the miniport
        // What an operator changes in the shipped System.ini for a firmware-pretest station.
        Set("System.ini", "EnableFWPretest=0", "EnableFWPretest=1");
        Set("System.ini", "ShowDumpSysBlock=0", "ShowDumpSysBlock=1");
        Set("System.ini", "ShowEraseSystemBlock=0", "ShowEraseSystemBlock=1");
        Set("System.ini", "ShowDownloadSPI=0", "ShowDownloadSPI=1");
    }

    void Set(const QString& rel, const QByteArray& from, const QByteArray& to) {
        QByteArray text = folder_.Read(rel);
        ASSERT_TRUE(text.contains(from)) << from.constData();
        text.replace(from, to);
        folder_.Bytes(rel, text);
    }
    // Presses Start and lets the window's timers and the workers run until the run has finished.
    bool RunFromTheWindow() {
        auto* b = form_->Ctl<QAbstractButton>("BTN_MultiDeviceStart2");
        if (!b) return false;
        emit b->clicked(false);
        return WaitForTheFinish();
    }
    // The operator ends a finished run with Stop before the next one.
    void Stop() {
        auto* b = form_->Ctl<QAbstractButton>("BTN_Stop");
        ASSERT_NE(b, nullptr);
        ASSERT_FALSE(b->isHidden());
        emit b->clicked(false);
        QApplication::processEvents();
        ASSERT_FALSE(form_->Ctl("BTN_MultiDeviceStart2")->isHidden());
    }
    void Check(form::ControlName name, bool on) {
        auto* box = form_->Ctl<QCheckBox>(name);
        ASSERT_NE(box, nullptr) << name;
        ASSERT_FALSE(box->isHidden()) << name;
        ASSERT_TRUE(box->isEnabled()) << name;  // an operator can reach it between runs
        box->setChecked(on);
    }
    sim::DriveFirmware& Fw(int port) { return station_.Drives()[size_t(port) + 1]->Firmware(); }  // 0: system disk
    sim::NvmeController& Ctl(int port) { return station_.Drives()[size_t(port) + 1]->Controller(); }
    // The files below the day's test-result folder whose names end with suffix.
    QList<QByteArray> Dumps(const QString& suffix) const {
        QList<QByteArray> found;
        QDirIterator it(folder_.File(QStringLiteral("TestResult")), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!path.endsWith(suffix)) continue;
            QFile f(path);
            if (f.open(QIODevice::ReadOnly)) found << f.readAll();
        }
        return found;
    }
};

TEST_F(FwPretestRunTest, StartProducesTheDrivesThenTheirSystemBlocksAreDumpedAndErased) {
    Start();
    ASSERT_EQ(form_->Run->Station().SelectedPortMask.load(), 0xFu);
    ASSERT_FALSE(sim::LibraryStandins::Instance().IsOpen());

    // 1. Production through the drive's own pretest.
    ASSERT_TRUE(RunFromTheWindow());
    const QByteArray mpisp = Generated("Firmware/MPISP5520.bin");
    const QByteArray bootA2 = Generated("Firmware/BootISP5520A2.bin");
    const QByteArray package = folder_.Read(QStringLiteral("File For Linux Tool/5520RN_ISP_Package_A2.bin"));
    ASSERT_FALSE(package.isEmpty());
    QStringList serials;
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(p);
        const QString status = Label(QStringLiteral("LB_DeviceStatus%1").arg(p + 1));
        EXPECT_TRUE(status.startsWith(QStringLiteral("Pass! Firmware : "))) << status.toStdString();
        sim::DriveFirmware& fw = Fw(p);
        EXPECT_EQ(fw.Mode(), sim::RunMode::Isp);
        EXPECT_TRUE(fw.PretestDone());
        EXPECT_TRUE(fw.IndexBlockWritten());
        // The drive's ROM reports revision 0240: the A2 boot ISP. Without the library no
        // chip version is known: the "_A2" package, as the run start wrote it (the sample's
        // B17 folder has no A2 core 0, so no port table is embedded into it).
        EXPECT_EQ(Of(fw.BootIsp()), bootA2);
        EXPECT_EQ(Of(fw.IspImage()).left(package.size()), package);
        EXPECT_GE(fw.IspImage().size(), size_t(package.size()));
        // What the drive reports is what the run wrote into it: the
        // configuration's model name and a serial number of this run.
        EXPECT_EQ(QString::fromStdString(Ctl(p).Model()).trimmed(),
                  QString::fromLatin1(TestProcedure.ModelName,
                                      qsizetype(qstrnlen(TestProcedure.ModelName, sizeof TestProcedure.ModelName)))
                      .trimmed());
        EXPECT_FALSE(QString::fromLatin1(TestProcedure.ModelName).trimmed().isEmpty());
        const QString serial = QString::fromStdString(Ctl(p).Serial()).trimmed();
        EXPECT_TRUE(serial.startsWith(QStringLiteral("ZEL"))) << serial.toStdString();
        serials << serial;
    }
    serials.removeDuplicates();
    EXPECT_EQ(serials.size(), 4);
    // The loaders the ports sent (the drives forget them at their reset): the shipped
    // MPISP and firmware-pretest loaders, their digest slots (0x2A0) filled.
    for (const char* loader : {"MPISP5520.bin", "MPISP5520_2.bin"}) {
        SCOPED_TRACE(loader);
        const QByteArray shipped = Generated((QByteArray("Firmware/") + loader).constData());
        const QList<QByteArray> sent =
            Dumps(QString::fromLatin1(loader).startsWith(QLatin1String("MPISP5520_2")) ? QStringLiteral("_MpIsp2.bin")
                                                                                       : QStringLiteral("_MpIsp.bin"));
        ASSERT_EQ(sent.size(), 4);
        for (const QByteArray& d : sent) {
            ASSERT_EQ(d.size(), shipped.size());
            EXPECT_EQ(d.left(0x2A0), shipped.left(0x2A0));
            EXPECT_EQ(d.mid(0x2C0), shipped.mid(0x2C0));
        }
    }
    EXPECT_TRUE(Label(QStringLiteral("LB_Status_PassFailCount")).contains(QStringLiteral("Fail:0")));
    ExpectNoMessages();

    // 2. The system block dump: the code pages of the produced drives.
    Stop();
    Check("CB_DumpSystemBlock", true);
    ASSERT_TRUE(RunFromTheWindow());
    const QList<QByteArray> dumps = Dumps(QStringLiteral("DumpSysInfoBlock_FwSieve.bin"));
    ASSERT_EQ(dumps.size(), 4);
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(Label(QStringLiteral("LB_DeviceStatus%1").arg(p + 1)), QStringLiteral("Dump system block complete......"));
        EXPECT_EQ(Fw(p).Mode(), sim::RunMode::Isp);
    }
    // Each dump begins with the system block's parameter pages, which carry the
    // drive information (its geometry bytes from 16 on), and holds whole pages.
    const QByteArray info = Of(Fw(0).DriveInfo());
    const int pageBytes = uint8_t(info[67]) * 512;
    for (const QByteArray& d : dumps) {
        ASSERT_GE(d.size(), 4 * pageBytes);
        EXPECT_EQ(d.size() % pageBytes, 0);
        EXPECT_EQ(d.mid(16, 40), info.mid(16, 40));
    }
    Check("CB_DumpSystemBlock", false);
    ExpectNoMessages();

    // 3. The system block erase: the drives fall back to their ROM code.
    Stop();
    Check("CheckBox_EraseSysBlock", true);
    ASSERT_TRUE(RunFromTheWindow());
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(Label(QStringLiteral("LB_DeviceStatus%1").arg(p + 1)), QStringLiteral("Erase system block complete......"));
        EXPECT_EQ(Fw(p).Mode(), sim::RunMode::Rom);
    }
    ExpectNoMessages();
    EXPECT_FALSE(sim::LibraryStandins::Instance().IsOpen());
}

TEST_F(FwPretestRunTest, AnSpiOnlyConfigurationWritesTheShippedSpiImage) {
    Set("Config/Default.ini", "[TESTPROCEDURE]\r\n", "[TESTPROCEDURE]\r\nDownloadSPI=1\r\n");
    Start();
    ASSERT_EQ(form_->Run->Station().SelectedPortMask.load(), 0xFu);
    ASSERT_TRUE(RunFromTheWindow());
    const QByteArray spi = Generated("Firmware/SPI5520RN.bin");
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(Label(QStringLiteral("LB_DeviceStatus%1").arg(p + 1)), QStringLiteral("Download SPI Pass......"));
        EXPECT_EQ(Of(Fw(p).SpiRom()), spi);
        EXPECT_EQ(Fw(p).Mode(), sim::RunMode::Isp);  // reset back out of the loader
    }
    ExpectNoMessages();
}

// A QC failure on one port of a firmware-pretest station, then the next run on
// the same ports: every port passes, and its report line and result record say
// so (no code of the failed run is left behind). The sample configuration's
// own spare ratio and flash clock: the three good drives pass QC.
TEST_F(FwPretestRunTest, AfterAQcFailureTheNextRunPassesEveryPortAndRecordsPass) {
    Set("Config/Default.ini", "[TESTPROCEDURE]\r\n",
        "[TESTPROCEDURE]\r\nDoQC=1\r\n");
    Start();
    ASSERT_EQ(form_->Run->Station().SelectedPortMask.load(), 0xFu);
    // The first drive reports another model name than it was given.
    sim::NvmeController& odd = Ctl(0);
    const sim::NvmeController::Handler identify = odd.AdminHandler(0x06);
    odd.SetAdminHandler(0x06, [identify](const sim::NvmeCommand& cmd, uint8_t* data, uint32_t length) {
        const sim::NvmeResult r = identify(cmd, data, length);
        if ((cmd.dw[10] & 0xFF) == 1 && data && length >= 64) std::memcpy(data + 24, "OTHER MODEL NAME      ", 22);
        return r;
    });
    ASSERT_TRUE(RunFromTheWindow());
    int qcFailed = 0;
    for (int n = 0; n < 4; ++n) {
        const QString status = Label(QStringLiteral("LB_DeviceStatus%1").arg(n + 1));
        if (form_->Run->Controller().ResultRecord(n).State == reportstatus::kFail && status.contains(QStringLiteral("QC:"))) ++qcFailed;
    }
    EXPECT_EQ(qcFailed, 1);
    odd.SetAdminHandler(0x06, identify);
    sink_.Clear();

    const auto reportLines = [this] {
        QByteArray data;
        QList<QByteArray> out;
        const QString& path = form_->Run->Controller().Report().ReportFilePath;
        if (path.isEmpty() || !plat::ReadWholeFile(path, data)) return out;
        for (QByteArray& l : data.split('\n')) {
            l = l.trimmed();
            if (!l.isEmpty() && !l.contains("Pretest")) out << l;  // the header names the columns
        }
        return out;
    };
    const qsizetype before = reportLines().size();
    ASSERT_EQ(before, 4);
    Stop();
    ASSERT_TRUE(RunFromTheWindow());
    const QList<QByteArray> lines = reportLines();
    ASSERT_EQ(lines.size(), before + 4);
    for (qsizetype i = before; i < lines.size(); ++i) EXPECT_TRUE(lines[i].endsWith("Pass")) << lines[i].toStdString();
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(form_->Run->Controller().ResultRecord(n).State, reportstatus::kPass) << n;
        EXPECT_TRUE(Label(QStringLiteral("LB_DeviceStatus%1").arg(n + 1)).startsWith(QStringLiteral("Pass!")))
            << n << Label(QStringLiteral("LB_DeviceStatus%1").arg(n + 1)).toStdString();
    }
}

}  // namespace
