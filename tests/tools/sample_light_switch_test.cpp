/*
 * Checks the sample light-switch table and its binary image against each other, on files freshly
 * written to a temporary folder. The fixture creates the whole sample station before each test;
 * the tests then load the CSV into a table, have the image updated from it and compare file bytes
 * before and after. The table is loaded both without links and with the links to the
 * configuration. The message sink must stay at zero where it is checked, so a load that succeeds
 * but complains still fails.
 */
#include <gtest/gtest.h>

#include <QSet>

#include "common/station_folder.h"
#include "config/light_switch_file.h"
#include "config/light_switch_mirror.h"
#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "hardware/checksum_helpers.h"
#include "hardware/program_folder.h"
#include "platform/messages.h"
#include "tools/sample_light_switch.h"
#include "tools/sample_station.h"

namespace {

class SampleLightSwitch : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(sample::WriteSampleStation(dir.Root(), &error)) << error.toStdString();
        // TestProcedure is shared by the whole process, so it is cleared before and after each
        // test to keep one test's configuration out of the next.
        TestProcedure.clear();
    }
    void TearDown() override { TestProcedure.clear(); }

    testutil::StationFolder dir;
    plat::MessageSink sink;
};

TEST_F(SampleLightSwitch, CsvCarriesTheChecksumOfTheImage) {
    const QByteArray image = dir.Read(QStringLiteral("Firmware/LightSwitch5520.bin"));
    ASSERT_EQ(image.size(), kLightSwitchImageSize);
    const QByteArray body(sample::kSampleLightSwitchCsv);
    const uint16_t fileCrc = Crc16(reinterpret_cast<const uint8_t*>(body.constData()), int(body.size()), 0);
    const uint16_t imageCrc = Crc16(reinterpret_cast<const uint8_t*>(image.constData()), int(image.size()), 0);
    // The whole file is compared, not just its last line, so this also proves that parsing and
    // saving the table gives back the original rows byte for byte. Both checksums start from 0,
    // and the first covers the rows without the CRC line.
    EXPECT_EQ(dir.Read(QStringLiteral("Config/Default_LightSwitch.csv")),
              body + QString::asprintf("CRC,%04Xh,%04Xh,\r\n", unsigned(fileCrc), unsigned(imageCrc)).toLatin1());
}

TEST_F(SampleLightSwitch, RowsCoverEveryKindAndTheUpdateRepeatsTheImage) {
    LightSwitchTable table;
    ASSERT_TRUE(LoadLightSwitchTable(QStringLiteral("Default"), table, {}));
    EXPECT_EQ(sink.Count(), 0u);
    QSet<QString> kinds;
    for (const auto& row : table.rows) {
        if (IsLightSwitchTableRow(row)) continue;
        const QString type = row[kLsColType].contains(QLatin1String("hex"))   ? QStringLiteral("hex")
                             : row[kLsColType].contains(QLatin1String("str")) ? QStringLiteral("str")
                                                                               : QStringLiteral("dec");
        const int bits = row[kLsColBitCount].toInt();
        // The key joins value type, control and width. Maximum Link Speed (hex, drop, 4 bits)
        // gives "hex/drop/bits", and Replay Timer with 12 bits gives "hex/text/bytes", since 8
        // bits or more count as bytes. Replay Timer also starts at bit 8 and so adds "moved"; the
        // 64-bit ID adds "wide".
        kinds << type + '/' + row[kLsColUiType] + '/' + (bits < 8 ? "bits" : "bytes");
        if (row[kLsColBitPos].toInt() >= 8) kinds << QStringLiteral("moved");
        if (bits > 32) kinds << QStringLiteral("wide");
    }
    for (const char* k : {"hex/check/bits", "hex/drop/bits", "hex/text/bits", "hex/text/bytes", "dec/check/bits",
                          "dec/drop/bits", "dec/drop/bytes", "dec/text/bytes", "str/text/bytes", "moved", "wide"})
        EXPECT_TRUE(kinds.contains(QLatin1String(k))) << k;

    const QByteArray image = dir.Read(QStringLiteral("Firmware/LightSwitch5520.bin"));
    // The PCIe group starts at 200h and both link options sit at 14h: speed 3 in bits 0 to 3 and
    // width 4 from bit 4 give 3 + (4 << 4) = 0x43. The model name below is at 240h + A0h = 2E0h.
    EXPECT_EQ(uint8_t(image[0x214]), 0x43);  // Gen3, x4
    EXPECT_EQ(image.mid(0x2E0, 12), QByteArray("ZEL NVMe SSD"));
    // Both files are read before the update, because the update may rewrite them and an unchanged
    // table must leave every byte as it was.
    const QByteArray csv = dir.Read(QStringLiteral("Config/Default_LightSwitch.csv"));
    ASSERT_EQ(UpdateLightSwitchBinary(QStringLiteral("Default"), table, {}), 1);
    EXPECT_EQ(dir.Read(QStringLiteral("Firmware/LightSwitch5520.bin")), image);
    EXPECT_EQ(dir.Read(QStringLiteral("Config/Default_LightSwitch.csv")), csv);
}

// With the sample's station settings and default configuration the seven
// mirrored options agree with the table, so a run start keeps the image.
TEST_F(SampleLightSwitch, DefaultConfigurationAgreesWithTheTable) {
    ReadSystemIni();
    ASSERT_TRUE(LoadConfigIni(ConfigFilePath(QStringLiteral("Default"))));
    // The sample's System.ini sets this option to 1. It is asserted as a precondition, so a
    // changed setting shows up here and not as a puzzling image difference further down.
    ASSERT_EQ(SystemIni.ShowMostUsedCID, 1);
    const QByteArray image = dir.Read(QStringLiteral("Firmware/LightSwitch5520.bin"));
    LightSwitchTable table;
    // The links are passed to both the load and the update, after the settings and the
    // configuration have been read. An option that differed between configuration and table could
    // then reach the image and break the byte comparison.
    ASSERT_TRUE(LoadLightSwitchTable(QStringLiteral("Default"), table, LightSwitchLinkToConfig()));
    ASSERT_EQ(UpdateLightSwitchBinary(QStringLiteral("Default"), table, LightSwitchLinkToConfig()), 1);
    EXPECT_EQ(dir.Read(QStringLiteral("Firmware/LightSwitch5520.bin")), image);
    EXPECT_EQ(sink.Count(), 0u);
}

}  // namespace
