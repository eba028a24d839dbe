// A simulated drive that receives a port's MP-information image reports the
// identity in it once its ISP firmware runs.
#include <gtest/gtest.h>

#include <nvme/types.h>

#include <cstring>
#include <string>
#include <vector>

#include "hardware/controller_rig.h"
#include "production/mp_info_builder.h"
#include "hardware/mp_info_image.h"

namespace {

struct Reported {
    std::string serial, model, revision;
    std::vector<uint8_t> eui64;
};

Reported ReadBack(testutil::ControllerRig& rig) {
    Reported r;
    nvme_id_ctrl ctrl{};
    EXPECT_TRUE(rig.controller.NvmeIdentify(reinterpret_cast<uint8_t*>(&ctrl), 0, true));
    r.serial.assign(ctrl.sn, sizeof ctrl.sn);
    r.model.assign(ctrl.mn, sizeof ctrl.mn);
    r.revision.assign(ctrl.fr, sizeof ctrl.fr);
    nvme_id_ns ns{};
    EXPECT_TRUE(rig.controller.NvmeIdentify(reinterpret_cast<uint8_t*>(&ns), 1, false));
    r.eui64.assign(ns.eui64, ns.eui64 + 8);
    return r;
}

class MpInfoOnDrive : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rig.attached);
        station.SubNqnDomainName = QStringLiteral("example");
        config.SNINDEX = 16;
        config.SNRULE = 1;
        request.snStart = QStringLiteral("MPSERIAL000000000007");
        request.fwRevisionText = QStringLiteral("QVREV123");
        // The template as the export leaves it: model name, EUI64 and their content flags.
        templ.Fill(mpinfo::kModelName, ' ');
        templ.Put(mpinfo::kModelName, "QV5520RN TEST MODEL", 19);
        const uint8_t eui64[8] = {0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00};  // text 0011223344556677
        templ.Put(mpinfo::kEui64, eui64, 8);
        templ.SetContentFlags(mpinfo::flag::kOuiEui64);
    }
    Reported Program() {
        PortIdentity identity;
        EXPECT_EQ(BuildPortMpInfoImage(templ, config, station, request, identity, image), PortMpInfoResult::Ok);
        EXPECT_EQ(rig.controller.VendorWriteMpInfo(image.data(), mpinfo::kImageBytes), 0);
        EXPECT_EQ(rig.controller.VendorResetDrive(false), 0);
        return ReadBack(rig);
    }

    testutil::ControllerRig rig;
    _TestProcedureStruct config;
    __SYSTEM_INI station;
    PortMpInfoRequest request;
    MPInfoImage templ;
    MPInfoImage image;
};

TEST_F(MpInfoOnDrive, IdentifyReportsTheImagesIdentity) {
    const Reported r = Program();
    EXPECT_EQ(r.serial, "MPSERIAL000000000007");
    EXPECT_EQ(r.model, "QV5520RN TEST MODEL" + std::string(21, ' '));
    EXPECT_EQ(r.revision, "QVREV123");
    // Bytes 120 to 127 as the MP information holds them: the text's first pair is byte 127.
    EXPECT_EQ(r.eui64, (std::vector<uint8_t>{0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00}));
    // What the drive keeps reads back byte for byte.
    std::vector<uint8_t> back(mpinfo::kImageBytes);
    ASSERT_EQ(rig.controller.VendorReadMpInfo(back.data(), mpinfo::kImageBytes), 0);
    EXPECT_EQ(0, std::memcmp(back.data(), image.data(), mpinfo::kImageBytes));
}

TEST_F(MpInfoOnDrive, IdentifierModeGivesTheEui64OfOuiAndExtension) {
    station.Eui64ByNvme = 1;
    CopyToField(config.IEEE, QStringLiteral("00E04C"));
    const Reported r = Program();
    // OUI 00E04C, extension 010000 and the serial's characters 17 to 20, each
    // least significant byte first as the identifier holds them.
    EXPECT_EQ(r.eui64, (std::vector<uint8_t>{0x4C, 0xE0, 0x00, 0x07, 0x00, 0x00, 0x00, 0x01}));
}

}  // namespace
