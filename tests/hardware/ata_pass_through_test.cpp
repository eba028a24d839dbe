#include "hardware/ata_pass_through.h"
#include "station_fixture.h"

#include <cstring>
#include <string>

namespace {

using hwtest::StationTest;

struct CdbCase {
    const char* name;
    uint16_t flags;
    uint8_t byte1;
    uint8_t byte2;
};

TEST(AtaPassThrough16Cdb, ProtocolAndDirectionBytes) {
    const CdbCase cases[] = {
        {"pio data in", ata::kFlagDataIn, 0x08, 0x2E},
        {"dma data in", ata::kFlagDataIn | ata::kFlagDma, 0x15, 0x2E},
        {"pio data out", ata::kFlagDataOut, 0x0A, 0x26},
        {"dma data out", ata::kFlagDataOut | ata::kFlagDma, 0x16, 0x26},
        {"no data", 0, 0x06, 0x20},
        {"pio data in 48-bit", ata::kFlagDataIn | ata::kFlag48Bit, 0x09, 0x2E},
        {"dma data in 48-bit", ata::kFlagDataIn | ata::kFlagDma | ata::kFlag48Bit, 0x15, 0x2E},
        {"dma data out 48-bit", ata::kFlagDataOut | ata::kFlagDma | ata::kFlag48Bit, 0x17, 0x26},
        {"no data 48-bit", ata::kFlag48Bit, 0x07, 0x20},
    };
    for (const auto& c : cases) {
        plat::AtaPassThroughDirect block;
        block.ataFlags = c.flags;
        uint8_t cdb[16];
        BuildAtaPassThrough16Cdb(block, cdb);
        EXPECT_EQ(cdb[0], 0x85) << c.name;
        EXPECT_EQ(cdb[1], c.byte1) << c.name;
        EXPECT_EQ(cdb[2], c.byte2) << c.name;
        EXPECT_EQ(cdb[15], 0) << c.name;
    }
}

TEST(AtaPassThrough16Cdb, TaskFilesTakeTheirBytes) {
    plat::AtaPassThroughDirect block;
    const uint8_t current[8] = {0x11, 0x12, 0x13, 0x14, 0x15, 0xE0, 0x25, 0};
    const uint8_t previous[8] = {0x21, 0x22, 0x23, 0x24, 0x25, 0, 0, 0};
    std::memcpy(block.currentTaskFile, current, 8);
    std::memcpy(block.previousTaskFile, previous, 8);

    block.ataFlags = ata::kFlagDataIn | ata::kFlagDma | ata::kFlag48Bit;
    uint8_t cdb[16];
    BuildAtaPassThrough16Cdb(block, cdb);
    const uint8_t expected48[16] = {0x85, 0x15, 0x2E, 0x21, 0x11, 0x22, 0x12, 0x23,
                                    0x13, 0x24, 0x14, 0x25, 0x15, 0xE0, 0x25, 0x00};
    EXPECT_EQ(0, std::memcmp(cdb, expected48, 16));

    // A 28-bit command leaves the previous task file out.
    block.ataFlags = ata::kFlagDataIn;
    BuildAtaPassThrough16Cdb(block, cdb);
    for (int i : {3, 5, 7, 9, 11}) EXPECT_EQ(cdb[i], 0) << i;
    EXPECT_EQ(cdb[4], 0x11);
    EXPECT_EQ(cdb[14], 0x25);
}

class AtaTest : public StationTest {};

TEST_F(AtaTest, IdentifyTextsOfASataDiskAreWordSwapped) {
    build.SataDisk(0, 0, "", "WD-ABC123", "Station System Disk");
    StorageDevice d;
    ListPhysicalDrive(d, 0, devflag::kAtaDevice);
    ReadIdentifyTexts(d);
    // The drive's own blank padding stays in the texts.
    EXPECT_EQ(std::string(d.GetSerialText()), std::string("WD-ABC123") + std::string(11, ' '));
    EXPECT_EQ(std::string(d.GetModelText()), "Station System Disk" + std::string(21, ' '));
    EXPECT_EQ(std::string(d.GetFirmwareText()), "SATA01  ");
    EXPECT_TRUE(Balanced());

    // The raw bytes: IDENTIFY bytes 20 and 21 are characters 2 and 1.
    uint8_t id[512];
    ASSERT_TRUE(AtaIdentify(d, id));
    EXPECT_EQ(id[20], 'D');
    EXPECT_EQ(id[21], 'W');
    EXPECT_EQ(id[4], uint8_t(~id[5]));
}

TEST_F(AtaTest, NvmeTextsComeUnswappedFromIdentifyController) {
    build.MiniportNvme(1, 2, 0x30000, "QV5520SN0001");
    StorageDevice d;
    ListPhysicalDrive(d, 1, devflag::kNvmeMiniport);
    d.SetScsiAddress(2, 0, 0);
    ReadIdentifyTexts(d);
    EXPECT_EQ(std::string(d.GetSerialText()), "QV5520SN0001        ");
    EXPECT_EQ(std::string(d.GetModelText()).substr(0, 15), "QV5520 NVMe SSD");
}

TEST_F(AtaTest, FailedIdentifyLeavesTextsEmpty) {
    build.MiniportNvme(1, 2, 0x30000, "QV5520SN0001");
    StorageDevice d;
    ListPhysicalDrive(d, 1, devflag::kAtaDevice);  // the drive has no ATA pass-through
    ReadIdentifyTexts(d);
    EXPECT_STREQ(d.GetSerialText(), "");
    EXPECT_STREQ(d.GetModelText(), "");
    EXPECT_TRUE(Balanced());
}

TEST_F(AtaTest, ReadDmaOverSatSendsItsCdbAndReadsTheSector) {
    auto root = build.UsbController(0, 2);
    sim::UsbDiskSpec spec;
    spec.diskNumber = 3;
    spec.usbSerial = "SAT0001";
    auto bridge = build.SatBridge(root, 1, spec);
    std::vector<uint8_t> sector(512, 0);
    for (size_t i = 0; i < sector.size(); ++i) sector[i] = uint8_t(i * 7);
    bridge.drive->Controller().Namespace(1)->Write(0x0123456, 1, sector.data());

    StorageDevice d;
    ListPhysicalDrive(d, 3, devflag::kAtaOverScsi | devflag::kAtaDevice);
    uint8_t buffer[512] = {};
    ASSERT_TRUE(AtaReadSectors(d, 0x0123456, 1, buffer, sizeof buffer, true));
    EXPECT_EQ(0, std::memcmp(buffer, sector.data(), 512));
    const auto cdbs = Cdbs("\\\\.\\PHYSICALDRIVE3");
    ASSERT_EQ(cdbs.size(), 1u);
    const std::vector<uint8_t> expected = {0x85, 0x15, 0x2E, 0, 0, 0, 1, 0, 0x56, 0, 0x34, 0, 0x12, 0xE0, 0xC8, 0};
    EXPECT_EQ(cdbs[0], expected);
    EXPECT_TRUE(Balanced());
}

TEST_F(AtaTest, StatusErrorBitFailsEvenWhenTheScsiRequestSucceeds) {
    auto root = build.UsbController(0, 2);
    sim::UsbDiskSpec spec;
    spec.diskNumber = 3;
    spec.blockCount = 100;
    build.SatBridge(root, 1, spec);
    StorageDevice d;
    ListPhysicalDrive(d, 3, devflag::kAtaOverScsi | devflag::kAtaDevice);
    uint8_t buffer[512];
    // Beyond the last sector: the drive sets the error bit in its status register.
    EXPECT_FALSE(AtaReadSectors(d, 1000, 1, buffer, sizeof buffer, true));

    plat::AtaPassThroughDirect block;
    block.ataFlags = ata::kFlagDataIn;
    block.currentTaskFile[ata::kSectorCount] = 1;
    block.currentTaskFile[ata::kDevice] = 0xE0;
    block.currentTaskFile[ata::kCommand] = 0xC8;
    block.currentTaskFile[ata::kLbaLow] = 200;
    EXPECT_FALSE(AtaPassThrough(d, buffer, 512, block, true));
    EXPECT_EQ(block.currentTaskFile[ata::kStatus] & 1, 1);
}

TEST_F(AtaTest, IdentifyOverScsiAndPassThroughDirect) {
    auto root = build.UsbController(0, 2);
    sim::UsbDiskSpec spec;
    spec.diskNumber = 3;
    spec.driveSerial = "SATSERIAL";
    build.SatBridge(root, 1, spec);
    build.SataDisk(0, 0, "", "SATA0001", "System");

    StorageDevice bridge;
    ListPhysicalDrive(bridge, 3, 0);  // over SCSI whatever the flags say
    uint8_t id[512];
    ASSERT_TRUE(AtaIdentifyOverScsi(bridge, id));
    EXPECT_EQ(id[20], 'A');
    EXPECT_EQ(id[21], 'S');
    const std::vector<uint8_t> expected = {0x85, 0x08, 0x2E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xE0, 0xEC, 0};
    EXPECT_EQ(Cdbs("\\\\.\\PHYSICALDRIVE3").back(), expected);

    StorageDevice sata;
    ListPhysicalDrive(sata, 0, devflag::kAtaDevice);
    EXPECT_TRUE(AtaIdentify(sata, id));
    EXPECT_FALSE(AtaIdentify(sata, nullptr));
    EXPECT_FALSE(AtaReadSectors(sata, 0, 1, nullptr, 0, true));
    EXPECT_FALSE(AtaReadSectors(sata, 0, 2, id, sizeof id, true));  // buffer too small
    // Data without a direction is refused before anything is sent.
    const size_t before = station.RequestCount();
    plat::AtaPassThroughDirect block;
    EXPECT_FALSE(AtaPassThrough(sata, id, 512, block, true));
    EXPECT_EQ(station.RequestCount(), before);
    EXPECT_TRUE(Balanced());
}

}  // namespace
