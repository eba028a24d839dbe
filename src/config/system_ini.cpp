/*
 * Loads the station's settings into one global record at start-up and writes single keys back to
 * System.ini while the program runs. ReadSystemIni clears the record, picks the firmware folder,
 * measures the images in it and only then walks the key tables, because some defaults depend on
 * the firmware family that those steps settle. The tables drive ReadKey row by row, so their order
 * is part of the behaviour. Once the window is adjusted, FlashSet.ini is read and the beta flag is
 * taken from the flash database. The write-back functions take their text from the same record,
 * apart from two that write an argument.
 */
#include "config/system_ini.h"

#include <climits>
#include <cstring>
#include <iterator>

#include "hardware/file_helpers.h"
#include "hardware/msg_box.h"
#include "hardware/program_folder.h"
#include "hardware/text_helpers.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "config/flash_database.h"
#include "config/test_procedure_keys.h"

__SYSTEM_INI SystemIni;
QString FirmwareFolderPath;
int32_t IspCore0Length = 0;
int32_t IspCore1Length = 0;
int32_t RdtCore0Length = 0;
int32_t RdtCore1Length = 0;

const char kDefaultSubNqnDomainName[] = "qvtech";

// Assigns a freshly value-initialised record, so a new field is reset without a change here.
// Fields set at run time, such as PtestRomCodeTagBound, are wiped as well.
void __SYSTEM_INI::clear() { *this = __SYSTEM_INI{}; }

namespace {

// The section names have static lifetime because the tables below keep pointers to these objects
// instead of copies.
const QString kFunction = QStringLiteral("FUNCTION");
const QString kOption = QStringLiteral("OPTION");
const QString kInitial = QStringLiteral("INITIAL");
const QString kRs232 = QStringLiteral("RS232");
const QString kTcpIp = QStringLiteral("TCP/IP");

NullSystemIniUiEffects g_nullEffects;
// Holds a valid object at any time, the do-nothing one until a window is installed, so callers use
// it without a null test. The pointer does not own what it points to.
SystemIniUiEffects* g_effects = &g_nullEffects;

// Firmware folders of the flash vendors, tried in this order.
const char* const kVendorFolders[] = {
    "Firmware\\WD\\BiCS3\\",  "Firmware\\WD\\BiCS4\\",  "Firmware\\TSB\\BiCS4\\", "Firmware\\TSB\\BiCS3\\",
    "Firmware\\SamsungV4\\", "Firmware\\SamsungV5\\", "Firmware\\SamsungV3\\",
};
// Folders of the B-family firmware, tried in this order; the last one is taken
// without testing that it exists.
const char* const kBFolders[] = {"Firmware\\B17\\", "Firmware\\B16\\", "Firmware\\B27A\\"};
const char kLastBFolder[] = "Firmware\\B27B\\";

// Clamps at INT32_MAX, so that a file of 2 GiB or more gives a large positive length instead of
// one that wraps on the cast.
int32_t FileLength(const QString& path) {
    const int64_t size = GetFileLength(path);
    return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

// Chooses the firmware folder (relative to the program folder) by the edition
// rule and the folders that exist.
QString ChooseFirmwareFolder(const plat::IniFile& ini, __SYSTEM_INI& s) {
    // Marlow outranks the other editions: it fixes both Halcyon flags itself and returns before
    // their keys are read. Its folder is taken without testing that it exists, and
    // VendorFirmwareFolderFound stays 0.
    s.Marlow = ini.ReadBool(kOption, QStringLiteral("Marlow"), false);
    if (s.Marlow) {
        s.Halcyon = 1;
        s.Halcyon2 = 0;
        return QStringLiteral("Firmware\\TSB\\BiCS4\\");
    }
    // Halcyon2 implies Halcyon, so the Halcyon key matters only when Halcyon2 is off. Later code
    // can test Halcyon alone to cover both.
    s.Halcyon2 = ini.ReadBool(kOption, QStringLiteral("Halcyon2"), false);
    if (s.Halcyon2)
        s.Halcyon = 1;
    else
        s.Halcyon = ini.ReadBool(kOption, QStringLiteral("Halcyon"), false);
    if (s.Halcyon) return QStringLiteral("Firmware\\WD\\BiCS3\\");

    // The first existing folder wins, so the order of the list decides when several are installed.
    // A hit returns before ChannelFW2 is read, which leaves that flag and EmberFirmware at 0 for
    // vendor folders.
    for (const char* folder : kVendorFolders) {
        // The two parts are joined without adding a separator, so ProgramFolderPath must already
        // be set and must end in one.
        if (plat::DirectoryExists(ProgramFolderPath + QLatin1String(folder))) {
            s.VendorFirmwareFolderFound = 1;
            return QLatin1String(folder);
        }
    }
    // Reached only when no edition flag and no vendor folder decided the matter. The option alone
    // makes the station an Ember one, whichever B folder is then found, and the size rule in
    // ReadImageLengths is skipped for it.
    s.ChannelFW2 = ini.ReadBool(kOption, QStringLiteral("ChannelFW2"), false);
    if (s.ChannelFW2) s.EmberFirmware = 1;
    for (const char* folder : kBFolders)
        if (plat::DirectoryExists(ProgramFolderPath + QLatin1String(folder))) return QLatin1String(folder);
    return QLatin1String(kLastBFolder);
}

// Needs FirmwareFolderPath to be set already, and EmberFirmware to hold what ChooseFirmwareFolder
// decided. It may still turn EmberFirmware on, so it has to run before the keys whose defaults
// follow the family.
void ReadImageLengths(const QString& folderName, __SYSTEM_INI& s) {
    const QString& dir = FirmwareFolderPath;
    RdtCore0Length = FileLength(dir + QStringLiteral("ISP5520RN_RDT_core0.bin"));
    RdtCore1Length = FileLength(dir + QStringLiteral("ISP5520RN_RDT_core1.bin"));
    IspCore1Length = FileLength(dir + QStringLiteral("ISP5520RN_core1.bin"));
    IspCore0Length = FileLength(dir + QStringLiteral("ISP5520RN_core0.bin"));
    // The limit is exclusive: 0x20000 is 131072 bytes, so an image of exactly 128 KiB is not
    // large. The flag must be set before the Ember rule below, which copies it into
    // EmberLargeCore1.
    if (IspCore1Length > 0x20000) s.LargeCore1Image = 1;
    // Core 0 has two alternative file names, tried only while the length is still 0: first A1,
    // then A2. The fallback has to precede the size tests, which would otherwise judge a length of
    // 0. Core 1 has no such alternative.
    if (IspCore0Length == 0) IspCore0Length = FileLength(dir + QStringLiteral("ISP5520RN_core0_A1.bin"));
    if (IspCore0Length == 0) IspCore0Length = FileLength(dir + QStringLiteral("ISP5520RN_core0_A2.bin"));
    // A large core-0 image in a B17 folder is the Ember firmware. Only the
    // folder's own name counts, not the folders above the program.
    // The pretest sets the system block before its bad-block scans on such a station.
    if (folderName.contains(QStringLiteral("B17")) && IspCore0Length > 0xA0000) s.B17LargeIsp = 1;
    // Differs from the B17LargeIsp test only by skipping stations that ChannelFW2 already made
    // Ember. With a core-0 image of 700000 bytes (0xA0000 is 655360) in a B17 folder, both flags
    // are set; with ChannelFW2 on, only B17LargeIsp is new and EmberLargeCore1 stays 0.
    if (!s.EmberFirmware && folderName.contains(QStringLiteral("B17")) && IspCore0Length > 0xA0000) {
        s.EmberFirmware = 1;
        if (s.LargeCore1Image) s.EmberLargeCore1 = 1;
    }
    // Reports only when both cores came out as 0; one zero length alone raises no message. The
    // load goes on after the box, so the lengths stay 0 for later users.
    if (IspCore0Length == 0 && IspCore1Length == 0) {
        QString text = QStringLiteral("ApplicationFwPath = %1\n\r").arg(FirmwareFolderPath);
        text += QStringLiteral("FwCore0 fileLen = 0\n\r");
        text += QStringLiteral("FwCore1 fileLen = 0\n\r");
        ShowError(text.left(255));  // the text buffer holds 256 bytes
    }
}

// ---------------------------------------------------------------------------
// The keys read after the firmware folder was chosen: one table per section
// saying, for every key, its field (of the same name), how it is read, its
// default, when it is read and what follows its read. ReadRemainingKeys walks
// them in order.

using Condition = bool (*)(const __SYSTEM_INI& s);
using Number = int (*)(const __SYSTEM_INI& s);
using AfterRead = void (*)(__SYSTEM_INI& s);
using FieldOf = cfgkeys::FieldRef (*)(__SYSTEM_INI& s);

// One table row, evaluated by ReadKey. The modifiers below each return a changed copy, so a row
// can be built by chaining inside a constant table, as in Flag(...).ReadIf(...).
struct SystemIniKey {
    enum Kind : uint8_t { Flag, Integer, Text };
    const char* key = nullptr;
    // Turns a record into a reference to this key's field, so a row names a field without being
    // bound to one record.
    FieldOf field = nullptr;
    Kind kind = Flag;
    int def = 0;
    const char* defText = nullptr;  // nullptr: an empty text
    Condition flagDefFn = nullptr;  // a flag's default that follows the firmware family
    Number defFn = nullptr;         // a number's default that follows the firmware family
    Condition readWhen = nullptr;   // nullptr: always read; otherwise the field keeps its value
    AfterRead after = nullptr;      // adjusts the record right after the key was read

    // The overload is picked by the function's return type: one returning bool lands here, one
    // returning int lands in the next overload. ReadKey consults flagDefFn only for flags and
    // defFn only for integers, so the function has to suit the kind of the row.
    constexpr SystemIniKey DefaultBy(Condition c) const {
        SystemIniKey k = *this;
        k.flagDefFn = c;
        return k;
    }
    constexpr SystemIniKey DefaultBy(Number n) const {
        SystemIniKey k = *this;
        k.defFn = n;
        return k;
    }
    constexpr SystemIniKey ReadIf(Condition c) const {
        SystemIniKey k = *this;
        k.readWhen = c;
        return k;
    }
    // The hook runs only if the key was really read; a row skipped by its ReadIf condition skips
    // its hook too.
    constexpr SystemIniKey Then(AfterRead f) const {
        SystemIniKey k = *this;
        k.after = f;
        return k;
    }
};

// The key's name is its field's name.
#define KEY(member) #member, [](__SYSTEM_INI& s) { return cfgkeys::Ref(s.member); }

// KEY supplies the first two arguments at once, the name and the field accessor, so in
// Flag(KEY(SaveLogFile), 1) the 1 is the default. The kind is not set here because Flag is the
// initial value of the member.
constexpr SystemIniKey Flag(const char* key, FieldOf f, int def = 0) {
    SystemIniKey k;
    k.key = key;
    k.field = f;
    k.def = def;
    return k;
}
constexpr SystemIniKey Int(const char* key, FieldOf f, int def = 0) {
    SystemIniKey k = Flag(key, f, def);
    k.kind = SystemIniKey::Integer;
    return k;
}
// Leaves def at 0, which ReadKey does not use for texts; a null def becomes an empty string there.
constexpr SystemIniKey Text(const char* key, FieldOf f, const char* def = nullptr) {
    SystemIniKey k = Flag(key, f);
    k.kind = SystemIniKey::Text;
    k.defText = def;
    return k;
}

bool Ember(const __SYSTEM_INI& s) { return s.EmberFirmware != 0; }
bool EmberWithoutFw2(const __SYSTEM_INI& s) { return s.EmberFirmware && !s.ChannelFW2; }
bool CheckTProgShown(const __SYSTEM_INI& s) { return s.ShowCheckTProg != 0; }
// The result is in KiB and serves only as the default: a value in System.ini overrides it for
// either family.
int RdtResultSizeOfFamily(const __SYSTEM_INI& s) { return s.EmberFirmware ? 3424 : 320; }

// DoDumpSysBlock comes from [FUNCTION] and its gate from [OPTION], so this works only because the
// whole [FUNCTION] table is read first. In the other order the later read would put the dump flag
// back. Only the record changes; the key in the file is left alone.
void DumpNeedsItsGate(__SYSTEM_INI& s) {
    if (!s.ShowDumpSysBlock) s.DoDumpSysBlock = 0;
}
// A floor in milliseconds that also serves as the effective default: a missing key reads as 0 and
// becomes 8000, while 12000 is kept.
void AtLeast8000(__SYSTEM_INI& s) {
    if (s.FormatPowerOnDelay < 8000) s.FormatPowerOnDelay = 8000;
}
// Corrects the file as well as the record: a SizeOfPPID of 40 becomes 32 and "32" is written to
// System.ini. The write takes its value from the global SystemIni, so s has to be that record, and
// the clamp has to come before the write. A refused write is ignored here, and the record keeps
// 32.
void PpidAtMost32(__SYSTEM_INI& s) {
    if (s.SizeOfPPID > 32) {
        s.SizeOfPPID = 32;
        WriteBackSizeOfPPID();
    }
}

// This table has to stay ahead of the [OPTION] table, whose ShowDumpSysBlock row may clear the
// DoDumpSysBlock value read here. UseBetaDataBase is only provisional, since ReadSystemIni
// replaces it at its end.
const SystemIniKey kFunctionKeys[] = {
    Flag(KEY(ENABLENEWPSD)),
    Text(KEY(NEWPASSWORDSTR)),
    Text(KEY(DefaultPassword)),
    Flag(KEY(ShowTesterDebug)),
    Flag(KEY(ShowOneSlotTesterDebug)),
    Flag(KEY(SetPMIC)),
    Flag(KEY(ENABLEBARCODE)),
    Flag(KEY(SaveSHA256)),
    Flag(KEY(ENABLECLEARSMARTFEATURE)),
    Flag(KEY(UseInboxDriver)),
    Flag(KEY(EnableDebugLog), 1),
    Flag(KEY(ENABLENETCONNECT)),
    Flag(KEY(AUTOCONNECTNET)),
    Flag(KEY(DoEraseSysBlock)),
    Flag(KEY(DoDumpSysBlock)),
    Flag(KEY(OnlyCheckB1xSameGrade)),
    Flag(KEY(UseBetaDataBase)),
    Flag(KEY(BetaPackage)),
    Flag(KEY(EnableRestoreInfo)),
    Flag(KEY(CheckMPInfoAndInfoBlockData)),
    Flag(KEY(SetFullPowerClock)),
};
// A row's condition, default function or hook sees only what was read before it. ShowCheckTProg
// therefore stands ahead of the two sorting keys that depend on it, and ChannelFW2 and
// EmberFirmware are settled before the table is walked. Rows skipped by ReadIf keep the 0 left by
// clear.
const SystemIniKey kOptionKeys[] = {
    Text(KEY(SubNqnDomainName), kDefaultSubNqnDomainName),
    Flag(KEY(Eui64ByNvme)),
    Flag(KEY(ManualExtID)),
    Flag(KEY(MpNoResetCPU)),
    Flag(KEY(ShowDumpSysBlock)).Then(DumpNeedsItsGate),
    Flag(KEY(ShowEraseWholeCard)),
    Flag(KEY(NotPaddingSpace)),
    Flag(KEY(ShowOrrinComponentId)),

    Flag(KEY(EnableReadFlashUidInRDT)),
    Flag(KEY(AutoFlash)),
    Flag(KEY(ManualSpareRatio)),
    Flag(KEY(ShowStaticSlcCnt)),
    Flag(KEY(SN16)),
    Flag(KEY(NSPercentageForCFX)),
    Flag(KEY(SaveLogFile), 1),
    Flag(KEY(ShowPeCycle)),
    Flag(KEY(ShowWarningTemp)),
    Flag(KEY(ShowCriticalTemp)),
    Flag(KEY(ShowDoNotPowerOff)),
    Flag(KEY(ShowRDTDebugSetting)),
    Flag(KEY(UseLightSwitchPage)),
    Flag(KEY(ShowRepeatMP)),
    Flag(KEY(ShowDisableTranAdj)),
    Flag(KEY(DoNotEraseBad)),
    Flag(KEY(ShowMoreIDEMA)),
    Flag(KEY(ShowCHCEMap)),
    Flag(KEY(ShowMostUsedCID), 1),
    Flag(KEY(DoNotCheckFlashConfiguration), 1),
    Flag(KEY(FWAuthentication)),
    Int(KEY(PowerOnTimeOut)),
    Int(KEY(ReadRDTThenPowerOff), 1),
    Flag(KEY(ShowTestTester)),
    Int(KEY(RDTTurnOnStop), 1),
    Flag(KEY(DoClearSmart)),
    Flag(KEY(SaveProductionModeBin)),
    Int(KEY(ForceCutOffTimeOut)),
    Flag(KEY(EnCheckProgTime)),
    Flag(KEY(AlwaysSimplePowerOn)),
    Flag(KEY(EnShallowEraseChk)),
    Flag(KEY(ShowScanBadCount)),
    Flag(KEY(EnModifyNPSS)),
    Flag(KEY(ShowUseInboxDriver)),
    Flag(KEY(ShowCheckPCIeLane)),
    Flag(KEY(FixedMPTitle)),
    Flag(KEY(ShowDownloadSPI)),
    Flag(KEY(Show4KChunk)),
    Flag(KEY(ShowSpareRatio)),

    // Sizes and gates whose defaults follow the firmware family.
    Int(KEY(RDTResultSize)).DefaultBy(RdtResultSizeOfFamily),
    Flag(KEY(ShowDisableHMB)).DefaultBy(Ember),
    Flag(KEY(ShowModifyISPCID)).DefaultBy(Ember),
    Flag(KEY(ShowMultiNameSpace)).DefaultBy(EmberWithoutFw2),
    Flag(KEY(ShowEnableWriteProtect)).DefaultBy(Ember),
    Flag(KEY(ShowEnableBdgScan)).DefaultBy(Ember),

    Flag(KEY(ShowEraseSystemBlock)),
    Flag(KEY(CheckB1xMix)),
    Flag(KEY(ShowOnlyCheckB1xMix)),
    Flag(KEY(AutoBarCode)),
    Flag(KEY(ShowWholeCardSLC)),
    Flag(KEY(ENABLECLEARSMARTTOOL)),
    Flag(KEY(ShowModifyVDT)),
    Flag(KEY(ShowPreCR)),
    Flag(KEY(LoadA2), 1),
    Flag(KEY(ShowSLCModeSize)),
    Flag(KEY(UseLightSwitch5520Bin)),
    Flag(KEY(ShowDisableODT)),
    Int(KEY(BridgePowerOnDelay)),
    Int(KEY(FormatPowerOnDelay)).Then(AtLeast8000),
    Flag(KEY(RepeatMPFailStop)),
    Flag(KEY(ShowRWODTAlwaysOn)),
    Flag(KEY(USBRDTResultDoNotPowerOff), 1),
    Flag(KEY(BypassB16SpecialID)),
    Flag(KEY(ShowSupportRPMB)),
    Flag(KEY(ShowEnableAPSTA)),
    Flag(KEY(ShowATAPassThrough)),
    Flag(KEY(ShowIrstPassthrough)),
    Flag(KEY(ShowBadBlockByPlane)),
    Flag(KEY(ShowIdleGC)),
    Flag(KEY(ShowFixModeEraseCntTH)),
    Flag(KEY(ShowSeqReadTH)),
    Flag(KEY(ShowPs4MaxPower)),
    Flag(KEY(ShowBypassExtPwrDn)),
    Flag(KEY(ShowEfuseSecurity)),
    Flag(KEY(FixPortEnable)),
    Flag(KEY(FormatEnable)),
    Flag(KEY(ManualMagTable)),
    Flag(KEY(ShowCheckTProg)),
    Flag(KEY(ShowSlcTProgSorting)).ReadIf(CheckTProgShown),
    Flag(KEY(ShowTlcTProgSorting)).ReadIf(CheckTProgShown),
    Flag(KEY(ShowSlcNsPercentage)).ReadIf(Ember),
    Flag(KEY(EnablePPID)),
    Flag(KEY(ShowGUID)),
    Flag(KEY(ShowCacheProgram)),
    Flag(KEY(ShowThermalThrottlingSet)),
    Int(KEY(SizeOfPPID), 32).Then(PpidAtMost32),
    Int(KEY(StatusBinSize), -1),
    Flag(KEY(EnProductionMode)),
    Flag(KEY(ForceShowPowerOnOff)),
    Flag(KEY(ShowSmartTemperature)),
    Flag(KEY(ShowSmartTemperatureOffset)),
    Flag(KEY(NoRandomAuthentication)),
    Flag(KEY(ShowChangeDeviceDialog)),
    Flag(KEY(ShowOneButtonShowRDTResult)),
    Flag(KEY(MorvaneMPMode)),
    Flag(KEY(ShowWDBIST)),
    Flag(KEY(ShowFFU)),
    Flag(KEY(ShowSecurity)),
    Flag(KEY(ShowSupportPSID)),
    Flag(KEY(EnableLoadPSID)),
    Flag(KEY(QORMPMode)),
    Flag(KEY(ShowTProg)),
    Flag(KEY(BarcodeSNRightJustify)),
    Flag(KEY(SaveSNIni)),
    Flag(KEY(ShowRDTDisableThermalThrottle)),
    Flag(KEY(ShowRDTEraseDisturbance)),
    Flag(KEY(FlashChipODTOff)),
    Flag(KEY(ShowRdtTestMode)),
    Flag(KEY(ShowRdtTestModeB4)),
    Flag(KEY(ShowRdtRetryEnable)),
    Flag(KEY(ShowRdtNandDelayMin)),
};
// ConfigFromPath is a fixed character array while the other texts are QString fields; SetText
// handles both, and the array keeps at most 519 bytes plus the terminator.
const SystemIniKey kInitialKeys[] = {
    Text(KEY(IniName)),
    Flag(KEY(IsLoadConfigFrom)),
    Text(KEY(LoadConfigName)),
    Text(KEY(ConfigFromPath)),
};
const SystemIniKey kRs232Keys[] = {
    Int(KEY(ComportIndex)),
    Flag(KEY(EnableUART)),
    Int(KEY(RS232Parity), 2),
};
// With none of these keys present the four parts are 127, 0, 0 and 1, the IPv4 loopback host, and
// the port is 20000.
const SystemIniKey kTcpIpKeys[] = {
    Int(KEY(IPHigh), 127),
    Int(KEY(IPMid1)),
    Int(KEY(IPMid2)),
    Int(KEY(IPLow), 1),
    Int(KEY(Port), 20000),
};

#undef KEY

// Ties a key table to its section. The count is stored because the array decays to a pointer here
// and its size could not be recovered in the loop.
struct SystemIniSection {
    const QString* name;
    const SystemIniKey* keys;
    size_t count;
};

// In the order they are read.
const SystemIniSection kRemainingSections[] = {
    {&kFunction, kFunctionKeys, std::size(kFunctionKeys)}, {&kOption, kOptionKeys, std::size(kOptionKeys)},
    {&kInitial, kInitialKeys, std::size(kInitialKeys)},    {&kRs232, kRs232Keys, std::size(kRs232Keys)},
    {&kTcpIp, kTcpIpKeys, std::size(kTcpIpKeys)},
};

// The record mixes one-byte and four-byte numbers. Writing four bytes into a uint8_t field such as
// MpNoResetCPU would overwrite its neighbours, so the width is chosen by the kind of the
// reference.
void SetNumber(cfgkeys::FieldRef f, int v) {
    if (f.kind == cfgkeys::FieldRef::U8) *static_cast<uint8_t*>(f.p) = static_cast<uint8_t>(v);
    else *static_cast<int32_t*>(f.p) = v;
}

// Only character arrays are bounded and cut by CopyToField; a QString field takes the whole text.
void SetText(cfgkeys::FieldRef f, const QString& text) {
    if (f.kind == cfgkeys::FieldRef::Chars) CopyToField(static_cast<char*>(f.p), static_cast<int>(f.width), text);
    else *static_cast<QString*>(f.p) = text;
}

// The condition is tested first, so a skipped key touches neither its field nor its hook. Default
// functions are called with the record as it stands at this row, which is why row order matters.
void ReadKey(const plat::IniFile& ini, const QString& section, const SystemIniKey& k, __SYSTEM_INI& s) {
    if (k.readWhen && !k.readWhen(s)) return;
    const QString key = QLatin1String(k.key);
    switch (k.kind) {
    case SystemIniKey::Flag:
        // Flags are stored as exactly 1 or 0, whatever spelling ReadBool accepted. A default
        // function, when present, takes precedence over def.
        SetNumber(k.field(s), ini.ReadBool(section, key, k.flagDefFn ? k.flagDefFn(s) : k.def != 0) ? 1 : 0);
        break;
    case SystemIniKey::Integer: SetNumber(k.field(s), ini.ReadInteger(section, key, k.defFn ? k.defFn(s) : k.def)); break;
    case SystemIniKey::Text:
        SetText(k.field(s), ini.ReadString(section, key, k.defText ? QString(QLatin1String(k.defText)) : QString()));
        break;
    }
    if (k.after) k.after(s);
}

void ReadRemainingKeys(const plat::IniFile& ini, __SYSTEM_INI& s, SystemIniUiEffects& ui) {
    // Not a field: the key only shows the 8-port burn-in page.
    ui.Show8PortRdtTab(ini.ReadBool(kFunction, QStringLiteral("ENABL8PortRDT"), false));
    for (const SystemIniSection& section : kRemainingSections)
        for (size_t i = 0; i < section.count; ++i) ReadKey(ini, *section.name, section.keys[i], s);
}

// Runs after all keys are read, since it only mirrors the record. Two controls are touched
// conditionally: the CID caption changes only while ShowModifyISPCID is off, and the editability
// of the extended ID is set only while its panel is shown. Otherwise they keep their previous
// state.
void ApplyToWindow(const __SYSTEM_INI& s, SystemIniUiEffects& ui) {
    ui.ShowThermalThrottlingButton(s.ShowThermalThrottlingSet != 0);
    ui.ShowPowerStateClockButton(s.SetFullPowerClock != 0);
    if (!s.ShowModifyISPCID) ui.SetCidGroupCaption(QStringLiteral(" CID(Lightswitch) Setting "));
    ui.ShowEui64Panel(s.Eui64ByNvme != 0);
    if (s.Eui64ByNvme) ui.SetExtIdEditable(s.ManualExtID != 0);
    ui.ShowOrrinComponentIdPanel(s.ShowOrrinComponentId != 0);
}

// One key written back: its section, its name and its text from the record.
struct KeyText {
    const QString* section;
    const char* key;
    QString (*value)(const __SYSTEM_INI& s);
};

// Any nonzero value is written as "1". This overload takes only a number and is separate from the
// table builder of the same name.
QString Flag(int32_t v) { return v ? QStringLiteral("1") : QStringLiteral("0"); }

// In the order of StationKey.
const KeyText kWriteBackKeys[] = {
    {&kOption, "SaveLogFile", [](const __SYSTEM_INI& s) { return Flag(s.SaveLogFile); }},
    {&kOption, "DoClearSmart", [](const __SYSTEM_INI& s) { return Flag(s.DoClearSmart); }},
    {&kOption, "SizeOfPPID", [](const __SYSTEM_INI& s) { return QString::number(s.SizeOfPPID); }},
    {&kFunction, "UseInboxDriver", [](const __SYSTEM_INI& s) { return Flag(s.UseInboxDriver); }},
    {&kFunction, "DoEraseSysBlock", [](const __SYSTEM_INI& s) { return Flag(s.DoEraseSysBlock); }},
    {&kFunction, "OnlyCheckB1xSameGrade", [](const __SYSTEM_INI& s) { return Flag(s.OnlyCheckB1xSameGrade); }},
    {&kFunction, "DoDumpSysBlock", [](const __SYSTEM_INI& s) { return Flag(s.DoDumpSysBlock); }},
    {&kRs232, "EnableUART", [](const __SYSTEM_INI& s) { return Flag(s.EnableUART); }},
    {&kRs232, "ComportIndex", [](const __SYSTEM_INI& s) { return QString::number(s.ComportIndex); }},
    {&kRs232, "RS232Parity", [](const __SYSTEM_INI& s) { return QString::number(s.RS232Parity); }},
    {&kTcpIp, "IPHigh", [](const __SYSTEM_INI& s) { return QString::number(s.IPHigh); }},
    {&kTcpIp, "IPMid1", [](const __SYSTEM_INI& s) { return QString::number(s.IPMid1); }},
    {&kTcpIp, "IPMid2", [](const __SYSTEM_INI& s) { return QString::number(s.IPMid2); }},
    {&kTcpIp, "IPLow", [](const __SYSTEM_INI& s) { return QString::number(s.IPLow); }},
    {&kTcpIp, "Port", [](const __SYSTEM_INI& s) { return QString::number(s.Port); }},
    {&kInitial, "IniName", [](const __SYSTEM_INI& s) { return s.IniName; }},
    {&kInitial, "IsLoadConfigFrom", [](const __SYSTEM_INI& s) { return Flag(s.IsLoadConfigFrom); }},
    {&kInitial, "LoadConfigName", [](const __SYSTEM_INI& s) { return s.LoadConfigName; }},
    {&kInitial, "ConfigFromPath", [](const __SYSTEM_INI& s) { return plat::From8Bit(s.ConfigFromPath); }},
};
// Checks the number of rows, not their order. WriteBackStationKeys uses the enumerator as the
// index, so SizeOfPPID, with value 2, must be the third row. An enumerator added at the end needs
// a row at the end and this bound moved to it.
static_assert(std::size(kWriteBackKeys) == static_cast<size_t>(StationKey::ConfigFromPath) + 1);

// Sends a single key through the list version, so it shares the existence check and the batch
// commit.
bool WriteBackKey(StationKey key) { return WriteBackStationKeys({key}); }

// True unless System.ini exists and refused the write.
bool NotRefused(StationKey key) { return !SystemIniExists() || WriteBackKey(key); }

}  // namespace

bool WriteBackStationKeys(std::initializer_list<StationKey> keys) {
    // A missing System.ini is not created; the caller gets false, the same result as for a refused
    // write. NotRefused tells the two apart.
    if (!SystemIniExists()) return false;
    plat::IniFile ini(SystemIniPath());
    plat::IniBatch batch(ini);
    for (StationKey key : keys) {
        const KeyText& k = kWriteBackKeys[static_cast<size_t>(key)];
        // Leaves at the first refused key, before Commit is reached, so the keys ahead of it are
        // not committed either. Values are taken from the record at this moment, so a change must
        // be stored there before the call.
        if (!ini.WriteString(*k.section, QLatin1String(k.key), k.value(SystemIni))) return false;
    }
    return batch.Commit();
}

// Passing nullptr falls back to the do-nothing object, which keeps g_effects non-null. A window
// should do this before it is destroyed, because only its address is kept.
void SetSystemIniUiEffects(SystemIniUiEffects* effects) { g_effects = effects ? effects : &g_nullEffects; }

SystemIniUiEffects& CurrentSystemIniUiEffects() { return *g_effects; }

QString SystemIniPath() { return plat::ExecutableFolder() + QStringLiteral("System.ini"); }

bool SystemIniExists() { return plat::FileExists(SystemIniPath()); }

// Zeroes the whole field first, then copies at most size - 1 bytes, so the last byte stays the
// terminator. With size 4, "ABCDE" becomes "ABC" and a zero byte. The limit counts bytes of the
// 8-bit text, and copying stops at its first zero byte. A size of 0 or less leaves the field
// untouched.
void CopyToField(char* field, int size, const QString& text) {
    if (size <= 0) return;
    std::memset(field, 0, static_cast<size_t>(size));
    const QByteArray bytes = plat::To8Bit(text);
    const int n = std::min<int>(static_cast<int>(std::strlen(bytes.constData())), size - 1);
    std::memcpy(field, bytes.constData(), static_cast<size_t>(n));
}

void ReadSystemIni() {
    __SYSTEM_INI& s = SystemIni;
    SystemIniUiEffects& ui = CurrentSystemIniUiEffects();
    // Everything below relies on this reset: keys skipped by a condition and flags that are only
    // ever switched on would otherwise keep values from an earlier load.
    s.clear();

    // Without System.ini the table defaults are not applied either: EnableDebugLog stays 0
    // although its row says 1, and FormatPowerOnDelay stays 0 instead of 8000. The folder path and
    // image lengths lie outside the record, so they keep whatever they held before.
    if (SystemIniExists()) {
        plat::IniFile ini(SystemIniPath());
        s.ReadRDTByMP = ini.ReadBool(kFunction, QStringLiteral("ReadRDTByMP"), false) ? 1 : 0;
        s.ShowAutoSaveRDTResult = ini.ReadBool(kOption, QStringLiteral("ShowAutoSaveRDTResult"), false) ? 1 : 0;
        s.EnableFWPretest = ini.ReadBool(kFunction, QStringLiteral("EnableFWPretest"), false);

        // These steps depend on one another: the folder choice gives the path, the path gives the
        // image lengths, and both together settle the Ember family that the remaining keys use for
        // their defaults.
        const QString folderName = ChooseFirmwareFolder(ini, s);
        FirmwareFolderPath = ProgramFolderPath + folderName;
        ReadImageLengths(folderName, s);
        ReadRemainingKeys(ini, s, ui);
        ApplyToWindow(s, ui);
    }

    // Runs whether or not System.ini exists, but after the reset, which would otherwise discard
    // the values read here.
    ReadFlashSetIni();

    // Replaces whatever the UseBetaDataBase key gave. Any kind other than 1 counts as beta, and
    // this also holds when System.ini is absent.
    s.UseBetaDataBase = GetFlashDatabaseKind() != 1 ? 1 : 0;
    ui.ShowBetaLabel(s.UseBetaDataBase != 0);
}

namespace {

// A hexadecimal text of the whole value; empty gives 0.
int32_t HexSetting(const plat::IniFile& ini, const QString& section, const QString& key) {
    const QString text = ini.ReadString(section, key, QString());
    return static_cast<int32_t>(ParseHexText(text, static_cast<int>(text.size())));
}

}  // namespace

// Looks in the program folder, while System.ini is sought through the executable's folder. If the
// file is missing, only FlashSetLoaded is cleared; the other fields keep their values, which are 0
// when called from ReadSystemIni.
void ReadFlashSetIni() {
    __SYSTEM_INI& s = SystemIni;
    const QString path = ProgramFolderPath + QStringLiteral("FlashSet.ini");
    if (!plat::FileExists(path)) {
        s.FlashSetLoaded = 0;
        return;
    }
    const QString sec = QStringLiteral("FlashDrivingSet");
    plat::IniFile ini(path);
    s.FlashODT = ini.ReadInteger(sec, QStringLiteral("FlashODT"), 0);
    s.FlashDriving = ini.ReadInteger(sec, QStringLiteral("FlashDriving"), 0);
    // Each of the four channels has its own numbered keys: ch 2 reads ControlIODrivingCH2,
    // DataDrivingCH2 and so on. The two driving values are parsed as hexadecimal text, while ODT
    // and Schmitt window go through ReadInteger.
    for (int ch = 0; ch < 4; ++ch) {
        const QString n = QString::number(ch);
        s.ControlIODrivingCH[ch] =
            HexSetting(ini, sec, QStringLiteral("ControlIODrivingCH") + n);
        s.DataDrivingCH[ch] =
            HexSetting(ini, sec, QStringLiteral("DataDrivingCH") + n);
        s.ControllerODTCH[ch] = ini.ReadInteger(sec, QStringLiteral("ControllerODTCH") + n, 0);
        s.SchmittWindowCH[ch] = ini.ReadInteger(sec, QStringLiteral("SchmittWindowCH") + n, 0);
    }
    // Means that the file existed and was gone through, not that it held the keys; absent ones are
    // simply 0.
    s.FlashSetLoaded = 1;
}

bool WriteBackSaveLogFile() { return WriteBackKey(StationKey::SaveLogFile); }
bool WriteBackDoClearSmart() { return WriteBackKey(StationKey::DoClearSmart); }
bool WriteBackSizeOfPPID() { return WriteBackKey(StationKey::SizeOfPPID); }
// Writes its argument directly, because the record has no such field and StationKey no such entry.
// A later load does not read this key back into the record.
bool WriteBackDoNotPowerOff(bool on) {
    if (!SystemIniExists()) return false;
    plat::IniFile ini(SystemIniPath());
    return ini.WriteBool(kFunction, QStringLiteral("DoNotPowerOff"), on);
}
// Leaves SystemIni.RS232Parity as it was, so a later call of the overload without an argument
// writes the record's older value over this index.
bool WriteBackRS232Parity(int index) {
    if (!SystemIniExists()) return false;
    plat::IniFile ini(SystemIniPath());
    return ini.WriteInteger(kRs232, QStringLiteral("RS232Parity"), index);
}
bool WriteBackUseInboxDriver() { return WriteBackKey(StationKey::UseInboxDriver); }
bool WriteBackDoEraseSysBlock() { return WriteBackKey(StationKey::DoEraseSysBlock); }
bool WriteBackOnlyCheckB1xSameGrade() { return WriteBackKey(StationKey::OnlyCheckB1xSameGrade); }
bool WriteBackDoDumpSysBlock() { return WriteBackKey(StationKey::DoDumpSysBlock); }
bool WriteBackEnableUART() { return WriteBackKey(StationKey::EnableUART); }
bool WriteBackComportIndex() { return WriteBackKey(StationKey::ComportIndex); }
bool WriteBackRS232Parity() { return WriteBackKey(StationKey::RS232Parity); }
bool WriteBackIPHigh() { return WriteBackKey(StationKey::IPHigh); }
bool WriteBackIPMid1() { return WriteBackKey(StationKey::IPMid1); }
bool WriteBackIPMid2() { return WriteBackKey(StationKey::IPMid2); }
bool WriteBackIPLow() { return WriteBackKey(StationKey::IPLow); }
bool WriteBackPort() { return WriteBackKey(StationKey::Port); }
bool WriteBackIniName() { return WriteBackKey(StationKey::IniName); }
bool WriteBackIsLoadConfigFrom() { return WriteBackKey(StationKey::IsLoadConfigFrom); }
bool WriteBackLoadConfigName() { return WriteBackKey(StationKey::LoadConfigName); }
bool WriteBackConfigFromPath() { return WriteBackKey(StationKey::ConfigFromPath); }

void SetDoClearSmart(bool on) { SystemIni.DoClearSmart = on ? 1 : 0; }
// The record is changed before the write, which reads it from there. If the write is refused the
// result is false, but the new value stays in force in memory. The other Change functions work the
// same way.
bool ChangeDoClearSmart(bool on) {
    SetDoClearSmart(on);
    return NotRefused(StationKey::DoClearSmart);
}
void SetUseInboxDriver(bool on) { SystemIni.UseInboxDriver = on ? 1 : 0; }
bool ChangeUseInboxDriver(bool on) {
    SetUseInboxDriver(on);
    return NotRefused(StationKey::UseInboxDriver);
}
void SetDoEraseSysBlock(bool on) { SystemIni.DoEraseSysBlock = on ? 1 : 0; }
bool ChangeDoEraseSysBlock(bool on) {
    SetDoEraseSysBlock(on);
    return NotRefused(StationKey::DoEraseSysBlock);
}
void SetOnlyCheckB1xSameGrade(bool on) { SystemIni.OnlyCheckB1xSameGrade = on ? 1 : 0; }
bool ChangeOnlyCheckB1xSameGrade(bool on) {
    SetOnlyCheckB1xSameGrade(on);
    return NotRefused(StationKey::OnlyCheckB1xSameGrade);
}
// The ShowDumpSysBlock gate is applied only during the load; this call stores and writes the value
// without consulting it.
bool ChangeDoDumpSysBlock(bool on) {
    SystemIni.DoDumpSysBlock = on ? 1 : 0;
    return NotRefused(StationKey::DoDumpSysBlock);
}
bool ChangeIsLoadConfigFrom(bool on) {
    SystemIni.IsLoadConfigFrom = on ? 1 : 0;
    return NotRefused(StationKey::IsLoadConfigFrom);
}
// Reaches the record only, as StationKey has no entry for it; the next load takes the value from
// System.ini again.
void SetForceCutOffTimeOut(int seconds) { SystemIni.ForceCutOffTimeOut = seconds; }
