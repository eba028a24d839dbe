#pragma once
// A station of simulated drives, one per port, each with a port controller
// attached, the stand-in pretest library loaded from a program folder, and the
// ports' contexts set for a read-burn-in run; Run() runs every port's worker on
// this thread (virtual time) and then the run's finish.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/run_inputs.h"
#include "common/sim_station.h"
#include "common/station_folder.h"
#include "hardware/nvme_controllers.h"
#include "hardware/pretest_library.h"
#include "platform/messages.h"
#include "production/port_context.h"
#include "production/port_worker.h"
#include "production/rdt_read_back.h"
#include "production/rdt_result.h"
#include "production/run_snapshot.h"
#include "production/rdt_result_store.h"
#include "common/port_records_rig.h"
#include "sim/library_standins.h"
#include "sim/station.h"

namespace testutil {

inline QString RdtBuiltFile(const QString& rel) { return QString::fromLocal8Bit(qgetenv("MP_BINARY_DIR")) + QLatin1Char('/') + rel; }

struct DriveCase {
    const char* serial;
    std::vector<uint8_t> block;  // empty: the drive holds none
    uint32_t resultSizeKb;
};

class RdtStation {
public:
    void Prepare() {
        ASSERT_FALSE(qgetenv("MP_BINARY_DIR").isEmpty());
        ResetPretestLibraryBinding();
        sim::LibraryStandins::Instance().Reset();
        folder_.Folder(QStringLiteral("SieveTestDll"));
        folder_.Folder(QStringLiteral("RDT File/DBG"));
        ASSERT_TRUE(QFile::copy(RdtBuiltFile(QStringLiteral("SieveTestDll/Sieve.dll")), folder_.File(QStringLiteral("SieveTestDll/Sieve.dll"))));
        ASSERT_TRUE(QFile::copy(RdtBuiltFile(QStringLiteral("QV5518RNDLL.dll")), folder_.File(QStringLiteral("QV5518RNDLL.dll"))));
        testutil::ClearPublished();
    }
    void Release() {
        SetPortCaptionSource({});
        testutil::ClearPublished();
        ownResults_.FreeRdtResultCopies();
        results_ = &ownResults_;
        ResetPretestLibraryBinding();
        sim::LibraryStandins::Instance().Reset();
    }

    // Drives in station order (the library's device order), one port each.
    void AddDrives(const std::vector<DriveCase>& cases, sim::RunMode mode = sim::RunMode::Isp, bool burnIn = true) {
        for (size_t i = 0; i < cases.size(); ++i) {
            sim::DriveConfig config = testutil::MiniportDriveConfig(int(i) + 1, int(i) + 2);
            config.serial = cases[i].serial;
            config.firmwareState.initialMode = mode;
            config.firmwareState.burnInFirmware = burnIn;
            config.locationWord = uint32_t(i + 3) << 16 | 8;  // each drive on a bus of its own
            sim::NvmeDrive& drive = sim_.station.AddDrive(config);
            if (!cases[i].block.empty()) drive.Firmware().SetBurnInResult(cases[i].block);
            drives_.push_back(&drive);
            auto dev = std::make_unique<StorageDevice>();
            testutil::SimStation::ListPhysicalDrive(*dev, config.diskNumber, devflag::kNvmeMiniport, config.scsiPort);
            dev->SetLbaCount(config.blockCount);
            auto ctl = std::make_unique<QV5520RN>();
            ASSERT_TRUE(ctl->Attach(dev.get()));
            entries_[i].Device = ctl.get();
            devices_.push_back(std::move(dev));
            controllers_.push_back(std::move(ctl));
            serials_.push_back(QString::fromLatin1(cases[i].serial));

            PortContext& c = testutil::Published(i);
            c.PortIndex = uint32_t(i);
            c.SlotsPerBoard = 12;
            c.MapEntry = &entries_[i];
            c.ReadRdtMode = 1;
            c.RdtResultSizeKb = cases[i].resultSizeKb;
            c.MpispImageLength = 48 * 1024;
            std::memset(images_.Slots().MpispImage, 0x4D, c.MpispImageLength);
            c.SeedTableLength = 1000;
            std::memcpy(c.SerialNumber, cases[i].serial, std::strlen(cases[i].serial));
        }
        // The port labels end with the drive's serial number.
        SetPortCaptionSource([this](int port) {
            return port < int(serials_.size()) ? QStringLiteral("[Port%1]FW Rev:RDT\rMN:QV\rSN:").arg(port + 1) + serials_[port]
                                              : QString();
        });
    }

    void OpenLibrary() {
        ASSERT_EQ(LoadPretestLibraries(PretestLibrarySettings{}), 1);
        std::vector<uint8_t> scratch(kLibraryStatusTableSize);
        uint8_t count = 0;
        ASSERT_TRUE(PretestLibraryApi.ZelNVMeOpenPCIeDrive(&LibraryDriveInfo, &count, scratch.data()));
        ASSERT_EQ(count, controllers_.size());
        for (size_t i = 0; i < controllers_.size(); ++i) testutil::Published(i).LibraryHandle = &LibraryDriveInfo.Handles[i];
    }

    // Every port's worker, one after the other on this thread, then the run's finish.
    std::vector<bool> RunReadBurnIn(const RunSnapshot& snapshot) {
        WorkerRun run;
        run.records = testutil::TestRecords();
        run.snapshot = std::make_shared<RunSnapshot>(snapshot);
        run.inputs = images_.Inputs();  // the loaded images, with the test's slots when it set them
        run.masks = std::make_shared<RunMasks>();
        std::vector<bool> passed;
        uint32_t mask = 0;
        for (size_t i = 0; i < controllers_.size(); ++i) {
            mask |= 1u << i;
            run.masks->RunningPortMask |= 1u << i;
            InitZelDiskThread t(int(i), run);
            t.Execute();
            passed.push_back(t.FlowResult != 0);
        }
        FinishRdtReadRun(mask, *testutil::TestRecords(), *results_);
        return passed;
    }

    QByteArray Read(const QString& rel) { return folder_.Read(rel); }

    testutil::SimStation sim_;
    testutil::StationFolder folder_;
    plat::MessageSink sink_;
    PortMapEntry entries_[kPortCount];
    std::vector<std::unique_ptr<StorageDevice>> devices_;
    std::vector<std::unique_ptr<QV5520RN>> controllers_;
    std::vector<QString> serials_;
    std::vector<sim::NvmeDrive*> drives_;
    // The run's image slots the workers send (the loader of every port).
    TestImageSlots images_;

    // The stored burn-in results the read-back's finish fills: the station's
    // own, or a window's run controller's (until Release).
    RdtResultStore& Results() { return *results_; }
    void UseResults(RdtResultStore& results) { results_ = &results; }

private:
    RdtResultStore ownResults_;
    RdtResultStore* results_ = &ownResults_;
};


}  // namespace testutil
