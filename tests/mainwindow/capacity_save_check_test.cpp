// The parameter page's save check refuses a typed capacity beyond the drive's 32-bit
// sector count with its reason, where the operator chose it.
#include "config/capacity_rules.h"
#include "mainwindow/parameter_page_fixture.h"

namespace {

TEST_F(ParameterPageTest, SaveCheckRefusesACapacityBeyond32Bits) {
    Open();
    const struct {
        int method;
        const char* size;
        int result;
    } cases[] = {
        {kCapacityManualIdema, "4000", 0}, {kCapacityManual, "7814037168", 0},
        {kCapacityManualIdema, "2000", 1}, {kCapacityManual, "4294967295", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        sink.Clear();
        TestProcedure.CapacityMethod = c.method;
        CopyToField(TestProcedure.ManualSize, QString::fromLatin1(c.size));
        EXPECT_EQ(form->Parameter().CheckParameterBeforeSave(), c.result);
        ASSERT_EQ(sink.Count(), c.result ? 0u : 1u);
        if (!c.result) {
            EXPECT_TRUE(sink.Last().text.startsWith(QStringLiteral("Capacity of ")));
            EXPECT_EQ(sink.Last().caption, "WARNING");
        }
    }
}

}  // namespace
