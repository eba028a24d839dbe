// Every key of the configuration file against the record field it names, from a
// table written here (never the code's own key table): a distinct value per key is
// written, the file is loaded, and each field must hold its key's value. A key mapped
// to another field or left out of the load fails here even where a save-load-save
// round trip cannot see it.
#include <QMap>
#include <QStringList>
#include <functional>
#include <vector>

#include "config/config_fixture.h"
#include "config/test_procedure_keys.h"

namespace {

using testutil::ConfigFixture;
using Record = _TestProcedureStruct;

// Decides how a value is made and checked. Int and Text are compared as written, HexByte is
// written in hex and compared in decimal, and a Flag, which can hold only 0 or 1, is identified
// over several loads.
enum class Kind { Flag, Int, Text, HexByte };
// The station profiles a key is read in: some keys are read only with the Halcyon
// edition (profile H), some only without it and with the thermal-throttling set on (O).
enum Profile : int { kH = 1, kO = 2, kAll = 3 };

// One row ties a key's place in the file to a getter that returns the record field as text, so
// numbers and strings go through the same comparison.
struct Key {
    QString section;
    QString key;
    Kind kind;
    // A mask of Profile bits; kAll has both set.
    int profiles;
    std::function<QString(const Record&)> get;
    // Empty means that a value is made. The fixed numbers (77, 88, 101, 102, 199) all lie below
    // 200, where the made ones start, so they cannot be mistaken for another key's.
    QString value = QString();  // a fixed value where the field has a range; else one is made
};

// The argument is a member path, so FIELD(RDTBlock.SLCLoop) reads r.RDTBlock.SLCLoop. An 8-bit
// field is promoted to int and prints as a number, not as a character.
#define FIELD(expr) [](const Record& r) { return QString::number(r.expr); }
// For char arrays: the text ends at the first zero byte. PSIDInfo and MSIDInfo convert to QString
// directly and have getters of their own.
#define TEXTF(expr) [](const Record& r) { return QString::fromLatin1(r.expr); }
// One token serves as key text and as member name: FLAG("CID", DisableHMB) looks for "DisableHMB"
// and reads r.DisableHMB. A key spelled differently from its field needs a written-out Key row,
// and renaming a member here also renames the key the test writes.
#define FLAG(sec, name) Key{QStringLiteral(sec), QStringLiteral(#name), Kind::Flag, kAll, FIELD(name)}
#define FLAG_IN(sec, name, p) Key{QStringLiteral(sec), QStringLiteral(#name), Kind::Flag, p, FIELD(name)}
#define INT(sec, name) Key{QStringLiteral(sec), QStringLiteral(#name), Kind::Int, kAll, FIELD(name)}
#define INT_IN(sec, name, p) Key{QStringLiteral(sec), QStringLiteral(#name), Kind::Int, p, FIELD(name)}
#define TEXT(sec, name) Key{QStringLiteral(sec), QStringLiteral(#name), Kind::Text, kAll, TEXTF(name)}
#define RDT_FLAG(name) Key{QStringLiteral("RDT"), QStringLiteral(#name), Kind::Flag, kAll, FIELD(RDTBlock.name)}
#define RDT_INT(name) Key{QStringLiteral("RDT"), QStringLiteral(#name), Kind::Int, kAll, FIELD(RDTBlock.name)}
// The first argument is a bare Kind name, which the macro puts after Kind::.
#define CC(kind, name) \
    Key{QStringLiteral("CopyCompare"), QStringLiteral(#name), Kind::kind, kAll, FIELD(CopyCompareSetting.name)}

// Made values depend on a row's position among the rows of its kind. Inserting a row shifts the
// later values, which does no harm because the file and the expectation use the same ones.
std::vector<Key> KeyTable() {
    // A field with a narrow range needs a fixed value: SLCLoop takes at most 127, and a made
    // number of 200 or more could not come back unchanged.
    std::vector<Key> t = {
        // [PSID]
        FLAG("PSID", PSIDCheck),
        Key{"PSID", "PSIDInfo", Kind::Text, kAll, [](const Record& r) { return r.PSIDInfo; },
            QStringLiteral("0123456789ABCDEF0123456789ABCDEF")},
        Key{"PSID", "MSIDInfo", Kind::Text, kAll, [](const Record& r) { return r.MSIDInfo; },
            QStringLiteral("FEDCBA9876543210")},
        FLAG("PSID", PSIDFromFile),
        // [TESTPROCEDURE]
        TEXT("TESTPROCEDURE", FlashPartNum), TEXT("TESTPROCEDURE", FailTimeOut), FLAG("TESTPROCEDURE", DoPretest),
        INT("TESTPROCEDURE", PretestOption), FLAG("TESTPROCEDURE", DisableTranAdj), INT("TESTPROCEDURE", FormFactor),
        INT("TESTPROCEDURE", FlashClock), FLAG("TESTPROCEDURE", EnableChCeMap), INT("TESTPROCEDURE", StaticSlcCnt),
        INT("TESTPROCEDURE", ScanBadCount), FLAG("TESTPROCEDURE", ManualDriving), FLAG("TESTPROCEDURE", AllCH),
        INT("TESTPROCEDURE", FlashDriving), INT("TESTPROCEDURE", FlashODT),
        FLAG("TESTPROCEDURE", TestWritePerformance), TEXT("TESTPROCEDURE", MinProgSpeed),
        FLAG("TESTPROCEDURE", EnableEndToEnd), FLAG("TESTPROCEDURE", KeepRDTResult),
        FLAG("TESTPROCEDURE", AutoSaveRDTResult), FLAG("TESTPROCEDURE", Enable4KChunk),
        FLAG("TESTPROCEDURE", EnableWholeCardSLC), FLAG("TESTPROCEDURE", DisableODT),
        FLAG("TESTPROCEDURE", ProgramISP), FLAG("TESTPROCEDURE", DownloadSPI), FLAG("TESTPROCEDURE", ProgramRDT),
        FLAG("TESTPROCEDURE", CheckRDTResult), FLAG("TESTPROCEDURE", DoQC), FLAG("TESTPROCEDURE", DoCopyCompare),
        FLAG("TESTPROCEDURE", CheckPCIeLane), FLAG("TESTPROCEDURE", CheckTProg),
        FLAG("TESTPROCEDURE", SlcTProgSorting), INT("TESTPROCEDURE", SLCTProgTime),
        FLAG("TESTPROCEDURE", TlcTProgSorting), INT("TESTPROCEDURE", TLCTProgTime),
        FLAG("TESTPROCEDURE", SlcNsPercentageCheck), INT("TESTPROCEDURE", SlcNsPercentage),
        FLAG_IN("TESTPROCEDURE", DownloadWDMPISP, kH), TEXT("TESTPROCEDURE", ModelName),
        TEXT("TESTPROCEDURE", SERIALBEGIN), TEXT("TESTPROCEDURE", SERIALEND), TEXT("TESTPROCEDURE", SERIALMASK),
        INT("TESTPROCEDURE", SNRULE), INT("TESTPROCEDURE", SNINDEX), FLAG("TESTPROCEDURE", EnableAutoDateMask),
        TEXT("TESTPROCEDURE", MaskStartPos), TEXT("TESTPROCEDURE", MaskEndPos), TEXT("TESTPROCEDURE", HexChar),
        TEXT("TESTPROCEDURE", FWRevision), INT("TESTPROCEDURE", CapacityMethod), INT("TESTPROCEDURE", DiskSizeIndex),
        TEXT("TESTPROCEDURE", ManualSize), FLAG("TESTPROCEDURE", EnableInternalIntlv),
        INT("TESTPROCEDURE", InternalIntlvIndex), FLAG("TESTPROCEDURE", EnableExternalIntlv),
        INT("TESTPROCEDURE", ExternalIntlvIndex), INT("TESTPROCEDURE", SpareRatioIndex),
        INT("TESTPROCEDURE", SpareRatio), INT("TESTPROCEDURE", PCIeSpeedIndex), INT("TESTPROCEDURE", PCIeLaneIndex),
        TEXT("TESTPROCEDURE", IEEE), TEXT("TESTPROCEDURE", ExtID), TEXT("TESTPROCEDURE", VsExtID),
        TEXT("TESTPROCEDURE", OrrinComponentID), TEXT("TESTPROCEDURE", EUI64), TEXT("TESTPROCEDURE", GUID),
        FLAG("TESTPROCEDURE", FormatSet),
        Key{"TESTPROCEDURE", "FormatFS", Kind::Int, kAll, FIELD(FormatFS), QStringLiteral("77")},  // 8 bits
        FLAG("TESTPROCEDURE", DownloadEfuseKey), FLAG("TESTPROCEDURE", ProgramEfuseKey),
        FLAG("TESTPROCEDURE", ProgramProductionKey),
        // [RDT]
        RDT_INT(RefMode),
        Key{"RDT", "SLCLoop", Kind::Int, kAll, FIELD(RDTBlock.SLCLoop), QStringLiteral("101")},  // at most 127
        Key{"RDT", "TLCLoop", Kind::Int, kAll, FIELD(RDTBlock.TLCLoop), QStringLiteral("102")},
        RDT_INT(SLCECCBitTH), RDT_INT(TLCECCBitTH), RDT_INT(ReadWriteSeq), RDT_FLAG(Erase), RDT_FLAG(Program),
        RDT_FLAG(Read), RDT_FLAG(EraseDisturbance), RDT_INT(TemperatureTH), RDT_INT(TotalFailTH),
        RDT_INT(EraseFailTH), RDT_INT(ProgramFailTH), RDT_INT(ReadFailTH), RDT_FLAG(EnableWDBIST),
        Key{"RDT", "TestBlockCnt", Kind::Text, kAll, TEXTF(RDTBlock.TestBlockCnt)}, RDT_FLAG(SLCTProgEnable),
        RDT_FLAG(TLCTProgEnable), RDT_INT(SLCBlockNum), RDT_INT(TLCBlockNum), RDT_INT(SLCTProgTH),
        RDT_INT(TLCTProgTH), RDT_INT(SLCTProgBersTH), RDT_INT(TLCTProgBersTH), RDT_FLAG(DisableThermalThrottle),
        Key{"RDT", "DisableThermalThrottleTemperature", Kind::Int, kAll,
            FIELD(RDTBlock.DisableThermalThrottleTemperature), QStringLiteral("88")},  // 25 to 90
        RDT_FLAG(RdtTestMode),
        Key{"RDT", "RdtTestModeLoop", Kind::Int, kAll, FIELD(RDTBlock.RdtTestModeLoop), QStringLiteral("199")},
        RDT_FLAG(RdtTestModeB4), RDT_FLAG(RdtRetryEnable), RDT_INT(RdtSlcDelayMin), RDT_INT(RdtTlcDelayMin),
        // [CID]
        FLAG("CID", EnThermalThrottle), FLAG("CID", EnOutputUART), INT("CID", ASPMSupport), FLAG("CID", ASPM_L1_1),
        FLAG("CID", ASPM_L1_2), FLAG("CID", FFUKeepCID), TEXT("CID", PCIVendorID), TEXT("CID", PCIDeviceID),
        TEXT("CID", PCISubsystemVendorID), TEXT("CID", PCISubSystemID), FLAG("CID", EnPreCR),
        INT("CID", PS0SysClock), INT("CID", PS0LDPCClock), INT("CID", PS0FlashClock), INT("CID", PS1SysClock),
        INT("CID", PS1LDPCClock), INT("CID", PS1FlashClock), INT("CID", PS2SysClock), INT("CID", PS2LDPCClock),
        INT("CID", PS2FlashClock), INT("CID", PS5SysClock), INT("CID", PS5LDPCClock), INT("CID", PS5FlashClock),
        INT("CID", MT1), INT("CID", MT2), INT("CID", MT3), INT_IN("CID", MT1Delta, kO), INT_IN("CID", MT2Delta, kO),
        INT_IN("CID", MT3Delta, kO), INT("CID", NPSS), TEXT("CID", NVMeVendorID), TEXT("CID", NVMeSSVID),
        INT_IN("CID", SmartTemperatureOption, kO),
        Key{"CID", "SmartTemperatureValue", Kind::Text, kO, TEXTF(SmartTemperatureValue)},
        FLAG("CID", ModifyISPCID), FLAG("CID", MultiNameSpace), FLAG("CID", DisableHMB), FLAG("CID", ModifyVDT),
        FLAG("CID", ClockPowerManagement), FLAG("CID", CacheProgram), FLAG_IN("CID", WatchDog, kH),
        FLAG_IN("CID", BackgroundGC, kH), FLAG_IN("CID", CacheRead, kH), FLAG_IN("CID", ReadScrub, kH),
        INT_IN("CID", AsicShutdown, kH), INT("CID", Security), FLAG("CID", SupportRPMB), FLAG("CID", EnableAPSTA),
        FLAG("CID", SupportATAPassthrough), FLAG("CID", EnabledIrstPassthrough), FLAG("CID", EnabledIdleGC),
        FLAG("CID", EnableWriteProtect), FLAG("CID", EnableBdgScan), INT("CID", FixModeEraseCntTH),
        INT("CID", SeqReadTH), INT("CID", PeCycle), INT("CID", WarningTemp), INT("CID", CriticalTemp),
        INT("CID", PS4MaxPower), FLAG("CID", BypassExtPwrDn),
        // [FWAuth]
        FLAG("FWAuth", EnableFWAuth),
        // [CopyCompare]
        CC(Flag, ClearCopyCompare), CC(Int, Pattern), CC(Flag, RangeType), CC(Int, Percentage), CC(Int, MB),
        // [CAPSORT]
        INT("CAPSORT", CapLevel1), INT("CAPSORT", CapLevel2),
    };
    for (int i = 0; i < 4; ++i) {
        const QString n = QString::number(i);
        // Builds a getter for element i of an array member: with i = 2 and CHSelect it reads
        // r.CHSelect[2], which belongs to key CHSelect2. The index is captured by value because
        // the getter is called long after this loop has ended.
        auto at = [i](auto member) { return [i, member](const Record& r) { return QString::number((r.*member)[i]); }; };
        t.push_back({"TESTPROCEDURE", "CHSelect" + n, Kind::Int, kAll, at(&Record::CHSelect)});
        t.push_back({"TESTPROCEDURE", "CESelect" + n, Kind::Int, kAll, at(&Record::CESelect)});
        t.push_back({"TESTPROCEDURE", "ControlIODrivingCH" + n, Kind::Int, kAll, at(&Record::ControlIODrivingCH)});
        t.push_back({"TESTPROCEDURE", "DataDrivingCH" + n, Kind::Int, kAll, at(&Record::DataDrivingCH)});
        t.push_back({"TESTPROCEDURE", "ControllerODTCH" + n, Kind::Int, kAll, at(&Record::ControllerODTCH)});
        t.push_back({"TESTPROCEDURE", "SchmittWindowCH" + n, Kind::Int, kAll, at(&Record::SchmittWindowCH)});
    }
    for (int i = 1; i <= 6; ++i) {
        const QString key = QStringLiteral("SmartTemperatureOffsetA%1").arg(i);
        // These six are separate fields and not an array, so pointers to members make them
        // indexable. The keys count from 1 and this list from 0.
        const int32_t Record::*member[] = {&Record::SmartTemperatureOffsetA1, &Record::SmartTemperatureOffsetA2,
                                           &Record::SmartTemperatureOffsetA3, &Record::SmartTemperatureOffsetA4,
                                           &Record::SmartTemperatureOffsetA5, &Record::SmartTemperatureOffsetA6};
        // The getter captures this copy of the pointer, since the list itself ends with the loop
        // pass.
        const auto m = member[i - 1];
        t.push_back({"CID", key, Kind::Int, kAll, [m](const Record& r) { return QString::number(r.*m); }});
    }
    // Keys count from 1 and elements from 0: FWAuthenticationOffset1 is element 0 and
    // FWAuthenticationOffset32 is element 31.
    for (int i = 1; i <= 32; ++i)
        t.push_back({"FWAuth", QStringLiteral("FWAuthenticationOffset%1").arg(i), Kind::HexByte, kAll,
                     [i](const Record& r) { return QString::number(r.FWAuthenticationOffset[i - 1]); }});
    return t;
}

// Every station setting that a key's read depends on, on; the edition as the profile says.
void StationFor(Profile p) {
    // Starts from a cleared record so that nothing of the previous profile stays on.
    SystemIni.clear();
    __SYSTEM_INI& s = SystemIni;
    // A new key that is read only under some setting needs that setting in this list; otherwise
    // the load passes over the key and its field fails the comparison.
    for (int32_t* flag :
         {&s.Show4KChunk, &s.ShowWholeCardSLC, &s.ShowDisableODT, &s.ShowCheckPCIeLane, &s.ShowCheckTProg,
          &s.ShowSlcTProgSorting, &s.ShowTlcTProgSorting, &s.ShowSlcNsPercentage, &s.ShowEfuseSecurity,
          &s.ShowRDTEraseDisturbance, &s.ShowWDBIST, &s.ShowRDTDebugSetting, &s.ShowTProg,
          &s.ShowRDTDisableThermalThrottle, &s.ShowRdtTestMode, &s.ShowRdtTestModeB4, &s.ShowRdtRetryEnable,
          &s.ShowRdtNandDelayMin, &s.ShowPreCR, &s.EnModifyNPSS, &s.ShowSmartTemperature,
          &s.ShowSmartTemperatureOffset, &s.ShowModifyISPCID, &s.ShowMultiNameSpace, &s.ShowDisableHMB,
          &s.ShowModifyVDT, &s.ShowCacheProgram, &s.ShowSecurity, &s.ShowSupportRPMB, &s.ShowEnableAPSTA,
          &s.ShowATAPassThrough, &s.ShowIrstPassthrough, &s.ShowIdleGC, &s.ShowEnableWriteProtect,
          &s.ShowEnableBdgScan, &s.ShowFixModeEraseCntTH, &s.ShowSeqReadTH, &s.ShowPeCycle, &s.ShowWarningTemp,
          &s.ShowCriticalTemp, &s.ShowPs4MaxPower, &s.ShowBypassExtPwrDn, &s.FWAuthentication})
        *flag = 1;
    // The two profiles exclude each other: kH turns on the edition alone, kO the
    // thermal-throttling set alone. Passing kAll would turn on neither.
    s.Halcyon = p == kH;
    s.ShowThermalThrottlingSet = p == kO;
}

// Two base-36 digits, short enough for small text fields: 0 gives "00", 35 gives "0Z" and 36 gives
// "10". Codes repeat after 1296.
QString TextCode(int i) {
    static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    return QString(QLatin1Char(kDigits[(i / 36) % 36])) + QLatin1Char(kDigits[i % 36]);
}

class ConfigKeyTableTest : public ConfigFixture {};

// For each profile the test picks the keys, assigns their values and writes eight files that
// differ only in their flags. Numbers and texts are compared after the first load, flags after the
// last one, when all bits of their codes have been collected.
TEST_F(ConfigKeyTableTest, EveryKeyLoadsIntoItsOwnField) {
    // Reports more items than the number made for SeqReadTH, so that this number is an index
    // within the list. The fixture resets the hook after the test.
    ConfigHooks().seqReadThItemCount = [] { return 1000; };
    // Must outlive the loops and stay unchanged, since keys and both maps hold pointers to its
    // elements.
    const std::vector<Key> table = KeyTable();
    // Flags get a code each and are written one bit of their code per load; the burn-in
    // erase and read flags are on in every load (the erase disturbance is read only then).
    constexpr int kBits = 8;
    const QString erase = QStringLiteral("Erase"), read = QStringLiteral("Read");
    for (Profile profile : {kH, kO}) {
        SCOPED_TRACE(profile == kH ? "Halcyon edition" : "other edition, thermal throttling set");
        std::vector<const Key*> keys;
        // The Halcyon profile loads only the keys read with that edition alone (a file
        // of every key is loaded in the other profile already).
        for (const Key& k : table)
            if (profile == kH ? k.profiles == kH : (k.profiles & profile) != 0) keys.push_back(&k);
        // Keyed by the row's address and not by its name, so equal key names in two sections would
        // stay apart.
        QMap<const Key*, QString> value;
        QMap<const Key*, int> code;
        // The counters restart for each profile; values need to differ only within one file.
        int ints = 0, texts = 0, flags = 0, bytes = 0;
        for (const Key* k : keys) {
            switch (k->kind) {
            case Kind::Flag:
                // Erase and Read get 255, a one in all eight loads. The others count 2, 4, 6 and
                // so on: in profile O, PSIDCheck has 2 and is on in load 1 only, while DoPretest,
                // the third flag, has 6 and is on in loads 1 and 2.
                code[k] = k->section == QLatin1String("RDT") && (k->key == erase || k->key == read)
                              ? (1 << kBits) - 1
                              : 2 * ++flags;  // even codes: bit 0 stays 0 for every other flag
                break;
            // Gives 200, 203, 206 and so on. With steps of 3, a value that is off by one or two
            // cannot pass for its neighbour's. The counter moves only when a number is made.
            case Kind::Int: value[k] = k->value.isEmpty() ? QString::number(200 + 3 * ints++) : k->value; break;
            case Kind::Text: value[k] = k->value.isEmpty() ? TextCode(texts++) : k->value; break;
            // The 32 offsets get 40 to 5F, written in hex. A load that took the digits as decimal
            // would store 40 where 64 is expected.
            case Kind::HexByte: value[k] = QString::number(0x40 + bytes++, 16).toUpper(); break;
            }
        }
        // The largest code must fit in eight bits, which allows 127 flags. With more, the top bit
        // would never be written and the read-back code could not match; raising kBits adds a load
        // and doubles the room.
        ASSERT_LT(2 * flags, 1 << kBits);
        QMap<const Key*, int> read0;  // the flag fields' codes put back together
        for (int bit = 0; bit < kBits; ++bit) {
            // Collects the lines by section so that each section gets a single header, even though
            // the loops in KeyTable append rows to sections begun earlier. The map sorts sections
            // by name; keys keep the table's order inside them.
            QMap<QString, QStringList> sections;
            for (const Key* k : keys) {
                // Only the flags change from load to load: code 6 is written as 0, 1, 1 and then
                // zeros.
                const QString v = k->kind == Kind::Flag ? QString::number((code[k] >> bit) & 1) : value[k];
                sections[k->section] << k->key + QLatin1Char('=') + v;
            }
            QByteArray file;
            for (auto it = sections.cbegin(); it != sections.cend(); ++it)
                file += ("[" + it.key() + "]\r\n" + it.value().join(QLatin1String("\r\n")) + "\r\n").toLatin1();
            // Comes before the load, which looks at these settings to decide which keys it reads.
            StationFor(profile);
            // Without this, a field the load leaves out would still hold the value from the
            // previous pass.
            TestProcedure.clear();
            ASSERT_TRUE(Load(file));
            for (const Key* k : keys) {
                if (k->kind == Kind::Flag) {
                    // Puts the bit back at the place it was taken from: a flag on in loads 1 and 2
                    // collects 2 + 4 = 6.
                    read0[k] |= (k->get(TestProcedure).toInt() & 1) << bit;
                } else if (bit == 0) {
                    // The getter prints decimal, so a hex byte is converted first: "4A" becomes
                    // "74". The value is the same in all eight files, which is why one comparison
                    // at bit 0 is enough, and in that load only Erase and Read are on among the
                    // flags.
                    const QString expected =
                        k->kind == Kind::HexByte ? QString::number(value[k].toInt(nullptr, 16)) : value[k];
                    EXPECT_EQ(k->get(TestProcedure), expected) << k->section.toStdString() << " " << k->key.toStdString();
                }
            }
        }
        for (const Key* k : keys) {
            if (k->kind != Kind::Flag) continue;
            // The wrong number points to the mix-up: 8 in place of 6 means the field received the
            // fourth flag's value, and 0 means it was never on.
            EXPECT_EQ(read0[k], code[k]) << k->section.toStdString() << " " << k->key.toStdString();
        }
    }
}

}  // namespace
