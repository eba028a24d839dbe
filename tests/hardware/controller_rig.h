/*
 * Builds a simulated station with one drive and attaches a port controller to it, ready for a test
 * to send commands. The constructor picks the driver path from the face, lists the device,
 * attaches and then clears the counters, so requests counted later are the test's own. Tests check
 * the stored attach result first, since a constructor cannot return it.
 */
#pragma once
// One simulated drive, its listed StorageDevice and an attached port controller object.
#include "common/sim_station.h"
#include "hardware/nvme_controllers.h"
#include "sim/station_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testutil {

enum class Face { Miniport, Inbox, Bridge };

inline const char* FaceName(Face f) {
    switch (f) {
    case Face::Miniport: return "Miniport";
    case Face::Inbox: return "Inbox";
    case Face::Bridge: return "Bridge";
    }
    // Reached only by a value outside the three enumerators.
    return "";
}

struct ControllerRig {
    explicit ControllerRig(Face face = Face::Miniport, sim::DriveConfig config = MiniportDriveConfig(1, 2),
                           const sim::BridgeTesterConfig& bridgeConfig = {}) {
        if (face == Face::Bridge) {
            // A bridge tester port on a tester hub: the drive answers through the bridge firmware.
            sim::StationBuilder build(sim.station);
            auto hub = build.Hub(build.UsbController(0, 4), 1, 0x2109, 0x2817, 4);
            sim::UsbDiskSpec spec;
            // Only the disk number, serial and block count of the drive config reach a bridge
            // drive; a chip tag or chip ID set there has no effect with this face.
            spec.diskNumber = config.diskNumber;
            spec.driveSerial = config.serial;
            spec.blockCount = config.blockCount;
            bridge = build.BridgeTester(hub, 1, spec, bridgeConfig);
            drive = bridge.disk.drive;
            SimStation::ListPhysicalDrive(device, config.diskNumber, devflag::kUsbBridgeTester, 255);
        } else {
            // The stack must be set before AddDrive receives the config.
            if (face == Face::Inbox) config.stack = sim::DriveStack::InboxNvme;
            drive = &sim.station.AddDrive(config);
            SimStation::ListPhysicalDrive(device, config.diskNumber,
                                          face == Face::Inbox ? devflag::kInboxNvme : devflag::kNvmeMiniport,
                                          config.scsiPort);
        }
        device.SetLbaCount(config.blockCount);
        device.SetStorageDeviceNumber(config.diskNumber);
        attached = controller.Attach(&device);
        sim.station.ResetCounters();
    }
    sim::DriveFirmware& Firmware() { return drive->Firmware(); }
    uint8_t RunMode() {
        std::vector<uint8_t> id(2048);
        // EXPECT does not stop the test, so after a failed read the result comes from the
        // zero-filled buffer. The read itself is a request and adds to the counters.
        EXPECT_EQ(controller.VendorReadFlashId(id.data(), 2048, 0), 0);
        return id[4];
    }
    std::string FirmwareRevision() {
        std::vector<uint8_t> id(4096);
        EXPECT_TRUE(controller.NvmeIdentify(id.data(), 0, true));
        // Identify data holds the firmware revision in bytes 64 to 71, padded with spaces and
        // without a terminator.
        std::string fr(reinterpret_cast<const char*>(&id[64]), 8);
        while (!fr.empty() && fr.back() == ' ') fr.pop_back();
        return fr;
    }
    // The NVMe commands the drive received since the last reset of the counters.
    std::vector<sim::NvmeCommand> Commands() const {
        std::vector<sim::NvmeCommand> out;
        for (const auto& r : sim.station.Requests())
            if (r.hasNvme) out.push_back(r.nvme);
        return out;
    }

    // Members are destroyed in reverse order, so the controller goes before the device it points
    // to, and both before the station. That pointer also ties the rig to its place: a copy's
    // controller would not refer to the copy's device.
    SimStation sim;
    sim::NvmeDrive* drive = nullptr;
    sim::BridgeTesterPort bridge;
    StorageDevice device;
    QV5520RN controller;
    bool attached = false;
};

}  // namespace testutil
