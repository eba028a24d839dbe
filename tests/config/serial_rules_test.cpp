/*
 * Checks the rules that build and compare serial numbers: a mask is written over a serial in
 * place, begin and end are refreshed from that mask, a range is compared, texts are measured
 * against the length, and ports are given their serials. Date fields read the clock, so tests that
 * need them install a VirtualClock through ScopedClock before the call. The C-field text and
 * SystemIni are shared by the whole process; a test that changes them puts them back, or a later
 * test could see other results.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QSet>
#include <cstring>

#include "config/serial_rules.h"
#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "platform/clock.h"
#include "platform/messages.h"

namespace {

QDateTime At(int y, int mo, int d, int h = 10, int mi = 30) { return QDateTime(QDate(y, mo, d), QTime(h, mi, 0)); }

// One call of UpdateMaskSerialNumber and its result. start and end count from 1 and both belong to
// the window: 3..4 on "ABYYMMDD####" covers just YY. fill replaces a counter character that is not
// valid, hex names the date letters to be written in base 16, without regard to case, and sn16
// makes A to F valid in the counter.
struct MaskCase {
    const char* what;
    QDateTime when;
    const char* serial;
    const char* mask;
    int length;
    int start, end;
    int dateFlag;
    char fill;
    const char* hex;
    bool sn16;
    const char* expected;
};

// The letters of one kind inside the window are counted together and take that many digits from
// the right, padded with 0. At March 2024 "Y#Y#M#" has two Y and one M, giving 2, 4 and 3 with the
// counter zeros between them: 204030. Base 16 converts the whole number first: 2024 is 7E8, so YY
// gives E8, and 23:59 gives 173B.
const MaskCase kMaskCases[] = {
    {"valid decimal counter stays", At(2024, 3, 5), "AB000000000000000001", "AB##################", 20, 1, 20, 0,
     '0', "", false, "AB000000000000000001"},
    {"invalid counter takes the end fill", At(2024, 3, 5), "AB00000000000000x999", "AB##################", 20, 1,
     20, 0, '9', "", false, "AB000000000000009999"},
    {"hex: invalid end character becomes F", At(2024, 3, 5), "AB00000000000000x999", "AB##################", 20,
     1, 20, 0, 'F', "", true, "AB00000000000000F999"},
    {"hex: lower-case a takes the begin fill", At(2024, 3, 5), "AB0000000000000000a1", "AB##################", 20,
     1, 20, 0, '0', "", true, "AB000000000000000001"},
    {"hex: ':' lies between 9 and A and stays", At(2024, 3, 5), "AB0000000000000000:1", "AB##################",
     20, 1, 20, 0, '0', "", true, "AB0000000000000000:1"},
    {"literal positions take the mask", At(2024, 3, 5), "XY12", "AB##", 4, 1, 4, 0, '0', "", false, "AB12"},
    {"date fields in the window", At(2024, 3, 5), "AB9999990007", "ABYYMMDD####", 12, 1, 12, 1, '0', "", false,
     "AB2403050007"},
    {"hex month in December", At(2024, 12, 12), "AB9999990007", "ABYYMMDD####", 12, 1, 12, 1, '0', "M", false,
     "AB240C120007"},
    {"window 3..4 replaces only YY", At(2024, 3, 5), "AB9999990007", "ABYYMMDD####", 12, 3, 4, 1, '0', "", false,
     "AB24MMDD0007"},
    {"date mask off: letters are literal", At(2024, 3, 5), "AB9999990007", "ABYYMMDD####", 12, 1, 12, 0, '0', "",
     false, "ABYYMMDD0007"},
    {"start above end: empty window", At(2024, 3, 5), "AB9999990007", "ABYYMMDD####", 12, 8, 3, 1, '0', "", false,
     "ABYYMMDD0007"},
    {"window beyond the length", At(2024, 3, 5), "000000", "YYMMDD", 6, -5, 99, 1, '0', "", false, "240305"},
    {"YYYY and YYYYY", At(2024, 3, 5), "000000000", "YYYYYYYYY", 9, 1, 4, 1, '0', "", false, "2024YYYYY"},
    {"five year letters pad with 0", At(2024, 3, 5), "00000", "YYYYY", 5, 1, 5, 1, '0', "", false, "02024"},
    {"hex year YY gives E8", At(2024, 3, 5), "00", "YY", 2, 1, 2, 1, '0', "y", false, "E8"},
    {"letters need not be adjacent", At(2024, 3, 5), "000000", "Y#Y#M#", 6, 1, 6, 1, '0', "", false, "204030"},
    {"lower-case letters and hour minute", At(2024, 3, 5, 7, 9), "00000000", "hhnnHHNN", 8, 1, 8, 1, '0', "",
     false, "00000709"},
    {"hour 23 in hex", At(2024, 3, 5, 23, 59), "0000", "HHNN", 4, 1, 4, 1, '0', "HN", false, "173B"},
    {"31 December", At(2024, 12, 31, 23, 59), "SN0000000000", "QXYYMMDDHHNN", 12, 1, 12, 1, '0', "", false,
     "QX2412312359"},
    {"1 January", At(2025, 1, 1, 0, 0), "SN0000000000", "QXYYMMDDHHNN", 12, 1, 12, 1, '0', "", false,
     "QX2501010000"},
    {"1 January with hex month and day", At(2025, 1, 1, 0, 0), "SN00000000", "QXYYMMDD##", 10, 1, 10, 1, '0',
     "MD", false, "QX25010100"},
    {"an N of the prefix inside the window is a minute digit", At(2024, 12, 31, 23, 59), "SN00", "SNYY", 4, 1, 4,
     1, '0', "", false, "S924"},
    {"a window after the prefix keeps it", At(2024, 12, 31, 23, 59), "SN00", "SNYY", 4, 3, 4, 1, '0', "", false,
     "SN24"},
    {"C without a source stays literal", At(2024, 3, 5), "0000", "CC##", 4, 1, 4, 1, '0', "", false, "CC00"},
    {"serial shorter than the length", At(2024, 3, 5), "AB", "AB####", 6, 1, 6, 0, '0', "", false, "AB0000"},
    {"mask shorter than the length ends the serial", At(2024, 3, 5), "AB0001", "AB##", 6, 1, 6, 0, '0', "", false,
     "AB00"},
};

TEST(SerialMask, EdgeCaseTable) {
    for (const MaskCase& c : kMaskCases) {
        plat::VirtualClock clock(c.when);
        plat::ScopedClock scoped(&clock);
        char serial[32] = {};
        std::strncpy(serial, c.serial, 31);
        // "AB" with length 6 shows the need: the mask overwrites the NUL at index 2, so the result
        // ends after six characters only if the function sets its own terminator. Index 31 stays
        // zero, because 31 - 2 - 1 = 28 bytes from index 3 end at index 30.
        std::memset(serial + std::strlen(serial) + 1, 'Z', 31 - std::strlen(serial) - 1);  // garbage after the NUL
        EXPECT_EQ(UpdateMaskSerialNumber(serial, c.mask, c.length, c.start, c.end, c.dateFlag, c.fill, c.hex, c.sn16),
                  1);
        EXPECT_STREQ(serial, c.expected) << c.what;
    }
}

TEST(SerialMask, CFieldTakesTheLastRunOfDigits) {
    plat::VirtualClock clock(At(2024, 3, 5));
    plat::ScopedClock scoped(&clock);
    // The field uses the last run of digits, 42, not the 7 before it. Three C give 042, and base
    // 16 turns 42 into 2A.
    SetSerialCFieldText(QStringLiteral("Line 7 lot 42"));
    char serial[8] = "000000";
    UpdateMaskSerialNumber(serial, "CCC###", 6, 1, 6, 1, '0', "", false);
    EXPECT_STREQ(serial, "042000");
    std::strcpy(serial, "000000");
    UpdateMaskSerialNumber(serial, "CC####", 6, 1, 6, 1, '0', "C", false);
    EXPECT_STREQ(serial, "2A0000");
    // With text left here, the table row that expects CC to stay literal would fail if it ran
    // later.
    SetSerialCFieldText(QString());
}

TEST(SerialMask, LengthIsHeldToTwenty) {
    char serial[32];
    // A buffer full of 1s without a NUL before index 31 shows where the function stops. A length
    // of 104 is cut to 20: the NUL lands at index 20, and index 21 still holds its 1.
    std::memset(serial, '1', sizeof serial);
    serial[31] = 0;
    UpdateMaskSerialNumber(serial, "####################################", 104, 1, 104, 0, '0', "", false);
    EXPECT_EQ(std::strlen(serial), 20u);
    EXPECT_EQ(serial[21], '1');
}

TEST(SerialMask, StationSettingChoosesTheCounterKind) {
    SystemIni.clear();
    char serial[8] = "00A0";
    // Without the last argument the counter kind comes from SystemIni.SN16. At 0 the A is no digit
    // and takes the fill, giving 0000; at 1 it is a valid hex digit and stays.
    UpdateMaskSerialNumber(serial, "####", 4, 1, 4, 0, '0', "");
    EXPECT_STREQ(serial, "0000");
    std::strcpy(serial, "00A0");
    SystemIni.SN16 = 1;
    UpdateMaskSerialNumber(serial, "####", 4, 1, 4, 0, '0', "");
    EXPECT_STREQ(serial, "00A0");
    SystemIni.clear();
}

_TestProcedureStruct DateRecord(int length, const char* start, const char* end, int on, const char* hex) {
    _TestProcedureStruct r;
    r.SerialNumberLength = length;
    CopyToField(r.MaskStartPos, QString::fromLatin1(start));
    CopyToField(r.MaskEndPos, QString::fromLatin1(end));
    CopyToField(r.HexChar, QString::fromLatin1(hex));
    r.EnableAutoDateMask = on;
    return r;
}

TEST(SerialRefresh, BeginAndEndFromTheMask) {
    plat::VirtualClock clock(At(2024, 3, 5));
    plat::ScopedClock scoped(&clock);
    SerialTexts t{QStringLiteral("AB9999990007"), QStringLiteral("AB99999x9999"), QStringLiteral("ABYYMMDD####")};
    // Begin is masked with fill 0 and end with fill 9, or F when the last argument is true. Here
    // the x sits in position 8, inside DD, so the date overwrites it and no fill is involved.
    RefreshSerialsByMask(t, DateRecord(12, "1", "12", 1, ""), false);
    EXPECT_EQ(t.begin, QStringLiteral("AB2403050007"));
    EXPECT_EQ(t.end, QStringLiteral("AB2403059999"));
    EXPECT_EQ(t.mask, QStringLiteral("ABYYMMDD####"));

    // no number in the positions: an empty window; hex end fill
    t = {QStringLiteral("AB99999x0007"), QStringLiteral("AB99999x9999"), QStringLiteral("ABYYMMDD####")};
    RefreshSerialsByMask(t, DateRecord(12, "x", "", 1, ""), true);
    EXPECT_EQ(t.begin, QStringLiteral("ABYYMMDD0007"));
    EXPECT_EQ(t.end, QStringLiteral("ABYYMMDD9999"));
    t = {QStringLiteral("AB0000000x07"), QStringLiteral("AB00000000x9"), QStringLiteral("AB##########")};
    RefreshSerialsByMask(t, DateRecord(12, "1", "12", 0, ""), true);
    EXPECT_EQ(t.begin, QStringLiteral("AB0000000007"));
    EXPECT_EQ(t.end, QStringLiteral("AB00000000F9"));
}

TEST(SerialRange, FirstDifferenceDecides) {
    // expected is 1 when the end is not below the begin and 0 when it is. Characters are compared
    // from the left and the first pair that differs settles it: in AB0010 and AC0001 the C above B
    // wins although the digits after it are lower. Equal texts pass.
    struct Case {
        const char* begin;
        const char* end;
        int length;
        int expected;
    } cases[] = {
        {"AB0010", "AB0009", 6, 0}, {"AB0010", "AB0010", 6, 1}, {"AB0010", "AC0001", 6, 1},
        {"AB0010", "AB0009", 4, 1},  // the difference lies beyond the length
        {"AB0011", "AB0010", 6, 0},  // the last character within the length decides
        {"AB0010", "AB0011", 6, 1},
        {"", "", 20, 1},             {"A", "", 20, 0},
        {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAB", 99, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareSerialRange(QLatin1String(c.begin), QLatin1String(c.end), c.length), c.expected)
            << c.begin << " " << c.end;
    EXPECT_STREQ(kSnOverflowMessage, "SN Overflow!\r\nEnd SN < Begin SN, please check SN setting!");
}

TEST(SerialLength, MaskFollowsTheLength) {
    const QString mask20 = QStringLiteral("AB") + QString(18, QLatin1Char('#'));
    // Cutting drops characters from the right and growing adds #, so a mask whose tail is counter
    // positions survives the trip from 20 to 12 and back. Literal characters in the cut part would
    // not return.
    const QString mask12 = FitMaskToLength(mask20, 12);
    EXPECT_EQ(mask12, QStringLiteral("AB##########"));
    EXPECT_EQ(FitMaskToLength(mask12, 20), mask20);
    EXPECT_EQ(FitMaskToLength(QString(), 4), QStringLiteral("####"));
    EXPECT_EQ(SerialRuleFirstItemText(12), QStringLiteral("12 Bytes"));
}

// A begin, end or mask longer than the length would be cut unseen: the first
// such text is named with both lengths.
TEST(SerialLength, TextsLongerThanTheLengthAreRefused) {
    const QString s20 = QStringLiteral("ZEL00000000000000001");
    const QString m20 = QStringLiteral("ZEL#################");
    // An empty result means that the texts are accepted; a text exactly as long as the limit still
    // fits.
    EXPECT_EQ(SerialLengthRefusal(s20, s20, m20, 20), QString());
    EXPECT_EQ(SerialLengthRefusal(s20.left(10), s20.left(10), m20.left(10), 10), QString());
    EXPECT_EQ(SerialLengthRefusal(s20, s20.left(10), m20.left(10), 10),
              QStringLiteral("SN Length Error!\r\nBegin SN \"ZEL00000000000000001\" has 20 characters, the SN "
                             "length is 10: please check SN setting!"));
    EXPECT_TRUE(SerialLengthRefusal(s20.left(10), s20, m20.left(10), 10).contains(QLatin1String("End SN")));
    EXPECT_TRUE(SerialLengthRefusal(s20.left(10), s20.left(10), m20, 10).contains(QLatin1String("SN Mask")));
}

TEST(SerialPortRule, EachRuleForFourPorts) {
    const QString mask = QStringLiteral("AB####");
    PortSerialRequest r;
    r.length = 6;
    r.mask = mask;

    // r and begin are shared by reference, so begin carries from port to port and from one run to
    // the next, and a field set on r stays until it is changed. serial starts with a marker text,
    // which would show up in the list if a call returned true without setting it.
    auto run = [&](int rule, bool advance, QString& begin) {
        QStringList out;
        for (int port = 0; port < 4; ++port) {
            r.rule = rule;
            r.advance = advance;
            r.portIndex = port;
            QString serial = QStringLiteral("unchanged");
            EXPECT_TRUE(NextPortSerial(r, begin, serial));
            out << serial;
        }
        return out;
    };

    QString begin = QStringLiteral("AB0098");
    EXPECT_EQ(run(kSnRuleNoIncrease, true, begin), QStringList(4, QStringLiteral("AB0098")));
    EXPECT_EQ(begin, QStringLiteral("AB0098"));

    // With advance on, a call hands out begin and then moves it on by one, carrying 0099 to 0100.
    // After four ports begin has gone from 0098 to 0102.
    EXPECT_EQ(run(kSnRuleIncrease, true, begin),
              (QStringList{"AB0098", "AB0099", "AB0100", "AB0101"}));
    EXPECT_EQ(begin, QStringLiteral("AB0102"));  // the fifth stays on the page

    EXPECT_EQ(run(kSnRuleIncrease, false, begin), QStringList(4, QStringLiteral("AB0102")));

    r.sn16 = true;
    begin = QStringLiteral("AB00FF");
    // Counting in base 16: 00FF, 0100, 0101, and 0102 for the fourth port.
    EXPECT_EQ(run(kSnRuleIncrease, true, begin).last(), QStringLiteral("AB0102"));
    r.sn16 = false;

    // begin text longer than the length: the first characters
    begin = QStringLiteral("AB00011234");
    EXPECT_EQ(run(kSnRuleNoIncrease, false, begin).first(), QStringLiteral("AB0001"));

    r.deviceLabel = QStringLiteral("Port 1  Cap:512GB  SN:XYZ12345678");
    EXPECT_EQ(run(kSnRuleKeep, false, begin).first(), QStringLiteral("XYZ123"));
    // No "SN:": the label from its third character on; shorter labels give nothing.
    r.deviceLabel = QStringLiteral("P1ABC9876543");
    EXPECT_EQ(run(kSnRuleKeep, false, begin).first(), QStringLiteral("ABC987"));
    r.deviceLabel = QStringLiteral("P1");
    EXPECT_EQ(run(kSnRuleKeep, false, begin).first(), QString());

    plat::VirtualClock clock(At(2024, 3, 5));
    plat::ScopedClock scoped(&clock);
    // The four calls run under one fixed clock setting, so the serials must not depend on the time
    // alone, or the set would hold fewer than four.
    const QStringList randoms = run(kSnRuleRandom, false, begin);
    EXPECT_EQ(QSet<QString>(randoms.begin(), randoms.end()).size(), 4);
    for (const QString& s : randoms) {
        ASSERT_EQ(s.size(), 6);
        for (QChar c : s) EXPECT_TRUE((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || c.isDigit()) << s.toStdString();
    }

    // Rule 4 is refused: the result is false and the serial keeps the caller's text.
    r.rule = 4;
    QString serial = QStringLiteral("keep");
    EXPECT_FALSE(NextPortSerial(r, begin, serial));
    EXPECT_EQ(serial, QStringLiteral("keep"));
}

}  // namespace
