// The station-wide fields of the MP-information template, against the layout
// written out here.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "config/test_procedure.h"
#include "platform/clock.h"
#include "hardware/mp_info_image.h"
#include "config/system_ini.h"
#include "production/firmware_images.h"
#include "production/mp_info_template_fields.h"
#include "production/mp_info_template_steps.h"

namespace {

// A view on an image, not a copy: it holds a reference, so a Bytes made after the first fill also
// shows what a second fill writes. at() returns n bytes whatever they hold, so zeros inside or
// after a text take part in the comparison.
struct Bytes {
    const MPInfoImage& image;
    QByteArray at(uint32_t offset, int n) const { return QByteArray(reinterpret_cast<const char*>(image.at(offset)), n); }
    uint32_t dword(uint32_t offset) const {
        const uint8_t* p = image.at(offset);
        // The bytes are joined lowest first. The last one is widened to uint32_t before the shift,
        // because a byte of 0x80 or more shifted by 24 does not fit a signed int.
        return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
    }
};

class MpInfoTemplateFields : public ::testing::Test {
protected:
    void SetUp() override {
        // The bytes run from 0xC0 to 0xCF, so none is zero, a space or ASCII text. A field the
        // fill leaves alone can be told from one it wrote or padded; offset 0x1011, for example,
        // holds 0xC1.
        for (size_t i = 0; i < image.bytes.size(); ++i) image.bytes[i] = uint8_t(0xC0 | (i & 0x0F));
        // This dword starts at zero so that the tests can compare it with an exact set of bits.
        image.bytes[0x1214] = image.bytes[0x1215] = image.bytes[0x1216] = image.bytes[0x1217] = 0;
        // Taken after the pattern is laid and before a fill; bytes that must stay are compared
        // with this copy.
        base = image;
        station.SubNqnDomainName = QStringLiteral("example");
        config.SNINDEX = 6;  // 10 characters
        CopyToField(config.SERIALBEGIN, QStringLiteral("SN12345678"));
        CopyToField(config.ModelName, QStringLiteral("QV MODEL"));
        CopyToField(config.FWRevision, QStringLiteral("REV1"));
        CopyToField(config.FlashPartNum, QStringLiteral("B47R_TLC"));
        CopyToField(config.IEEE, QStringLiteral("A1B2C3"));
        CopyToField(config.EUI64, QStringLiteral("0011223344556677"));
        CopyToField(config.GUID, QStringLiteral("000102030405060708090A0B0C0D0E0F"));
        CopyToField(config.OrrinComponentID, QStringLiteral("COMP01"));
        for (int i = 0; i < 32; ++i) config.FWAuthenticationOffset[i] = uint8_t(0x40 + i);
        config.KeepRDTResult = 1;
        // The sixteen characters fill the array and leave no terminator. The tests expect the
        // first eight in the image.
        std::memcpy(revision, "ISPREV01tail-16b", 16);
        for (int i = 0; i < 1024; ++i) driveSetting[size_t(i)] = uint8_t(i * 3);
        in.ispRevisionArea = revision;
        in.core0Length = 0x2F000;  // 188 KiB
        in.core1Length = 0x10400;  // 65 KiB
        in.driveSettingTable = driveSetting.data();
        const QString ids[6] = {"7A5D", "5520", "1B4B", "0A01", "7A5E", "7A5F"};
        for (int i = 0; i < 6; ++i) in.identifierTexts[i] = ids[i];
        in.msidText = QStringLiteral("MSID-TEXT");
        in.mpIspVersion = reinterpret_cast<const uint8_t*>("MPISP-VERSION-16");
        in.bootIspA1Version = reinterpret_cast<const uint8_t*>("BOOT-A1-VERSION!");
        in.bootIspA2Version = reinterpret_cast<const uint8_t*>("BOOT-A2-VERSION!");
        in.libraryVersionText = QStringLiteral("LIB 1.2");
        in.toolVersionText = QStringLiteral("V1.0.3.7");
    }

    plat::VirtualClock clock;  // 15 January 2026
    // Declared after the clock, so it is destroyed first, while the clock it points to still
    // exists. The year and month in the NQN text depend on it.
    plat::ScopedClock clockScope{&clock};
    _TestProcedureStruct config;
    __SYSTEM_INI station;
    MpInfoTemplateInputs in;
    uint8_t revision[16];
    std::array<uint8_t, 1024> driveSetting;
    MPInfoImage image, base;
};

TEST_F(MpInfoTemplateFields, OptionTableFields) {
    FillTemplateOptionTable(image, config, station, in);
    Bytes b{image};
    EXPECT_EQ(b.at(0x0128, 40), QByteArray("QV MODEL") + QByteArray(32, ' '));
    EXPECT_EQ(b.at(0x010C, 10), QByteArray("SN12345678"));
    EXPECT_EQ(b.at(0x0116, 10), QByteArray(reinterpret_cast<const char*>(base.at(0x0116)), 10));  // past the length
    EXPECT_EQ(b.at(0x0008, 8), QByteArray("ISPREV01"));  // no revision text: the ISP image's

    in.fwRevisionText = QStringLiteral("REV1");
    station.NotPaddingSpace = 1;
    // This fill works on the result of the first, so the spaces after the model name have to be
    // overwritten with zeros. The revision at 0x0008 is still padded with spaces, whatever
    // NotPaddingSpace says.
    FillTemplateOptionTable(image, config, station, in);
    EXPECT_EQ(b.at(0x0008, 8), QByteArray("REV1    "));
    EXPECT_EQ(b.at(0x0128, 40), QByteArray("QV MODEL") + QByteArray(32, '\0'));
    EXPECT_EQ(QByteArray(config.FWRevision, 8), QByteArray("REV1    "));
}

TEST_F(MpInfoTemplateFields, MpInformationFieldsWithEveryOption) {
    station.FWAuthentication = 1;
    config.EnableFWAuth = 1;
    station.ShowSupportPSID = 1;
    station.ShowGUID = 1;
    station.EnablePPID = 1;
    station.ShowOrrinComponentId = 1;
    station.CheckB1xMix = 1;
    FillTemplateMpInformation(image, config, station, in);
    Bytes b{image};
    EXPECT_EQ(b.at(0x1010, 1), QByteArray(1, '\x01'));
    EXPECT_EQ(b.at(0x1011, 1), QByteArray(1, char(base.bytes[0x1011])));  // the pretest's chip version stays
    EXPECT_EQ(b.at(0x1012, 1), QByteArray(1, '\x01'));
    EXPECT_EQ(b.at(0x10C0, 72), QByteArray("B47R_TLC") + QByteArray(64, '\0'));
    for (int i = 0; i < 32; ++i) EXPECT_EQ(image.bytes[0x11E0 + size_t(i)], 0x40 + i);
    // Here the serial number is padded with spaces to 20 bytes, whereas the option table's field
    // at 0x010C keeps the old bytes after the tenth character.
    EXPECT_EQ(b.at(0x1200, 20), QByteArray("SN12345678") + QByteArray(10, ' '));
    EXPECT_EQ(b.at(0x1220, 40), QByteArray("QV MODEL") + QByteArray(32, ' '));
    // The IEEE and EUI-64 texts are hex digits stored last byte first: A1B2C3 becomes C3 B2 A1.
    // The GUID further down keeps the order of its text.
    EXPECT_EQ(b.at(0x1250, 3), QByteArray("\xC3\xB2\xA1", 3));
    EXPECT_EQ(b.at(0x1260, 8), QByteArray("\x77\x66\x55\x44\x33\x22\x11\x00", 8));
    EXPECT_EQ(b.at(0x1268, 8), QByteArray(reinterpret_cast<const char*>(base.at(0x1268)), 8));
    EXPECT_EQ(b.at(0x1270, 8), QByteArray("ISPREV01"));
    // Each identifier is stored low byte first: the text 7A5D becomes 5D 7A.
    EXPECT_EQ(b.at(0x1280, 12), QByteArray("\x5D\x7A\x20\x55\x4B\x1B\x01\x0A\x5E\x7A\x5F\x7A", 12));
    EXPECT_EQ(b.at(0x1290, 32), QByteArray("PPID0000000000000000000000000000"));
    EXPECT_EQ(b.at(0x12B0, 16), QByteArray("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F", 16));
    EXPECT_EQ(b.at(0x12D0, 8), QByteArray("COMP01\0\0", 8));
    EXPECT_EQ(b.at(0x1300, 16), QByteArray("MPISP-VERSION-16"));
    EXPECT_EQ(b.at(0x1310, 16), QByteArray("BOOT-A1-VERSION!"));
    EXPECT_EQ(b.at(0x1320, 16), QByteArray("BOOT-A2-VERSION!"));
    EXPECT_EQ(b.at(0x1330, 16), QByteArray("LIB 1.2") + QByteArray(9, '\0'));
    EXPECT_EQ(b.at(0x1340, 8), QByteArray("V1.0.3\0\0", 8));
    // Core lengths are written as decimal KiB: 0x2F000 / 1024 = 188, and 0x10400 / 1024 = 65 in
    // the next field. Here the fourth byte keeps its pattern value, 0xCB.
    EXPECT_EQ(b.at(0x1348, 4), QByteArray("188") + char(base.bytes[0x134B]));  // no terminator
    EXPECT_EQ(b.at(0x134C, 4), QByteArray("65") + b.at(0x134E, 2));
    EXPECT_EQ(b.at(0x134E, 2), QByteArray(reinterpret_cast<const char*>(base.at(0x134E)), 2));
    EXPECT_EQ(b.at(0x13D0, 16), QByteArray("MSID-TEXT       "));
    EXPECT_EQ(b.at(0x1378, 8), QByteArray(reinterpret_cast<const char*>(base.at(0x1378)), 8));  // port builder's
    EXPECT_EQ(0, std::memcmp(image.at(0x1400), driveSetting.data(), 1024));
    // The month comes from the test clock, the domain from SubNqnDomainName and the end from the
    // serial number. The text has 51 characters, so 205 zeros must follow to fill the 256 bytes.
    const QByteArray nqn("nqn.2026-01.com.example:nvm-subsystem-sn-SN12345678");
    EXPECT_EQ(b.at(0x1800, int(nqn.size())), nqn);
    EXPECT_EQ(b.at(0x1800 + uint32_t(nqn.size()), 256 - int(nqn.size())), QByteArray(256 - nqn.size(), '\0'));
    // Together 0x1EFE3. With the options off the same dword is 0x2FE3, so the options of this test
    // account for 0x4000, 0x8000 and 0x10000.
    EXPECT_EQ(b.dword(0x1214), 0x0001u | 0x0003u | 0x0FE0u | 0x2000u | 0x4000u | 0x8000u | 0x10000u);
    EXPECT_EQ(b.dword(0x121C), base.bytes[0x121C] | base.bytes[0x121D] << 8 | base.bytes[0x121E] << 16 |
                                   uint32_t(base.bytes[0x121F]) << 24);
}

TEST_F(MpInfoTemplateFields, OptionsOffKeepTheLoadedBytes) {
    FillTemplateMpInformation(image, config, station, in);
    Bytes b{image};
    // The same image fields that the options above fill, or that belong to another builder, must
    // still hold the pattern when no option is on.
    for (uint32_t at : {0x11E0u, 0x1290u, 0x12B0u, 0x12D0u, 0x1378u, 0x13D0u, 0x13E0u})
        EXPECT_EQ(b.at(at, 8), QByteArray(reinterpret_cast<const char*>(base.at(at)), 8)) << at;
    EXPECT_EQ(b.dword(0x1214), 0x0001u | 0x0003u | 0x0FE0u | 0x2000u);
}

TEST_F(MpInfoTemplateFields, IdentifierModeReplacesTheEui64) {
    station.Eui64ByNvme = 1;
    station.ManualExtID = 1;
    CopyToField(config.ExtID, QStringLiteral("0102030405"));
    CopyToField(config.VsExtID, QStringLiteral("1122334455667788"));
    FillTemplateMpInformation(image, config, station, in);
    Bytes b{image};
    EXPECT_EQ(b.at(0x1250, 3), QByteArray(reinterpret_cast<const char*>(base.at(0x1250)), 3));
    // Three parts fill the 16 bytes, each stored last byte first: 3 bytes of the IEEE text, 5 of
    // ExtID and 8 of VsExtID. The IEEE field at 0x1250 is therefore left alone.
    EXPECT_EQ(b.at(0x1260, 16),
              QByteArray("\xC3\xB2\xA1\x05\x04\x03\x02\x01\x88\x77\x66\x55\x44\x33\x22\x11", 16));
    EXPECT_EQ(b.dword(0x121C), 1u);
    // Without this mode the low five bits are 0x03; the mode adds 0x1C.
    EXPECT_EQ(b.dword(0x1214) & 0x1F, 0x1Fu);
}

// The export's option-table serial follows the core 0 loaded for the run, not
// the one the firmware folder held at start-up: a start-up core 0 of 0xF0000
// bytes (a large core, whose serial field is a fixed text) does not decide for
// a run that loaded a core of 0x2F000 bytes.
TEST(MpInfoTemplateSteps, TheOptionTableSerialFollowsTheCoresOfTheRun) {
    // The steps work from these globals, which other tests in the process share, so both are put
    // back at the end.
    const _TestProcedureStruct savedConfig = TestProcedure;
    const int32_t savedCore0 = IspCore0Length;
    CopyToField(TestProcedure.SERIALBEGIN, QStringLiteral("SN12345678"));
    TestProcedure.SNINDEX = 6;  // 10 characters
    TestProcedure.ProgramRDT = 0;
    FirmwareImageBuffers im;
    im.IspCore0Length = 0x2F000;
    im.IspCore1Length = 0x10400;
    std::array<uint8_t, 8192> templ{};
    for (const int32_t startUp : {0x2F000, 0xF0000}) {
        SCOPED_TRACE(startUp);
        IspCore0Length = startUp;
        // Cleared in each round, so the second cannot pass on the serial number the first one
        // wrote.
        templ.fill(0);
        MakeMpInfoTemplateSteps().fillOptionTable(templ.data(), im);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(templ.data()) + 0x010C, 10), QByteArray("SN12345678"));
    }
    IspCore0Length = savedCore0;
    TestProcedure = savedConfig;
}

}  // namespace
