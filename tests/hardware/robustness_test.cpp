// A drive that answers with garbage, short data or error status: Identify, the
// identify texts, the controller attach and the vendor reads survive it, keep
// their texts terminated and report the failures.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/garbage.h"
#include "hardware/ata_pass_through.h"
#include "hardware/controller_rig.h"
#include "hardware/nvme_pass_through.h"

namespace {

using testutil::ControllerRig;
using testutil::Face;
using testutil::Garbage;

// The trace prints this value as a number, so ShortIdentify shows as 0 and None as 6; adding a
// value in the middle shifts the numbers after it.
enum class Damage { ShortIdentify, ShortAll, NvmeStatus, FailRequests, VendorStatus, VendorAnswer, None };

// The rig attaches while the drive is still healthy. Only then are the identify bytes overwritten
// and at most one fault added, so a later failure comes from the damage and not from the set-up.
TEST(DriveAnswerRobustness, GarbageAndShortAnswersAreSurvivedAndFailuresReported) {
    const Damage damages[] = {Damage::ShortIdentify, Damage::ShortAll,     Damage::NvmeStatus, Damage::FailRequests,
                              Damage::VendorStatus,  Damage::VendorAnswer, Damage::None};
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(seed);
        Garbage g(seed);
        ControllerRig rig(g.Chance(50) ? Face::Miniport : Face::Inbox);
        ASSERT_TRUE(rig.attached);

        // Identify texts of any bytes, without blanks or terminators.
        auto* idc = reinterpret_cast<uint8_t*>(&rig.drive->Controller().IdCtrl());
        // In the NVMe identify layout bytes 4 to 23 are the serial number, 24 to 63 the model and
        // 64 to 71 the firmware revision, so this fills exactly the three texts checked below.
        for (int i = 4; i < 72; ++i) idc[i] = uint8_t(g.Int(0, 255));

        const Damage damage = damages[g.Int(0, int(std::size(damages)) - 1)];
        // The length may be anything from nothing to the full 4096 bytes, so a short answer can
        // turn out complete; the two Short cases therefore demand neither success nor failure
        // below.
        const uint32_t bytes = uint32_t(g.Int(0, 4096));
        switch (damage) {
        case Damage::ShortIdentify: rig.drive->Faults().Add(sim::FaultRule::Short(0x06, bytes).Always()); break;
        case Damage::ShortAll: rig.drive->Faults().Add(sim::FaultRule::Short(-1, bytes).Always()); break;
        case Damage::NvmeStatus:
            // The code starts at 1 because type 0 with code 0 means success in NVMe and would not
            // be a refusal.
            rig.drive->Faults().Add(sim::FaultRule::NvmeStatus(-1, uint8_t(g.Int(0, 7)), uint8_t(g.Int(1, 255))).Always());
            break;
        case Damage::FailRequests: rig.drive->Faults().Add(sim::FaultRule::FailRequest(0, 31).Always()); break;
        case Damage::VendorStatus:
            rig.Firmware().AddFault(sim::VendorFault::Status(-1, -1, uint8_t(g.Int(0, 7)), uint8_t(g.Int(1, 255))).Always());
            break;
        case Damage::VendorAnswer: rig.Firmware().AddFault(sim::VendorFault::Answer(-1, -1, 7, 0xC0)); break;
        case Damage::None: break;
        }
        SCOPED_TRACE(int(damage));
        // NvmeStatus and FailRequests must stop Identify too, while VendorStatus has to fail only
        // the vendor reads and the attach.
        const bool refused = damage == Damage::NvmeStatus || damage == Damage::FailRequests;
        // Status type 7 code 0xC0 is how the firmware accepts a vendor command: not a refusal.
        const bool vendorRefused = refused || damage == Damage::VendorStatus;

        std::vector<uint8_t> id(4096);
        const bool identified = ReadNvmeIdentify(rig.device, id.data(), 0, true);
        if (refused) { EXPECT_FALSE(identified); }
        ReadIdentifyTexts(rig.device);
        // The limits are the text lengths 20, 40 and 8 plus one for the terminator.
        EXPECT_NE(std::memchr(rig.device.GetSerialText(), 0, 21), nullptr);
        EXPECT_NE(std::memchr(rig.device.GetModelText(), 0, 41), nullptr);
        EXPECT_NE(std::memchr(rig.device.GetFirmwareText(), 0, 9), nullptr);

        // Buffers of exactly the asked length: a write past them is caught.
        std::vector<uint8_t> flashId(2048), driveInfo(1024), mpInfo(512);
        const int flashIdResult = rig.controller.VendorReadFlashId(flashId.data(), uint32_t(flashId.size()), 0);
        const int driveInfoResult = rig.controller.VendorReadDriveInfo(driveInfo.data(), uint32_t(driveInfo.size()));
        rig.controller.VendorReadMpInfo(mpInfo.data(), uint32_t(mpInfo.size()));
        if (vendorRefused) {
            EXPECT_NE(flashIdResult, 0);
            EXPECT_NE(driveInfoResult, 0);
        }

        // A second object attaches here so that the attach sequence itself meets the damaged
        // drive.
        QV5520RN other;
        const bool attached = other.Attach(&rig.device);
        if (vendorRefused) { EXPECT_FALSE(attached); }
        if (damage == Damage::None || damage == Damage::VendorAnswer) { EXPECT_TRUE(attached); }
        EXPECT_TRUE(rig.sim.Balanced());
    }
}

}  // namespace
