/*
 * Runs the station's own loaders over a freshly written sample folder and checks what ends up in
 * the shared settings. One test covers the station settings, one the choice of firmware folder
 * with its image lengths, and one the flash database. Each test, and each firmware case, writes
 * its own folder, so removals do not affect later checks.
 */
#include <gtest/gtest.h>

#include <QDir>

#include "common/station_folder.h"
#include "platform/messages.h"
#include "config/flash_database.h"
#include "tools/sample_station.h"
#include "tools/sample_station_files.h"

namespace {

using testutil::StationFolder;

TEST(SampleStationFiles, StationSettingsLoadFromTheSample) {
    StationFolder station;
    plat::MessageSink sink;
    QString error;
    ASSERT_TRUE(sample::WriteSampleStation(station.Root(), &error)) << error.toStdString();
    ReadSystemIni();
    ReadSettingSet();
    EXPECT_EQ(sink.Count(), 0u);
    // The root ends with a forward slash while the program appends its own names with backslashes,
    // so the expected path mixes both.
    EXPECT_EQ(FirmwareFolderPath, station.Root() + QStringLiteral("Firmware\\B17\\"));
    EXPECT_EQ(IspCore0Length, 0xA0000);
    EXPECT_EQ(IspCore1Length, 0x20000);
    EXPECT_EQ(SystemIni.EmberFirmware, 0);
    EXPECT_EQ(SystemIni.LargeCore1Image, 0);
    EXPECT_EQ(SystemIni.FlashSetLoaded, 1);
    EXPECT_EQ(SystemIni.ControlIODrivingCH[0], 0x1F);
    EXPECT_EQ(SystemIni.ControllerODTCH[3], 2);
    EXPECT_EQ(SystemIni.UseBetaDataBase, 0);
    EXPECT_EQ(SystemIni.ENSNINDICATOR, 0);
    EXPECT_STREQ(SerialChangeTable[0].SerialNumber, "QV5520SAMPLE0001");
    EXPECT_EQ(GetFlashDatabaseKind(), 1);
}

// Each case removes one more folder than the one before, which forces the choice on to the next:
// B17, B16, B27A, then B27B. The B16 lengths are one byte above those of B17 (0xA0001 against
// 0xA0000), and it is the one case that expects the large flag.
TEST(SampleStationFiles, FirmwareTreeExercisesTheLengthRules) {
    struct Case {
        std::vector<const char*> removed;
        const char* folder;
        int core0, core1, large;
    };
    const Case cases[] = {
        {{}, "Firmware\\B17\\", 0xA0000, 0x20000, 0},
        {{"Firmware/B17"}, "Firmware\\B16\\", 0xA0001, 0x20001, 1},
        {{"Firmware/B17", "Firmware/B16"}, "Firmware\\B27A\\", 0x90000, 0x1C000, 0},
        {{"Firmware/B17", "Firmware/B16", "Firmware/B27A"}, "Firmware\\B27B\\", 0x98000, 0x1C000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        StationFolder station;
        plat::MessageSink sink;
        ASSERT_TRUE(sample::WriteSampleStation(station.Root()));
        for (const char* d : c.removed) QDir(station.File(QLatin1String(d))).removeRecursively();
        ReadSystemIni();
        EXPECT_EQ(FirmwareFolderPath, station.Root() + QLatin1String(c.folder));
        EXPECT_EQ(IspCore0Length, c.core0);
        EXPECT_EQ(IspCore1Length, c.core1);
        EXPECT_EQ(SystemIni.LargeCore1Image, c.large);
        EXPECT_EQ(SystemIni.EmberFirmware, 0);
    }
}

TEST(SampleStationFiles, EveryDatabasePartIsFoundAndParsed) {
    StationFolder station;
    plat::MessageSink sink;
    ASSERT_TRUE(sample::WriteSampleStation(station.Root()));
    QStringList typesSeen;
    for (int i = 0; i < sample::kSampleFlashPartCount; ++i) {
        const auto& part = sample::kSampleFlashParts[i];
        SCOPED_TRACE(part.name);
        EXPECT_TRUE(FindFlashPartsById(part.id, part.release).contains(QLatin1String(part.name)));
        // Clearing the record first means the fields checked below can only come from the lookup,
        // not from the previous part. It also leaves the name terminated, since the copy stops one
        // byte short of the buffer.
        std::memset(&FlashDbRecord, 0, sizeof(FlashDbRecord));
        std::strncpy(FlashDbRecord.PartName, part.name, sizeof(FlashDbRecord.PartName) - 1);
        ASSERT_TRUE(LookupFlashRecord(FlashDbRecord));
        // The first six fields must repeat the ID bytes that the part was found by, which ties the
        // search by ID to the lookup by name.
        for (int b = 0; b < 6; ++b) EXPECT_EQ(FlashDbRecord.Fields[b], part.id[b]);
        EXPECT_NE(FlashDbRecord.Fields[14], 0u);
        typesSeen << QString::number(FlashTypeFromPartName(QLatin1String(part.name)));
    }
    // The names reach the flash type codes of the image selection.
    EXPECT_EQ(typesSeen, QStringList({"1", "16", "13", "7", "11", "9", "4", "15", "12"}));
    EXPECT_EQ(sink.Count(), 0u);
}

}  // namespace
