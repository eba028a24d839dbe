// Malformed station and configuration files: every reader survives them (under
// the sanitizers), keeps its fields inside their widths and limits, and a
// failed load says so through a message.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/garbage.h"
#include "common/station_folder.h"
#include "config/config_fixture.h"
#include "config/light_switch_file.h"
#include "config/station_files.h"
#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "config/test_procedure_keys.h"
#include "platform/ini_file.h"
#include "platform/messages.h"
#include "config/mpisp_image.h"

namespace {

using testutil::Garbage;

// Lines as the settings file reader sees them: split at LF, one CR dropped.
QList<QByteArray> LinesOf(const QByteArray& content) {
    // Splitting an empty array gives one empty part, which would count as a line.
    if (content.isEmpty()) return {};
    QList<QByteArray> lines = content.split('\n');
    // A closing LF leaves an empty part at the end: "a\r\nb\r\n" splits into three parts but holds
    // two lines.
    if (lines.back().isEmpty()) lines.removeLast();
    for (auto& l : lines)
        if (l.endsWith('\r')) l.chop(1);
    return lines;
}

// Besides plain names the list has the same name in two cases, a blank one, an empty one and one
// with brackets of its own, which a section header cannot hold.
const QList<QByteArray> kIniSections = {"SYSTEM", "system", "OPTION", "FUNCTION", "INITIAL", "RS232",
                                        "SLCNSSET", "SNINDICATOR", "FlashDrivingSet", "", " ", "[x]"};
// The last entries are names that cannot work as keys: empty, a lone equals sign and a comment.
// "KEY " checks that surrounding blanks are ignored.
const QList<QByteArray> kIniKeys = {
    "Key", "key", "KEY ", "ENSNINDICATOR", "PHYSICALDRIVE1_SN", "PHYSICALDRIVE12_MD", "PHYSICALDRIVE3_SN",
    "ITEM0", "ITEM1", "ITEM2", "ITEM19", "FlashODT", "FlashDriving", "ControlIODrivingCH0", "DataDrivingCH3",
    "ControllerODTCH1", "SchmittWindowCH2", "Marlow", "Halcyon", "Halcyon2", "ChannelFW2", "EnableFWPretest",
    "ReadRDTByMP", "IniName", "LoadConfigName", "IsLoadConfigFrom", "ConfigFromPath", "SubNqnDomainName",
    "RDTResultSize", "ForceCutOffTimeOut", "BridgePowerOnDelay", "FormatPowerOnDelay", "ComportIndex",
    "RS232Parity", "IPHigh", "Port", "NEWPASSWORDSTR", "DefaultPassword", "SizeOfPPID", "StatusBinSize",
    "UseLightSwitchPage", "ENABL8PortRDT", "ShowThermalThrottlingSet", "FWAuthentication", "ShowRdtTestMode",
    "EnProductionMode", "SaveLogFile", "", "=", ";comment"};

// ---------------------------------------------------------------- settings file

TEST(IniFileRobustness, GarbageReadsSafelyAndAWriteKeepsTheLinesItDoesNotTouch) {
    testutil::TempDir dir;
    plat::MessageSink sink;
    const QString path = dir.File("g.ini");
    // The sink lives through all the seeds, so this total can be compared with its message count
    // at the end. Reads must therefore stay silent, however broken the file is.
    size_t refused = 0;
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        Garbage g(seed);
        const QByteArray content = g.IniFile(kIniSections, kIniKeys);
        dir.Write("g.ini", content);
        plat::IniFile ini(path);
        const QString section = QString::fromLatin1(g.Pick(kIniSections));
        const QString key = QString::fromLatin1(g.Pick(kIniKeys));

        EXPECT_LE(ini.ReadString(section, key, QStringLiteral("d")).size(), plat::IniFile::kMaxValueLength);
        // The results are ignored, since garbage has no expected value; these calls only have to
        // return without a sanitizer report.
        ini.ReadInteger(section, key, 7);
        ini.ReadBool(section, key, true);
        ini.SectionExists(section);
        ini.ValueExists(section, key);
        ini.ReadSections();
        ini.ReadSection(section);
        for (const QString& line : ini.ReadSectionValues(section)) EXPECT_TRUE(line.contains(QLatin1Char('=')));
        EXPECT_EQ(ini.ReadString(QStringLiteral("NoSuchSection"), key, QStringLiteral("d")), QStringLiteral("d"));

        // A key of a section of its own: every old line stays, in order, in front.
        const QList<QByteArray> before = LinesOf(content);
        ASSERT_TRUE(ini.WriteString(QStringLiteral("RobustnessCheck"), QStringLiteral("Key"), QStringLiteral("v")));
        QList<QByteArray> after = LinesOf(dir.Read("g.ini"));
        // At least two lines are new, the section header and the key. Comparing lines without
        // their endings lets the writer complete a last line that had no line break.
        ASSERT_GE(after.size(), before.size() + 2);
        EXPECT_EQ(after.mid(0, before.size()), before);
        EXPECT_EQ(ini.ReadString(QStringLiteral("RobustnessCheck"), QStringLiteral("Key"), QString()),
                  QStringLiteral("v"));

        // A key of a garbage section: at most the one line of that key changes.
        // A name that a read could not find again is refused and changes nothing.
        const QList<QByteArray> mid = after;
        const QString k = key.trimmed();
        // Works out beforehand whether the write must be accepted. A line break would split the
        // line, a closing bracket would end the section name early, an equals sign would end the
        // key early, and a leading semicolon or bracket would turn the line into a comment or a
        // header. So "[x]" is refused as a section, while "KEY " is accepted as a key.
        const bool readsBack = !section.contains(QLatin1Char('\r')) && !section.contains(QLatin1Char('\n')) &&
                               !key.contains(QLatin1Char('\r')) && !key.contains(QLatin1Char('\n')) &&
                               !section.contains(QLatin1Char(']')) && !k.isEmpty() && !k.contains(QLatin1Char('=')) &&
                               !k.startsWith(QLatin1Char(';')) && !k.startsWith(QLatin1Char('['));
        const bool written = ini.WriteString(section, key, QStringLiteral("w"));
        EXPECT_EQ(written, readsBack);
        after = LinesOf(dir.Read("g.ini"));
        if (!written) {
            ++refused;
            EXPECT_EQ(after, mid);
            continue;
        }
        // Takes each old line out of the new file once, so duplicates are matched one for one.
        // Changing "Key=1" to "Key=w" loses one old line and leaves one new line in rest; adding a
        // missing key loses none.
        QList<QByteArray> rest = after;
        int lost = 0;
        for (const QByteArray& line : mid)
            if (!rest.removeOne(line)) ++lost;
        EXPECT_LE(lost, 1);
        // Bounds what the write may add: a replaced key leaves one line over, and a new section
        // needs its header and its key line.
        EXPECT_LE(rest.size(), 3);
        // A blank section name is accepted for writing, but nothing is asserted about reading it
        // back.
        if (!section.trimmed().isEmpty() && !key.trimmed().isEmpty() && !key.contains(QLatin1Char('=')) &&
            !key.startsWith(QLatin1Char(';')) && !section.contains(QLatin1Char(']'))) {
            EXPECT_EQ(ini.ReadString(section, key, QString()), QStringLiteral("w"));
        }
    }
    // Each refused write said so, and nothing else did.
    EXPECT_EQ(sink.Count(), refused);
}

// A text written as a value (a configuration name, a path, a model name typed
// by the operator) stays one value: a line break in it cannot add keys or
// sections to the file. A line break in a section or key name is refused.
TEST(IniFileRobustness, LineBreaksInAWrittenTextAddNoLines) {
    testutil::TempDir dir;
    plat::MessageSink sink;
    const QString path = dir.File("s.ini");
    // The breaks come as CR LF, as a lone LF in front of a section header, as a lone CR, and at
    // the end of the text.
    const QString values[] = {QStringLiteral("a\r\nMarlow=1"), QStringLiteral("x\n[OPTION]\nMarlow=1"),
                              QStringLiteral("\r"), QStringLiteral("b\rMarlow=1\r\n")};
    for (const QString& value : values) {
        // Written anew for each value, so the checks below can count on one section, two keys and
        // three lines.
        dir.Write("s.ini", "[INITIAL]\r\nIniName=old\r\nNext=1\r\n");
        plat::IniFile ini(path);
        ASSERT_TRUE(ini.WriteString(QStringLiteral("INITIAL"), QStringLiteral("IniName"), value));
        // Both names hold a line break here, yet the refused call reports only once.
        EXPECT_FALSE(ini.WriteString(QStringLiteral("INITIAL\n[OPTION]"), QStringLiteral("Key\nMarlow"), value));
        EXPECT_EQ(ini.ReadSections().size(), 1);
        EXPECT_FALSE(ini.SectionExists(QStringLiteral("OPTION")));
        EXPECT_FALSE(ini.ValueExists(QStringLiteral("INITIAL"), QStringLiteral("Marlow")));
        EXPECT_EQ(ini.ReadSection(QStringLiteral("INITIAL")), QStringList({QStringLiteral("IniName"), QStringLiteral("Next")}));
        EXPECT_EQ(LinesOf(dir.Read("s.ini")).size(), 3);
    }
    // One message for each refused write; the accepted writes report nothing.
    EXPECT_EQ(sink.Count(), std::size(values));
}

// ---------------------------------------------------------------- station files

TEST(StationFilesRobustness, GarbageStationFilesAndImagesOfAnySize) {
    plat::MessageSink sink;
    // The sizes include an empty file and both sides of the capacity limit, because an image one
    // byte too long must not raise the stored length above the capacity.
    const QList<int> imageSizes = {0, 1, 4, 0x20000, 0x20001, kMpIspImageCapacity - 1, kMpIspImageCapacity,
                                   kMpIspImageCapacity + 1};
    for (uint32_t seed = 1; seed <= 120; ++seed) {
        SCOPED_TRACE(seed);
        // Created inside the loop, so no file of one seed is left for the next. Each file below is
        // sometimes left out, which covers missing files as well as broken ones.
        testutil::StationFolder station;
        Garbage g(seed);
        for (const char* name : {"System.ini", "Setting.set", "FlashSet.ini"})
            if (g.Chance(85)) station.Bytes(name, g.IniFile(kIniSections, kIniKeys));
        if (g.Chance(50)) station.Image("firmware/MPISP5520.bin", g.Pick(imageSizes));
        if (g.Chance(50)) station.Image("Firmware/B17/ISP5520RN_core1.bin", g.Pick(imageSizes));
        if (g.Chance(30)) station.Bytes("FlashDB/Flash.SET", g.IniFile({"QV5520RN-DataBase-1"}, {"A0", "B0"}));

        ReadSystemIni();
        ReadSettingSet();
        // Not empty on entry, so the reader has to cope with a list that is already in use.
        QStringList items = {QStringLiteral("old")};
        ReadSlcNsPercentageItems(items);

        // The path is a fixed-size array, and a text that is too long must still leave room for
        // the terminator inside it.
        EXPECT_NE(std::memchr(SystemIni.ConfigFromPath, 0, sizeof SystemIni.ConfigFromPath), nullptr);
        EXPECT_LE(items.size(), 20);
        EXPECT_GE(IspCore1Length, 0);
        EXPECT_LE(MpIspImageLength, kMpIspImageCapacity);
        EXPECT_TRUE(SystemIni.FlashSetLoaded == 0 || SystemIni.FlashSetLoaded == 1);
        // Whether garbage causes a message depends on the seed, so only its text is checked, not
        // the count.
        for (const auto& m : sink.Messages()) EXPECT_FALSE(m.text.isEmpty());
        sink.Clear();
    }
}

// ---------------------------------------------------------------- configuration

struct ConfigRobustness : testutil::ConfigFixture {};

// The garbage text and the field check both walk this list, so a section added here is fed and
// checked without further changes.
const cfgkeys::ConfigSection* const kSections[] = {
    &cfgkeys::PsidSection(), &cfgkeys::TestProcedureSection(), &cfgkeys::RdtSection(),
    &cfgkeys::CidSection(),  &cfgkeys::FwAuthSection(),        &cfgkeys::CopyCompareSection(),
    &cfgkeys::CapSortSection()};

TEST_F(ConfigRobustness, GarbageValueForEveryKeyKeepsFieldsInsideTheirWidthsAndLimits) {
    for (uint32_t seed = 1; seed <= 120; ++seed) {
        SCOPED_TRACE(seed);
        Garbage g(seed);
        SystemIni.clear();
        // Switched at random before the load, since the limits on some fields are checked below
        // only when their flag is on.
        for (int32_t* flag : {&SystemIni.ShowRdtTestMode, &SystemIni.ShowRDTDisableThermalThrottle,
                              &SystemIni.FWAuthentication, &SystemIni.ShowTProg, &SystemIni.Halcyon,
                              &SystemIni.EmberFirmware, &SystemIni.ShowThermalThrottlingSet, &SystemIni.EnablePPID,
                              &SystemIni.ShowSupportPSID, &SystemIni.ShowGUID, &SystemIni.ShowSmartTemperature})
            *flag = g.Chance(60) ? 1 : 0;
        // Cleared for each seed, so a field cannot pass or fail on a value left by the one before.
        TestProcedure.clear();

        QByteArray text;
        for (const auto* s : kSections) {
            text += "[" + QByteArray(s->name) + "]\r\n";
            for (size_t i = 0; i < s->count; ++i) {
                // Skips some keys altogether, and the line below sometimes omits the equals sign,
                // so missing keys and broken lines are mixed with bad values.
                if (g.Chance(10)) continue;
                text += QByteArray(s->keys[i].key) + (g.Chance(5) ? "" : "=") + g.Value() + "\r\n";
            }
        }
        sink.Clear();
        const bool loaded = Load(text);
        if (!loaded) { EXPECT_GT(sink.Count(), 0u) << "a refused load says why"; }

        // Runs after a refused load too: however far the load got, the text fields must still end
        // inside their width.
        for (const auto* s : kSections)
            for (size_t i = 0; i < s->count; ++i) {
                // Some keys have no accessor for a field of the record, so there is nothing to
                // check for them.
                if (!s->keys[i].field) continue;
                const cfgkeys::FieldRef f = s->keys[i].field(TestProcedure);
                // A full-width text (the model name) may fill its field without a terminator.
                if (f.kind == cfgkeys::FieldRef::Chars && !s->keys[i].fullWidth) {
                    EXPECT_NE(std::memchr(f.p, 0, f.width), nullptr) << s->keys[i].key;
                }
            }
        // The numeric limits below are expected only of a load that succeeded.
        if (!loaded) continue;
        const auto& rdt = TestProcedure.RDTBlock;
        // The cast makes one comparison cover both ends: a loop count of -1 would become
        // 4294967295 and fail.
        EXPECT_LE(uint32_t(rdt.SLCLoop), 127u);
        EXPECT_LE(uint32_t(rdt.TLCLoop), 127u);
        EXPECT_GE(TestProcedure.FlashClock, 0);
        if (SystemIni.ShowRdtTestMode) {
            EXPECT_GE(rdt.RdtTestModeLoop, 2);
            EXPECT_LE(rdt.RdtTestModeLoop, 255);
        }
        if (SystemIni.ShowRDTDisableThermalThrottle) {
            EXPECT_GE(rdt.DisableThermalThrottleTemperature, 25);
            EXPECT_LE(rdt.DisableThermalThrottleTemperature, 90);
        }
    }
}

// ---------------------------------------------------------------- light-switch table and image

struct LightSwitchRobustness : testutil::ConfigFixture {};

// Returns one line of a table file without its line break: raw bytes, a table line, or an option
// line that may be cut short. All choices are drawn from g, so the line depends on the draws made
// before it.
QByteArray LightSwitchLine(Garbage& g) {
    static const QList<QByteArray> types = {"hex", "dec", "str", "HEX", "hexstr", ""};
    // FFFh is the last byte of a 4096-byte image and 1000h the first one past it. The longer ones
    // exceed 32 or 64 bits, where adding them to a base could wrap round.
    static const QList<QByteArray> offsets = {"0", "100h", "FFFh", "1000h", "FFFFFFFFh", "-1", "0x7FFFFFFFFFFFFFFF",
                                              "FFFFFFFFFFFFFFFFFFFFh", "zz"};
    // Used for values, bit positions, bit counts and choice codes. They lie around the edges of a
    // byte and of a 64-bit word, and go on to negative and overflowing numbers.
    static const QList<QByteArray> numbers = {"0", "1", "7", "8", "9", "63", "64", "65", "4096", "32768", "-1",
                                              "-9223372036854775808", "99999999999999999999", "x"};
    static const QList<QByteArray> uis = {"check", "drop", "text", "checkbox", "dropdown", "textbox", "?"};
    if (g.Chance(10)) return g.Bytes(200);
    QList<QByteArray> f;
    if (g.Chance(25)) {
        f = {g.Value(), g.Value(), g.Pick(offsets)};  // a table line
    } else {
        // The last field is the declared number of choices, drawn separately from the number
        // appended below. It can be negative, or promise 40 choices where none follow.
        f = {"1", "Opt" + QByteArray::number(g.Int(0, 9)), g.Chance(50) ? g.Pick(numbers) : g.Value(),
             g.Pick(types), g.Pick(offsets), g.Pick(numbers), g.Pick(numbers), g.Pick(uis),
             QByteArray::number(g.Int(-2, 40))};
        const int choices = g.Int(0, 40);
        // Now and then a label has 300 characters, more than an item keeps of a choice.
        for (int i = 0; i < choices; ++i) f << g.Pick(numbers) + "/" + (g.Chance(5) ? QByteArray(300, 'L') : "L");
    }
    // Keeps a random number of leading fields, from none to all, so a line can break off before
    // its offset, its editor kind or its choices.
    f = f.mid(0, g.Int(0, int(f.size())));  // wrong field counts, truncated lines
    QByteArray line = f.join(',');
    if (g.Chance(20)) line += ",";
    return line;
}

TEST_F(LightSwitchRobustness, GarbageTablesAndImageFilesOfAnySize) {
    QDir().mkpath(dir.File("Firmware"));
    // 4096 is the largest size accepted, so the list has the sizes just below and just above it.
    const QList<int> imageSizes = {0, 1, 100, 4095, 4096, 4097, 10000};
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(seed);
        Garbage g(seed);
        QByteArray csv = g.Chance(90) ? "ZEL-5520-01,,,\r\n" : g.Bytes(50) + "\r\n";
        const int lines = g.Int(0, 30);
        for (int i = 0; i < lines; ++i) csv += LightSwitchLine(g) + (g.Chance(90) ? "\r\n" : "\n");
        if (g.Chance(70)) csv += "CRC,1234\r\n";
        dir.Write("Config/LS_LightSwitch.csv", csv);

        sink.Clear();
        // Used below even when the load was refused, so whatever a failed load leaves in the table
        // must be usable too.
        LightSwitchTable table;
        const bool loaded = LoadLightSwitchTable(QStringLiteral("LS"), table, {});
        if (!loaded) { EXPECT_GT(sink.Count(), 0u) << "a refused table says why"; }

        // Exactly the image size: a write past its end is caught by the sanitizer.
        std::vector<uint8_t> image(4096, 0);
        ApplyLightSwitchTable(image.data(), table);

        const int size = g.Pick(imageSizes);
        dir.Write("Firmware/LightSwitch5520.bin", QByteArray(size, '\x11'));
        // Cleared again so that the first message checked below comes from the update and not from
        // the load.
        sink.Clear();
        const int updated = UpdateLightSwitchBinary(QStringLiteral("LS"), table, {});
        const QByteArray written = dir.Read("Firmware/LightSwitch5520.bin");
        if (size > 4096) {
            EXPECT_EQ(updated, 0);
            // Must stop the test on failure, because the next line takes the front of the message
            // list.
            ASSERT_GT(sink.Count(), 0u);
            EXPECT_TRUE(sink.Messages().front().text.startsWith(QStringLiteral("Cannot Open")));
            EXPECT_EQ(written.size(), size) << "a refused image is left as it was";
        } else if (updated) {
            // A shorter file comes out at full size: an image of 100 bytes has 4096 after a
            // successful update.
            EXPECT_EQ(written.size(), 4096);
            // The saved table reads back to the same file text.
            LightSwitchTable again;
            // The update also saves the table, which is why it can be loaded again here. The
            // comparison is limited to tables that loaded in the first place.
            if (loaded) {
                EXPECT_TRUE(LoadLightSwitchTable(QStringLiteral("LS"), again, {}));
                EXPECT_TRUE(LightSwitchCsvText(again) == LightSwitchCsvText(table));
            }
        } else {
            // An update that returns 0 for an image of acceptable size must have given a message.
            EXPECT_GT(sink.Count(), 0u);
        }
    }
}

}  // namespace
