/*
 * Checks the link between the light-switch table and the global TestProcedure record in both
 * directions. Loading with LightSwitchLinkToConfig shows the values of the record in place of
 * those of the file, but only while SystemIni.ShowMostUsedCID is set; saving with the same link
 * copies the shown choices back, even with that flag cleared. The fixture writes a small table
 * into a temporary program folder and clears the global state around each test, so a test must set
 * its record fields and the flag before it loads.
 */
#include <gtest/gtest.h>

#include <QDir>

#include "common/temp_dir.h"
#include "config/light_switch_mirror.h"
#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "hardware/program_folder.h"
#include "platform/messages.h"

namespace {

// The heading line is not a row of the table: row 0 is "PCIe", row 1 the link speed, row 6 "UART"
// and row 9 "Other". The tests use these indexes, so inserting a line here shifts them. The third
// column holds a code, which loading shows as its label: 1h becomes "Gen1". "Other" has no
// counterpart in the record.
const char kCsv[] =
    "ZEL-1,,,\r\n"
    "PCIe,Section,200h,\r\n"
    "1,Maximum Link Speed,1h,hex,14h,0,4,drop,3,1h/Gen1,2h/Gen2,3h/Gen3,\r\n"
    "1,Maximum Link Width,1h,hex,14h,4,3,drop,3,1h/x1,2h/x2,4h/x4,\r\n"
    "1,Active State Power Management Support,0,dec,15h,2,2,drop,4,0/No,1/L0s,2/L1,3/L0s & L1,\r\n"
    "1,ASPM PM L1.1 Supported,0h,hex,20h,3,1,check,2,0h/Disable,1h/Enable,\r\n"
    "1,ASPM PM L1.2 Supported,0h,hex,20h,2,1,check,2,0h/Disable,1h/Enable,\r\n"
    "UART,Section,180h,\r\n"
    "1,OutputUART,0h,hex,2h,0,1,check,2,0h/Disable,1h/Enable,\r\n"
    "1,Thermal throttle,0h,hex,210h,0,1,check,2,0h/Disable,1h/Enable,\r\n"
    "1,Other,1h,hex,3h,0,1,check,2,0h/Disable,1h/Enable,\r\n";

class LightSwitchMirror : public ::testing::Test {
protected:
    void SetUp() override {
        ProgramFolderPath = dir.Path();
        dir.Write(QStringLiteral("Config/Default_LightSwitch.csv"), kCsv);
        TestProcedure.clear();
        SystemIni.clear();
    }
    // These are globals that outlive the fixture, so tests that run later must not inherit this
    // folder or these settings.
    void TearDown() override {
        TestProcedure.clear();
        SystemIni.clear();
        ProgramFolderPath.clear();
    }
    // Loads the file afresh on each call, so a flag changed between two calls takes effect. Table
    // rows are skipped, which leaves eight values in file order.
    QStringList ShownValues() {
        LightSwitchTable table;
        LoadLightSwitchTable(QStringLiteral("Default"), table, LightSwitchLinkToConfig());
        QStringList out;
        for (const auto& row : table.rows)
            if (!IsLightSwitchTableRow(row)) out << row.value(kLsColValue);
        return out;
    }

    testutil::TempDir dir;
    plat::MessageSink sink;
};

TEST_F(LightSwitchMirror, RecordGivesTheValuesOnlyWithShowMostUsedCid) {
    // Speed and width are stored as positions, not codes: speed 2 becomes code 2 + 1 = 3h, "Gen3",
    // and width 1 becomes 1 << 1 = 2h, "x2".
    TestProcedure.PCIeSpeedIndex = 2;
    TestProcedure.PCIeLaneIndex = 1;
    TestProcedure.ASPMSupport = 3;
    TestProcedure.ASPM_L1_1 = 1;
    TestProcedure.ASPM_L1_2 = 0;
    TestProcedure.EnOutputUART = 1;
    TestProcedure.EnThermalThrottle = 1;
    EXPECT_EQ(ShownValues(), (QStringList{"Gen1", "x1", "No", "Disable", "Disable", "Disable", "Disable", "Enable"}));
    SystemIni.ShowMostUsedCID = 1;
    EXPECT_EQ(ShownValues(), (QStringList{"Gen3", "x2", "L0s & L1", "Enable", "Disable", "Enable", "Enable", "Enable"}));
}

TEST_F(LightSwitchMirror, ValueTexts) {
    QString v;
    // Positions beyond the listed choices are still converted: 9 + 1 is 10, written "ah", and
    // width 3 gives 1 << 3 = 8h.
    TestProcedure.PCIeSpeedIndex = 9;
    TestProcedure.PCIeLaneIndex = 3;
    EXPECT_TRUE(LightSwitchValueFromConfig(TestProcedure, QStringLiteral("Maximum Link Speed"), &v));
    EXPECT_EQ(v, QStringLiteral("ah"));
    EXPECT_TRUE(LightSwitchValueFromConfig(TestProcedure, QStringLiteral("PCIe Maximum Link Width"), &v));
    EXPECT_EQ(v, QStringLiteral("8h"));
    EXPECT_FALSE(LightSwitchValueFromConfig(TestProcedure, QStringLiteral("Thermal Throttle"), &v));  // case counts
}

TEST_F(LightSwitchMirror, SavingCopiesTheChoicesIntoTheRecord) {
    LightSwitchTable table;
    // Loaded without a link, so the rows start from the values of the file and not from the
    // record.
    LoadLightSwitchTable(QStringLiteral("Default"), table, {});
    auto set = [&](int row, const char* shown) { table.rows[size_t(row)][kLsColValue] = QLatin1String(shown); };
    set(1, "Gen2");
    set(2, "x4");
    set(3, "L1");
    set(4, "Enable");
    set(7, "Enable");
    TestProcedure.ASPM_L1_2 = 1;       // its row shows Disable: 0
    TestProcedure.EnThermalThrottle = 1;
    set(8, "Sometimes");               // no label matches: 0
    ASSERT_TRUE(SaveLightSwitchCsv(LightSwitchCsvFileName(QStringLiteral("Default")), table, 0,
                                   LightSwitchLinkToConfig()));
    // The reverse of loading: "Gen2" is the second choice, hence 1, and "x4" the third, hence 2.
    EXPECT_EQ(TestProcedure.PCIeSpeedIndex, 1);
    EXPECT_EQ(TestProcedure.PCIeLaneIndex, 2);
    EXPECT_EQ(TestProcedure.ASPMSupport, 2);
    EXPECT_EQ(TestProcedure.ASPM_L1_1, 1);
    EXPECT_EQ(TestProcedure.ASPM_L1_2, 0);
    EXPECT_EQ(TestProcedure.EnOutputUART, 1);
    EXPECT_EQ(TestProcedure.EnThermalThrottle, 0);

    // Positions stay as they were when no label matches.
    set(1, "Gen9");
    ASSERT_TRUE(SaveLightSwitchCsv(LightSwitchCsvFileName(QStringLiteral("Default")), table, 0,
                                   LightSwitchLinkToConfig()));
    EXPECT_EQ(TestProcedure.PCIeSpeedIndex, 1);
}

}  // namespace
