/*
 * Drives the offset dialog through its handlers and compares the 32 hexadecimal fields with the
 * [FWAuth] keys of the configuration file. FormShow comes first in each test because it fills the
 * fields; the texts are then kept, randomised or edited before Save. Save checks the fields and
 * either writes them or refuses with an error message and leaves the file as it was. The parser
 * that turns a field's text into a byte is also called directly.
 */
#include <set>

#include "mainwindow/dialogs/fw_authentication.h"
#include "dialog_fixture.h"

namespace {

class FwAuthenticationTest : public DialogTest {
protected:
    QString Key(int n) const { return QStringLiteral("FWAuthenticationOffset%1").arg(n); }
};

TEST_F(FwAuthenticationTest, FileWithoutOffsetsShowsZeroToThirtyOneAndSavesThem) {
    WriteConfig("[FWAuth]\r\nEnableFWAuth=1\r\n");
    TFM_FWAuthentication d;
    d.FormShow();
    // Fields count from 1 but the default values from 0: field 1 shows 00 and field 32 shows 1F.
    for (int n = 1; n <= 32; ++n) EXPECT_EQ(d.OffsetField(n)->text(), QString::asprintf("%02X", n - 1)) << n;
    ASSERT_TRUE(d.Button_SaveAuthenticationClick());
    const plat::IniFile ini = Ini();
    QStringList keys{"EnableFWAuth"};
    for (int n = 1; n <= 32; ++n) {
        keys << Key(n);
        EXPECT_EQ(ini.ReadString("FWAuth", Key(n), ""), QString::asprintf("%02X", n - 1));
    }
    // The comparison covers the order too: the key that was already there, then the 32 offsets by
    // field number, and no extra key.
    EXPECT_EQ(ini.ReadSection("FWAuth"), keys);
    // Save touches the file only.
    for (uint8_t b : TestProcedure.FWAuthenticationOffset) EXPECT_EQ(b, 0);
}

TEST_F(FwAuthenticationTest, GenerateRandomGivesDistinctUpperCaseBytes) {
    TFM_FWAuthentication d;
    d.FormShow();
    d.Button_GenRandomClick();
    EXPECT_FALSE(QFile::exists(ConfigPath()));  // nothing written yet
    std::set<QString> seen;
    for (int n = 1; n <= 32; ++n) {
        const QString t = d.OffsetField(n)->text();
        EXPECT_EQ(t.size(), 2);
        EXPECT_EQ(t, t.toUpper());
        seen.insert(t);
    }
    // A set drops repeats, so one value drawn twice would leave 31 entries here.
    EXPECT_EQ(seen.size(), 32u);
    ASSERT_TRUE(d.Button_SaveAuthenticationClick());
    for (int n = 1; n <= 32; ++n) EXPECT_EQ(Ini().ReadString("FWAuth", Key(n), ""), d.OffsetField(n)->text());
    Grab(&d, "fw_authentication");
}

TEST_F(FwAuthenticationTest, DuplicatesAndUnusableTextsAreRefused) {
    struct Case {
        std::vector<std::pair<int, const char*>> fields;
        const char* message;
    };
    // The message names the higher field first. In the third case 101 hexadecimal keeps only 01
    // and so collides with field 9; the last text needs 33 bits and is refused as no value at all.
    const Case cases[] = {
        {{{5, "3C"}, {12, "3C"}}, "Offset 12 and 5 is the same, please modify it!"},
        {{{3, "7f"}, {7, "7F"}}, "Offset 7 and 3 is the same, please modify it!"},  // either case
        {{{2, "101"}, {9, "01"}}, "Offset 9 and 2 is the same, please modify it!"},  // low 8 bits, as loaded
        {{{4, ""}}, "Offset 4 is not a hexadecimal value, please modify it!"},
        {{{6, "G1"}}, "Offset 6 is not a hexadecimal value, please modify it!"},
        {{{8, "0x12"}}, "Offset 8 is not a hexadecimal value, please modify it!"},
        {{{1, "1FFFFFFFF"}}, "Offset 1 is not a hexadecimal value, please modify it!"},
    };
    // A section without keys gives each new dialog the defaults 00 to 1F, so only the fields a
    // case sets can cause its refusal.
    WriteConfig("[FWAuth]\r\n");
    for (const Case& c : cases) {
        TFM_FWAuthentication d;
        d.FormShow();
        for (const auto& [n, text] : c.fields) d.OffsetField(n)->setText(QString::fromLatin1(text));
        messages_.Clear();
        EXPECT_FALSE(d.Button_SaveAuthenticationClick()) << c.message;
        EXPECT_EQ(messages_.Last().caption, QStringLiteral("Error"));
        EXPECT_EQ(messages_.Last().text, QString::fromLatin1(c.message));
        EXPECT_EQ(ConfigBytes(), QByteArray("[FWAuth]\r\n"));
    }
}

TEST_F(FwAuthenticationTest, TextsAreWrittenAsTyped) {
    TFM_FWAuthentication d;
    d.FormShow();
    d.OffsetField(1)->setText(QStringLiteral("aa"));
    // Field 6 starts as 05, so a plain 5 creates no duplicate, and the file must keep the single
    // digit.
    d.OffsetField(6)->setText(QStringLiteral("5"));  // the same value as before, one digit
    ASSERT_TRUE(d.Button_SaveAuthenticationClick());
    EXPECT_EQ(Ini().ReadString("FWAuth", Key(1), ""), "aa");
    EXPECT_EQ(Ini().ReadString("FWAuth", Key(6), ""), "5");
    uint8_t v = 0;
    EXPECT_TRUE(ParseAuthenticationOffset(QStringLiteral(" ff "), v));
    EXPECT_EQ(v, 0xFF);
}

}  // namespace
