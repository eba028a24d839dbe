/*
 * Checks the NVMe qualified name built from a serial number, and the PSID panel's length check,
 * saving and masking. The name depends on two pieces of shared state, the domain word in SystemIni
 * and the current clock, so these tests set both and clear SystemIni at the end. Saving is checked
 * twice, in the TestProcedure record and byte for byte in the configuration file.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <cstring>

#include "common/station_folder.h"
#include "config/identifiers.h"
#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "platform/clock.h"
#include "platform/ini_file.h"
#include "platform/messages.h"

namespace {

TEST(NvmeQualifiedName, YearAndMonthOfTheCall) {
    SystemIni.clear();
    SystemIni.SubNqnDomainName = QStringLiteral("qvtech");
    plat::VirtualClock clock(QDateTime(QDate(2024, 5, 20), QTime(9, 0)));
    // Declared after the clock whose address it is given, so it is destroyed first and never
    // outlives it.
    plat::ScopedClock scoped(&clock);
    EXPECT_EQ(NvmeQualifiedName(QStringLiteral("ABC123")),
              QStringLiteral("nqn.2024-05.com.qvtech:nvm-subsystem-sn-ABC123"));
    // The date is taken anew at each call: the same serial now gives 2025-01, with the month still
    // in two digits.
    clock.SetLocalTime(QDateTime(QDate(2025, 1, 2), QTime(0, 0)));
    EXPECT_EQ(NvmeQualifiedName(QStringLiteral("ABC123")),
              QStringLiteral("nqn.2025-01.com.qvtech:nvm-subsystem-sn-ABC123"));
    SystemIni.clear();
}

TEST(NvmeQualifiedName, BoundedCopyWithoutTerminator) {
    SystemIni.clear();
    SystemIni.SubNqnDomainName = QStringLiteral("qvtech");
    plat::VirtualClock clock(QDateTime(QDate(2024, 5, 20), QTime(9, 0)));
    plat::ScopedClock scoped(&clock);

    // a 20-byte serial field without NUL, padded with spaces
    const char field[20] = {'S', 'N', '1', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                            ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    char dest[300];
    std::memset(dest, 0, sizeof dest);
    // The field has no NUL, so only its size stops the read after 20 bytes. The padding is kept:
    // 40 characters of prefix plus 20 make 60, and the first 43 end in "SN1".
    const size_t n = MakeNvmeQualifiedName(dest, 256, field, sizeof field);
    EXPECT_EQ(n, std::strlen("nqn.2024-05.com.qvtech:nvm-subsystem-sn-") + 20);
    EXPECT_EQ(QByteArray(dest, 43), QByteArray("nqn.2024-05.com.qvtech:nvm-subsystem-sn-SN1"));

    // a destination shorter than the text: filled exactly, nothing beyond it
    std::memset(dest, 'Z', sizeof dest);
    EXPECT_EQ(MakeNvmeQualifiedName(dest, 10, "ABC", 20), 10u);
    // Ten characters fit and no terminator is written; the eleventh byte keeps its Z.
    EXPECT_EQ(QByteArray(dest, 11), QByteArray("nqn.2024-0Z"));

    // a very long domain word: the text ends at 255 characters
    SystemIni.SubNqnDomainName = QString(600, QLatin1Char('d'));
    std::memset(dest, 'Z', sizeof dest);
    // The buffer has 300 bytes, so it is the limit of 255 that ends the text here, and byte 255
    // stays untouched.
    EXPECT_EQ(MakeNvmeQualifiedName(dest, sizeof dest, "ABC", 20), 255u);
    EXPECT_EQ(dest[255], 'Z');
    EXPECT_EQ(MakeNvmeQualifiedName(nullptr, 10, "ABC", 20), 0u);
    SystemIni.clear();
}

// Both lengths are checked before the message is built, so two wrong values are reported together.
// With the check disabled no length matters.
TEST(PsidPanel, LengthMessages) {
    const QString p32(32, QLatin1Char('P')), p31(31, QLatin1Char('P')), m16(16, QLatin1Char('M')),
        m15(15, QLatin1Char('M'));
    struct Case {
        bool enabled;
        QString psid, msid, expected;
    } cases[] = {
        {true, p32, m16, QString()},
        {true, p31, m16, QStringLiteral("PSID have to be 32 characters")},
        {true, p32, m15, QStringLiteral("MSID have to be 16 characters")},
        {true, p31, m15, QStringLiteral("PSID have to be 32 characters and \n\rMSID have to be 16 characters")},
        {false, p31, QString(), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PsidPanelCheckMessage(c.enabled, c.psid, kPsidLength, c.msid, kMsidLength), c.expected);
}

TEST(PsidPanel, SaveWritesTheRecordAndOnlyThePsidSection) {
    testutil::StationFolder station;
    plat::MessageSink sink;
    TestProcedure.clear();
    station.Text("Config/Line1.ini", "; keep me\n[PSID]\nOther=5\nPSIDCheck=1\n[TESTPROCEDURE]\nSNRULE=2\n");
    // Saving does not check lengths: "short" and "m" are stored as they are.
    PsidSettings s{false, QStringLiteral("short"), QStringLiteral("m"), true};
    ASSERT_TRUE(SavePsidSettings(QStringLiteral("Line1"), s));
    EXPECT_EQ(TestProcedure.PSIDCheck, 0);
    EXPECT_EQ(TestProcedure.PSIDInfo, QStringLiteral("short"));
    EXPECT_EQ(TestProcedure.MSIDInfo, QStringLiteral("m"));
    EXPECT_EQ(TestProcedure.PSIDFromFile, 1);
    // PSIDCheck is changed where it stands, and the missing keys go to the end of their section,
    // before [TESTPROCEDURE]. The comment and the foreign key survive.
    EXPECT_EQ(station.Read("Config/Line1.ini"),
              QByteArray("; keep me\r\n[PSID]\r\nOther=5\r\nPSIDCheck=0\r\nPSIDInfo=\"short\"\r\nMSIDInfo=\"m\"\r\n"
                         "PSIDFromFile=1\r\n[TESTPROCEDURE]\r\nSNRULE=2\r\n"));

    // a name that leaves the Config folder changes nothing
    TestProcedure.clear();
    for (const char* bad : {"../Line1", "", "C:Line1", "..\\x"})
        EXPECT_FALSE(SavePsidSettings(QLatin1String(bad), PsidSettings{true, "x", "y", false}));
    EXPECT_EQ(TestProcedure.PSIDInfo, QString());
    TestProcedure.clear();
}

// The last four characters show only if something remains to be hidden: 16 characters give 12
// stars and CDEF, but a value of four is masked entirely.
TEST(PsidPanel, MaskedSecretShowsFourAtMost) {
    EXPECT_EQ(MaskedSecret(QStringLiteral("0123456789ABCDEF")), QStringLiteral("************CDEF"));
    EXPECT_EQ(MaskedSecret(QStringLiteral("ABCD")), QStringLiteral("****"));
    EXPECT_EQ(MaskedSecret(QString()), QString());
}

}  // namespace
