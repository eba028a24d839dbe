// The run start's preparation of a port: image slots cleared and filled from
// the loaded images with their lengths, the WD MPISP only in the Halcyon case,
// the I2C table only with SetPMIC, the library tables cleared.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "image_fixture.h"
#include "production/port_images.h"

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
    ASSERT_TRUE(LoadFirmwareAndTables(s.Request(kPart))) << s.LastMessage();
    const FirmwareImageBuffers& im = FirmwareImages;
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
        CopyPortImages(*ctx, im, config, station, inputs);

        EXPECT_TRUE(SlotHolds(ctx->MpispImage, sizeof ctx->MpispImage, im.MpIsp, size_t(im.MpIspLength)));
        EXPECT_EQ(ctx->MpispImageLength, uint32_t(im.MpIspLength));
        EXPECT_TRUE(SlotHolds(ctx->BootIspA2, sizeof ctx->BootIspA2, im.BootIspA2, size_t(im.BootIspA2Length)));
        EXPECT_TRUE(SlotHolds(ctx->IspImage, sizeof ctx->IspImage, im.IspImage, size_t(im.IspImageLength)));
        EXPECT_EQ(ctx->IspCore0ImageLength, 0xA0000u);
        EXPECT_EQ(ctx->IspCore1ImageLength, 0x20000u);
        EXPECT_EQ(ctx->IspImageLength, uint32_t(im.IspImageLength));
        EXPECT_TRUE(SlotHolds(ctx->SeedTable, sizeof ctx->SeedTable, im.SeedTable, size_t(im.SeedTableLength)));
        EXPECT_EQ(ctx->SeedTableLength, uint32_t(im.SeedTableLength));
        EXPECT_EQ(ctx->ImageSlot0Length, 0u);  // the first slot stays empty until the info-block step
        // The port's table is built: its first half differs from the base file, the second half is the base.
        EXPECT_EQ(std::memcmp(ctx->DriveSettingTable + 1024, im.DriveSettingTable.data() + 1024, 1024), 0);
        if (halcyonAndPmic) {
            EXPECT_EQ(std::memcmp(ctx->I2cTable, im.I2cTable.data(), sizeof ctx->I2cTable), 0);
            EXPECT_TRUE(SlotHolds(ctx->ThirdMpispImage, sizeof ctx->ThirdMpispImage, im.WdMpIsp,
                                  size_t(im.WdMpIspLength)));
        } else {
            EXPECT_EQ(ctx->I2cTable[0], 0xEE);  // untouched
            EXPECT_EQ(ctx->ThirdMpispImage[0], 0xEE);
        }
        for (uint8_t b : ctx->ParamTable) ASSERT_EQ(b, 0);
        for (uint8_t b : ctx->ParamTable2) ASSERT_EQ(b, 0);
        EXPECT_EQ(std::memcmp(ctx->MinProgSpeedText, "1234", 4), 0);
    }
}

}  // namespace
