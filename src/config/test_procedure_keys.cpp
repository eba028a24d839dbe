/*
 * Describes the configuration file as tables of keys, one table per section, and walks them to
 * move values between the file and the record. A load goes through ReadSection and ReadKey in
 * table order, so a rule attached to a key can rely on fields read above it. A save goes through
 * WriteSection and WriteKey in the same order, except that keys with a saveAfter name follow the
 * key they name. Conditions look at the global SystemIni while a table is walked, so the station
 * settings must be in place before a load or save. Both directions stop at the first failure and
 * return false.
 */
#include "config/test_procedure_keys.h"

#include <cstring>

#include "config/system_ini.h"
#include "platform/ini_file.h"
#include "platform/messages.h"

namespace cfgkeys {

namespace {

// ---------------------------------------------------------------------------
// Building blocks of the tables.

#define FLD(member) [](_TestProcedureStruct& r) { return Ref(r.member); }
// The expression sees the station settings under the name s. It runs when ReadKey or WriteKey asks
// for it, not when the table is built, so a change in SystemIni takes effect at the next load or
// save.
#define SYS(expr)                          \
    []() -> bool {                         \
        const __SYSTEM_INI& s = SystemIni; \
        return (expr);                     \
    }
// The integer counterpart of SYS, for a value that depends on the station, such as the one
// Enable4KChunk takes when its key is not read.
#define NUM(expr)                          \
    []() -> int {                          \
        const __SYSTEM_INI& s = SystemIni; \
        return (expr);                     \
    }

// The other builders start from this one directly or through each other and then change the type,
// so a member not set here keeps its initial value from ConfigKey in all of them.
constexpr ConfigKey Flag(const char* key, FieldOf f, int def = 0) {
    ConfigKey k;
    k.key = key;
    k.type = Type::Flag;
    k.field = f;
    k.def = def;
    return k;
}
// Unlike a Flag, the value is stored as read, without reduction to 0 or 1. A range has to come
// from a rule attached to the key.
constexpr ConfigKey Int(const char* key, FieldOf f, int def = 0) {
    ConfigKey k = Flag(key, f, def);
    k.type = Type::Integer;
    return k;
}
// For a default that depends on the station. ReadKey prefers defFn to def, so the 0 passed on here
// is not used. A literal 0 as third argument still selects the int overload above, because it
// matches int exactly.
constexpr ConfigKey Int(const char* key, FieldOf f, Number def) {
    ConfigKey k = Int(key, f, 0);
    k.defFn = def;
    return k;
}
// The default text is kept as a pointer and not copied, so it must live as long as the table;
// string literals do. ReadKey converts it as Latin-1.
constexpr ConfigKey Text(const char* key, FieldOf f, const char* def) {
    ConfigKey k = Flag(key, f, 0);
    k.type = Type::Text;
    k.defText = def;
    return k;
}
// For text whose leading spaces matter: the default of OrrinComponentID is two spaces and six
// digits, eight characters, which just fit its nine-byte field with the terminator.
constexpr ConfigKey Quoted(const char* key, FieldOf f, const char* def) {
    ConfigKey k = Text(key, f, def);
    k.type = Type::QuotedText;
    return k;
}
// The file holds the digits without a prefix, and ReadKey puts "0x" in front before parsing, so
// the default "0" is parsed as "0x0". The key is marked as never saved here, which is why the
// HexByte case of WriteKey has nothing to write.
constexpr ConfigKey HexByte(const char* key, FieldOf f) {
    ConfigKey k = Text(key, f, "0");
    k.type = Type::HexByte;
    return k.NeverSaved();
}
// There is no record field behind such a key, hence the null accessor. Its value passes through
// the page hooks in both directions.
constexpr ConfigKey PageText(const char* key) {
    ConfigKey k = Text(key, nullptr, "");
    k.type = Type::PageText;
    return k;
}

// A byte field comes back as 0 to 255, never negative. Kinds that hold no number give 0.
int GetInt(FieldRef f) {
    switch (f.kind) {
    case FieldRef::I32: return *static_cast<int32_t*>(f.p);
    case FieldRef::U8: return *static_cast<uint8_t*>(f.p);
    default: return 0;
    }
}

// A byte field given 258 ends up as 2, and -56 ends up as 200. Kinds that hold no number are left
// untouched, so a fixed value for a closed gate has no effect on a text field.
void SetInt(FieldRef f, int v) {
    switch (f.kind) {
    case FieldRef::I32: *static_cast<int32_t*>(f.p) = v; break;
    case FieldRef::U8: *static_cast<uint8_t*>(f.p) = static_cast<uint8_t>(v); break;  // low 8 bits
    default: break;
    }
}

// The width goes along because a field filled by CopyToFullWidthField may have no terminator to
// stop at.
QString GetText(FieldRef f) {
    switch (f.kind) {
    case FieldRef::Chars: return FieldText(static_cast<const char*>(f.p), f.width);
    case FieldRef::Str: return *static_cast<QString*>(f.p);
    default: return QString();
    }
}

// A character field loses whatever exceeds its width less one: IEEE has seven bytes and keeps six
// characters. A QString field takes the text whole.
void SetText(FieldRef f, const QString& text) {
    switch (f.kind) {
    case FieldRef::Chars: CopyToField(static_cast<char*>(f.p), f.width, text); break;
    case FieldRef::Str: *static_cast<QString*>(f.p) = text; break;
    default: break;
    }
}

// Unsigned arithmetic: a nonsense value in a file must not overflow a signed int.
int WrapAdd(int a, int b) { return static_cast<int>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }

// Both limits are allowed values. The result is true in each case because an out-of-range number
// is corrected rather than treated as a failed load; returning it lets the rules below end with
// this call.
bool Clamp(FieldRef f, int lo, int hi) {
    const int v = GetInt(f);
    SetInt(f, v < lo ? lo : (v > hi ? hi : v));
    return true;
}

// ---------------------------------------------------------------------------
// Station conditions shared by several keys.

bool HalcyonOnly() {
    // Used both as the gate of DownloadWDMPISP and as the first test of ThermalCase, so a change
    // here alters which keys are handled and the MT1 to MT3 defaults together.
    return SystemIni.Halcyon && !SystemIni.Marlow && !SystemIni.VendorFirmwareFolderFound;
}
// Selects between two sets of clock defaults in [CID]: when true, the PS2 LDPC and flash clocks
// default to 6 instead of 5, PS5SysClock to 11 instead of 12, and the PS5 LDPC and flash clocks to
// 7 instead of 5.
bool EmberWithoutFw2() { return SystemIni.EmberFirmware && !SystemIni.ChannelFW2; }
// Which of the three thermal-throttling cases applies.
int ThermalCase() {
    // The order decides when both conditions hold: case 1 wins over ShowThermalThrottlingSet. The
    // defaults of MT1, MT2 and MT3 are 33, 38, 55 in case 1, then 31, 31, 31 in case 2 and 31, 35,
    // 40 in case 3.
    if (HalcyonOnly()) return 1;
    if (SystemIni.ShowThermalThrottlingSet) return 2;
    return 3;
}

// ---------------------------------------------------------------------------
// Rules that follow the read of a key.

bool NotNegative(LoadContext&, FieldRef f) {
    // Raises a negative number to 0 and sets no upper limit: -3 becomes 0, while 12 stays 12.
    if (GetInt(f) < 0) SetInt(f, 0);
    return true;
}

bool LoopCount(LoadContext&, FieldRef f) {
    // The unsigned comparison catches negative numbers too, since -1 turns into 4294967295. So 0
    // to 127 are kept, and both 128 and -1 become 1, which is also the default of the two loop
    // keys.
    if (static_cast<uint32_t>(GetInt(f)) > 127u) SetInt(f, 1);
    return true;
}

// A stored 20 becomes 25 and a stored 95 becomes 90. The default of the key, 25, is the lower
// limit itself.
bool ThrottleTemperature(LoadContext&, FieldRef f) { return Clamp(f, 25, 90); }
// A stored 1 becomes 2 and a stored 300 becomes 255.
bool TestModeLoop(LoadContext&, FieldRef f) { return Clamp(f, 2, 255); }

// Depends on Erase and Read standing above EraseDisturbance in the table. Moved in front of them,
// it would judge by the values of the configuration loaded before. With Erase 1 and Read 0 the
// field becomes 0 whatever the file says.
bool EraseDisturbanceRule(LoadContext& c, FieldRef f) {
    if (!(c.rec.RDTBlock.Erase && c.rec.RDTBlock.Read)) SetInt(f, 0);
    return true;
}

// RangeType is an Integer key, so ReadKey does not reduce it by itself. A stored 7 becomes 1 here,
// and the next save writes that 1.
bool AsFlag(LoadContext&, FieldRef f) {
    SetInt(f, GetInt(f) != 0 ? 1 : 0);
    return true;
}

// Old files carry the serial-number length itself (SNLEN); newer ones the
// index in the length list. The first load converts the file.
bool SerialIndex(LoadContext& c, FieldRef) {
    _TestProcedureStruct& r = c.rec;
    // The key's default is -1, so a file without SNINDEX arrives here negative, and so does one
    // that stores a negative number.
    if (r.SNINDEX < 0) {
        const int len = c.ini.ReadInteger(QString::fromLatin1(c.section), QStringLiteral("SNLEN"), 0);
        // SNLEN is read with default 0, so a file that has neither key gets index 0 + 6 = 6 and
        // serial-number length 6 + 4 = 10.
        r.SNINDEX = WrapAdd(len, 6);
        r.SerialNumberLength = WrapAdd(r.SNINDEX, 4);
        // A load can therefore change the file. A refused delete or write ends the load at this
        // key, when the record already holds the new index and length.
        if (!c.ini.DeleteKey(QString::fromLatin1(c.section), QStringLiteral("SNLEN"))) return false;
        if (!c.ini.WriteInteger(QString::fromLatin1(c.section), QStringLiteral("SNINDEX"), r.SNINDEX))
            return false;
    }
    // The length has no key of its own and must be derived again on each load, also when SNINDEX
    // was present: index 16 gives length 20.
    r.SerialNumberLength = WrapAdd(r.SNINDEX, 4);
    return true;
}

// Attached to ManualSize because that is the last of the three inputs in the table, after
// CapacityMethod and DiskSizeIndex. Attached to an earlier key, the hook would compute from values
// of the previous configuration. The test matters because calling an empty std::function throws.
bool CapacityAfterManualSize(LoadContext&, FieldRef) {
    if (ConfigHooks().calcCapacitySectors) ConfigHooks().calcCapacitySectors();
    return true;
}

// Without a hook the list counts as two items, the same number the default hook gives.
bool SeqReadThreshold(LoadContext&, FieldRef f) {
    const int items = ConfigHooks().seqReadThItemCount ? ConfigHooks().seqReadThItemCount() : 2;
    // Valid positions end at items - 1. With two items a stored 1 is kept and a stored 2 becomes
    // 0.
    if (GetInt(f) >= items) SetInt(f, 0);
    // Comes after the correction, so the page is told to select the position that the record now
    // holds.
    if (ConfigHooks().selectSeqReadTh) ConfigHooks().selectSeqReadTh(GetInt(f));
    return true;
}

// Runs after the whole section because PSIDCheck is read before the two texts it depends on. The
// check stays on only with exactly 32 characters of PSIDInfo and 16 of MSIDInfo; with 31 and 16 it
// goes off, and both texts stay as read.
void PsidRule(_TestProcedureStruct& r) {
    if (!(r.PSIDInfo.size() == 32 && r.MSIDInfo.size() == 16)) r.PSIDCheck = 0;
}

// ---------------------------------------------------------------------------
// [PSID]: written only by the PSID/MSID settings.

const ConfigKey kPsid[] = {
    Flag("PSIDCheck", FLD(PSIDCheck)).NeverSaved(),
    Text("PSIDInfo", FLD(PSIDInfo), "").NeverSaved(),
    Text("MSIDInfo", FLD(MSIDInfo), "").NeverSaved(),
    Flag("PSIDFromFile", FLD(PSIDFromFile)).NeverSaved(),
};

// ---------------------------------------------------------------------------
// [TESTPROCEDURE], in the order the load reads it.

const ConfigKey kTestProcedure[] = {
    Text("FlashPartNum", FLD(FlashPartNum), ""),
    Text("FailTimeOut", FLD(FailTimeOut), "0"),
    Flag("DoPretest", FLD(DoPretest)),
    Int("PretestOption", FLD(PretestOption)).ReadIf(SYS(!s.EnProductionMode), 0),
    Flag("DisableTranAdj", FLD(DisableTranAdj)),
    Int("FormFactor", FLD(FormFactor)),
    Int("FlashClock", FLD(FlashClock)).Then(NotNegative),
    Flag("EnableChCeMap", FLD(EnableChCeMap)),
    Int("CHSelect0", FLD(CHSelect[0]), 1),
    Int("CHSelect1", FLD(CHSelect[1]), 1),
    Int("CHSelect2", FLD(CHSelect[2]), 1),
    Int("CHSelect3", FLD(CHSelect[3]), 1),
    Int("CESelect0", FLD(CESelect[0])),
    Int("CESelect1", FLD(CESelect[1])),
    Int("CESelect2", FLD(CESelect[2])),
    Int("CESelect3", FLD(CESelect[3])),
    Int("StaticSlcCnt", FLD(StaticSlcCnt)),
    Int("ScanBadCount", FLD(ScanBadCount), 1).SaveIf(SYS(s.ShowScanBadCount)),
    Flag("ManualDriving", FLD(ManualDriving)),
    Flag("AllCH", FLD(AllCH)),
    Int("FlashDriving", FLD(FlashDriving)),
    Int("FlashODT", FLD(FlashODT)),
    Int("ControlIODrivingCH0", FLD(ControlIODrivingCH[0])),
    Int("ControlIODrivingCH1", FLD(ControlIODrivingCH[1])),
    Int("ControlIODrivingCH2", FLD(ControlIODrivingCH[2])),
    Int("ControlIODrivingCH3", FLD(ControlIODrivingCH[3])),
    Int("DataDrivingCH0", FLD(DataDrivingCH[0])),
    Int("DataDrivingCH1", FLD(DataDrivingCH[1])),
    Int("DataDrivingCH2", FLD(DataDrivingCH[2])),
    Int("DataDrivingCH3", FLD(DataDrivingCH[3])),
    Int("ControllerODTCH0", FLD(ControllerODTCH[0])),
    Int("ControllerODTCH1", FLD(ControllerODTCH[1])),
    Int("ControllerODTCH2", FLD(ControllerODTCH[2])),
    Int("ControllerODTCH3", FLD(ControllerODTCH[3])),
    Int("SchmittWindowCH0", FLD(SchmittWindowCH[0])),
    Int("SchmittWindowCH1", FLD(SchmittWindowCH[1])),
    Int("SchmittWindowCH2", FLD(SchmittWindowCH[2])),
    Int("SchmittWindowCH3", FLD(SchmittWindowCH[3])),
    Flag("TestWritePerformance", FLD(TestWritePerformance)).SaveIf(SYS(s.EnCheckProgTime)),
    Text("MinProgSpeed", FLD(MinProgSpeed), "50").SaveIf(SYS(s.EnCheckProgTime)),
    Flag("EnableEndToEnd", FLD(EnableEndToEnd)),
    Flag("KeepRDTResult", FLD(KeepRDTResult)),
    Flag("AutoSaveRDTResult", FLD(AutoSaveRDTResult)),
    Flag("Enable4KChunk", FLD(Enable4KChunk))
        .ReadIf(SYS(s.Show4KChunk), NUM(s.Halcyon && s.Marlow && !s.VendorFirmwareFolderFound ? 1 : 0))
        .SaveIf(SYS(!s.EmberFirmware && s.Show4KChunk && !s.Marlow)),
    Flag("EnableWholeCardSLC", FLD(EnableWholeCardSLC)).Gated(SYS(s.ShowWholeCardSLC), 0),
    Flag("DisableODT", FLD(DisableODT))
        .Gated(SYS(s.ShowDisableODT || s.ShowRWODTAlwaysOn), 0)
        .SavedAfter("DownloadWDMPISP"),
    Flag("ProgramISP", FLD(ProgramISP)),
    Flag("DownloadSPI", FLD(DownloadSPI)),
    Flag("ProgramRDT", FLD(ProgramRDT)),
    Flag("CheckRDTResult", FLD(CheckRDTResult)).ReadIf(SYS(!s.EnProductionMode), 0),
    Flag("DoQC", FLD(DoQC)),
    Flag("DoCopyCompare", FLD(DoCopyCompare)),
    Flag("CheckPCIeLane", FLD(CheckPCIeLane)).Gated(SYS(s.ShowCheckPCIeLane), 0),
    Flag("CheckTProg", FLD(CheckTProg)).Gated(SYS(s.ShowCheckTProg), 0),
    Flag("SlcTProgSorting", FLD(SlcTProgSorting)).Gated(SYS(s.ShowSlcTProgSorting), 0),
    Int("SLCTProgTime", FLD(SLCTProgTime), 1).Gated(SYS(s.ShowSlcTProgSorting), 0),
    Flag("TlcTProgSorting", FLD(TlcTProgSorting)).Gated(SYS(s.ShowTlcTProgSorting), 0),
    Int("TLCTProgTime", FLD(TLCTProgTime), 1).Gated(SYS(s.ShowTlcTProgSorting), 0),
    Flag("SlcNsPercentageCheck", FLD(SlcNsPercentageCheck)).Gated(SYS(s.ShowSlcNsPercentage), 0),
    Int("SlcNsPercentage", FLD(SlcNsPercentage), 50).Gated(SYS(s.ShowSlcNsPercentage), 50),
    Flag("DownloadWDMPISP", FLD(DownloadWDMPISP)).Gated(HalcyonOnly, 0),
    Text("ModelName", FLD(ModelName), "").FullWidth(),
    Text("SERIALBEGIN", FLD(SERIALBEGIN), "AA000000000000000001"),
    Text("SERIALEND", FLD(SERIALEND), "AA999999999999999999"),
    Text("SERIALMASK", FLD(SERIALMASK), "AA##################"),
    Int("SNRULE", FLD(SNRULE)),
    Int("SNINDEX", FLD(SNINDEX), -1).Then(SerialIndex),
    Flag("EnableAutoDateMask", FLD(EnableAutoDateMask)),
    Text("MaskStartPos", FLD(MaskStartPos), "1"),
    Text("MaskEndPos", FLD(MaskEndPos), "20"),
    Text("HexChar", FLD(HexChar), ""),
    Text("FWRevision", FLD(FWRevision), ""),
    Int("CapacityMethod", FLD(CapacityMethod)),
    Int("DiskSizeIndex", FLD(DiskSizeIndex)),
    Text("ManualSize", FLD(ManualSize), "").Then(CapacityAfterManualSize),
    Flag("EnableInternalIntlv", FLD(EnableInternalIntlv)),
    Int("InternalIntlvIndex", FLD(InternalIntlvIndex)),
    Flag("EnableExternalIntlv", FLD(EnableExternalIntlv)),
    Int("ExternalIntlvIndex", FLD(ExternalIntlvIndex)),
    Int("SpareRatioIndex", FLD(SpareRatioIndex), 32),
    Int("SpareRatio", FLD(SpareRatio), 32),
    Int("PCIeSpeedIndex", FLD(PCIeSpeedIndex), 2),
    Int("PCIeLaneIndex", FLD(PCIeLaneIndex), 2),
    Text("IEEE", FLD(IEEE), "000000"),
    Text("ExtID", FLD(ExtID), "0000000000"),
    Text("VsExtID", FLD(VsExtID), "0000000000000000"),
    Quoted("OrrinComponentID", FLD(OrrinComponentID), "  108739"),
    Text("EUI64", FLD(EUI64), "0000000000000001"),
    Text("GUID", FLD(GUID), "00000000000000000000000000000000"),
    Flag("FormatSet", FLD(FormatSet)),
    Int("FormatFS", FLD(FormatFS), 2),
    PageText("FormatLabel"),
    // Read after [CID], written after [CID].
    Flag("DownloadEfuseKey", FLD(DownloadEfuseKey)).Gated(SYS(s.ShowEfuseSecurity), 0).Late(),
    Flag("ProgramEfuseKey", FLD(ProgramEfuseKey)).Gated(SYS(s.ShowEfuseSecurity), 0).Late(),
    Flag("ProgramProductionKey", FLD(ProgramProductionKey)).Gated(SYS(s.ShowEfuseSecurity), 0).Late(),
};

// ---------------------------------------------------------------------------
// [RDT]

const ConfigKey kRdt[] = {
    Int("RefMode", FLD(RDTBlock.RefMode)),
    Int("SLCLoop", FLD(RDTBlock.SLCLoop), 1).Then(LoopCount),
    Int("TLCLoop", FLD(RDTBlock.TLCLoop), 1).Then(LoopCount),
    Int("SLCECCBitTH", FLD(RDTBlock.SLCECCBitTH), 30),
    Int("TLCECCBitTH", FLD(RDTBlock.TLCECCBitTH), 100),
    Int("ReadWriteSeq", FLD(RDTBlock.ReadWriteSeq)),
    Flag("Erase", FLD(RDTBlock.Erase), 1),
    Flag("Program", FLD(RDTBlock.Program), 1),
    Flag("Read", FLD(RDTBlock.Read), 1),
    // The burn-in settings dialog writes it.
    Flag("EraseDisturbance", FLD(RDTBlock.EraseDisturbance), 1)
        .ReadIfKeep(SYS(s.ShowRDTEraseDisturbance))
        .NeverSaved()
        .Then(EraseDisturbanceRule),
    Int("TemperatureTH", FLD(RDTBlock.TemperatureTH)),
    Int("TotalFailTH", FLD(RDTBlock.TotalFailTH)),
    Int("EraseFailTH", FLD(RDTBlock.EraseFailTH)),
    Int("ProgramFailTH", FLD(RDTBlock.ProgramFailTH)),
    Int("ReadFailTH", FLD(RDTBlock.ReadFailTH)),
    Flag("EnableWDBIST", FLD(RDTBlock.EnableWDBIST)).GatedKeep(SYS(s.ShowWDBIST)),
    Text("TestBlockCnt", FLD(RDTBlock.TestBlockCnt), "0").GatedKeep(SYS(s.ShowRDTDebugSetting)),
    Flag("SLCTProgEnable", FLD(RDTBlock.SLCTProgEnable)).GatedKeep(SYS(s.ShowTProg)),
    Flag("TLCTProgEnable", FLD(RDTBlock.TLCTProgEnable)).GatedKeep(SYS(s.ShowTProg)),
    Int("SLCBlockNum", FLD(RDTBlock.SLCBlockNum), 1).GatedKeep(SYS(s.ShowTProg)),
    Int("TLCBlockNum", FLD(RDTBlock.TLCBlockNum), 1).GatedKeep(SYS(s.ShowTProg)),
    Int("SLCTProgTH", FLD(RDTBlock.SLCTProgTH)).GatedKeep(SYS(s.ShowTProg)),
    Int("TLCTProgTH", FLD(RDTBlock.TLCTProgTH)).GatedKeep(SYS(s.ShowTProg)),
    Int("SLCTProgBersTH", FLD(RDTBlock.SLCTProgBersTH)).GatedKeep(SYS(s.ShowTProg)),
    Int("TLCTProgBersTH", FLD(RDTBlock.TLCTProgBersTH)).GatedKeep(SYS(s.ShowTProg)),
    Flag("DisableThermalThrottle", FLD(RDTBlock.DisableThermalThrottle))
        .GatedKeep(SYS(s.ShowRDTDisableThermalThrottle)),
    Int("DisableThermalThrottleTemperature", FLD(RDTBlock.DisableThermalThrottleTemperature), 25)
        .GatedKeep(SYS(s.ShowRDTDisableThermalThrottle))
        .Then(ThrottleTemperature),
    Flag("RdtTestMode", FLD(RDTBlock.RdtTestMode)).GatedKeep(SYS(s.ShowRdtTestMode)),
    Int("RdtTestModeLoop", FLD(RDTBlock.RdtTestModeLoop), 2).GatedKeep(SYS(s.ShowRdtTestMode)).Then(TestModeLoop),
    Flag("RdtTestModeB4", FLD(RDTBlock.RdtTestModeB4)).GatedKeep(SYS(s.ShowRdtTestModeB4)),
    Flag("RdtRetryEnable", FLD(RDTBlock.RdtRetryEnable)).GatedKeep(SYS(s.ShowRdtRetryEnable)),
    Int("RdtSlcDelayMin", FLD(RDTBlock.RdtSlcDelayMin)).GatedKeep(SYS(s.ShowRdtNandDelayMin)),
    Int("RdtTlcDelayMin", FLD(RDTBlock.RdtTlcDelayMin)).GatedKeep(SYS(s.ShowRdtNandDelayMin)),
};

// ---------------------------------------------------------------------------
// [CID]. The voltage-detect keys of this section belong to their dialog.

const ConfigKey kCid[] = {
    Flag("EnThermalThrottle", FLD(EnThermalThrottle), 1),
    Flag("EnOutputUART", FLD(EnOutputUART), 1),
    Int("ASPMSupport", FLD(ASPMSupport), 2),
    Flag("ASPM_L1_1", FLD(ASPM_L1_1), 1),
    Flag("ASPM_L1_2", FLD(ASPM_L1_2), 1),
    Flag("FFUKeepCID", FLD(FFUKeepCID), 1),
    Text("PCIVendorID", FLD(PCIVendorID), "7A5D"),
    Text("PCIDeviceID", FLD(PCIDeviceID), "5520"),
    Text("PCISubsystemVendorID", FLD(PCISubsystemVendorID), "5520"),
    Text("PCISubSystemID", FLD(PCISubSystemID), "5520"),
    Flag("EnPreCR", FLD(EnPreCR)).Gated(SYS(s.ShowPreCR), 0),
    Int("PS0SysClock", FLD(PS0SysClock), 0),
    Int("PS0LDPCClock", FLD(PS0LDPCClock), 1),
    Int("PS0FlashClock", FLD(PS0FlashClock), 1),
    Int("PS1SysClock", FLD(PS1SysClock), 9),
    Int("PS1LDPCClock", FLD(PS1LDPCClock), 3),
    Int("PS1FlashClock", FLD(PS1FlashClock), 3),
    Int("PS2SysClock", FLD(PS2SysClock), 10),
    Int("PS2LDPCClock", FLD(PS2LDPCClock), [] { return EmberWithoutFw2() ? 6 : 5; }),
    Int("PS2FlashClock", FLD(PS2FlashClock), [] { return EmberWithoutFw2() ? 6 : 5; }),
    Int("PS5SysClock", FLD(PS5SysClock), [] { return EmberWithoutFw2() ? 11 : 12; }),
    Int("PS5LDPCClock", FLD(PS5LDPCClock), [] { return EmberWithoutFw2() ? 7 : 5; }),
    Int("PS5FlashClock", FLD(PS5FlashClock), [] { return EmberWithoutFw2() ? 7 : 5; }),
    Int("MT1", FLD(MT1), [] { return ThermalCase() == 1 ? 33 : 31; }),
    Int("MT2", FLD(MT2), [] { return ThermalCase() == 1 ? 38 : ThermalCase() == 2 ? 31 : 35; }),
    Int("MT3", FLD(MT3), [] { return ThermalCase() == 1 ? 55 : ThermalCase() == 2 ? 31 : 40; }),
    Int("MT1Delta", FLD(MT1Delta), 7)
        .ReadIfKeep([] { return ThermalCase() == 2; })
        .SaveIf(SYS(s.ShowThermalThrottlingSet)),
    Int("MT2Delta", FLD(MT2Delta), 7)
        .ReadIfKeep([] { return ThermalCase() == 2; })
        .SaveIf(SYS(s.ShowThermalThrottlingSet)),
    Int("MT3Delta", FLD(MT3Delta), 6)
        .ReadIfKeep([] { return ThermalCase() == 2; })
        .SaveIf(SYS(s.ShowThermalThrottlingSet)),
    Int("NPSS", FLD(NPSS)).Gated(SYS(s.EnModifyNPSS), 0),
    Text("NVMeVendorID", FLD(NVMeVendorID), "7A5D"),
    Text("NVMeSSVID", FLD(NVMeSSVID), "5520"),
    // The save writes these eight after DisableHMB.
    Int("SmartTemperatureOption", FLD(SmartTemperatureOption))
        .GatedKeep(SYS(s.ShowSmartTemperature && !s.Halcyon))
        .SavedAfter("DisableHMB"),
    Text("SmartTemperatureValue", FLD(SmartTemperatureValue), "54")
        .GatedKeep(SYS(s.ShowSmartTemperature && !s.Halcyon))
        .SavedAfter("SmartTemperatureOption"),
    Int("SmartTemperatureOffsetA1", FLD(SmartTemperatureOffsetA1))
        .GatedKeep(SYS(s.ShowSmartTemperatureOffset))
        .SavedAfter("SmartTemperatureValue"),
    Int("SmartTemperatureOffsetA2", FLD(SmartTemperatureOffsetA2))
        .GatedKeep(SYS(s.ShowSmartTemperatureOffset))
        .SavedAfter("SmartTemperatureOffsetA1"),
    Int("SmartTemperatureOffsetA3", FLD(SmartTemperatureOffsetA3))
        .GatedKeep(SYS(s.ShowSmartTemperatureOffset))
        .SavedAfter("SmartTemperatureOffsetA2"),
    Int("SmartTemperatureOffsetA4", FLD(SmartTemperatureOffsetA4))
        .GatedKeep(SYS(s.ShowSmartTemperatureOffset))
        .SavedAfter("SmartTemperatureOffsetA3"),
    Int("SmartTemperatureOffsetA5", FLD(SmartTemperatureOffsetA5))
        .GatedKeep(SYS(s.ShowSmartTemperatureOffset))
        .SavedAfter("SmartTemperatureOffsetA4"),
    Int("SmartTemperatureOffsetA6", FLD(SmartTemperatureOffsetA6))
        .GatedKeep(SYS(s.ShowSmartTemperatureOffset))
        .SavedAfter("SmartTemperatureOffsetA5"),
    Flag("ModifyISPCID", FLD(ModifyISPCID)).ReadIf(SYS(s.ShowModifyISPCID), 1),
    Flag("MultiNameSpace", FLD(MultiNameSpace)).Gated(SYS(s.ShowMultiNameSpace), 0),
    Flag("DisableHMB", FLD(DisableHMB)).Gated(SYS(s.ShowDisableHMB), 0),
    Flag("ModifyVDT", FLD(ModifyVDT)).Gated(SYS(s.ShowModifyVDT), 0),
    Flag("ClockPowerManagement", FLD(ClockPowerManagement), 1),
    Flag("CacheProgram", FLD(CacheProgram), 1).Gated(SYS(s.ShowCacheProgram), 1),
    Flag("WatchDog", FLD(WatchDog), 1).Gated(SYS(s.Halcyon), 0),
    Flag("BackgroundGC", FLD(BackgroundGC), 1).Gated(SYS(s.Halcyon), 0),
    Flag("CacheRead", FLD(CacheRead), 1).Gated(SYS(s.Halcyon), 0),
    Flag("ReadScrub", FLD(ReadScrub), 1).Gated(SYS(s.Halcyon), 0),
    Int("AsicShutdown", FLD(AsicShutdown), 70).Gated(SYS(s.Halcyon), 70),
    Int("Security", FLD(Security)).Gated(SYS(s.ShowSecurity), 0),
    Flag("SupportRPMB", FLD(SupportRPMB)).Gated(SYS(s.ShowSupportRPMB), 0),
    Flag("EnableAPSTA", FLD(EnableAPSTA), 1).Gated(SYS(s.ShowEnableAPSTA), 1),
    Flag("SupportATAPassthrough", FLD(SupportATAPassthrough)).Gated(SYS(s.ShowATAPassThrough), 0),
    Flag("EnabledIrstPassthrough", FLD(EnabledIrstPassthrough)).Gated(SYS(s.ShowIrstPassthrough), 0),
    Flag("EnabledIdleGC", FLD(EnabledIdleGC)).Gated(SYS(s.ShowIdleGC), 0),
    Flag("EnableWriteProtect", FLD(EnableWriteProtect), 1).Gated(SYS(s.ShowEnableWriteProtect), 0),
    Flag("EnableBdgScan", FLD(EnableBdgScan), 1).Gated(SYS(s.ShowEnableBdgScan), 0),
    Int("FixModeEraseCntTH", FLD(FixModeEraseCntTH), 499).GatedKeep(SYS(s.ShowFixModeEraseCntTH)),
    Int("SeqReadTH", FLD(SeqReadTH)).GatedKeep(SYS(s.ShowSeqReadTH)).Then(SeqReadThreshold),
    Int("PeCycle", FLD(PeCycle), 7000).GatedKeep(SYS(s.ShowPeCycle)),
    Int("WarningTemp", FLD(WarningTemp), 81).GatedKeep(SYS(s.ShowWarningTemp)),
    Int("CriticalTemp", FLD(CriticalTemp), 90).GatedKeep(SYS(s.ShowCriticalTemp)),
    Int("PS4MaxPower", FLD(PS4MaxPower), 120).GatedKeep(SYS(s.ShowPs4MaxPower)),
    Flag("BypassExtPwrDn", FLD(BypassExtPwrDn)).Gated(SYS(s.ShowBypassExtPwrDn), 0),
};

// ---------------------------------------------------------------------------
// [FWAuth]: the offsets are written only by the firmware-authentication dialog.

#define OFFSET(n) HexByte("FWAuthenticationOffset" #n, FLD(FWAuthenticationOffset[n - 1])).ReadIfKeep(SYS(s.FWAuthentication))

// Key numbers start at 1 and array elements at 0, so FWAuthenticationOffset1 fills element 0 and
// FWAuthenticationOffset32 fills element 31, the last one.
const ConfigKey kFwAuth[] = {
    Flag("EnableFWAuth", FLD(EnableFWAuth)).GatedKeep(SYS(s.FWAuthentication)),
    OFFSET(1),  OFFSET(2),  OFFSET(3),  OFFSET(4),  OFFSET(5),  OFFSET(6),  OFFSET(7),  OFFSET(8),
    OFFSET(9),  OFFSET(10), OFFSET(11), OFFSET(12), OFFSET(13), OFFSET(14), OFFSET(15), OFFSET(16),
    OFFSET(17), OFFSET(18), OFFSET(19), OFFSET(20), OFFSET(21), OFFSET(22), OFFSET(23), OFFSET(24),
    OFFSET(25), OFFSET(26), OFFSET(27), OFFSET(28), OFFSET(29), OFFSET(30), OFFSET(31), OFFSET(32),
};

#undef OFFSET

// ---------------------------------------------------------------------------
// [CopyCompare]

const ConfigKey kCopyCompare[] = {
    Flag("ClearCopyCompare", FLD(CopyCompareSetting.ClearCopyCompare), 1),
    Int("Pattern", FLD(CopyCompareSetting.Pattern)),
    Int("RangeType", FLD(CopyCompareSetting.RangeType), 1).Then(AsFlag),
    Int("Percentage", FLD(CopyCompareSetting.Percentage), 1),
    Int("MB", FLD(CopyCompareSetting.MB), 50),
};

// ---------------------------------------------------------------------------
// [CAPSORT]: set in the file by hand.

const ConfigKey kCapSort[] = {
    Int("CapLevel1", FLD(CapLevel1), 64).NeverSaved(),
    Int("CapLevel2", FLD(CapLevel2), 32).NeverSaved(),
};

#undef FLD
#undef SYS
#undef NUM

// The array is taken by reference so that its length is deduced as N. A key added to a table is
// then counted without further change, but the table must outlive the section, which keeps only a
// pointer to it.
template <size_t N>
constexpr ConfigSection Section(const char* name, const ConfigKey (&keys)[N],
                                void (*afterSection)(_TestProcedureStruct&) = nullptr) {
    return ConfigSection{name, keys, N, afterSection};
}

// PSID is the section with a closing rule; the others below leave afterSection null.
const ConfigSection kPsidSection = Section("PSID", kPsid, PsidRule);
// This section is walked twice by a load and twice by a save, since its efuse and production keys
// belong to the phase after [CID].
const ConfigSection kTestProcedureSection = Section("TESTPROCEDURE", kTestProcedure);
const ConfigSection kRdtSection = Section("RDT", kRdt);
const ConfigSection kCidSection = Section("CID", kCid);
const ConfigSection kFwAuthSection = Section("FWAuth", kFwAuth);
const ConfigSection kCopyCompareSection = Section("CopyCompare", kCopyCompare);
const ConfigSection kCapSortSection = Section("CAPSORT", kCapSort);

// ---------------------------------------------------------------------------
// Walking a table.

bool ReadKey(LoadContext& c, const ConfigKey& k) {
    // A key without an accessor, such as FormatLabel, gets an empty reference. Its case in the
    // switch below works without it.
    const FieldRef f = k.field ? k.field(c.rec) : FieldRef{};
    // With the gate closed the file is not consulted. The field either keeps its present value or
    // takes a fixed one, where a function has priority over the number. Returning here also skips
    // the rule attached to the key: while SeqReadTH is hidden, for example, the page is not told
    // to select anything.
    if (k.readWhen && !k.readWhen()) {
        if (!k.keepOtherwise) SetInt(f, k.fixedFn ? k.fixedFn() : k.fixed);
        return true;
    }
    const QString section = QString::fromLatin1(c.section);
    const QString key = QString::fromLatin1(k.key);
    // Worked out on each read, so a default that depends on the station follows the current
    // SystemIni.
    const int def = k.defFn ? k.defFn() : k.def;
    switch (k.type) {
    // Any non-zero number counts as set: a stored 5 is held as 1. The default takes the same path.
    case Type::Flag: SetInt(f, c.ini.ReadInteger(section, key, def) != 0 ? 1 : 0); break;
    case Type::Integer: SetInt(f, c.ini.ReadInteger(section, key, def)); break;
    case Type::Text: {
        const QString text = c.ini.ReadString(section, key, QString::fromLatin1(k.defText));
        // ModelName uses the full-width copy, so 40 characters fill its 40 bytes with no
        // terminator; the ordinary copy would drop the last one.
        if (k.fullWidth && f.kind == FieldRef::Chars) CopyToFullWidthField(static_cast<char*>(f.p), f.width, text);
        else SetText(f, text);
        break;
    }
    case Type::QuotedText: {
        QString text = c.ini.ReadString(section, key, QString::fromLatin1(k.defText));
        // Removes the quotes that WriteKey puts around the text, so they do not use up room in the
        // field. A quote inside the text goes as well.
        text.remove(QLatin1Char('"'));
        SetText(f, text);
        break;
    }
    case Type::HexByte: {
        // A stored 1F is parsed as 0x1F, that is 31.
        const QString text = QStringLiteral("0x") + c.ini.ReadString(section, key, QString::fromLatin1(k.defText));
        int v = 0;
        // Text that is not a number stops the load instead of falling back to the default. Keys
        // after it are not read, and LoadConfigIni goes on to no later section.
        if (!plat::IniFile::ParseInteger(text, v)) {
            plat::ReportError(QStringLiteral("'%1' is not a valid integer value").arg(text));
            return false;
        }
        // The field is one byte, so 0x1FF would be stored as 0xFF.
        SetInt(f, v);
        break;
    }
    case Type::PageText: {
        const QString text = c.ini.ReadString(section, key, QString::fromLatin1(k.defText));
        // The label goes straight to the page or to the default hook's own text. Clearing the
        // record therefore does not clear it.
        if (ConfigHooks().setFormatLabel) ConfigHooks().setFormatLabel(text);
        break;
    }
    }
    // The rule runs after the value is in the field, so it corrects the record and not the text
    // read. A false from it ends the load.
    return k.after ? k.after(c, f) : true;
}

bool WriteKey(plat::IniFile& ini, const ConfigSection& s, _TestProcedureStruct& rec, const ConfigKey& k) {
    // Decides only about this key. When it is not written, the loop at the end still runs, so
    // DisableODT gets its turn even if DownloadWDMPISP is gated off, and the SmartTemperature keys
    // do not depend on DisableHMB being written.
    const bool write = !k.neverSaved && (!k.saveWhen || k.saveWhen());
    if (write) {
        const QString section = QString::fromLatin1(s.name);
        const QString key = QString::fromLatin1(k.key);
        const FieldRef f = k.field ? k.field(rec) : FieldRef{};
        bool ok = true;
        switch (k.type) {
        // Writes 0 or 1 even if other code has left a different non-zero number in the field.
        case Type::Flag: ok = ini.WriteInteger(section, key, GetInt(f) != 0 ? 1 : 0); break;
        // FormatFS is the byte field stored this way. A byte of 200 goes into the file as -56, and
        // the next load brings back 200 because SetInt keeps the low eight bits.
        case Type::Integer:
            // A byte field is written as the signed value of its byte.
            ok = ini.WriteInteger(section, key,
                                  f.kind == FieldRef::U8 ? static_cast<int8_t>(GetInt(f)) : GetInt(f));
            break;
        case Type::Text: ok = ini.WriteString(section, key, GetText(f)); break;
        case Type::QuotedText:
            // The quotes keep leading spaces through the profile functions.
            ok = ini.WriteString(section, key, QLatin1Char('"') + GetText(f) + QLatin1Char('"'));
            break;
        // Leaves ok at true, so reaching this case would not count as a failed save.
        case Type::HexByte: break;
        case Type::PageText:
            // With no hook plugged in, the key is written with an empty text.
            ok = ini.WriteString(section, key, ConfigHooks().formatLabel ? ConfigHooks().formatLabel() : QString());
            break;
        }
        // SaveConfigIni then returns before it reaches the commit of its batch.
        if (!ok) return false;
    }
    // Keys that the save places right after this one.
    for (size_t i = 0; i < s.count; ++i) {
        // The whole table is searched, so a follower may stand before or after the key it names.
        // The recursion resolves chains: DisableHMB brings SmartTemperatureOption, that brings
        // SmartTemperatureValue, and so on to SmartTemperatureOffsetA6. The names must not form a
        // circle, and a name must match a key of the same section exactly, including case, or the
        // follower is not written. The phase of a follower is not looked at; it is written in the
        // pass of the key it names.
        const ConfigKey& next = s.keys[i];
        if (next.saveAfter && std::strcmp(next.saveAfter, k.key) == 0 && !WriteKey(ini, s, rec, next)) return false;
    }
    return true;
}

}  // namespace

// These accessors return references to constant objects that exist for the whole run, so a caller
// may hold on to them.
const ConfigSection& PsidSection() { return kPsidSection; }
const ConfigSection& TestProcedureSection() { return kTestProcedureSection; }
const ConfigSection& RdtSection() { return kRdtSection; }
const ConfigSection& CidSection() { return kCidSection; }
const ConfigSection& FwAuthSection() { return kFwAuthSection; }
const ConfigSection& CopyCompareSection() { return kCopyCompareSection; }
const ConfigSection& CapSortSection() { return kCapSortSection; }

bool ReadSection(plat::IniFile& ini, const ConfigSection& s, _TestProcedureStruct& rec, Phase phase) {
    // The context refers to the caller's record itself, which is how a rule sees the fields filled
    // earlier in the same load.
    LoadContext c{ini, rec, s.name};
    for (size_t i = 0; i < s.count; ++i) {
        // A pass handles the keys of one phase and skips the rest, so a section with late keys
        // needs a second call to be complete.
        if (s.keys[i].phase != phase) continue;
        // There is no rollback: fields read before the failure keep their new values, and the
        // closing rule of the section does not run.
        if (!ReadKey(c, s.keys[i])) return false;
    }
    // Runs at the end of each successful pass, whatever its phase. A closing rule on a section
    // read in two passes would run twice, the first time before the late keys are in.
    if (s.afterSection) s.afterSection(rec);
    return true;
}

bool WriteSection(plat::IniFile& ini, const ConfigSection& s, _TestProcedureStruct& rec, Phase phase) {
    for (size_t i = 0; i < s.count; ++i) {
        const ConfigKey& k = s.keys[i];
        // Keys with a saveAfter name are left to WriteKey, which writes them behind the key they
        // name. Without this test they would be written a second time at their place in the table.
        if (k.phase != phase || k.saveAfter) continue;
        if (!WriteKey(ini, s, rec, k)) return false;
    }
    return true;
}

}  // namespace cfgkeys
