// The MP-information image of a port: the builder and the packer against
// expectations written out here field by field (offset, width, encoding), never
// taken from the code under test.
#include <gtest/gtest.h>

#include <QSet>

#include <QDate>
#include <algorithm>
#include <cstdlib>
#include <array>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/station_folder.h"
#include "config/test_procedure.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "production/mp_info_builder.h"
#include "hardware/mp_info_image.h"
#include "production/mp_info_packer.h"
#include "production/mp_info_template.h"
#include "tools/sample_station.h"

namespace {

// ---------------------------------------------------------------- expectation

// An image expectation: starts as the template and takes the fields below.
struct Expect {
    // Expect has no constructor, so Expect e{templ.bytes} copies the template into b directly.
    // Adding a constructor to this struct would break that form in the tests below.
    std::array<uint8_t, 8192> b{};
    // Copies just v.size() bytes and no terminator. What lies behind them in the field stays as it
    // was, so a caller that expects padding must include it in v or call Fill first. The offsets
    // are not checked against the 8192 bytes.
    void Bytes(uint32_t at, const QByteArray& v) { std::memcpy(&b[at], v.constData(), size_t(v.size())); }
    void Byte(uint32_t at, int v) { b[at] = uint8_t(v); }
    // Low byte first: 3000 is 0x0BB8 and gives B8 at the offset and 0B behind it. Dword and
    // DwordAt use the same order.
    void Word(uint32_t at, int v) { b[at] = uint8_t(v); b[at + 1] = uint8_t(v >> 8); }
    void Dword(uint32_t at, uint32_t v) { for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i)); }
    // The top byte is widened to uint32_t before the shift, since a value of 0x80 or more shifted
    // by 24 as an int would run into the sign bit.
    uint32_t DwordAt(uint32_t at) const { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24; }
    // Changes one bit and keeps the other seven. With on false the bit is cleared, so a switch
    // that is off still overrides the template.
    void Bit(uint32_t at, int bit, bool on) { b[at] = on ? uint8_t(b[at] | 1 << bit) : uint8_t(b[at] & ~(1 << bit)); }
    void Fill(uint32_t at, int n, uint8_t v) { std::memset(&b[at], v, size_t(n)); }
    // Hexadecimal text, first digit pair at the highest address.
    void Hex(uint32_t at, const char* text, int bytes) {
        // With "7A5D" and 2 bytes, k = 0 puts 7A at the offset + 1 and k = 1 puts 5D at the
        // offset. The text must hold 2 * bytes hexadecimal digits; std::stoi throws where a pair
        // holds none.
        for (int k = 0; k < bytes; ++k) b[at + bytes - 1 - k] = uint8_t(std::stoi(std::string(text + 2 * k, 2), nullptr, 16));
    }
};

// Where the first difference lies, for a readable failure.
std::string FirstDifference(const std::array<uint8_t, 8192>& want, const MPInfoImage& got) {
    // Stops at the lowest offset that differs, so one wrong multi-byte field is reported by its
    // first wrong byte.
    for (size_t i = 0; i < want.size(); ++i)
        if (want[i] != got.bytes[i])
            return QStringLiteral("offset 0x%1: expected 0x%2, got 0x%3")
                .arg(i, 4, 16, QLatin1Char('0'))
                .arg(want[i], 2, 16, QLatin1Char('0'))
                .arg(got.bytes[i], 2, 16, QLatin1Char('0'))
                .toStdString();
    // The tests compare the returned text with this word, so a failure prints the offset and both
    // bytes instead of two 8 KiB arrays.
    return "equal";
}

// Fills the template with a pattern in which neighbouring bytes differ by 37 modulo 256 and each
// 256-byte page is shifted by 11 against the one before: offset 0 holds 5, offset 0x100 holds 16.
// A byte that is cleared, moved or written by mistake therefore rarely matches by chance.
MPInfoImage PatternTemplate() {
    MPInfoImage t;
    for (size_t i = 0; i < t.bytes.size(); ++i) t.bytes[i] = uint8_t(i * 37 + (i >> 8) * 11 + 5);
    // A known value replaces the pattern here because flags are ORed into this dword. Bit 15 has
    // to survive: with the port flags 0x2021 the result is 0xA021.
    t.bytes[0x1214] = 0x00; t.bytes[0x1215] = 0x80; t.bytes[0x1216] = 0x00; t.bytes[0x1217] = 0x00;  // content flags 0x8000
    return t;
}

// The serial is appended as a C string, so it ends at its first NUL. A short serial therefore
// gives a shorter name, without padding.
QByteArray Nqn(const char* serial, const QByteArray& domain = kDefaultSubNqnDomainName) {
    return QByteArray("nqn.2026-01.com.") + domain + ":nvm-subsystem-sn-" + serial;
}

// The port's ISP image: core 1 of 64 KiB, then core 0 of 128 KiB with its revision area.
struct IspImage {
    // 0xEE marks bytes nobody has written; the tests look for it to prove that a region of the ISP
    // image was left alone.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(0x40000, 0xEE);
    // Core 1 takes the first 0x10000 bytes, so the text lands at 0x1FFF0, the last 16 bytes of the
    // first 64 KiB of core 0. Its first 8 characters are the revision expected in the image, and
    // all 16 are expected in identity.FwRevision.
    IspImage() { std::memcpy(&bytes[0x10000 + 0xFFF0], "QV5520R1rev-tail", 16); }
    // Hands out a raw pointer into the vector. The IspImage must outlive each use of the request,
    // and bytes must not be resized after this call.
    void Attach(PortMpInfoRequest& r) {
        r.ispImage = bytes.data();
        r.ispCapacity = bytes.size();
        r.ispCore1Length = 0x10000;
        r.ispCore0FileLength = 0x20000;
        r.ispCore1FileLength = 0x10000;
    }
    // The option table the builder placed for the port, put where it goes.
    void Place(const PortMpInfoRequest& r) {
        // The builder returns the table and its offset in the request and the caller does the
        // copying. A negative offset means there is no place for it, and the image is left as it
        // is.
        if (r.optionTableAt >= 0) std::memcpy(&bytes[size_t(r.optionTableAt)], r.optionTable, sizeof r.optionTable);
    }
};
constexpr size_t kOptionTableInIsp = 0x20000;  // core 0 + core 1 - 64 KiB

class MpInfoBuilder : public ::testing::Test {
protected:
    // Prepares a request that builds without further settings: 20 serial characters, a matching
    // start text and mask, and an ISP image large enough for the option table. Tests then change
    // just what they examine.
    void SetUp() override {
        station.SubNqnDomainName = QString::fromLatin1(kDefaultSubNqnDomainName);
        config.SNINDEX = 16;  // 20 characters
        CopyToField(config.SERIALBEGIN, QStringLiteral("ZEL00000000000000001"));
        CopyToField(config.MinProgSpeed, QStringLiteral("120"));
        request.snStart = QStringLiteral("ZEL00000000000000001");
        // '#' marks the positions that count up and the other characters stay fixed, as with
        // "AA####", where AA0009 is followed by AA0010.
        request.snMask = QStringLiteral("ZEL#################");
        isp.Attach(request);
    }
    // Runs the builder and then does the caller's part, placing the option table in the ISP image.
    // Place runs on a refusal too, so it relies on the offset the builder left in the request.
    // Request and identity are kept between calls, which means an advanced snStart carries over to
    // the next Build().
    PortMpInfoResult Build() {
        const PortMpInfoResult result = BuildPortMpInfoImage(templ, config, station, request, identity, image);
        isp.Place(request);
        return result;
    }

    // Declared before clockScope, which holds its address; members are destroyed in reverse order,
    // so the scope ends while the clock still exists. Its month agrees with the 2026-01 in Nqn().
    plat::VirtualClock clock;  // 15 January 2026
    plat::ScopedClock clockScope{&clock};
    _TestProcedureStruct config;
    __SYSTEM_INI station;
    PortMpInfoRequest request;
    PortIdentity identity;
    IspImage isp;
    MPInfoImage templ = PatternTemplate();
    MPInfoImage image;
};

// The fields every port image takes, whatever the options.
void ExpectPortFields(Expect& e, const char* serial20, int serialLength, const char* optionSerial,
                      const char* revision8, uint32_t flags, const QByteArray& domain = kDefaultSubNqnDomainName) {
    // Takes serialLength characters, not 20, because the option table's field follows the
    // configured length. optionSerial is passed separately from serial20 so that the two fields
    // can be given different texts.
    e.Bytes(0x010C, QByteArray(optionSerial, serialLength));
    e.Bytes(0x0008, QByteArray(revision8, 8));
    // All 20 bytes are copied, so serial20 must point to at least 20 readable bytes, and a shorter
    // serial must be followed by NULs.
    e.Bytes(0x1200, QByteArray(serial20, 20));
    // Cleared before the name is written: the whole 256-byte field belongs to the name, and no
    // template byte may remain behind it.
    e.Fill(0x1800, 256, 0);
    // strnlen, since a full 20-character serial need not have a NUL behind it. The temporary
    // QByteArray then supplies the terminated copy that Nqn() needs.
    e.Bytes(0x1800, Nqn(QByteArray(serial20, int(strnlen(serial20, 20))).constData(), domain));
    // ORs into what e already holds, so e must still carry the template's flags when this runs.
    e.Dword(0x1214, e.DwordAt(0x1214) | flags);
}

// The option sections as the layout table gives them, for any configuration
// outside the Halcyon layout. Rows: image offset, encoding, value, condition.
void ExpectPacked(Expect& e, const _TestProcedureStruct& c, const __SYSTEM_INI& s) {
    // The configuration stores list indices and the image stores these values: PS1 with indices 1,
    // 2 and 3 gives 550, 266 and 200. The flash clock shares the LDPC list. The lookups here are
    // unchecked, so this function is only for configurations with indices inside the tables.
    const uint16_t sys[] = {575, 550, 525, 500, 475, 450, 400, 350, 325, 250, 100, 50, 25};
    const uint16_t ldpc[] = {400, 325, 266, 200, 166, 133, 100, 83, 66, 40, 33};
    // Six list entries but five values: indices 4 and 5 both give 4.
    const uint8_t npss[] = {0, 1, 2, 3, 4, 4};
    auto clocks = [&](uint32_t at, int a, int b, int f) { e.Word(at, sys[a]); e.Word(at + 2, ldpc[b]); e.Word(at + 4, ldpc[f]); };
    // One switch guards the whole range from 0x0180 to 0x059F. Inside it, a field behind a station
    // option keeps the template's bytes while the option is off, whereas an unconditional one is
    // written even when its value is zero.
    if (c.ModifyISPCID) {
        e.Bit(0x0182, 0, c.EnOutputUART);
        if (s.ShowFixModeEraseCntTH) e.Word(0x01D0, c.FixModeEraseCntTH);
        if (s.ShowPeCycle) e.Word(0x01D4, c.PeCycle);
        e.Hex(0x0200, c.PCIVendorID, 2);
        e.Hex(0x0202, c.PCIDeviceID, 2);
        // Bits 0 to 3 take the speed index plus one, bits 4 to 6 a single bit for the lane index,
        // and bit 7 stays the template's. Speed index 2 and lane index 2 give 0x03 | 0x40. A lane
        // index above 2 would reach bit 7 or beyond.
        e.Byte(0x0214, (e.b[0x0214] & 0x80) | (c.PCIeSpeedIndex + 1) | (1 << c.PCIeLaneIndex) << 4);
        // The two-bit value sits in bits 2 and 3, so 3 becomes 0x0C; the other six bits are kept.
        e.Byte(0x0215, (e.b[0x0215] & ~0x0C) | c.ASPMSupport << 2);
        e.Bit(0x0216, 2, c.ClockPowerManagement);
        e.Bit(0x0220, 2, c.ASPM_L1_2);
        e.Bit(0x0220, 3, c.ASPM_L1_1);
        e.Hex(0x0230, c.PCISubsystemVendorID, 2);
        e.Hex(0x0232, c.PCISubSystemID, 2);
        e.Byte(0x0247, npss[c.NPSS]);
        if (s.ShowEnableAPSTA) e.Bit(0x0248, 0, c.EnableAPSTA);
        // Degrees Celsius are stored as kelvins: 70 becomes 343, which no longer fits a byte and
        // so takes a word.
        if (s.ShowWarningTemp) e.Word(0x024A, c.WarningTemp + 273);
        if (s.ShowCriticalTemp) e.Word(0x024C, c.CriticalTemp + 273);
        e.Hex(0x026A, c.NVMeVendorID, 2);
        e.Hex(0x026C, c.NVMeSSVID, 2);
        e.Hex(0x028D, c.IEEE, 3);
        // The last digit pair goes to 0x02A0 and the first to 0x02A7, the same reversal as for the
        // 2-byte and 3-byte identifiers.
        e.Hex(0x02A0, c.EUI64, 8);
        if (s.ShowPs4MaxPower) e.Word(0x02A8, c.PS4MaxPower);
        e.Bit(0x02B6, 0, c.EnPreCR);
        e.Bit(0x02B7, 0, c.DisableHMB);
        e.Bit(0x02B7, 1, c.MultiNameSpace);
        e.Bit(0x02B7, 2, c.EnabledIrstPassthrough);
        if (s.ShowSecurity) {
            // Entry 0 is a filler that is not read, because security 0 takes the other branch of
            // the next line. The index must lie between 0 and 3.
            const int bits[] = {-1, 0x01, 0x03, 0x05};
            // Security 0 clears the whole byte. Levels 1 to 3 clear bits 0, 1, 2 and 4 through
            // ~0x17 and then set their own, so bits 3 and 5 to 7 stay the template's.
            e.Byte(0x0300, c.Security == 0 ? 0 : (e.b[0x0300] & ~0x17) | bits[c.Security]);
            e.Byte(0x0304, c.Security == 3 ? 0 : 1);
        }
        // Has to follow the security level, which clears bit 4 in each of its cases; the other way
        // round the pass-through bit would be lost.
        if (s.ShowATAPassThrough) e.Bit(0x0300, 4, c.SupportATAPassthrough);
        if (s.ShowSupportRPMB) e.Bit(0x0301, 0, c.SupportRPMB);
        e.Bit(0x0305, 0, c.EnableFWAuth);
        e.Bit(0x0390, 0, c.EnThermalThrottle);
        e.Bit(0x0390, 3, c.FFUKeepCID);
        // Stored with 50 added, so 70 becomes 120. The three temperatures use the odd offsets, and
        // their deltas fill the even ones between them under an option of their own.
        e.Byte(0x0393, c.MT1 + 50); e.Byte(0x0395, c.MT2 + 50); e.Byte(0x0397, c.MT3 + 50);
        if (s.ShowThermalThrottlingSet) { e.Byte(0x0394, c.MT1Delta); e.Byte(0x0396, c.MT2Delta); e.Byte(0x0398, c.MT3Delta); }
        // PS0 is written without a station option; the other three sets need SetFullPowerClock.
        // The sets start 8 bytes apart but hold three words, so the last 2 bytes of each slot keep
        // the template's value.
        clocks(0x03A0, c.PS0SysClock, c.PS0LDPCClock, c.PS0FlashClock);
        if (s.SetFullPowerClock) {
            clocks(0x03A8, c.PS1SysClock, c.PS1LDPCClock, c.PS1FlashClock);
            clocks(0x03B0, c.PS2SysClock, c.PS2LDPCClock, c.PS2FlashClock);
            clocks(0x03B8, c.PS5SysClock, c.PS5LDPCClock, c.PS5FlashClock);
        }
        if (s.ShowSmartTemperatureOffset) {
            const int32_t o[] = {c.SmartTemperatureOffsetA1, c.SmartTemperatureOffsetA2, c.SmartTemperatureOffsetA3,
                                 c.SmartTemperatureOffsetA4, c.SmartTemperatureOffsetA5, c.SmartTemperatureOffsetA6};
            // The offsets take every second byte, 0x03C1 to 0x03CB, and the bytes between them are
            // not touched. A negative offset is stored in two's complement, so -1 becomes 0xFF.
            for (int i = 0; i < 6; ++i) e.Byte(0x03C1 + 2 * i, o[i]);
        }
        // The value is kept as text in the configuration; atoi turns "45" into 45 and text without
        // leading digits into 0.
        if (s.ShowSmartTemperature && !s.Halcyon) { e.Byte(0x03CC, c.SmartTemperatureOption); e.Byte(0x03CD, atoi(c.SmartTemperatureValue)); }
        if (s.ShowEnableWriteProtect) e.Bit(0x03F0, 2, c.EnableWriteProtect);
        if (s.ShowEnableBdgScan) e.Bit(0x03F0, 3, c.EnableBdgScan);
        // Both enable bits follow the configuration as soon as ModifyVDT is on, but a level is
        // written only while its own enable is on. A disabled detector keeps the template's level.
        if (c.ModifyVDT) {
            e.Bit(0x0500, 2, c.VDTBlock.VDT27_23Enable);
            e.Bit(0x0500, 3, c.VDTBlock.VDT12Enable);
            if (c.VDTBlock.VDT27_23Enable) { e.Byte(0x0501, c.VDTBlock.VDT27Level); e.Byte(0x0502, c.VDTBlock.VDT23Level); }
            if (c.VDTBlock.VDT12Enable) e.Byte(0x0504, c.VDTBlock.VDT12Level);
        }
        if (s.ShowBypassExtPwrDn) e.Bit(0x059D, 0, c.BypassExtPwrDn);
        // The condition is inverted here: the bit is written unless the Ember option is set.
        if (!s.EmberFirmware) e.Bit(0x059E, 2, c.CacheProgram);
        if (s.ShowSeqReadTH) e.Byte(0x059F, c.SeqReadTH);
        // One switch drives two bits, so bits 0 and 1 are set or cleared together.
        if (s.ShowIdleGC) { e.Bit(0x059E, 0, c.EnabledIdleGC); e.Bit(0x059E, 1, c.EnabledIdleGC); }
    }
    // Independent of ModifyISPCID: a run that changes no identifiers can still carry burn-in
    // settings.
    if (c.ProgramRDT) {
        const RDTBlockStruct& r = c.RDTBlock;
        e.Byte(0x0E00, r.SLCLoop);
        // Lines from here to the read/write sequence fill byte 0x0E01 bit by bit. Bit 3 is not
        // among them and stays the template's.
        e.Bit(0x0E01, 0, r.Erase); e.Bit(0x0E01, 1, r.Program); e.Bit(0x0E01, 2, r.Read); e.Bit(0x0E01, 4, r.RdtTestModeB4);
        // With the test mode off, the loop byte gets 2 instead of the configured count. The
        // throttle temperature below works alike, with 90.
        if (s.ShowRdtTestMode) { e.Bit(0x0E01, 5, r.RdtTestMode); e.Byte(0x0E14, r.RdtTestMode ? r.RdtTestModeLoop : 2); }
        if (s.ShowRDTDisableThermalThrottle) {
            e.Bit(0x0E01, 6, r.DisableThermalThrottle);
            e.Byte(0x0E15, r.DisableThermalThrottle ? r.DisableThermalThrottleTemperature : 90);
        }
        // Compared with 1 and not tested for non-zero, so another sequence value clears the bit.
        e.Bit(0x0E01, 7, r.ReadWriteSeq == 1);
        e.Byte(0x0E04, r.RefMode);
        // A threshold of 0 is written as 0xFF, and so is the TLC one behind it; other values go in
        // unchanged, such as 40.
        e.Byte(0x0E05, r.SLCECCBitTH ? r.SLCECCBitTH : 0xFF);
        e.Byte(0x0E06, r.TLCECCBitTH ? r.TLCECCBitTH : 0xFF);
        e.Byte(0x0E07, r.TemperatureTH);
        e.Word(0x0E08, r.TotalFailTH); e.Word(0x0E0A, r.EraseFailTH); e.Word(0x0E0C, r.ProgramFailTH); e.Word(0x0E0E, r.ReadFailTH);
        e.Byte(0x0E11, 1);
        // Without the debug option the word is set to 0 and not left to the template, unlike most
        // fields that hang on a station option.
        e.Word(0x0E12, s.ShowRDTDebugSetting ? atoi(r.TestBlockCnt) : 0);
        if (s.ShowRDTEraseDisturbance) e.Bit(0x0E16, 1, r.EraseDisturbance);
        e.Byte(0x0E20, r.TLCLoop);
        if (s.ShowRdtNandDelayMin) { e.Byte(0x0E21, r.RdtRetryEnable ? 1 : 0); e.Word(0x0E26, r.RdtSlcDelayMin); e.Word(0x0E28, r.RdtTlcDelayMin); }
        if (s.ShowTProg) {
            e.Bit(0x0E40, 0, r.TLCTProgEnable); e.Bit(0x0E40, 1, r.SLCTProgEnable);
            e.Word(0x0E44, r.TLCBlockNum); e.Word(0x0E46, r.SLCBlockNum); e.Word(0x0E48, r.SLCTProgTH);
            e.Word(0x0E4A, r.TLCTProgTH); e.Word(0x0E4C, r.SLCTProgBersTH); e.Word(0x0E4E, r.TLCTProgBersTH);
        }
    }
}

// ---------------------------------------------------------------- golden images

TEST_F(MpInfoBuilder, SampleConfigurationGivesTemplateWithThePortFields) {
    // The one golden test whose settings come from files: a sample station is written to the
    // folder, read into the globals SystemIni and TestProcedure, and copied into the fixture. The
    // folder must exist before the sample is written and stay until the loading is done.
    testutil::StationFolder folder;
    ASSERT_TRUE(sample::WriteSampleStation(folder.Root()));
    ReadSystemIni();
    ASSERT_TRUE(LoadConfigIni(ConfigFilePath(QStringLiteral("Default"))));
    config = TestProcedure;
    station = SystemIni;
    // The expected serial below is cut from the start text, which holds only for rules 0 and 1.
    // Rules 2 and 3 take it from the label or make it up.
    ASSERT_TRUE(config.SNRULE == 0 || config.SNRULE == 1);
    // SNINDEX counts from 4 characters, so 16 stands for 20. The bounds check on the next line
    // also keeps the memcpy inside the 21-byte buffer and the 20-character source.
    const int length = config.SNINDEX + 4;
    ASSERT_TRUE(length >= 4 && length <= 20);
    request.snStart = FieldText(config.SERIALBEGIN);
    ASSERT_EQ(request.snStart, QStringLiteral("ZEL00000000000000001"));
    char serial[21] = {};
    std::memcpy(serial, "ZEL00000000000000001", size_t(length));  // the first <length> characters, then NULs

    ASSERT_EQ(Build(), PortMpInfoResult::Ok);

    Expect e{templ.bytes};
    ExpectPortFields(e, serial, length, serial, "QV5520R1", 0x0001 | 0x0020 | 0x2000,
                     station.SubNqnDomainName.toLatin1());
    // ExpectPacked describes the other layout, so a sample station with this option on would be
    // measured against the wrong table.
    ASSERT_FALSE(station.Halcyon);
    ExpectPacked(e, config, station);
    EXPECT_EQ(FirstDifference(e.b, image), "equal");
    EXPECT_EQ(std::string(identity.SerialNumber), serial);
    EXPECT_EQ(std::string(identity.FwRevisionIn), "QV5520R1");
    // Read with an explicit length of 16, as the text fills that many bytes: 8 of revision, then
    // the 8 that follow it in the ISP image.
    EXPECT_EQ(std::string(identity.FwRevision, 16), "QV5520R1rev-tail");
    // With burn-in programming the ISP image keeps its own option table, so the comparison applies
    // only without it. The table is the first 4096 bytes of the MP-information image.
    if (!config.ProgramRDT) {
        EXPECT_EQ(0, std::memcmp(&isp.bytes[kOptionTableInIsp], image.data(), 4096)) << "option table in the ISP image";
    }
}

// No ExpectPacked call here: with the switches off, the packer must add nothing, and the template
// plus the port fields is the whole expectation.
TEST_F(MpInfoBuilder, EveryOptionOffLeavesTheTemplateButThePortFields) {
    config.SNRULE = 1;
    config.SNINDEX = 6;  // 10 characters
    request.snStart = QStringLiteral("AB12345678");
    ASSERT_EQ(Build(), PortMpInfoResult::Ok);

    Expect e{templ.bytes};
    // The serial field of the port holds the 10 characters and NUL bytes behind them.
    const char serial20[20] = {'A', 'B', '1', '2', '3', '4', '5', '6', '7', '8'};
    // The array of 20 has no terminator behind a full serial but is zero-filled after the tenth
    // character, which is what the 0x1200 field must show.
    ExpectPortFields(e, serial20, 10, "AB12345678", "QV5520R1", 0x0001 | 0x0020 | 0x2000);
    EXPECT_EQ(FirstDifference(e.b, image), "equal");
    EXPECT_EQ(0, std::memcmp(&isp.bytes[kOptionTableInIsp], image.data(), 4096));
    EXPECT_EQ(request.snStart, QStringLiteral("AB12345678"));  // rule 1 never advances
}

// Every station option and every configuration switch on, with values that
// differ from field to field.
class EveryOptionOn : public MpInfoBuilder {
protected:
    // The base fixture runs first, since it attaches the ISP image and sets the serial length; the
    // values below are laid over it.
    void SetUp() override {
        MpInfoBuilder::SetUp();
        __SYSTEM_INI& s = station;
        for (int32_t* f : {&s.ShowFixModeEraseCntTH, &s.ShowPeCycle, &s.ShowEnableAPSTA, &s.ShowWarningTemp,
                           &s.ShowCriticalTemp, &s.ShowPs4MaxPower, &s.ShowSecurity, &s.ShowATAPassThrough,
                           &s.ShowSupportRPMB, &s.ShowThermalThrottlingSet, &s.SetFullPowerClock,
                           &s.ShowSmartTemperatureOffset, &s.ShowSmartTemperature, &s.ShowEnableWriteProtect,
                           &s.ShowEnableBdgScan, &s.ShowBypassExtPwrDn, &s.ShowSeqReadTH, &s.ShowIdleGC,
                           &s.ShowRdtTestMode, &s.ShowRDTDisableThermalThrottle, &s.ShowRDTDebugSetting,
                           &s.ShowRDTEraseDisturbance, &s.ShowRdtNandDelayMin, &s.ShowTProg, &s.ShowSupportPSID,
                           &s.EnablePPID, &s.Eui64ByNvme, &s.ManualExtID})
            *f = 1;
        s.NotPaddingSpace = 1;
        _TestProcedureStruct& c = config;
        for (int32_t* f : {&c.ModifyISPCID, &c.ModifyVDT, &c.ProgramRDT, &c.ProgramISP, &c.EnOutputUART,
                           &c.ClockPowerManagement, &c.ASPM_L1_1, &c.ASPM_L1_2, &c.EnableAPSTA, &c.EnPreCR,
                           &c.DisableHMB, &c.MultiNameSpace, &c.EnabledIrstPassthrough, &c.SupportATAPassthrough,
                           &c.SupportRPMB, &c.EnableFWAuth, &c.EnThermalThrottle, &c.FFUKeepCID,
                           &c.EnableWriteProtect, &c.EnableBdgScan, &c.BypassExtPwrDn, &c.CacheProgram,
                           &c.EnabledIdleGC, &c.VDTBlock.VDT27_23Enable, &c.VDTBlock.VDT12Enable, &c.RDTBlock.Erase,
                           &c.RDTBlock.Program, &c.RDTBlock.Read, &c.RDTBlock.RdtTestModeB4, &c.RDTBlock.RdtTestMode,
                           &c.RDTBlock.DisableThermalThrottle, &c.RDTBlock.EraseDisturbance,
                           &c.RDTBlock.RdtRetryEnable, &c.RDTBlock.TLCTProgEnable, &c.RDTBlock.SLCTProgEnable})
            *f = 1;
        // Kept out of the list of switches because it is a selection, of which the value 1 sets
        // the bit.
        c.RDTBlock.ReadWriteSeq = 1;
        // The two halves of each identifier differ, so swapped bytes show up, and the three that
        // start with 7A differ in their second half, so swapped fields do too.
        CopyToField(c.PCIVendorID, QStringLiteral("7A5D"));
        CopyToField(c.PCIDeviceID, QStringLiteral("5520"));
        CopyToField(c.PCISubsystemVendorID, QStringLiteral("1B4B"));
        CopyToField(c.PCISubSystemID, QStringLiteral("0A01"));
        CopyToField(c.NVMeVendorID, QStringLiteral("7A5E"));
        CopyToField(c.NVMeSSVID, QStringLiteral("7A5F"));
        CopyToField(c.IEEE, QStringLiteral("A1B2C3"));
        CopyToField(c.EUI64, QStringLiteral("0011223344556677"));
        CopyToField(c.ExtID, QStringLiteral("0102030405"));
        CopyToField(c.VsExtID, QStringLiteral("1122334455667788"));
        CopyToField(c.SmartTemperatureValue, QStringLiteral("45"));
        CopyToField(c.RDTBlock.TestBlockCnt, QStringLiteral("300"));
        c.FixModeEraseCntTH = 3000; c.PeCycle = 5000;
        c.PCIeSpeedIndex = 2; c.PCIeLaneIndex = 2; c.ASPMSupport = 3;
        // NPSS takes the last valid index, 5, which maps to 4 like index 4.
        c.NPSS = 5; c.WarningTemp = 70; c.CriticalTemp = 85; c.PS4MaxPower = 900;
        c.Security = 2;
        c.MT1 = 70; c.MT2 = 80; c.MT3 = 90; c.MT1Delta = 3; c.MT2Delta = 4; c.MT3Delta = 5;
        // The clock indices include both ends of the tables, 0 and 12 for the system clock and 0
        // and 10 for the other list, so an entry missing at either end would be noticed.
        c.PS0SysClock = 0; c.PS0LDPCClock = 0; c.PS0FlashClock = 10;
        c.PS1SysClock = 1; c.PS1LDPCClock = 2; c.PS1FlashClock = 3;
        c.PS2SysClock = 9; c.PS2LDPCClock = 10; c.PS2FlashClock = 4;
        c.PS5SysClock = 12; c.PS5LDPCClock = 5; c.PS5FlashClock = 6;
        c.SmartTemperatureOffsetA1 = 1; c.SmartTemperatureOffsetA2 = 2; c.SmartTemperatureOffsetA3 = 3;
        c.SmartTemperatureOffsetA4 = 4; c.SmartTemperatureOffsetA5 = 5; c.SmartTemperatureOffsetA6 = 6;
        c.SmartTemperatureOption = 2; c.SeqReadTH = 4;
        c.VDTBlock.VDT27Level = 7; c.VDTBlock.VDT23Level = 8; c.VDTBlock.VDT12Level = 9;
        RDTBlockStruct& r = c.RDTBlock;
        r.SLCLoop = 100; r.TLCLoop = 50; r.RdtTestModeLoop = 6; r.DisableThermalThrottleTemperature = 95;
        // One threshold is 0 and the other is not, so both branches of the 0xFF replacement run.
        r.RefMode = 3; r.SLCECCBitTH = 0; r.TLCECCBitTH = 40; r.TemperatureTH = 85;
        r.TotalFailTH = 0x1234; r.EraseFailTH = 0x2345; r.ProgramFailTH = 0x3456; r.ReadFailTH = 0x4567;
        r.RdtSlcDelayMin = 11; r.RdtTlcDelayMin = 12; r.TLCBlockNum = 21; r.SLCBlockNum = 22;
        r.SLCTProgTH = 31; r.TLCTProgTH = 32; r.SLCTProgBersTH = 33; r.TLCTProgBersTH = 34;

        // An accepted barcode supplies serial, PSID and PPID; the fixture's start text must then
        // appear nowhere in the image.
        request.barcodeAccepted = true;
        request.barcodeSerial = QByteArray("BARCODE0000000000042", 20) + QByteArray(1, '\0');
        request.barcodePsid = QByteArray("PSID-FROM-BARCODE-0123456789ABCD") + QByteArray(1, '\0');
        // The 7 characters are followed by NULs up to 33 bytes. The builder has to find the real
        // length itself, as the two PPID copies in the image are filled differently.
        request.barcodePpid = QByteArray("PPID-42") + QByteArray(26, '\0');
        // A given revision text takes the place of the one in the ISP image and is filled with
        // spaces to 8 characters. The second half of FwRevision still comes from the ISP image.
        request.fwRevisionText = QStringLiteral("AB12");
    }
};

// The expected bytes are worked out by hand here and not through ExpectPacked, so a mistake in
// that shared table cannot hide the same mistake in the packer.
TEST_F(EveryOptionOn, ImageEqualsTheLayoutTable) {
    ASSERT_EQ(Build(), PortMpInfoResult::Ok);
    Expect e{templ.bytes};
    ExpectPortFields(e, "BARCODE0000000000042", 20, "BARCODE0000000000042", "AB12    ",
                     0x0001 | 0x0020 | 0x2000 | 0x4000 | 0x001C);

    // UART and wear (0x0180)
    e.Bit(0x0182, 0, true); e.Word(0x01D0, 3000); e.Word(0x01D4, 5000);
    // PCIe (0x0200)
    e.Byte(0x0200, 0x5D); e.Byte(0x0201, 0x7A); e.Byte(0x0202, 0x20); e.Byte(0x0203, 0x55);
    // 0x03 is speed index 2 plus one, and 0x40 is lane index 2, that is 1 << 2 moved up by four
    // bits.
    e.Byte(0x0214, (e.b[0x0214] & 0x80) | 0x03 | 0x40);
    e.Byte(0x0215, (e.b[0x0215] & ~0x0C) | 0x0C);
    e.Bit(0x0216, 2, true); e.Bit(0x0220, 2, true); e.Bit(0x0220, 3, true);
    e.Byte(0x0230, 0x4B); e.Byte(0x0231, 0x1B); e.Byte(0x0232, 0x01); e.Byte(0x0233, 0x0A);
    // NVMe (0x0240)
    e.Byte(0x0247, 4); e.Bit(0x0248, 0, true); e.Word(0x024A, 343); e.Word(0x024C, 358);
    e.Byte(0x026A, 0x5E); e.Byte(0x026B, 0x7A); e.Byte(0x026C, 0x5F); e.Byte(0x026D, 0x7A);
    e.Byte(0x028D, 0xC3); e.Byte(0x028E, 0xB2); e.Byte(0x028F, 0xA1);
    // Counts down from 0x77 at 0x02A0 to 0x00 at 0x02A7, the reversed bytes of 0011223344556677.
    for (int i = 0; i < 8; ++i) e.Byte(0x02A0 + i, 0x77 - 0x11 * i);
    e.Word(0x02A8, 900); e.Bit(0x02B6, 0, true);
    e.Bit(0x02B7, 0, true); e.Bit(0x02B7, 1, true); e.Bit(0x02B7, 2, true);
    // Security (0x0300): security 2 sets bits 0 and 1, then ATA pass-through bit 4
    e.Byte(0x0300, (e.b[0x0300] & ~0x17) | 0x03 | 0x10);
    e.Bit(0x0301, 0, true); e.Byte(0x0304, 1); e.Bit(0x0305, 0, true);
    // Thermal and clocks (0x0380)
    e.Bit(0x0390, 0, true); e.Bit(0x0390, 3, true);
    e.Byte(0x0393, 120); e.Byte(0x0395, 130); e.Byte(0x0397, 140);
    e.Byte(0x0394, 3); e.Byte(0x0396, 4); e.Byte(0x0398, 5);
    // PS0 has indices 0, 0 and 10: the first entry of each list, then the last of the shared LDPC
    // and flash list.
    e.Word(0x03A0, 575); e.Word(0x03A2, 400); e.Word(0x03A4, 33);
    e.Word(0x03A8, 550); e.Word(0x03AA, 266); e.Word(0x03AC, 200);
    e.Word(0x03B0, 250); e.Word(0x03B2, 33); e.Word(0x03B4, 166);
    e.Word(0x03B8, 25); e.Word(0x03BA, 133); e.Word(0x03BC, 100);
    for (int i = 0; i < 6; ++i) e.Byte(0x03C1 + 2 * i, i + 1);
    e.Byte(0x03CC, 2); e.Byte(0x03CD, 45);
    // Protection (0x03E0)
    e.Bit(0x03F0, 2, true); e.Bit(0x03F0, 3, true);
    // Voltage detect (0x0500)
    e.Bit(0x0500, 2, true); e.Bit(0x0500, 3, true); e.Byte(0x0501, 7); e.Byte(0x0502, 8); e.Byte(0x0504, 9);
    // Features (0x0510)
    e.Bit(0x059D, 0, true); e.Bit(0x059E, 2, true); e.Byte(0x059F, 4);
    e.Bit(0x059E, 0, true); e.Bit(0x059E, 1, true);
    // Burn-in (0x0E00)
    e.Byte(0x0E00, 100);
    // The mask 0x08 keeps the template's bit 3; the seven other bits are all on in this
    // configuration.
    e.Byte(0x0E01, (e.b[0x0E01] & 0x08) | 0x01 | 0x02 | 0x04 | 0x10 | 0x20 | 0x40 | 0x80);
    e.Byte(0x0E14, 6); e.Byte(0x0E15, 95);
    e.Byte(0x0E04, 3); e.Byte(0x0E05, 0xFF); e.Byte(0x0E06, 40); e.Byte(0x0E07, 85);
    e.Word(0x0E08, 0x1234); e.Word(0x0E0A, 0x2345); e.Word(0x0E0C, 0x3456); e.Word(0x0E0E, 0x4567);
    e.Byte(0x0E11, 1); e.Word(0x0E12, 300); e.Bit(0x0E16, 1, true);
    e.Byte(0x0E20, 50); e.Byte(0x0E21, 1); e.Word(0x0E26, 11); e.Word(0x0E28, 12);
    e.Bit(0x0E40, 0, true); e.Bit(0x0E40, 1, true);
    e.Word(0x0E44, 21); e.Word(0x0E46, 22); e.Word(0x0E48, 31); e.Word(0x0E4A, 32); e.Word(0x0E4C, 33);
    e.Word(0x0E4E, 34);
    // PPID: its own length at 0x1290, space-filled 32 bytes in the option table
    e.Bytes(0x1290, "PPID-42");
    // 7 characters and 25 spaces fill the 32 bytes up to 0x04DF.
    e.Bytes(0x04C0, QByteArray("PPID-42") + QByteArray(25, ' '));
    // PSID mask: 8 distinct values below 128; the PSID masked with it
    std::set<uint8_t> mask(image.at(0x1378), image.at(0x1378) + 8);
    // A set drops duplicates, so a size of 8 proves that the values differ; its last element is
    // the largest.
    EXPECT_EQ(mask.size(), 8u);
    EXPECT_LT(*mask.rbegin(), 128);
    // The mask cannot be known in advance, so it is taken over from the result after the two
    // checks above. This must come before the PSID loop, which reads the mask from e.
    for (int i = 0; i < 8; ++i) e.Byte(0x1378 + i, image.bytes[0x1378 + i]);
    const char* psid = "PSID-FROM-BARCODE-0123456789ABCD";
    // The 8 mask bytes repeat four times over the 32 characters, so byte 8 is masked with the same
    // value as byte 0.
    for (int i = 0; i < 32; ++i) e.Byte(0x13E0 + i, uint8_t(psid[i]) ^ e.b[0x1378 + i % 8]);
    // The 16-byte identifier: OUI, extension identifier, vendor-specific part, each reversed by bytes
    const uint8_t identifier[16] = {0xC3, 0xB2, 0xA1, 0x05, 0x04, 0x03, 0x02, 0x01,
                                    0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
    std::memcpy(&e.b[0x1260], identifier, 16);
    e.Dword(0x121C, 1);

    EXPECT_EQ(FirstDifference(e.b, image), "equal");
    // Burn-in programming keeps the ISP image's own option table.
    EXPECT_EQ(isp.bytes[kOptionTableInIsp], 0xEE);
    // The text fills its 32 bytes with spaces and is read by length, not up to a NUL.
    EXPECT_EQ(std::string(identity.Ppid, 32), "PPID-42" + std::string(25, ' '));
    EXPECT_EQ(std::string(identity.Psid, 32), psid);
    EXPECT_EQ(std::string(identity.FwRevisionIn), "AB12    ");
    EXPECT_EQ(std::string(identity.FwRevision, 16), "AB12    rev-tail");
    EXPECT_EQ(std::string(identity.MinProgSpeedText, 3), "120");
    EXPECT_EQ(identity.Msid[0], 0);  // a barcode entry sets no MSID
}

// The general table of the option sections agrees with the one written out above.
TEST_F(EveryOptionOn, GeneralTableAgrees) {
    // Checks ExpectPacked itself: the image has already been compared with the values written by
    // hand, so an agreement here lets the sample test rely on the table.
    ASSERT_EQ(Build(), PortMpInfoResult::Ok);
    Expect e{templ.bytes};
    ExpectPacked(e, config, station);
    // The port fields are missing from e, so the comparison is limited to the packer's ranges. The
    // revision at 0x0008 and the serial at 0x010C lie below 0x0180, and the 32 PPID bytes from
    // 0x04C0 are skipped.
    for (uint32_t at = 0; at < 0x1000; ++at) {
        if (at >= 0x0180 && at < 0x0600 && (at < 0x04C0 || at >= 0x04E0)) {  // the PPID is no packer field
            ASSERT_EQ(e.b[at], image.bytes[at]) << "offset " << at;
        }
    }
    for (uint32_t at = 0x0E00; at < 0x0E50; ++at) ASSERT_EQ(e.b[at], image.bytes[at]) << "offset " << at;
}

// The packer a second time over its own result writes the same bytes.
TEST_F(EveryOptionOn, PackingIsRepeatable) {
    // Many fields are changed in place, by clearing and setting bits. A step that forgot to clear,
    // or that added to the old value, would give a different image on the second pass.
    ASSERT_EQ(Build(), PortMpInfoResult::Ok);
    MPInfoImage again = image;
    PackConfigIntoMpInfo(config, station, again);
    EXPECT_EQ(FirstDifference(image.bytes, again), "equal");
}

// Calls the packer alone, without the builder, because just the option sections differ between the
// layouts.
TEST_F(EveryOptionOn, HalcyonLayoutMovesTheTemperaturesToTheFeatureSection) {
    station.Halcyon = 1;
    config.WatchDog = 0x21; config.AsicShutdown = 60;
    config.BackgroundGC = 1; config.CacheRead = 0; config.ReadScrub = 1;
    MPInfoImage base = PatternTemplate();
    MPInfoImage img = base;
    PackConfigIntoMpInfo(config, station, img);
    Expect e{base.bytes};
    e.b = img.bytes;  // everything else is covered above; the cells that differ in this layout:
    // These cells hold the temperatures and the SMART value in the other layout. The pattern must
    // show through here, or the firmware settings would be written at both places.
    for (uint32_t at : {0x0393u, 0x0394u, 0x0395u, 0x0396u, 0x0397u, 0x0398u, 0x03CCu, 0x03CDu})
        EXPECT_EQ(img.bytes[at], base.bytes[at]) << "offset " << at;
    EXPECT_EQ(img.bytes[0x059C], 0x21);
    // The same addition of 50 as in the other layout: 70, 80 and 90 become 120, 130 and 140, and
    // the shutdown temperature of 60 becomes 110 at 0x05A5.
    EXPECT_EQ(img.bytes[0x05A0], 120);
    EXPECT_EQ(img.bytes[0x05A2], 130);
    EXPECT_EQ(img.bytes[0x05A3], 140);
    EXPECT_EQ(img.bytes[0x05A5], 110);
    // Three switches are on and CacheRead is off, which leaves bit 1 clear. EnabledIdleGC is on as
    // well, yet it does not set bit 1 as it would in the other layout.
    EXPECT_EQ(img.bytes[0x059E] & 0x0F, 0x01 | 0x04 | 0x08);
}

// ---------------------------------------------------------------- packer edge cases

TEST(MpInfoPacker, WritesOnlyWhatItsSwitchesAllow) {
    __SYSTEM_INI s;
    const MPInfoImage base = PatternTemplate();
    struct Case {
        const char* name;
        int modify, vdt, rdt;
        // A half-open range; 0 to 0 is empty, so then no byte at all may change.
        uint32_t changedFrom, changedTo;  // the bytes that may change; everything else stays
    };
    const Case cases[] = {
        {"nothing on", 0, 0, 0, 0, 0},
        {"burn-in only", 0, 0, 1, 0x0E00, 0x0E50},
        {"voltage detect without the identifier switch", 0, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _TestProcedureStruct cfg;
        cfg.ModifyISPCID = c.modify;
        cfg.ModifyVDT = c.vdt;
        cfg.ProgramRDT = c.rdt;
        // Switched on in each case although no case permits it to be written, so a section that
        // ignores its guard changes the image.
        cfg.VDTBlock.VDT27_23Enable = 1;
        MPInfoImage img = base;
        PackConfigIntoMpInfo(cfg, s, img);
        for (uint32_t i = 0; i < 8192; ++i)
            if (i < c.changedFrom || i >= c.changedTo) {
                ASSERT_EQ(img.bytes[i], base.bytes[i]) << "offset " << i;
            }
    }
    // The identifier switch without ModifyVDT leaves 0x0500..0x0504.
    _TestProcedureStruct cfg;
    cfg.ModifyISPCID = 1;
    cfg.VDTBlock.VDT27_23Enable = 1;
    // The pattern holds 0x61 at 0x0501, so a level written without ModifyVDT could not go
    // unnoticed.
    cfg.VDTBlock.VDT27Level = 0x33;
    MPInfoImage img = base;
    PackConfigIntoMpInfo(cfg, s, img);
    for (uint32_t i = 0x0500; i <= 0x0504; ++i) EXPECT_EQ(img.bytes[i], base.bytes[i]);
}

TEST(MpInfoPacker, SecurityZeroClearsTheWholeByteBeforeAtaPassThrough) {
    __SYSTEM_INI s;
    s.ShowSecurity = 1;
    _TestProcedureStruct cfg;
    cfg.ModifyISPCID = 1;
    cfg.Security = 0;
    cfg.SupportATAPassthrough = 1;
    MPInfoImage img;
    // Starts from all ones so that each bit the packer fails to clear remains visible.
    img.bytes[0x0300] = 0xFF;
    PackConfigIntoMpInfo(cfg, s, img);
    // The configuration asks for pass-through, but the station option is still off, so bit 4 is
    // not written after the clearing.
    EXPECT_EQ(img.bytes[0x0300], 0x00);
    s.ShowATAPassThrough = 1;
    // Filled again, as the first run has left 0 and the clearing would otherwise not be tested.
    img.bytes[0x0300] = 0xFF;
    PackConfigIntoMpInfo(cfg, s, img);
    // Bit 4 alone remains: security 0 clears the byte first and the pass-through bit is set
    // afterwards.
    EXPECT_EQ(img.bytes[0x0300], 0x10);
}

// The configuration can hold an index that no list has. Such a field must keep the template's
// bytes, with no read outside the table.
TEST(MpInfoPacker, ListIndicesOutsideTheirTablesLeaveTheBytes) {
    __SYSTEM_INI s;
    _TestProcedureStruct cfg;
    cfg.ModifyISPCID = 1;
    // One past the end for NPSS, the system clock and the LDPC clock, and one before the start for
    // the flash clock, so both sides of the bounds check are covered.
    cfg.NPSS = 6;
    cfg.PS0SysClock = 13;
    cfg.PS0LDPCClock = 11;
    cfg.PS0FlashClock = -1;
    // Shifting 1 by 40 is undefined for an int, so the packer has to check this index before it
    // shifts. Unlike the other fields, the byte is still written, with no lane bit set.
    cfg.PCIeLaneIndex = 40;
    MPInfoImage img;
    img.bytes.fill(0xA5);
    PackConfigIntoMpInfo(cfg, s, img);
    EXPECT_EQ(img.bytes[0x0247], 0xA5);
    for (uint32_t at = 0x03A0; at < 0x03A6; ++at) EXPECT_EQ(img.bytes[at], 0xA5);
    EXPECT_EQ(img.bytes[0x0214], 0x81);  // speed 1 in bits 0-3, lanes 4-6 cleared, bit 7 kept
}

// ---------------------------------------------------------------- identity rules

TEST_F(MpInfoBuilder, SerialRules) {
    // Each row gives the rule and its inputs, then the serial expected in both places and the
    // start text expected for the next port. QByteArray carries an explicit length where NUL bytes
    // belong to the serial.
    struct Case {
        const char* name;
        int rule, length;
        bool programIsp, sn16;
        QString start, mask, label;
        QByteArray serial;   // the port's serial field, first length bytes
        QString nextStart;
    };
    const Case cases[] = {
        {"rule 0 without programming: no advance", 0, 6, false, false, "AA0009", "AA####", "", "AA0009", "AA0009"},
        {"rule 0 advances decimal", 0, 6, true, false, "AA0009", "AA####", "", "AA0009", "AA0010"},
        {"rule 0 advances hexadecimal", 0, 6, true, true, "AA0009", "AA####", "", "AA0009", "AA000A"},
        {"rule 0 hexadecimal carry", 0, 6, true, true, "AA000F", "AA####", "", "AA000F", "AA0010"},
        {"short start text gives NUL bytes", 1, 8, false, false, "AB12", "", "", QByteArray("AB12\0\0\0\0", 8), "AB12"},
        {"rule 2 takes the label's serial", 2, 8, false, false, "X", "", "Port1 SN:ABC123",
         QByteArray("ABC123\0\0", 8), "X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config.SNRULE = c.rule;
        // The reverse of length = SNINDEX + 4, so 6 characters are configured as 2.
        config.SNINDEX = c.length - 4;
        // Rule 0 moves the start text on only when the ISP is programmed; the first two rows
        // differ in nothing else.
        config.ProgramISP = c.programIsp;
        // Chooses the number base of the counting: after 0009 comes 0010 in decimal and 000A in
        // hexadecimal.
        station.SN16 = c.sn16;
        request.snStart = c.start;
        request.snMask = c.mask;
        request.deviceLabel = c.label;
        // Cleared for each row, so a serial left over from the row before cannot pass as the new
        // one.
        identity = PortIdentity{};
        ASSERT_EQ(Build(), PortMpInfoResult::Ok);
        EXPECT_EQ(QByteArray(identity.SerialNumber, c.length), c.serial);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(image.at(0x010C)), c.length), c.serial);
        EXPECT_EQ(request.snStart, c.nextStart);
    }
}

TEST_F(MpInfoBuilder, OptionTableSerialPlaceholders) {
    struct Case {
        const char* name;
        int ember, channelFw2, rdt;
        int32_t core0;
        const char* expected;  // 8 characters
    };
    // Ember firmware without a second channel always gets a placeholder, RDT00000 or SN000000
    // depending on burn-in. A large core 0 gets one only without burn-in, and the second channel
    // firmware keeps the real serial.
    const Case cases[] = {
        {"large family with burn-in firmware", 1, 0, 1, 0, "RDT00000"},
        {"large family without burn-in firmware", 1, 0, 0, 0, "SN000000"},
        {"large core 0 without burn-in firmware", 0, 0, 0, 0xF0000, "SN000000"},
        {"large core 0 with burn-in firmware", 0, 0, 1, 0xF0000, "SERIAL01"},
        {"second channel firmware", 1, 1, 0, 0, "SERIAL01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config.SNINDEX = 4;
        config.SNRULE = 1;
        config.ProgramRDT = c.rdt;
        station.EmberFirmware = c.ember;
        station.ChannelFW2 = c.channelFw2;
        request.snStart = QStringLiteral("SERIAL01");
        // 0xF0000 is far more than the 0x40000-byte ISP buffer holds. The build can still succeed,
        // since a table that does not fit is refused only when the ISP is programmed.
        request.ispCore0FileLength = c.core0;
        ASSERT_EQ(Build(), PortMpInfoResult::Ok);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(image.at(0x010C)), 8), QByteArray(c.expected));
        // The placeholder is confined to the option table; the port's own field carries the real
        // serial in each row.
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(image.at(0x1200)), 8), QByteArray("SERIAL01"));
    }
}

// Rule 3 gives each port random characters of the serial-number length, a
// different text per port; any rule beyond 3 leaves the port's serial number
// as it was. The option table's serial field follows either way.
TEST_F(MpInfoBuilder, RandomAndUnknownSerialRules) {
    config.SNINDEX = 8;  // 12 characters
    // Under rule 0 this setting would advance the start text, so the check that it stays the same
    // means something.
    config.ProgramISP = 1;
    const QString start = request.snStart;
    config.SNRULE = 3;
    QList<QByteArray> serials;
    for (int port = 0; port < 4; ++port) {
        SCOPED_TRACE(port);
        request.portIndex = port;
        identity = PortIdentity{};
        ASSERT_EQ(Build(), PortMpInfoResult::Ok);
        const QByteArray serial(identity.SerialNumber, 12);
        // The permitted characters are capital letters and digits; a NUL or a space within the 12
        // would fail here.
        for (char c : serial) EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) << serial.constData();
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(image.at(0x010C)), 12), serial);
        serials << serial;
    }
    // Duplicates collapse in the set, so 4 means that no two ports share a serial.
    EXPECT_EQ(QSet<QByteArray>(serials.begin(), serials.end()).size(), 4);
    EXPECT_EQ(request.snStart, start);  // the start text is not advanced

    // Values on both sides of the known rules 0 to 3, including a negative one.
    for (int rule : {4, 7, -1}) {
        SCOPED_TRACE(rule);
        config.SNRULE = rule;
        identity = PortIdentity{};
        // Written after the reset, so the 12 characters can come only from here if they appear in
        // the image.
        std::memcpy(identity.SerialNumber, "KEPTSERIAL01", 12);
        ASSERT_EQ(Build(), PortMpInfoResult::Ok);
        EXPECT_EQ(QByteArray(identity.SerialNumber, 12), QByteArray("KEPTSERIAL01"));
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(image.at(0x010C)), 12), QByteArray("KEPTSERIAL01"));
        EXPECT_EQ(request.snStart, start);
    }
}

// The first three expected bytes are 00E04C reversed. The serial's ending AB12 follows with its
// low byte first, as 12 AB.
TEST_F(MpInfoBuilder, ExtensionIdentifierFromTheSerialNumber) {
    station.Eui64ByNvme = 1;
    config.SNRULE = 1;
    request.snStart = QStringLiteral("ZEL0000000000000AB12");
    CopyToField(config.IEEE, QStringLiteral("00E04C"));
    ASSERT_EQ(Build(), PortMpInfoResult::Ok);
    const uint8_t expected[8] = {0x4C, 0xE0, 0x00, 0x12, 0xAB, 0x00, 0x00, 0x01};
    EXPECT_EQ(0, std::memcmp(image.at(0x1260), expected, 8));
    // The field is 16 bytes long and the pattern template is not zero there, so the second half
    // has to be cleared and not merely skipped.
    for (int i = 8; i < 16; ++i) EXPECT_EQ(image.bytes[0x1260 + i], 0) << i;  // no vendor-specific part
    EXPECT_EQ(image.bytes[0x121C], 1);
}

TEST_F(MpInfoBuilder, PsidAndMsidFromThePage) {
    station.ShowSupportPSID = 1;
    // Without a barcode the PSID and MSID come from the request's text fields.
    request.psidText = QStringLiteral("PSID-SHORT");
    request.msidText = QStringLiteral("MSID1234");
    // A longer old text without a terminator: if the builder copied just the 8 new characters, the
    // string read below would run on into the z's.
    std::memset(identity.Msid, 'z', sizeof identity.Msid);  // an earlier port's longer text
    ASSERT_EQ(Build(), PortMpInfoResult::Ok);
    // 10 characters and 22 spaces. The padding belongs to the PSID and is masked along with the
    // rest in the loop below.
    EXPECT_EQ(std::string(identity.Psid, 32), "PSID-SHORT" + std::string(22, ' '));
    EXPECT_EQ(std::string(identity.Msid), "MSID1234");
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(image.bytes[0x13E0 + size_t(i)], uint8_t(identity.Psid[i]) ^ image.bytes[0x1378 + size_t(i % 8)]);
}

// ---------------------------------------------------------------- mended faults

TEST_F(MpInfoBuilder, ShorterQualifiedNameLeavesNothingOfTheTemplate) {
    config.SNRULE = 1;
    // The shortest serial there is, 4 characters, gives the shortest name and the most bytes
    // behind it to be cleared.
    config.SNINDEX = 0;
    request.snStart = QStringLiteral("AB12");
    // The template's field is filled to the last byte, as with a longer name of an earlier build.
    std::memset(templ.at(0x1800), 'x', 256);
    ASSERT_EQ(Build(), PortMpInfoResult::Ok);
    const QByteArray nqn = Nqn("AB12");
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(image.at(0x1800)), nqn.size()), nqn);
    for (int i = int(nqn.size()); i < 256; ++i) ASSERT_EQ(image.bytes[0x1800 + size_t(i)], 0) << i;
}

// The field runs from 0x1350 to 0x1377, which is 40 bytes, and the PSID mask starts right behind
// it. Data of 41 bytes must be refused as a whole and not cut, so the first byte is checked as
// well.
TEST(MpInfoImageLayout, InfoDataLongerThanItsFieldIsRefused) {
    MPInfoImage img;
    img.bytes.fill(0x77);
    std::vector<uint8_t> data(41, 0x11);
    EXPECT_FALSE(mpinfo::PutInfoData(img, data.data(), data.size()));
    EXPECT_EQ(img.bytes[0x1350], 0x77);
    EXPECT_EQ(img.bytes[0x1378], 0x77);
    EXPECT_TRUE(mpinfo::PutInfoData(img, data.data(), 40));
    EXPECT_EQ(img.bytes[0x1377], 0x11);
    EXPECT_EQ(img.bytes[0x1378], 0x77);  // the PSID mask stays
}

// The same unusable offset is tried with and without ISP programming: the table is needed in the
// ISP image only if that image is going to be flashed.
TEST_F(MpInfoBuilder, OptionTableThatDoesNotFitTheIspImageIsRefusedWhenTheIspIsProgrammed) {
    request.ispCore0FileLength = -1;  // the core-0 file was missing at start-up
    config.ProgramISP = 0;
    EXPECT_EQ(Build(), PortMpInfoResult::Ok);
    config.ProgramISP = 1;
    EXPECT_EQ(Build(), PortMpInfoResult::IspImageTooShort);
    // The table would start at 0x40000 + 0x10000 - 0x10000, exactly the end of the buffer, leaving
    // no room for a single byte.
    request.ispCore0FileLength = 0x40000;  // beyond the slot
    EXPECT_EQ(Build(), PortMpInfoResult::IspImageTooShort);
    // The 64 KiB of core 1 at the start must still be filled with 0xEE: a refused build may not
    // leave a table at some wrapped or zero offset.
    EXPECT_EQ(std::count(isp.bytes.begin(), isp.bytes.begin() + 0x10000, 0xEE), 0x10000);
}

TEST_F(MpInfoBuilder, BurnInLoopAbove127IsRefused) {
    config.ProgramRDT = 1;
    config.RDTBlock.SLCLoop = 127;
    // Just the TLC loop is over the limit, so checking the SLC loop alone would not be enough.
    config.RDTBlock.TLCLoop = 128;
    EXPECT_EQ(Build(), PortMpInfoResult::BurnInLoopTooLarge);
    EXPECT_EQ(PortMpInfoResultMessage(PortMpInfoResult::BurnInLoopTooLarge),
              QStringLiteral("SLC/TLC RDT Loop was wrong, Please check the RDT setting"));
    // 127 is the largest loop count accepted, here for both loops at once.
    config.RDTBlock.TLCLoop = 127;
    EXPECT_EQ(Build(), PortMpInfoResult::Ok);
}

// ---------------------------------------------------------------- twelve ports

TEST_F(MpInfoBuilder, TwelvePortsDifferExactlyInThePortFields) {
    // Builds twelve ports in a row from one request, as a full station does, and compares the
    // images in both directions: equal outside the port fields, different inside them.
    station.Eui64ByNvme = 1;
    config.SNRULE = 0;
    // Needed for rule 0 to advance; without it the twelve ports would share one serial.
    config.ProgramISP = 1;
    request.snStart = QStringLiteral("ZEL00000000000000001");
    const mpinfo::Field portFields[] = {mpinfo::kOptSerial, mpinfo::kSerial, mpinfo::kNqn, mpinfo::kIdentifier};
    // True for offsets inside one of the four fields; end() is the first offset behind the field.
    auto inPortField = [&](uint32_t at) {
        for (const auto& f : portFields)
            if (at >= f.offset && at < f.end()) return true;
        return false;
    };
    std::vector<MPInfoImage> images;
    // The request is not reset between ports. The start text written back by one build is the
    // input of the next, so the order of the ports decides their serials.
    for (int port = 0; port < 12; ++port) {
        request.portIndex = port;
        ASSERT_EQ(Build(), PortMpInfoResult::Ok);
        images.push_back(image);
        // Two digits suffice for 1 to 12; port 0 gets the ending 01 and port 11 the ending 12.
        const std::string serial = QStringLiteral("ZEL000000000000000%1").arg(port + 1, 2, 10, QLatin1Char('0')).toStdString();
        EXPECT_EQ(std::string(identity.SerialNumber, 20), serial);
    }
    // Twelve advances from 1 leave 13, the serial for the port after the last.
    EXPECT_EQ(request.snStart, QStringLiteral("ZEL00000000000000013"));
    // Starts at 1 because each image is compared with the first one and with its predecessor.
    for (size_t p = 1; p < images.size(); ++p) {
        for (uint32_t at = 0; at < 8192; ++at)
            if (!inPortField(at)) {
                ASSERT_EQ(images[p].bytes[at], images[0].bytes[at]) << "port " << p << " offset " << at;
            }
        // A field that did not take in the serial would be the same for two neighbouring ports and
        // fail here.
        for (const auto& f : portFields)
            EXPECT_NE(0, std::memcmp(images[p].at(f), images[p - 1].at(f), f.length)) << "port " << p << " field " << f.offset;
    }
}

// ---------------------------------------------------------------- template file

TEST(MpInfoTemplate, MissingOrShortTemplateStopsThePort) {
    // Covers a missing file and one that is a byte short, then a full template saved and loaded
    // again. Both failures must report the same text, one message for each attempt.
    testutil::StationFolder folder;
    plat::MessageSink sink;
    _TestProcedureStruct cfg;
    __SYSTEM_INI s;
    PortMpInfoRequest request;
    PortIdentity identity;
    MPInfoImage image;
    EXPECT_FALSE(BuildPortMpInfo(cfg, s, request, identity, image));
    // 8191 bytes, one less than the image, so a loader that accepts a partial read would be
    // caught.
    folder.Bytes(QStringLiteral("File For Linux Tool/MPInfo5520RN.bin"), QByteArray(8191, '\x01'));
    EXPECT_FALSE(BuildPortMpInfo(cfg, s, request, identity, image));
    ASSERT_EQ(sink.Count(), 2u);
    EXPECT_EQ(sink.Messages().at(0).text, QStringLiteral("Load MPINFO5520RN.bin Fail"));
    EXPECT_EQ(sink.Messages().at(1).text, QStringLiteral("Load MPINFO5520RN.bin Fail"));

    MPInfoImage templ = PatternTemplate();
    ASSERT_TRUE(SaveMpInfoTemplate(templ));
    MPInfoImage loaded;
    ASSERT_TRUE(LoadMpInfoTemplate(loaded));
    // The pattern covers the full 8192 bytes, so lost or shifted bytes would show in the
    // comparison.
    EXPECT_TRUE(loaded == templ);
}

// A serial-number change run exports nothing and flashes nothing built here:
// it builds without a template; a production run still stops without one.
TEST(MpInfoTemplate, SerialChangeRunBuildsWithoutATemplate) {
    testutil::StationFolder folder;
    plat::MessageSink sink;
    _TestProcedureStruct cfg;
    __SYSTEM_INI s;
    // Selects the serial-number change run; the folder is empty, so there is no template for
    // either call.
    s.ENSNINDICATOR = 1;
    PortMpInfoRequest request;
    PortIdentity identity;
    MPInfoImage image;
    EXPECT_TRUE(BuildPortMpInfo(cfg, s, request, identity, image));
    s.ENSNINDICATOR = 0;
    EXPECT_FALSE(BuildPortMpInfo(cfg, s, request, identity, image));
    // The count is taken after both calls, so a single message also proves that the first run
    // reported nothing.
    ASSERT_EQ(sink.Count(), 1u);
    EXPECT_EQ(sink.Messages().at(0).text, QStringLiteral("Load MPINFO5520RN.bin Fail"));
}

}  // namespace
