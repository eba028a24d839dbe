/*
 * Checks that a sample station can be written to an empty folder, written again over itself, and
 * read back through the program's own settings reader. The first test looks at sections, values
 * that other parts rely on, folders and line ends; the second makes the target unusable and
 * expects a failure with a reason. Values are read with defaults that differ from the expected
 * ones, so a missing key cannot pass.
 */
#include "tools/sample_station.h"

#include "common/temp_dir.h"
#include "hardware/text_helpers.h"
#include "platform/files.h"
#include "platform/ini_file.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

TEST(SampleStation, WritesReadableStationFiles) {
    testutil::TempDir dir;
    QString error;
    ASSERT_TRUE(sample::WriteSampleStation(dir.Path(), &error)) << error.toStdString();

    plat::IniFile system(dir.Path() + QStringLiteral("System.ini"));
    ASSERT_TRUE(system.Exists());
    for (const char* s : {"FUNCTION", "OPTION", "INITIAL", "RS232", "TCP/IP", "SLCNSSET"})
        EXPECT_TRUE(system.SectionExists(QString::fromLatin1(s))) << s;
    EXPECT_FALSE(system.ReadString(QStringLiteral("FUNCTION"), QStringLiteral("DefaultPassword"), QString()).isEmpty());
    EXPECT_EQ(system.ReadInteger(QStringLiteral("FUNCTION"), QStringLiteral("EnableDebugLog"), -1), 1);
    EXPECT_EQ(system.ReadString(QStringLiteral("INITIAL"), QStringLiteral("IniName"), QString()),
              QStringLiteral("Default"));
    EXPECT_EQ(system.ReadInteger(QStringLiteral("TCP/IP"), QStringLiteral("Port"), 0), 20000);
    EXPECT_EQ(system.ReadInteger(QStringLiteral("RS232"), QStringLiteral("RS232Parity"), -1), 0);  // a pty takes it
    EXPECT_GE(system.ReadInteger(QStringLiteral("OPTION"), QStringLiteral("FormatPowerOnDelay"), 0), 8000);

    // The SLC namespace list: valid percentages up to the first missing item.
    int items = 0;
    for (int i = 0; i < 20; ++i) {
        // "NN" is returned for a missing key and so marks the end of the list. The sample holds
        // ITEM0 to ITEM5, so six values are checked and ITEM6 ends the loop; a gap in the
        // numbering would hide the items after it.
        const QString v = system.ReadString(QStringLiteral("SLCNSSET"), QStringLiteral("ITEM%1").arg(i),
                                            QStringLiteral("NN"));
        if (v == QLatin1String("NN")) break;
        EXPECT_TRUE(IsValidPercentText(v)) << v.toStdString();
        ++items;
    }
    EXPECT_GT(items, 0);

    // The configuration is found the way the program addresses it.
    plat::IniFile config(dir.Path() + QStringLiteral("config\\default.ini"));
    ASSERT_TRUE(config.Exists());
    EXPECT_TRUE(config.SectionExists(QStringLiteral("TESTPROCEDURE")));
    // The mask must have 20 characters, the serial number length that SNINDEX 16 stands for in the
    // sample (16 + 4).
    EXPECT_EQ(config.ReadString(QStringLiteral("TESTPROCEDURE"), QStringLiteral("SERIALMASK"), QString()).size(), 20);

    for (const char* d : {"Config", "FlashDB", "Firmware", "Tables", "DriveSetting", "SieveTestDll"})
        EXPECT_TRUE(QDir(dir.File(QString::fromLatin1(d))).exists()) << d;

    // Stored files use CR LF line ends only.
    for (const char* f : {"System.ini", "Config/Default.ini"}) {
        const QByteArray text = dir.Read(QString::fromLatin1(f));
        // Each CR LF pair contains one LF, so equal counts mean that no LF stands without a CR
        // before it.
        EXPECT_EQ(text.count('\n'), text.count("\r\n")) << f;
        EXPECT_TRUE(text.endsWith("\r\n")) << f;
    }

    // A second run replaces the files.
    ASSERT_TRUE(sample::WriteSampleStation(dir.Path(), &error));
}

TEST(SampleStation, ReportsAFolderThatCannotBeWritten) {
    testutil::TempDir dir;
    // A plain file takes the place of the root folder, so creating the first subfolder below it
    // fails and the error text comes from that step.
    dir.Write("blocked", QByteArray("a file, not a folder"));
    QString error;
    EXPECT_FALSE(sample::WriteSampleStation(dir.File(QStringLiteral("blocked")), &error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
