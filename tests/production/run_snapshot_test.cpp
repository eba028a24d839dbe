// The run's copy of the station settings and the production configuration.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <type_traits>

#include "config/test_procedure.h"
#include "production/window_run_flags.h"
#include "production/run_snapshot.h"

namespace {

// The window writes the shared run flags while workers read them.
static_assert(std::is_same_v<decltype(WindowRunFlags::DoNotPowerOffFlag), std::atomic<uint8_t>>);

// SystemIni and TestProcedure are process-wide records, so both are cleared before and after each
// test to keep values from leaking either way. SerialChangeTable is not cleared here; a test that
// writes to it has to put its entry back itself.
struct RunSnapshotTest : ::testing::Test {
    void SetUp() override {
        SystemIni.clear();
        TestProcedure.clear();
    }
    void TearDown() override {
        SystemIni.clear();
        TestProcedure.clear();
    }
};

TEST_F(RunSnapshotTest, CopiesBothRecordsAndLaterChangesDoNotReachIt) {
    // The fields cover different kinds of storage: plain numbers, QString, char arrays and the
    // nested RDTBlock. A copy that handled one kind wrongly would show up in its own expectation.
    SystemIni.ForceCutOffTimeOut = 600;
    SystemIni.IniName = QStringLiteral("Line9.ini");
    SystemIni.ConfigFromPath[0] = 'D';
    TestProcedure.DoQC = 1;
    TestProcedure.PSIDInfo = QStringLiteral("PSID-1234");
    CopyToField(TestProcedure.SERIALBEGIN, QStringLiteral("SN0001"));
    TestProcedure.RDTBlock.SLCLoop = 9;

    const RunSnapshot run = TakeRunSnapshot();

    // The originals change only after the snapshot is taken. A snapshot that referred to the
    // globals would now give 60 instead of 600 and 'E' instead of 'D'.
    SystemIni.ForceCutOffTimeOut = 60;
    SystemIni.IniName = QStringLiteral("Other.ini");
    SystemIni.ConfigFromPath[0] = 'E';
    TestProcedure.clear();

    EXPECT_EQ(run.systemIni.ForceCutOffTimeOut, 600);
    EXPECT_EQ(run.systemIni.IniName, QStringLiteral("Line9.ini"));
    EXPECT_EQ(run.systemIni.ConfigFromPath[0], 'D');
    EXPECT_EQ(run.procedure.DoQC, 1);
    EXPECT_EQ(run.procedure.PSIDInfo, QStringLiteral("PSID-1234"));
    EXPECT_EQ(FieldText(run.procedure.SERIALBEGIN), QStringLiteral("SN0001"));
    EXPECT_EQ(run.procedure.RDTBlock.SLCLoop, 9);
}

}  // namespace

TEST_F(RunSnapshotTest, CopiesTheSerialChangeValuesOfEveryPort) {
    // The entry is saved because the fixture does not reset this table. The checks below are
    // EXPECT, which does not leave the test on a failure, so the restore on the last line is still
    // reached.
    const SerialChangeEntry saved = SerialChangeTable[11];
    std::snprintf(SerialChangeTable[11].SerialNumber, sizeof SerialChangeTable[11].SerialNumber, "PORT12SERIAL");
    std::snprintf(SerialChangeTable[11].ModelName, sizeof SerialChangeTable[11].ModelName, "PORT12 MODEL");
    const RunSnapshot run = TakeRunSnapshot();
    // One changed character is enough: shared storage would read back as "XORT12SERIAL".
    SerialChangeTable[11].SerialNumber[0] = 'X';
    EXPECT_STREQ(run.serialChange[11].SerialNumber, "PORT12SERIAL");
    EXPECT_STREQ(run.serialChange[11].ModelName, "PORT12 MODEL");
    SerialChangeTable[11] = saved;
}
