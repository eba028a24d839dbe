// The run start's preparation of a port: image slots cleared and filled from
// the loaded images with their lengths, the WD MPISP only in the Halcyon case,
// the I2C table only with SetPMIC, the library tables cleared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "image_fixture.h"
#include "common/run_inputs.h"
#include "production/linux_tool_export.h"
#include "production/port_images.h"
#include "production/run.h"

namespace {

using testutil::SampleImages;

const char kPart[] = "B17A_TLC_512Gb_8CE";

bool SlotHolds(const uint8_t* slot, size_t slotSize, const std::vector<uint8_t>& image, size_t length) {
    if (std::memcmp(slot, image.data(), length) != 0) return false;
    for (size_t i = length; i < slotSize; ++i)
        if (slot[i] != 0) return false;
    return true;
}

TEST(PortImages, SlotsAreClearedThenFilledFromTheLoadedImages) {
    SampleImages s;
    ASSERT_TRUE(s.Written());
    SampleImages::ChoosePart(kPart);
    ASSERT_TRUE(LoadFirmwareAndTables(s.Request(kPart), testutil::TestImages())) << s.LastMessage();
    const FirmwareImageBuffers& im = testutil::TestImages();
    // Known lengths of the sample set.
    ASSERT_EQ(im.IspCore0Length, 0xA0000);
    ASSERT_EQ(im.IspCore1Length, 0x20000);

    for (bool halcyonAndPmic : {false, true}) {
        SCOPED_TRACE(halcyonAndPmic);
        auto ctx = std::make_unique<PortContext>();
        // Whatever an earlier run left.
        std::memset(static_cast<void*>(ctx.get()), 0xEE, sizeof *ctx);
        ctx->Controls = nullptr;
        ctx->PortIndex = 3;
        __SYSTEM_INI station = SystemIni;
        station.Halcyon = halcyonAndPmic;
        station.Marlow = 0;
        station.VendorFirmwareFolderFound = 0;
        station.SetPMIC = halcyonAndPmic;
        station.EnProductionMode = 0;
        _TestProcedureStruct config = TestProcedure;
        std::memcpy(config.MinProgSpeed, "1234", 4);
        PortImageInputs inputs;
        inputs.flashListText = QLatin1String(kPart);
        s.station.Bytes(QStringLiteral("DriveSetting/DriveSettingTable_modify.bin"), QByteArray(2048, '\x5A'));
        CopyPortImages(*ctx, im, config, station, inputs);
        // The file of the table last built holds the port's.
        EXPECT_EQ(s.station.Read(QStringLiteral("DriveSetting/DriveSettingTable_modify.bin")),
                  QByteArray(reinterpret_cast<const char*>(ctx->DriveSettingTable), 2048));
        // The slots' bytes are the run's, made once for all its ports.
        const std::shared_ptr<const RunImageSlots> runSlots = MakeRunImageSlots(im);
        ASSERT_NE(runSlots, nullptr);

        EXPECT_TRUE(SlotHolds(runSlots->MpispImage, sizeof runSlots->MpispImage, im.MpIsp, size_t(im.MpIspLength)));
        EXPECT_EQ(ctx->MpispImageLength, uint32_t(im.MpIspLength));
        EXPECT_TRUE(SlotHolds(runSlots->BootIspA2, sizeof runSlots->BootIspA2, im.BootIspA2, size_t(im.BootIspA2Length)));
        std::vector<uint8_t> isp(portbuf::kIspImage, 0);  // the port's ISP image as its steps get it
        FillPortIspImage(isp.data(), im, *ctx);
        EXPECT_TRUE(SlotHolds(isp.data(), isp.size(), im.IspImage, size_t(im.IspImageLength)));
        EXPECT_EQ(ctx->IspCore0ImageLength, 0xA0000u);
        EXPECT_EQ(ctx->IspCore1ImageLength, 0x20000u);
        EXPECT_EQ(ctx->IspImageLength, uint32_t(im.IspImageLength));
        EXPECT_TRUE(SlotHolds(runSlots->SeedTable, sizeof runSlots->SeedTable, im.SeedTable, size_t(im.SeedTableLength)));
        EXPECT_EQ(ctx->SeedTableLength, uint32_t(im.SeedTableLength));
        EXPECT_EQ(ctx->ImageSlot0Length, 0u);  // the first slot stays empty until the info-block step
        // The port's table is built: its first half differs from the base file, the second half is the base.
        EXPECT_EQ(std::memcmp(ctx->DriveSettingTable + 1024, im.DriveSettingTable.data() + 1024, 1024), 0);
        if (halcyonAndPmic) {
            EXPECT_EQ(std::memcmp(ctx->I2cTable, im.I2cTable.data(), sizeof ctx->I2cTable), 0);
            EXPECT_TRUE(SlotHolds(runSlots->ThirdMpispImage, sizeof runSlots->ThirdMpispImage, im.WdMpIsp,
                                  size_t(im.WdMpIspLength)));
            EXPECT_EQ(ctx->ThirdMpispImageLength, uint32_t(im.WdMpIspLength));
        } else {
            EXPECT_EQ(ctx->I2cTable[0], 0xEE);  // untouched
            EXPECT_EQ(ctx->ThirdMpispImageLength, 0u);  // this station sends no WD loader
        }
        for (uint8_t b : ctx->ParamTable) ASSERT_EQ(b, 0);
        for (uint8_t b : ctx->ParamTable2) ASSERT_EQ(b, 0);
        EXPECT_EQ(std::memcmp(ctx->MinProgSpeedText, "1234", 4), 0);
    }
}

// The per-port build on a run that loads larger ISP cores than the folder
// found at start-up (B16: 0xA0001 + 0x20001 bytes, start-up B17: 0xA0000 +
// 0x20000): the option table goes where the run's core 0 keeps it, and no
// other byte of the port's ISP image changes.
TEST(PortImages, TheOptionTableGoesWhereTheRunsCoresKeepIt) {
    SampleImages s;
    ASSERT_TRUE(s.Written());
    const char part[] = "B16A_TLC_256Gb(1V8)";
    ASSERT_EQ(IspCore0Length, 0xA0000);  // start-up
    SampleImages::ChoosePart(part);
    LinuxExportRequest exportRequest;
    exportRequest.load.partName = QLatin1String(part);
    ASSERT_TRUE(SaveFileForLinuxBin(exportRequest, testutil::TestImages())) << s.LastMessage();
    const FirmwareImageBuffers& im = testutil::TestImages();
    ASSERT_EQ(im.IspCore0Length, 0xA0001);
    ASSERT_EQ(im.IspCore1Length, 0x20001);

    auto ctx = std::make_unique<PortContext>();
    ClearPortContext(*ctx);
    _TestProcedureStruct config = TestProcedure;
    config.ProgramISP = 1;
    config.ProgramRDT = 0;
    config.SNRULE = 1;
    config.SNINDEX = 6;
    PortImageInputs inputs;
    inputs.flashListText = QLatin1String(part);
    PortMpInfoRequest request;
    request.snStart = QStringLiteral("RUNCORE001");
    ASSERT_TRUE(BuildPortMpInfo(*ctx, im, config, SystemIni, inputs, request)) << s.LastMessage();
    const size_t at = 0xA0001 + 0x20001 - 65536;
    // The port's ISP image as its steps get it: the run's image with the port's option table.
    std::vector<uint8_t> port(portbuf::kIspImage, 0);
    FillPortIspImage(port.data(), im, *ctx);
    EXPECT_EQ(std::memcmp(port.data() + at, ctx->MpInfo.data(), 4096), 0);
    EXPECT_EQ(std::memcmp(port.data(), im.IspImage.data(), at), 0);
    const size_t end = size_t(im.IspImageLength);
    EXPECT_EQ(std::memcmp(port.data() + at + 4096, im.IspImage.data() + at + 4096, end - at - 4096), 0);
    EXPECT_TRUE(std::all_of(port.begin() + ptrdiff_t(end), port.end(), [](uint8_t b) { return b == 0; }));
}

// Serial rule 2: the serial number follows "SN:" in the port's label, or the
// label from its third character when it has none; a port whose serial number
// comes out empty is refused before anything is built for its drive, unless its
// run programs no identity (a QC-only run).
TEST(PortImages, SerialRule2AndTheEmptySerialNumber) {
    SampleImages s;
    ASSERT_TRUE(s.Written());
    SampleImages::ChoosePart(kPart);
    LinuxExportRequest exportRequest;
    exportRequest.load.partName = QLatin1String(kPart);
    ASSERT_TRUE(SaveFileForLinuxBin(exportRequest, testutil::TestImages())) << s.LastMessage();
    _TestProcedureStruct config = TestProcedure;
    config.ProgramISP = 1;
    config.SNRULE = 2;
    config.SNINDEX = 6;  // 10 characters
    struct Case {
        const char* label;
        bool qcOnly;
        bool built;
        const char* serial;
    };
    const Case cases[] = {
        {"[Port1]FW Rev:QV01\rSN:LABEL00001", false, true, "LABEL00001"},
        {"P1ABCDEF0123456", false, true, "ABCDEF0123"},
        {"P1", false, false, ""},
        {"", false, false, ""},
        {"P1", true, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        s.sink.Clear();
        auto ctx = std::make_unique<PortContext>();
        ClearPortContext(*ctx);
        ctx->QcOnlyMode = c.qcOnly;
        PortImageInputs inputs;
        inputs.flashListText = QLatin1String(kPart);
        PortMpInfoRequest request;
        request.deviceLabel = QLatin1String(c.label);
        EXPECT_EQ(BuildPortMpInfo(*ctx, testutil::TestImages(), config, SystemIni, inputs, request), c.built);
        EXPECT_EQ(QByteArray(ctx->SerialNumber, int(strnlen(ctx->SerialNumber, 20))), QByteArray(c.serial));
        const bool refused = !c.built;
        ASSERT_EQ(s.sink.Count(), refused ? 1u : 0u);
        if (refused) {
            EXPECT_TRUE(s.sink.Last().text.startsWith(QStringLiteral("The serial number of the port is empty")));
        }
    }
}

}  // namespace
