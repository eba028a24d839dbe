#pragma once
// One port of a run on a simulated station: a drive, the StorageDevice the
// enumeration would list for it, an attached port controller object, the
// port's map entry and context, and a worker made for it with a chosen run
// snapshot. The worker's body runs on the test thread in virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/run_inputs.h"
#include "common/sim_station.h"
#include "hardware/nvme_controllers.h"
#include "production/port_context.h"
#include "production/port_map_entry.h"
#include "production/port_worker.h"
#include "production/run_snapshot.h"
#include "common/port_records_rig.h"
#include "sim/station.h"

namespace testutil {

class PortRig {
public:
    explicit PortRig(int port = 0) : port_(port) {
        ClearPortContext(testutil::Published(port_));
        testutil::Published(port_).PortIndex = uint32_t(port_);
        testutil::Published(port_).SlotsPerBoard = 12;
        testutil::Published(port_).MapEntry = &entry;
    }
    ~PortRig() {
        worker_.reset();
        ClearPortContext(testutil::Published(port_));
    }

    // A miniport drive with its listed device and controller object.
    sim::NvmeDrive& AddMiniportDrive(sim::DriveConfig config) {
        drive = &sim.station.AddDrive(config);
        SimStation::ListPhysicalDrive(device, config.diskNumber, devflag::kNvmeMiniport, config.scsiPort);
        device.SetLbaCount(config.blockCount);
        device.SetStorageDeviceNumber(config.diskNumber);
        EXPECT_TRUE(controller.Attach(&device));
        entry.Device = &controller;
        entry.DriveNumber = config.diskNumber;
        return *drive;
    }

    PortContext& Context() { return testutil::Published(port_); }
    // The run's image slots the worker reads (the test's own once asked for).
    RunImageSlots& Slots() { return images_.Slots(); }

    // The run's combined ISP image (the port's ISP image is made from it):
    // the worker's run inputs, taken as the run start takes them, hold these bytes.
    void SetRunIspImage(const uint8_t* bytes, size_t n) {
        runIspImage_.assign(bytes, bytes + n);
        Context().IspImageLength = uint32_t(n);
    }

    // A worker for the port with the snapshot, made anew (it copies the context).
    InitZelDiskThread& Worker() {
        worker_.reset();
        WorkerRun run = runTemplate;
        run.records = testutil::TestRecords();
        run.snapshot = std::make_shared<RunSnapshot>(snapshot);
        run.lights = &lights_;
        if (!runIspImage_.empty() && !run.inputs) {
            auto inputs = std::make_shared<RunInputs>(*testutil::TestRunInputs());
            std::fill(inputs->images.IspImage.begin(), inputs->images.IspImage.end(), 0);
            std::memcpy(inputs->images.IspImage.data(), runIspImage_.data(), runIspImage_.size());
            inputs->images.IspImageLength = int32_t(runIspImage_.size());
            run.inputs = inputs;
        }
        if (images_.Set()) run.inputs = images_.Inputs(run.inputs);
        if (!run.inputs) run.inputs = TestRunInputs();  // as the run start takes them
        worker_ = std::make_unique<InitZelDiskThread>(port_, run);
        return *worker_;
    }

    SimStation sim;
    sim::NvmeDrive* drive = nullptr;
    StorageDevice device;
    QV5520RN controller;
    PortMapEntry entry;
    RunSnapshot snapshot;
    WorkerRun runTemplate;  // the window states of the run (snapshot and lights are the rig's)

private:
    class NoLights : public SlotLights {
    public:
        void SetPass(int) override {}
        void SetFail(int) override {}
    };
    int port_;
    NoLights lights_;
    std::vector<uint8_t> runIspImage_;
    TestImageSlots images_;
    std::unique_ptr<InitZelDiskThread> worker_;
};

template <size_t N>
inline void SetText(char (&field)[N], const char* text) {
    std::memset(field, 0, N);
    std::strncpy(field, text, N - 1);
}

}  // namespace testutil
