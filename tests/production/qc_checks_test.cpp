// The quality check on a simulated drive that reports what its MP information
// says: a drive produced for the configuration passes; each item made to
// differ fails with its own "QC:" text and error code.
#include <gtest/gtest.h>

#include <nvme/types.h>

#include <array>
#include <functional>
#include <vector>

#include "production/flow_rig.h"
#include "hardware/mp_info_image.h"
#include "platform/byte_order.h"
#include "production/drive_setting_table.h"
#include "production/mp_info_packer.h"
#include "production/qc_checks.h"
#include "common/port_records_rig.h"
#include "common/station_folder.h"
#include "sim/drive_firmware.h"

namespace {

using testutil::SetText;

// Expected option and setting values, built here from the values of the configuration below.
constexpr uint32_t kSettingClock = 0x1400, kSettingFormFactor = 0x1408, kSettingSpare = 0x141C;
// The port's drive-setting table: the flash part record's words (field n at 0x200 + 4n).
constexpr uint32_t kRecordMaker = 0x200, kRecordField40 = 0x200 + 4 * 40;

// Holds a matching pair that the tests pull apart: the configuration in rig.snapshot and a
// simulated drive whose MP information was packed from it. A test changes one side and then calls
// rig.Worker() for the thread that the check runs on. googletest builds a new object for each
// test, so a change made in one test does not reach the next.
class QcTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 500,118,192 blocks are more than the 468,862,128 that 240 GB gives (97,696,368 +
        // 1,953,504 x 190), and QC still passes this drive. A drive may be larger than configured;
        // the "capacity" row shows that one block too few fails.
        sim::DriveConfig c = testutil::MiniportDriveConfig(1, 2);
        c.blockCount = 500118192;
        rig.AddMiniportDrive(c);
        Configure(rig.snapshot.procedure);
        rig.snapshot.systemIni.ShowSpareRatio = 1;  // the table gives the ratio of SpareRatioIndex
        // The expected serial number is taken from the port's context, not from the configuration,
        // so the "serial" row changes it there.
        SetText(rig.Context().SerialNumber, "QC12345678");
        SetText(rig.Context().FwRevisionIn, "QCFW0001");
        // Comes last because Produce packs the configuration and station options as they stand at
        // this moment. Anything a test changes afterwards differs from what the drive holds.
        Produce();
    }

    // The baseline that the rows of kRows depart from one item at a time. A value changed here has
    // to be followed in Produce, where the texts, the EUI64 bytes and the setting words are
    // written out by hand, and in the rows, whose replacement values must stay different from
    // these.
    static void Configure(_TestProcedureStruct& p) {
        SetText(p.ModelName, "QV5520 TEST DRIVE");
        // The index stands for a length that QC checks apart from the text: QC12345678 has the 10
        // characters of index 6, while index 5 fails as "length wrong" with the same serial
        // number.
        p.SNINDEX = 6;  // 10 characters
        SetText(p.FWRevision, "QCFW0001");
        p.CapacityMethod = 1;
        p.DiskSizeIndex = 1;  // 240 GB of the short list
        p.ModifyISPCID = 1;
        SetText(p.IEEE, "00A0B1");
        SetText(p.EUI64, "00A0B10000000001");
        p.PCIeSpeedIndex = 2;
        p.PCIeLaneIndex = 2;
        p.SpareRatioIndex = 3;
        p.FormFactor = 2;
        p.FlashClock = 3;
        SetText(p.PCIVendorID, "1E4B");
        SetText(p.PCIDeviceID, "5520");
        SetText(p.PCISubsystemVendorID, "1E4B");
        SetText(p.PCISubSystemID, "1234");
        SetText(p.NVMeVendorID, "1E4B");
        SetText(p.NVMeSSVID, "1E4C");
        p.EnOutputUART = 1;
        p.EnPreCR = 0;
        p.ASPMSupport = 2;
        p.ASPM_L1_1 = 1;
        p.ASPM_L1_2 = 0;
        p.EnThermalThrottle = 1;
        p.PS0SysClock = 2;
        p.PS0LDPCClock = 3;
        p.PS0FlashClock = 4;
        p.MT1 = 20;
        p.MT2 = 30;
        p.MT3 = 40;
        p.NPSS = 3;
        p.DisableHMB = 1;
        p.MultiNameSpace = 0;
        p.ClockPowerManagement = 1;
    }

    // Writes the MP information of a drive produced for the configuration and boots its ISP firmware.
    void Produce() {
        // Packing comes first, then the identity texts and the setting words are put over the
        // packed image, so the values below win wherever both write the same bytes.
        const _TestProcedureStruct& p = rig.snapshot.procedure;
        MPInfoImage mp;
        PackConfigIntoMpInfo(p, rig.snapshot.systemIni, mp);
        // The serial number fills its 20 bytes and the model name its 40 bytes with trailing
        // spaces, while the configured texts have none. A produced drive passes, so the comparison
        // has to accept the padding.
        mp.Put(mpinfo::kSerial, "QC12345678          ", 20);
        mp.Put(mpinfo::kModelName, "QV5520 TEST DRIVE                       ", 40);
        mp.Put(mpinfo::kOptFwRevision, "QCFW0001", 8);
        mp.Put(mpinfo::kFlashPartName, "MT29F1T08B27AAA", 15);
        // The configured text 00A0B10000000001 with its digit pairs in reverse order: the last
        // pair, 01, is stored first and the leading 00 last.
        const uint8_t eui[8] = {0x01, 0, 0, 0, 0, 0xB1, 0xA0, 0x00};
        mp.Put(mpinfo::kEui64, eui, 8);
        mp.SetContentFlags(mpinfo::flag::kOuiEui64);
        // The setting words hold values where the configuration holds list indices: FlashClock 3
        // becomes 200 and FormFactor 2 becomes 5. The numbers are written out rather than taken
        // from the table builder, so the checks are measured against independent values.
        plat::StoreLe32(mp.at(kSettingClock), 200);
        plat::StoreLe32(mp.at(kSettingFormFactor), 5);
        plat::StoreLe32(mp.at(kSettingSpare), 32);  // SpareRatioIndex 3
        Write(mp);
    }

public:
    // Replaces the whole MP information and restarts the firmware, so that the next check meets a
    // drive booted with the new image. It is public, like DriveImage, because ChangeDrive is a
    // free function. A failed ASSERT leaves only this function; the calling test runs on and is
    // reported as failed.
    void Write(const MPInfoImage& mp) {
        sim::DriveFirmware& fw = rig.drive->Firmware();
        ASSERT_TRUE(fw.WriteMpInfo(mp.data(), mpinfo::kImageBytes));
        fw.Reset(false);
        ASSERT_EQ(fw.Mode(), sim::RunMode::Isp);
    }
    // Returns a copy of what the drive holds now, so an edit has no effect until the image goes
    // back through Write. Starting from the current image keeps the other bytes, which also means
    // that changes add up within a test.
    MPInfoImage DriveImage() {
        MPInfoImage mp;
        const auto bytes = rig.drive->Firmware().MpInfo();
        std::memcpy(mp.data(), bytes.data(), mpinfo::kImageBytes);
        return mp;
    }

protected:
    testutil::PortRig rig;
};

// The rows of kRows rest on this result: a row shows that its own item is checked only because the
// unchanged pair passes every check.
TEST_F(QcTest, AProducedDrivePasses) {
    InitZelDiskThread& t = rig.Worker();
    EXPECT_TRUE(CheckQcSettings(t)) << t.QcFailText.toStdString();
    EXPECT_TRUE(t.QcFailText.isEmpty());
    EXPECT_EQ(t.Context->ErrorCode, 0);
}

// The drive holds exactly the configured size (500,118,192 blocks, the IDEMA
// count of 256 GB): given as a block count or in gigabytes, it passes.
TEST_F(QcTest, ADriveOfExactlyTheConfiguredSizePasses) {
    // Both entries come to the same count: 256 GB is 97,696,368 + 1,953,504 x (256 - 50) =
    // 500,118,192. The test pins the boundary where the drive has exactly the expected blocks,
    // which must pass.
    for (const auto& [method, size] : {std::pair{2, "500118192"}, std::pair{3, "256"}}) {
        SCOPED_TRACE(size);
        rig.snapshot.procedure.CapacityMethod = method;
        SetText(rig.snapshot.procedure.ManualSize, size);
        InitZelDiskThread& t = rig.Worker();
        EXPECT_TRUE(CheckQcSettings(t)) << t.QcFailText.toStdString();
        EXPECT_EQ(t.Context->ErrorCode, 0);
    }
}

// One way to make drive and expectation disagree. The change function receives the test itself,
// for rows that rewrite the drive, then the configuration and the port's context; text and code
// are what QC must report afterwards.
struct QcRow {
    const char* item;
    std::function<void(QcTest&, _TestProcedureStruct&, PortContext&)> change;
    const char* text;
    uint8_t code;
};

// Inherits the passing pair from QcTest, so SetUp has already run when a row's change is applied.
class QcItemTest : public QcTest, public ::testing::WithParamInterface<QcRow> {};

// Declared ahead of its definition because the lambdas in kRows call it.
void ChangeDrive(QcTest& test, const std::function<void(MPInfoImage&)>& f);

// The replacement values are mostly the nearest neighbours of the baseline, such as MT1 21 for 20
// or a last digit changed, so a check that compares loosely would let them through. A row must
// disturb a single item: QC reports one text, and a second difference could hide the one under
// test.
const QcRow kRows[] = {
    {"model", [](QcTest&, auto& p, auto&) { SetText(p.ModelName, "QV5520 OTHER"); }, "QC:Model Name not match", 0x50},
    {"serial", [](QcTest&, auto&, auto& c) { SetText(c.SerialNumber, "QC12345679"); }, "QC:Serial Number not match",
     0x52},
    {"serial length", [](QcTest&, auto& p, auto&) { p.SNINDEX = 5; }, "QC:Serial Number length wrong", 0x51},
    {"revision", [](QcTest&, auto& p, auto&) { SetText(p.FWRevision, "QCFW0002"); }, "QC:Fw Revision not match", 0x53},
    {"original revision",
     [](QcTest&, auto& p, auto& c) {
         // The expected revision comes from the port's FwRevisionIn here and not from the
         // configuration, which is why the failure has a text of its own. The drive still reports
         // QCFW0001, so QCFW0009 cannot match.
         SetText(p.FWRevision, "");
         SetText(c.FwRevisionIn, "QCFW0009");
     },
     "QC:Fw Revision not match(original)", 0x53},
    {"capacity",
     [](QcTest&, auto& p, auto&) {
         // One block above the drive's 500,118,192, the smallest shortfall there is.
         p.CapacityMethod = 2;
         SetText(p.ManualSize, "500118193");
     },
     "QC:disk size not match", 0x55},
    {"IEEE", [](QcTest&, auto& p, auto&) { SetText(p.IEEE, "00A0B2"); }, "QC:IEEE not match", 0x54},
    {"EUI64", [](QcTest&, auto& p, auto&) { SetText(p.EUI64, "00A0B10000000002"); }, "QC:EUI64 not match", 0x6C},
    {"speed", [](QcTest&, auto& p, auto&) { p.PCIeSpeedIndex = 1; }, "QC:PCIe Speed set wrong", 0x56},
    {"lane", [](QcTest&, auto& p, auto&) { p.PCIeLaneIndex = 1; }, "QC:PCIe lane set wrong", 0x57},
    {"spare", [](QcTest&, auto& p, auto&) { p.SpareRatioIndex = 4; }, "QC:Spare ratio not match", 0x58},
    {"form factor", [](QcTest&, auto& p, auto&) { p.FormFactor = 1; }, "QC:Formfactor not match", 0x59},
    {"flash clock", [](QcTest&, auto& p, auto&) { p.FlashClock = 4; }, "QC:Flash clock set wrong", 0x5A},
    {"flash clock by part",
     [](QcTest&, auto& p, auto& c) {
         // The drive keeps the 200 that Produce stored, which differs from the 266 expected now.
         // The B27 in the text comes from the part name MT29F1T08B27AAA in the drive's MP
         // information.
         p.FlashClock = 0;  // a Micron record without field 40 = 3: 266
         plat::StoreLe32(c.DriveSettingTable + kRecordMaker, 0x2C);
     },
     "QC:B27 Flash clock set wrong", 0x5A},
    {"PCI VID", [](QcTest&, auto& p, auto&) { SetText(p.PCIVendorID, "1E4C"); }, "QC:PCI VID not match", 0x5B},
    {"PCI DID", [](QcTest&, auto& p, auto&) { SetText(p.PCIDeviceID, "5521"); }, "QC:PCI DID not match", 0x5C},
    {"PCI SSVID", [](QcTest&, auto& p, auto&) { SetText(p.PCISubsystemVendorID, "0000"); }, "QC:PCI SSVID not match",
     0x5D},
    {"PCI SSID", [](QcTest&, auto& p, auto&) { SetText(p.PCISubSystemID, "4321"); }, "QC:PCI SSID not match", 0x5E},
    {"UART", [](QcTest&, auto& p, auto&) { p.EnOutputUART = 0; }, "QC:UART enable fail", 0x5F},
    {"PreCR", [](QcTest&, auto& p, auto&) { p.EnPreCR = 1; }, "QC:PerCR was wrong", 0x60},
    {"ASPM", [](QcTest&, auto& p, auto&) { p.ASPMSupport = 1; }, "QC:ASPM was wrong", 0x61},
    {"L1.1", [](QcTest&, auto& p, auto&) { p.ASPM_L1_1 = 0; }, "QC:L1_1 was wrong", 0x62},
    {"L1.2", [](QcTest&, auto& p, auto&) { p.ASPM_L1_2 = 1; }, "QC:L1_2 was wrong", 0x63},
    {"throttle", [](QcTest&, auto& p, auto&) { p.EnThermalThrottle = 0; }, "QC:Thermal throttle set fail", 0x64},
    {"PS0 system", [](QcTest&, auto& p, auto&) { p.PS0SysClock = 3; }, "QC:PS0 system clock set fail", 0x65},
    {"PS0 LDPC", [](QcTest&, auto& p, auto&) { p.PS0LDPCClock = 2; }, "QC:PS0 LDPC clock set fail", 0x66},
    {"PS0 flash", [](QcTest&, auto& p, auto&) { p.PS0FlashClock = 5; }, "QC:PS0 Flash clock set fail", 0x67},
    {"MT1", [](QcTest&, auto& p, auto&) { p.MT1 = 21; }, "QC:MT1 set fail", 0x68},
    {"MT2", [](QcTest&, auto& p, auto&) { p.MT2 = 31; }, "QC:MT2 set fail", 0x69},
    {"MT3", [](QcTest&, auto& p, auto&) { p.MT3 = 41; }, "QC:MT3 set fail", 0x6A},
    {"NPSS", [](QcTest&, auto& p, auto&) { p.NPSS = 2; }, "QC:NPSS set fail", 0x6B},
    {"HMB", [](QcTest&, auto& p, auto&) { p.DisableHMB = 0; }, "QC:HMB set fail", 0x6D},
    {"namespaces", [](QcTest&, auto& p, auto&) { p.MultiNameSpace = 1; }, "QC:Enable multi namespace fail", 0x6E},
    {"NVMe VID", [](QcTest&, auto& p, auto&) { SetText(p.NVMeVendorID, "1E4A"); }, "QC:NVMe VID not match", 0x6F},
    {"NVMe SSVID", [](QcTest&, auto& p, auto&) { SetText(p.NVMeSSVID, "1E4D"); }, "QC:NVMe SSVID not match", 0x70},
    {"clock PM", [](QcTest&, auto& p, auto&) { p.ClockPowerManagement = 0; }, "QC:Power management set fail", 0x71},
    // The drive made to differ rather than the configuration.
    {"drive lane",
     [](QcTest& test, auto&, auto&) {
         // Inverting bits 4 to 6 changes the lane field whatever it held, so the row does not
         // depend on the packed value. The expected text is that of the "lane" row: QC reports a
         // mismatch the same way whichever side moved.
         ChangeDrive(test, [](MPInfoImage& mp) { mp.at(mpinfo::kPcieSection + mpinfo::pcie::kLink)[0] ^= 0x70; });
     },
     "QC:PCIe lane set wrong", 0x57},
    {"drive spare",
     [](QcTest& test, auto&, auto&) { ChangeDrive(test, [](MPInfoImage& mp) { plat::StoreLe32(mp.at(kSettingSpare), 8); }); },
     "QC:Spare ratio not match", 0x58},
};

}  // namespace

namespace {
// Reads the current image, lets f edit it, then writes it back and restarts the firmware. The
// restart is part of the change, so a caller can run a check straight afterwards.
void ChangeDrive(QcTest& test, const std::function<void(MPInfoImage&)>& f) {
    MPInfoImage mp = test.DriveImage();
    f(mp);
    test.Write(mp);
}
}  // namespace

// Text and code are both compared exactly, so a row also fails when a different check trips first.
// The change is applied before Worker() is called, as in the other tests.
TEST_P(QcItemTest, AnItemMadeToDifferFailsWithItsText) {
    const QcRow& row = GetParam();
    row.change(*this, rig.snapshot.procedure, rig.Context());
    InitZelDiskThread& t = rig.Worker();
    EXPECT_FALSE(CheckQcSettings(t));
    EXPECT_EQ(t.QcFailText.toStdString(), row.text);
    EXPECT_EQ(t.Context->ErrorCode, row.code);
}

// googletest accepts only letters, digits and underscores in these names and requires them to be
// unique. Spaces and dots are dropped, so "L1.1" becomes L11 and "PS0 LDPC" becomes PS0LDPC; two
// items that differ only in such characters would collide.
INSTANTIATE_TEST_SUITE_P(Items, QcItemTest, ::testing::ValuesIn(kRows), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.item; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
    return name;
});

// The EUI64 text's digit pair i stands in Identify Namespace byte 127 - i: the
// drive reports the 8 bytes of its MP information (least significant first)
// as bytes 120 to 127, and QC compares in that order.
TEST_F(QcTest, Eui64PairsAreComparedFromByte127Down) {
    // Eight different pairs make any swap visible; the baseline value, with its repeated zeros,
    // would hide some of them.
    SetText(rig.snapshot.procedure.EUI64, "0011223344556677");
    const uint8_t stored[8] = {0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00};  // as the packer stores the text
    ChangeDrive(*this, [&](MPInfoImage& mp) { mp.Put(mpinfo::kEui64, stored, 8); });
    nvme_id_ns ns{};
    // Looks at what the drive really reports before QC is asked, so that a wrong byte order in the
    // simulation is not mistaken for one in QC. The eui64 field begins at byte 120: 77 stands
    // there and 00 at byte 127, where pair 0 belongs.
    ASSERT_TRUE(rig.controller.NvmeIdentify(reinterpret_cast<uint8_t*>(&ns), 1, false));
    EXPECT_EQ(std::vector<uint8_t>(ns.eui64, ns.eui64 + 8), std::vector<uint8_t>(stored, stored + 8));
    {
        InitZelDiskThread& t = rig.Worker();
        EXPECT_TRUE(CheckQcSettings(t)) << t.QcFailText.toStdString();
    }
    // A drive that reports the text's pairs from byte 120 up does not match.
    const std::array<uint8_t, 8> reversed{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    // This changes the reported identifier alone; the MP information still holds the matching
    // bytes. The failure that follows shows that QC goes by the Identify data for this item.
    rig.drive->Controller().SetNamespaceEui64(reversed);
    InitZelDiskThread& t = rig.Worker();
    EXPECT_FALSE(CheckQcSettings(t));
    EXPECT_EQ(t.QcFailText, QStringLiteral("QC:EUI64 not match"));
    EXPECT_EQ(t.Context->ErrorCode, 0x6C);
}

// With FlashClock 0 QC expects the clock the drive-setting table gives: by the
// part record's maker code and field 40 and the flash type of the configured
// part name; the failure text names the family by the part name in the MP
// information (0x10C0). With FlashClock 1-8 the clock of the list.
TEST_F(QcTest, FlashClockIsTheDriveSettingTablesClock) {
    constexpr uint32_t kPartName = 0x10C0;
    // Each case is run twice, once with the expected clock in the drive and once with another. The
    // text applies to the second run. The configured part decides the clock and the part in the MP
    // information decides the family named, so the two are given separately.
    struct Case {
        int flashClock;
        uint8_t maker;
        uint32_t field40;
        const char* configPart;  // [TESTPROCEDURE] FlashPartNum
        const char* mpPart;      // the part name in the MP information
        bool marlow;
        uint32_t expected;
        const char* text;
    };
    // The clock depends on record and part together: with maker 0x2C and field 40 = 3, a B17A part
    // gives 333 and a B27A part 325, while field 40 = 1 brings B17A down to 266. Where flashClock
    // is 6 or 8 the record has no say, and the text names no family.
    const Case cases[] = {
        {0, 0x2C, 3, "B17A_TLC_512Gb_8CE", "MT29F1T08B17AAA", false, 333, "QC:B17 Flash clock set wrong"},
        {0, 0x2C, 3, "B27A_TLC_512Gb_4CE", "MT29F1T08B27AAA", false, 325, "QC:B27 Flash clock set wrong"},
        {0, 0x2C, 1, "B17A_TLC_512Gb_8CE", "MT29F1T08B17AAA", false, 266, "QC:B17 Flash clock set wrong"},
        {0, 0x2C, 0, "B16A_MLC_256Gb", "MT29F1T08B16(1V8)", false, 266, "QC:B16 Flash clock set wrong"},
        {0, 0x89, 3, "N18A_QLC_1Tb", "29F01T2ANCTH1", false, 325, "QC:B16 Flash clock set wrong"},
        {0, 0x98, 0, "TSB_bics4_TLC", "TH58_bics4_TLC", false, 333, "QC:BiCS4 Flash clock set wrong"},
        {0, 0x45, 0, "SDK_bics3_TLC", "SDTNR_bics3_TLC", false, 266, "QC:BiCS3 Flash clock set wrong"},
        // The Marlow edition names the family BiCS4; the clock is still the table's.
        {0, 0x98, 0, "TSB_bics3_TLC", "TH58_bics3_TLC", true, 266, "QC:BiCS4 Flash clock set wrong"},
        {0, 0xAD, 0, "Hynix_V3_TLC", "H27Q1T8", false, 266, "QC:Hynix Flash clock set wrong"},
        {0, 0xEC, 0, "Samsung_V5_TLC", "K9OGB8", false, 266, "QC:Samsung Flash clock set wrong"},
        {0, 0x9B, 0, "YMTC_TLC", "YMN08TB1", false, 200, "QC:default Flash clock set wrong"},
        // A clock chosen in the list wins over the part; 9 is no choice (automatic).
        {6, 0x2C, 1, "B17A_TLC_512Gb_8CE", "MT29F1T08B17AAA", false, 333, "QC:Flash clock set wrong"},
        {8, 0x2C, 3, "B17A_TLC_512Gb_8CE", "MT29F1T08B17AAA", false, 133, "QC:Flash clock set wrong"},
        {9, 0x2C, 3, "B17A_TLC_512Gb_8CE", "MT29F1T08B17AAA", false, 333, "QC:B17 Flash clock set wrong"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.configPart) + " clock " + std::to_string(c.flashClock));
        rig.snapshot.procedure.FlashClock = c.flashClock;
        SetText(rig.snapshot.procedure.FlashPartNum, c.configPart);
        plat::StoreLe32(rig.Context().DriveSettingTable + kRecordMaker, c.maker);
        plat::StoreLe32(rig.Context().DriveSettingTable + kRecordField40, c.field40);
        rig.Context().MarlowEdition = c.marlow ? 1 : 0;
        // The second value has to differ from the expected one: it is 266, or 325 where 266 is
        // itself expected.
        for (const uint32_t clock : {c.expected, c.expected == 266 ? 325u : 266u}) {
            MPInfoImage mp = DriveImage();
            // The whole name field is cleared first, since a shorter name would otherwise leave
            // the tail of the previous one behind it and could be taken for the wrong family.
            std::memset(mp.at(kPartName), 0, 72);
            std::memcpy(mp.at(kPartName), c.mpPart, std::strlen(c.mpPart));
            plat::StoreLe32(mp.at(kSettingClock), clock);
            Write(mp);
            InitZelDiskThread& t = rig.Worker();
            const bool passed = CheckQcSettings(t);
            EXPECT_EQ(passed, clock == c.expected) << clock;
            EXPECT_EQ(t.QcFailText.toStdString(), passed ? "" : c.text) << clock;
            // A passing round must show code 0 although the round before it ended with 0x5A, so a
            // code left over from an earlier check would be noticed here.
            EXPECT_EQ(t.Context->ErrorCode, passed ? 0 : 0x5A) << clock;
        }
    }
}

// A drive given the drive-setting table built for its configuration and flash
// part passes QC's spare ratio and flash clock, whatever the station's options
// and the part: the table and its check follow one rule.
TEST_F(QcTest, ADriveWithTheTableBuiltForItsConfigurationPasses) {
    // The cases carry no expected clock or ratio. The table builder supplies the drive's values
    // and QC has to arrive at the same ones, so the test catches either side drifting from the
    // other.
    struct Case {
        const char* name;
        int flashClock;
        int spareIndex;
        bool showSpare, manualSpare, edition;
        uint8_t maker;
        uint32_t field40;
        const char* part;
    };
    const Case cases[] = {
        {"sample defaults", 0, 32, false, false, false, 0x2C, 3, "B17A_TLC_512Gb_8CE"},
        {"shown ratio", 0, 2, true, false, false, 0x2C, 1, "B27A_TLC_512Gb_4CE"},
        {"manual ratio", 5, 2, true, true, false, 0x98, 0, "TSB_bics4_TLC"},
        {"edition", 0, 5, true, false, true, 0x45, 0, "SDK_bics3_TLC"},
        {"edition without ratio", 0, 4, false, false, true, 0xAD, 0, "Hynix_V3_TLC"},
        {"other maker", 0, 7, true, false, false, 0x9B, 0, "YMTC_TLC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _TestProcedureStruct& p = rig.snapshot.procedure;
        __SYSTEM_INI& s = rig.snapshot.systemIni;
        p.FlashClock = c.flashClock;
        p.SpareRatioIndex = c.spareIndex;
        // Set in every case, though it should count only where manualSpare is on. 40 is none of
        // the ratios an index can give (4, 8, 16, 32, 64, 96), so mixing up the two sources would
        // show.
        p.SpareRatio = 40;
        SetText(p.FlashPartNum, c.part);
        s.ShowSpareRatio = c.showSpare ? 1 : 0;
        s.ManualSpareRatio = c.manualSpare ? 1 : 0;
        s.Halcyon = s.Marlow = c.edition ? 1 : 0;
        uint32_t record[drive_setting::kFlashRecordWords] = {};
        record[0] = c.maker;
        record[14] = 4;
        record[40] = c.field40;
        // The inputs are passed as pointers to the live configuration, station options and record,
        // which therefore have to exist until the table is built.
        DriveSettingInputs in;
        in.procedure = &p;
        in.station = &s;
        in.flashRecord = record;
        // Built in the port's own table, because QC takes the part record for its expected clock
        // from there. A table built elsewhere would leave QC judging by the previous case's
        // record.
        uint8_t* table = rig.Context().DriveSettingTable;
        BuildDriveSettingTable(table, in);
        MPInfoImage mp = DriveImage();
        // Table offset 0 falls on the clock word at 0x1400, so offset 0x1C falls on the spare
        // ratio at 0x141C. Only the bytes before kUnchangedFrom are copied; the rest of the image
        // stays as it was.
        std::memcpy(mp.at(kSettingClock), table, drive_setting::kUnchangedFrom);
        Write(mp);
        {
            InitZelDiskThread& t = rig.Worker();
            EXPECT_TRUE(CheckQcSettings(t)) << t.QcFailText.toStdString();
        }
        // One step off in either word fails.
        for (const uint32_t at : {kSettingSpare, kSettingClock}) {
            // Starts from the good image each time, so exactly one of the two words is off and the
            // error code tells which one QC found.
            MPInfoImage off = mp;
            plat::StoreLe32(off.at(at), plat::LoadLe32(off.at(at)) + 1);
            Write(off);
            InitZelDiskThread& t = rig.Worker();
            EXPECT_FALSE(CheckQcSettings(t)) << at;
            EXPECT_EQ(t.Context->ErrorCode, at == kSettingSpare ? 0x58 : 0x5A);
        }
    }
}

// The spare ratio QC expects is the one the drive-setting table gives: with
// ShowSpareRatio the operator's value (ManualSpareRatio) or the ratio of the
// index, without it 0; the text names the edition case. And the SMART
// temperature bytes outside the Halcyon edition.
TEST_F(QcTest, SpareRatioIsTheDriveSettingTablesRatioAndSmartTemperature) {
    constexpr uint32_t kSmartOption = 0x3CC, kSmartValue = 0x3CD;
    const uint32_t ratios[6] = {4, 8, 16, 32, 64, 96};
    // Runs one check on a new worker and compares text and code on the spot. The result is
    // returned as well, so that each step also states whether it should pass.
    auto check = [this](const char* text, uint8_t code) {
        InitZelDiskThread& t = rig.Worker();
        const bool passed = CheckQcSettings(t);
        EXPECT_EQ(t.QcFailText.toStdString(), text);
        EXPECT_EQ(t.Context->ErrorCode, code);
        return passed;
    };
    // Changes the drive's side only. The value stays until the next call, and some steps below
    // rely on what an earlier one left.
    auto driveSpare = [this](uint32_t v) {
        MPInfoImage mp = DriveImage();
        plat::StoreLe32(mp.at(kSettingSpare), v);
        Write(mp);
    };
    __SYSTEM_INI& s = rig.snapshot.systemIni;
    for (const bool edition : {false, true}) {
        s.Halcyon = s.Marlow = edition ? 1 : 0;
        s.VendorFirmwareFolderFound = 0;
        const char* text = edition ? "QC:Spare ratio not match(Marlow)" : "QC:Spare ratio not match";
        for (int index = 0; index < 6; ++index) {
            SCOPED_TRACE(index);
            rig.snapshot.procedure.SpareRatioIndex = index;
            driveSpare(ratios[index]);
            EXPECT_TRUE(check("", 0));
            // No index from 0 to 5 equals its own ratio, so a comparison with the raw index would
            // be caught in every round.
            driveSpare(uint32_t(index));  // the index itself is not the ratio
            EXPECT_FALSE(check(text, 0x58));
        }
    }
    // The loop ended with the edition flags on, and they stay on from here, which is why the texts
    // below carry "(Marlow)".
    rig.snapshot.procedure.SpareRatioIndex = 9;  // outside the table: the table writes 0
    driveSpare(9);
    EXPECT_FALSE(check("QC:Spare ratio not match(Marlow)", 0x58));
    driveSpare(0);
    EXPECT_TRUE(check("", 0));
    // The drive still holds the 0 written just before, so the next check passes without another
    // write.
    s.ShowSpareRatio = 0;  // the table writes 0 whatever the index
    rig.snapshot.procedure.SpareRatioIndex = 32;
    EXPECT_TRUE(check("", 0));
    driveSpare(32);
    EXPECT_FALSE(check("QC:Spare ratio not match(Marlow)", 0x58));
    s.ShowSpareRatio = 1;
    // The drive still holds 32 while 12 is expected. The text is the plain one although the
    // edition flags are on, so the operator's ratio is judged ahead of the edition case.
    s.ManualSpareRatio = 1;  // the operator's ratio before everything else
    rig.snapshot.procedure.SpareRatio = 12;
    EXPECT_FALSE(check("QC:Spare ratio not match", 0x58));
    driveSpare(12);
    EXPECT_TRUE(check("", 0));

    // SMART temperature: option and the low byte of the decimal value.
    rig.Context().ShowSmartTemperature = 1;
    rig.snapshot.procedure.SmartTemperatureOption = 2;
    // Four bytes take the three digits and the terminator. 456 is 0x1C8, and its low byte 0xC8 is
    // 200.
    std::memcpy(rig.snapshot.procedure.SmartTemperatureValue, "456", 4);  // 456 & 0xFF = 200 (bit 7 set)
    auto driveSmart = [this](uint8_t option, uint8_t value) {
        MPInfoImage mp = DriveImage();
        mp.at(kSmartOption)[0] = option;
        mp.at(kSmartValue)[0] = value;
        Write(mp);
    };
    driveSmart(2, 200);
    EXPECT_TRUE(check("", 0));
    driveSmart(1, 200);
    EXPECT_FALSE(check("QC:Smart temperature option set fail", 0x72));
    // 72 is what a 7-bit mask would leave. Its rejection shows that all eight bits of the low byte
    // are compared.
    driveSmart(2, 72);  // 456 & 0x7F
    EXPECT_FALSE(check("QC:Smart temperature value set fail", 0x73));
    driveSmart(2, 201);
    EXPECT_FALSE(check("QC:Smart temperature value set fail", 0x73));
    // The drive still holds 201, which has just failed, so passing now means the check was
    // skipped. The switch is the flag in the port's context; the station's Halcyon setting was
    // already on while the checks above ran.
    rig.Context().HalcyonEdition = 1;  // not checked in the Halcyon edition
    EXPECT_TRUE(check("", 0));
}

// The vendor ID FFFF disagrees with the 1E4B packed into the drive. With ModifyISPCID at 1 such a
// difference ends in 0x5B, as the "PCI VID" row shows; with 0 it must go unnoticed.
TEST_F(QcTest, WithoutModifiedIdentifiersOnlyTheIdentityIsChecked) {
    rig.snapshot.procedure.ModifyISPCID = 0;
    SetText(rig.snapshot.procedure.PCIVendorID, "FFFF");
    InitZelDiskThread& t = rig.Worker();
    EXPECT_TRUE(CheckQcSettings(t)) << t.QcFailText.toStdString();
}

// Runs the whole flow through Execute instead of calling the check directly, three times on one
// port: with a produced drive, with the drive in ROM code, and with no device.
TEST_F(QcTest, QcOnlyRunNeedsIspModeAndPassesAProducedDrive) {
    testutil::StationFolder folder;
    QDir().mkpath(ProgramFolderPath + QStringLiteral("Log File/Trace"));  // as a station ships it
    rig.Context().QcOnlyMode = 1;
    rig.Context().TraceLogEnabled = 1;
    InitZelDiskThread& t = rig.Worker();
    t.Execute();
    EXPECT_EQ(t.FlowResult, 1) << t.QcFailText.toStdString();
    EXPECT_EQ(testutil::Published(0).StepCode, 0x62);
    EXPECT_EQ(testutil::Published(0).ErrorCode, 0);
    // The checks' trace lines reach the port's log of the day.
    const QStringList traces = QDir(ProgramFolderPath + QStringLiteral("Log File/Trace")).entryList(QDir::Files);
    ASSERT_EQ(traces.size(), 1);
    EXPECT_TRUE(traces[0].endsWith(QStringLiteral("_Port0_Trace.txt"))) << traces[0].toStdString();
    QFile trace(ProgramFolderPath + QStringLiteral("Log File/Trace/") + traces[0]);
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    const QByteArray lines = trace.readAll();
    // The spelling is that of the logged line and has to match it letter for letter.
    EXPECT_TRUE(lines.contains("<1>IdnefityController()")) << lines.toStdString();
    EXPECT_TRUE(lines.contains("<4>ReadLightSwitch()")) << lines.toStdString();

    // The MP information is still good, so the 0x1E below is due to the running mode and not to a
    // setting.
    rig.drive->Firmware().Reset(true);  // ROM code
    InitZelDiskThread& u = rig.Worker();
    u.Execute();
    EXPECT_EQ(u.FlowResult, 0);
    EXPECT_EQ(testutil::Published(0).ErrorCode, 0x1E);

    // The drive is still in ROM code from the step before, yet the code must be 0x30 and not 0x1E:
    // the missing device is reported ahead of the mode.
    rig.entry.Device = nullptr;
    InitZelDiskThread& v = rig.Worker();
    v.Execute();
    EXPECT_EQ(testutil::Published(0).ErrorCode, 0x30);
}

TEST_F(QcTest, BurnInQcChecksTheLoopBytes) {
    InitZelDiskThread& t = rig.Worker();
    EXPECT_TRUE(CheckBurnInQc(t));
    MPInfoImage mp = DriveImage();
    // Bit 7 marks the failure and the lower bits do not: 0x85 fails here, while 0x05 is accepted
    // in the next step.
    mp.at(mpinfo::kBurnInSection + mpinfo::burnin::kSlcLoop)[0] = 0x85;
    Write(mp);
    InitZelDiskThread& u = rig.Worker();
    EXPECT_FALSE(CheckBurnInQc(u));
    EXPECT_EQ(u.Context->ErrorCode, 0xE0);
    // The SLC byte has to be good again before the TLC byte is tested, because its failure would
    // be reported as 0xE0 and hide the 0xE1 expected below.
    mp.at(mpinfo::kBurnInSection + mpinfo::burnin::kSlcLoop)[0] = 0x05;
    mp.at(mpinfo::kBurnInSection + mpinfo::burnin::kTlcLoop)[0] = 0x80;
    Write(mp);
    InitZelDiskThread& v = rig.Worker();
    EXPECT_FALSE(CheckBurnInQc(v));
    EXPECT_EQ(v.Context->ErrorCode, 0xE1);
}

// The stored result is the number of lanes, 4 for index 2, and not the index. A mismatch gives
// 0xB0 here, while the same difference found by CheckQcSettings gives 0x57.
TEST_F(QcTest, LaneCheckStoresTheWidth) {
    rig.snapshot.procedure.PCIeLaneIndex = 2;
    InitZelDiskThread& t = rig.Worker();
    EXPECT_TRUE(CheckPcieLane(t));
    EXPECT_EQ(t.Context->Report.LaneResult, 4);
    rig.snapshot.procedure.PCIeLaneIndex = 1;
    InitZelDiskThread& u = rig.Worker();
    EXPECT_FALSE(CheckPcieLane(u));
    EXPECT_EQ(u.Context->ErrorCode, 0xB0);
}

// An expected count of 0 means that no size is checked. The second argument selects the size list
// for method 1: index 24 is 1024 GB with true, and index 2 is 480 GB with false.
TEST(QcCapacity, ExpectedCountsByMethod) {
    _TestProcedureStruct p;
    p.CapacityMethod = 0;
    EXPECT_EQ(QcExpectedLbaCount(p, true), 0u);
    p.CapacityMethod = 1;
    p.DiskSizeIndex = 24;  // 1024 GB
    // The count is 97,696,368 for the first 50 GB and 1,953,504 for each further one: 1024 GB
    // gives 2,000,409,264 blocks.
    EXPECT_EQ(QcExpectedLbaCount(p, true), 97696368ull + 1953504ull * (1024 - 50));
    p.DiskSizeIndex = 30;  // outside the list: no check
    EXPECT_EQ(QcExpectedLbaCount(p, true), 0u);
    p.DiskSizeIndex = 2;
    EXPECT_EQ(QcExpectedLbaCount(p, false), 97696368ull + 1953504ull * (480 - 50));
    p.CapacityMethod = 2;
    SetText(p.ManualSize, "123456");
    EXPECT_EQ(QcExpectedLbaCount(p, false), 123456u);
    p.CapacityMethod = 3;
    // 4000 GB comes to 7,814,037,168 blocks, above the 4,294,967,295 that 32 bits can hold, so the
    // product has to be formed in 64 bits.
    SetText(p.ManualSize, "4000");  // beyond a 32-bit count: no wrap
    EXPECT_EQ(QcExpectedLbaCount(p, false), 97696368ull + 1953504ull * (4000 - 50));
    // Method 4 has counts of its own: 159,231,744 is not what the gigabyte formula gives for any
    // whole number of gigabytes.
    p.CapacityMethod = 4;
    p.DiskSizeIndex = 0;
    EXPECT_EQ(QcExpectedLbaCount(p, false), 159231744u);
}
