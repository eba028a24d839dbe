// The parameter page's save check refuses, with its reason, what the save would
// cut: a typed capacity beyond the drive's 32-bit sector count, a serial text
// longer than the chosen serial length.
#include <QTest>

#include "config/capacity_rules.h"
#include "mainwindow/pages/serial_page.h"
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

// The save check refuses a begin, end or mask longer than the chosen serial
// length (the save would cut it), naming the text and both lengths.
TEST_F(ParameterPageTest, SaveCheckRefusesASerialTextLongerThanTheLength) {
    Open();
    C<QComboBox>("ComboBox_SNLength")->setCurrentIndex(C<QComboBox>("ComboBox_SNLength")->findText("10"));
    const struct {
        const char* begin;
        const char* end;
        const char* mask;
        const char* named;  // nullptr: saved
    } cases[] = {
        {"ZEL0000001", "ZEL9999999", "ZEL#######", nullptr},
        {"ZEL000000001", "ZEL9999999", "ZEL#######", "Begin SN \"ZEL000000001\" has 12 characters, the SN length is 10"},
        {"ZEL0000001", "ZEL99999999", "ZEL#######", "End SN \"ZEL99999999\" has 11 characters"},
        {"ZEL0000001", "ZEL9999999", "ZEL########", "SN Mask \"ZEL########\" has 11 characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.begin);
        sink.Clear();
        C<QLineEdit>("EDT_SNStart")->setText(QLatin1String(c.begin));
        C<QLineEdit>("EDT_SNEnd")->setText(QLatin1String(c.end));
        C<QLineEdit>("EDT_SNMask")->setText(QLatin1String(c.mask));
        EXPECT_EQ(form->Parameter().CheckParameterBeforeSave(), c.named ? 0 : 1);
        ASSERT_EQ(sink.Count(), c.named ? 1u : 0u);
        if (c.named) {
            EXPECT_TRUE(sink.Last().text.contains(QLatin1String(c.named))) << sink.Last().text.toStdString();
        }
    }
}

// A configuration whose begin is longer than the box holds shows it cut: the
// check refuses it (the save would cut it silently) until the operator types
// into the box; then what the box shows, even the very text it showed, is what
// is checked and saved.
TEST_F(ParameterPageTest, RetypingTheShownSerialIsCheckedAsShown) {
    Open();
    const QString loaded = QStringLiteral("ZEL") + QString(18, QLatin1Char('0')) + QStringLiteral("7");  // 22
    TestProcedure.SNINDEX = 16;
    TestProcedure.SerialNumberLength = 20;
    CopyToField(TestProcedure.SERIALBEGIN, loaded);
    CopyToField(TestProcedure.SERIALEND, QStringLiteral("ZEL99999999999999999"));
    CopyToField(TestProcedure.SERIALMASK, QStringLiteral("ZEL#################"));
    form->Parameter().UpdateParameterPageUI();
    auto* begin = C<QLineEdit>("EDT_SNStart");
    const QString shown = begin->text();
    ASSERT_EQ(shown, loaded.left(20));

    sink.Clear();
    EXPECT_EQ(form->Parameter().CheckParameterBeforeSave(), 0);
    ASSERT_EQ(sink.Count(), 1u);
    EXPECT_TRUE(sink.Last().text.contains(QLatin1String("has 22 characters"))) << sink.Last().text.toStdString();

    begin->setFocus();
    begin->selectAll();
    QTest::keyClicks(begin, shown);
    ASSERT_EQ(begin->text(), shown);
    sink.Clear();
    EXPECT_EQ(form->Parameter().CheckParameterBeforeSave(), 1);
    EXPECT_EQ(sink.Count(), 0u);
    EXPECT_EQ(form->Serial->CheckSNOverFlow(), 1);
}
