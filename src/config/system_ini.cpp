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

__SYSTEM_INI SystemIni;
QString FirmwareFolderPath;
int32_t IspCore0Length = 0;
int32_t IspCore1Length = 0;
int32_t RdtCore0Length = 0;
int32_t RdtCore1Length = 0;

const char kDefaultSubNqnDomainName[] = "qvtech";

void __SYSTEM_INI::clear() { *this = __SYSTEM_INI{}; }

namespace {

const QString kFunction = QStringLiteral("FUNCTION");
const QString kOption = QStringLiteral("OPTION");
const QString kInitial = QStringLiteral("INITIAL");
const QString kRs232 = QStringLiteral("RS232");
const QString kTcpIp = QStringLiteral("TCP/IP");

NullSystemIniUiEffects g_nullEffects;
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

int32_t FileLength(const QString& path) {
    const int64_t size = GetFileLength(path);
    return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

// Chooses the firmware folder (relative to the program folder) by the edition
// rule and the folders that exist.
QString ChooseFirmwareFolder(const plat::IniFile& ini, __SYSTEM_INI& s) {
    s.Marlow = ini.ReadBool(kOption, QStringLiteral("Marlow"), false);
    if (s.Marlow) {
        s.Halcyon = 1;
        s.Halcyon2 = 0;
        return QStringLiteral("Firmware\\TSB\\BiCS4\\");
    }
    s.Halcyon2 = ini.ReadBool(kOption, QStringLiteral("Halcyon2"), false);
    if (s.Halcyon2)
        s.Halcyon = 1;
    else
        s.Halcyon = ini.ReadBool(kOption, QStringLiteral("Halcyon"), false);
    if (s.Halcyon) return QStringLiteral("Firmware\\WD\\BiCS3\\");

    for (const char* folder : kVendorFolders) {
        if (plat::DirectoryExists(ProgramFolderPath + QLatin1String(folder))) {
            s.VendorFirmwareFolderFound = 1;
            return QLatin1String(folder);
        }
    }
    s.ChannelFW2 = ini.ReadBool(kOption, QStringLiteral("ChannelFW2"), false);
    if (s.ChannelFW2) s.EmberFirmware = 1;
    for (const char* folder : kBFolders)
        if (plat::DirectoryExists(ProgramFolderPath + QLatin1String(folder))) return QLatin1String(folder);
    return QLatin1String(kLastBFolder);
}

void ReadImageLengths(const QString& folderName, __SYSTEM_INI& s) {
    const QString& dir = FirmwareFolderPath;
    RdtCore0Length = FileLength(dir + QStringLiteral("ISP5520RN_RDT_core0.bin"));
    RdtCore1Length = FileLength(dir + QStringLiteral("ISP5520RN_RDT_core1.bin"));
    IspCore1Length = FileLength(dir + QStringLiteral("ISP5520RN_core1.bin"));
    IspCore0Length = FileLength(dir + QStringLiteral("ISP5520RN_core0.bin"));
    if (IspCore1Length > 0x20000) s.LargeCore1Image = 1;
    if (IspCore0Length == 0) IspCore0Length = FileLength(dir + QStringLiteral("ISP5520RN_core0_A1.bin"));
    if (IspCore0Length == 0) IspCore0Length = FileLength(dir + QStringLiteral("ISP5520RN_core0_A2.bin"));
    // A large core-0 image in a B17 folder is the Ember firmware. Only the
    // folder's own name counts, not the folders above the program.
    // The pretest sets the system block before its bad-block scans on such a station.
    if (folderName.contains(QStringLiteral("B17")) && IspCore0Length > 0xA0000) s.B17LargeIsp = 1;
    if (!s.EmberFirmware && folderName.contains(QStringLiteral("B17")) && IspCore0Length > 0xA0000) {
        s.EmberFirmware = 1;
        if (s.LargeCore1Image) s.EmberLargeCore1 = 1;
    }
    if (IspCore0Length == 0 && IspCore1Length == 0) {
        QString text = QStringLiteral("ApplicationFwPath = %1\n\r").arg(FirmwareFolderPath);
        text += QStringLiteral("FwCore0 fileLen = 0\n\r");
        text += QStringLiteral("FwCore1 fileLen = 0\n\r");
        ShowError(text.left(255));  // the text buffer holds 256 bytes
    }
}

void ReadRemainingKeys(const plat::IniFile& ini, __SYSTEM_INI& s, SystemIniUiEffects& ui) {
    auto b = [&ini](const QString& sec, const char* key, bool def) -> int32_t {
        return ini.ReadBool(sec, QLatin1String(key), def) ? 1 : 0;
    };
    auto u8 = [&ini](const QString& sec, const char* key) -> uint8_t {
        return ini.ReadBool(sec, QLatin1String(key), false) ? 1 : 0;
    };
    auto n = [&ini](const QString& sec, const char* key, int def) -> int32_t {
        return ini.ReadInteger(sec, QLatin1String(key), def);
    };
    auto t = [&ini](const QString& sec, const char* key, const QString& def) {
        return ini.ReadString(sec, QLatin1String(key), def);
    };
    const bool ember = s.EmberFirmware != 0;

    // [FUNCTION]
    ui.Show8PortRdtTab(ini.ReadBool(kFunction, QStringLiteral("ENABL8PortRDT"), false));
    s.ENABLENEWPSD = b(kFunction, "ENABLENEWPSD", false);
    s.NEWPASSWORDSTR = t(kFunction, "NEWPASSWORDSTR", QString());
    s.DefaultPassword = t(kFunction, "DefaultPassword", QString());
    s.ShowTesterDebug = b(kFunction, "ShowTesterDebug", false);
    s.ShowOneSlotTesterDebug = b(kFunction, "ShowOneSlotTesterDebug", false);
    s.SetPMIC = b(kFunction, "SetPMIC", false);
    s.ENABLEBARCODE = b(kFunction, "ENABLEBARCODE", false);
    s.SaveSHA256 = b(kFunction, "SaveSHA256", false);
    s.ENABLECLEARSMARTFEATURE = b(kFunction, "ENABLECLEARSMARTFEATURE", false);
    s.UseInboxDriver = b(kFunction, "UseInboxDriver", false);
    s.EnableDebugLog = b(kFunction, "EnableDebugLog", true);
    s.ENABLENETCONNECT = b(kFunction, "ENABLENETCONNECT", false);
    s.AUTOCONNECTNET = b(kFunction, "AUTOCONNECTNET", false);
    s.DoEraseSysBlock = b(kFunction, "DoEraseSysBlock", false);
    s.DoDumpSysBlock = b(kFunction, "DoDumpSysBlock", false);
    s.OnlyCheckB1xSameGrade = b(kFunction, "OnlyCheckB1xSameGrade", false);
    s.UseBetaDataBase = b(kFunction, "UseBetaDataBase", false);
    s.BetaPackage = b(kFunction, "BetaPackage", false);
    s.EnableRestoreInfo = b(kFunction, "EnableRestoreInfo", false);
    s.CheckMPInfoAndInfoBlockData = b(kFunction, "CheckMPInfoAndInfoBlockData", false);
    s.SetFullPowerClock = b(kFunction, "SetFullPowerClock", false);

    // [OPTION]: editions, identities and run behaviour
    s.SubNqnDomainName = t(kOption, "SubNqnDomainName", QLatin1String(kDefaultSubNqnDomainName));
    s.Eui64ByNvme = b(kOption, "Eui64ByNvme", false);
    s.ManualExtID = b(kOption, "ManualExtID", false);
    s.MpNoResetCPU = u8(kOption, "MpNoResetCPU");
    s.ShowDumpSysBlock = u8(kOption, "ShowDumpSysBlock");
    if (!s.ShowDumpSysBlock) s.DoDumpSysBlock = 0;
    s.ShowEraseWholeCard = u8(kOption, "ShowEraseWholeCard");
    s.NotPaddingSpace = u8(kOption, "NotPaddingSpace");
    s.ShowOrrinComponentId = u8(kOption, "ShowOrrinComponentId");

    s.EnableReadFlashUidInRDT = b(kOption, "EnableReadFlashUidInRDT", false);
    s.AutoFlash = b(kOption, "AutoFlash", false);
    s.ManualSpareRatio = b(kOption, "ManualSpareRatio", false);
    s.ShowStaticSlcCnt = b(kOption, "ShowStaticSlcCnt", false);
    s.SN16 = b(kOption, "SN16", false);
    s.NSPercentageForCFX = b(kOption, "NSPercentageForCFX", false);
    s.SaveLogFile = b(kOption, "SaveLogFile", true);
    s.ShowPeCycle = b(kOption, "ShowPeCycle", false);
    s.ShowWarningTemp = b(kOption, "ShowWarningTemp", false);
    s.ShowCriticalTemp = b(kOption, "ShowCriticalTemp", false);
    s.ShowDoNotPowerOff = b(kOption, "ShowDoNotPowerOff", false);
    s.ShowRDTDebugSetting = b(kOption, "ShowRDTDebugSetting", false);
    s.UseLightSwitchPage = b(kOption, "UseLightSwitchPage", false);
    s.ShowRepeatMP = b(kOption, "ShowRepeatMP", false);
    s.ShowDisableTranAdj = b(kOption, "ShowDisableTranAdj", false);
    s.DoNotEraseBad = b(kOption, "DoNotEraseBad", false);
    s.ShowMoreIDEMA = b(kOption, "ShowMoreIDEMA", false);
    s.ShowCHCEMap = b(kOption, "ShowCHCEMap", false);
    s.ShowMostUsedCID = b(kOption, "ShowMostUsedCID", true);
    s.DoNotCheckFlashConfiguration = b(kOption, "DoNotCheckFlashConfiguration", true);
    s.FWAuthentication = b(kOption, "FWAuthentication", false);
    s.PowerOnTimeOut = n(kOption, "PowerOnTimeOut", 0);
    s.ReadRDTThenPowerOff = n(kOption, "ReadRDTThenPowerOff", 1);
    s.ShowTestTester = b(kOption, "ShowTestTester", false);
    s.RDTTurnOnStop = n(kOption, "RDTTurnOnStop", 1);
    s.DoClearSmart = b(kOption, "DoClearSmart", false);
    s.SaveProductionModeBin = b(kOption, "SaveProductionModeBin", false);
    s.ForceCutOffTimeOut = n(kOption, "ForceCutOffTimeOut", 0);
    s.EnCheckProgTime = b(kOption, "EnCheckProgTime", false);
    s.AlwaysSimplePowerOn = b(kOption, "AlwaysSimplePowerOn", false);
    s.EnShallowEraseChk = b(kOption, "EnShallowEraseChk", false);
    s.ShowScanBadCount = b(kOption, "ShowScanBadCount", false);
    s.EnModifyNPSS = b(kOption, "EnModifyNPSS", false);
    s.ShowUseInboxDriver = b(kOption, "ShowUseInboxDriver", false);
    s.ShowCheckPCIeLane = b(kOption, "ShowCheckPCIeLane", false);
    s.FixedMPTitle = b(kOption, "FixedMPTitle", false);
    s.ShowDownloadSPI = b(kOption, "ShowDownloadSPI", false);
    s.Show4KChunk = b(kOption, "Show4KChunk", false);
    s.ShowSpareRatio = b(kOption, "ShowSpareRatio", false);

    // Sizes and gates whose defaults follow the firmware family.
    s.RDTResultSize = n(kOption, "RDTResultSize", 320);
    if (ember) s.RDTResultSize = n(kOption, "RDTResultSize", 3424);
    s.ShowDisableHMB = b(kOption, "ShowDisableHMB", ember);
    s.ShowModifyISPCID = b(kOption, "ShowModifyISPCID", ember);
    const bool fw2 = s.ChannelFW2 != 0;
    s.ShowMultiNameSpace = b(kOption, "ShowMultiNameSpace", ember && !fw2);
    s.ShowEnableWriteProtect = b(kOption, "ShowEnableWriteProtect", ember);
    s.ShowEnableBdgScan = b(kOption, "ShowEnableBdgScan", ember);

    s.ShowEraseSystemBlock = b(kOption, "ShowEraseSystemBlock", false);
    s.CheckB1xMix = b(kOption, "CheckB1xMix", false);
    s.ShowOnlyCheckB1xMix = b(kOption, "ShowOnlyCheckB1xMix", false);
    s.AutoBarCode = b(kOption, "AutoBarCode", false);
    s.ShowWholeCardSLC = b(kOption, "ShowWholeCardSLC", false);
    s.ENABLECLEARSMARTTOOL = b(kOption, "ENABLECLEARSMARTTOOL", false);
    s.ShowModifyVDT = b(kOption, "ShowModifyVDT", false);
    s.ShowPreCR = b(kOption, "ShowPreCR", false);
    s.LoadA2 = b(kOption, "LoadA2", true);
    s.ShowSLCModeSize = b(kOption, "ShowSLCModeSize", false);
    s.UseLightSwitch5520Bin = b(kOption, "UseLightSwitch5520Bin", false);
    s.ShowDisableODT = b(kOption, "ShowDisableODT", false);
    s.BridgePowerOnDelay = n(kOption, "BridgePowerOnDelay", 0);
    s.FormatPowerOnDelay = n(kOption, "FormatPowerOnDelay", 0);
    if (s.FormatPowerOnDelay < 8000) s.FormatPowerOnDelay = 8000;
    s.RepeatMPFailStop = b(kOption, "RepeatMPFailStop", false);
    s.ShowRWODTAlwaysOn = b(kOption, "ShowRWODTAlwaysOn", false);
    s.USBRDTResultDoNotPowerOff = b(kOption, "USBRDTResultDoNotPowerOff", true);
    s.BypassB16SpecialID = b(kOption, "BypassB16SpecialID", false);
    s.ShowSupportRPMB = b(kOption, "ShowSupportRPMB", false);
    s.ShowEnableAPSTA = b(kOption, "ShowEnableAPSTA", false);
    s.ShowATAPassThrough = b(kOption, "ShowATAPassThrough", false);
    s.ShowIrstPassthrough = b(kOption, "ShowIrstPassthrough", false);
    s.ShowBadBlockByPlane = b(kOption, "ShowBadBlockByPlane", false);
    s.ShowIdleGC = b(kOption, "ShowIdleGC", false);
    s.ShowFixModeEraseCntTH = b(kOption, "ShowFixModeEraseCntTH", false);
    s.ShowSeqReadTH = b(kOption, "ShowSeqReadTH", false);
    s.ShowPs4MaxPower = b(kOption, "ShowPs4MaxPower", false);
    s.ShowBypassExtPwrDn = b(kOption, "ShowBypassExtPwrDn", false);
    s.ShowEfuseSecurity = b(kOption, "ShowEfuseSecurity", false);
    s.FixPortEnable = b(kOption, "FixPortEnable", false);
    s.FormatEnable = b(kOption, "FormatEnable", false);
    s.ManualMagTable = b(kOption, "ManualMagTable", false);
    s.ShowCheckTProg = b(kOption, "ShowCheckTProg", false);
    if (s.ShowCheckTProg) {
        s.ShowSlcTProgSorting = b(kOption, "ShowSlcTProgSorting", false);
        s.ShowTlcTProgSorting = b(kOption, "ShowTlcTProgSorting", false);
    }
    if (ember) s.ShowSlcNsPercentage = b(kOption, "ShowSlcNsPercentage", false);
    s.EnablePPID = b(kOption, "EnablePPID", false);
    s.ShowGUID = b(kOption, "ShowGUID", false);
    s.ShowCacheProgram = b(kOption, "ShowCacheProgram", false);
    s.ShowThermalThrottlingSet = b(kOption, "ShowThermalThrottlingSet", false);
    s.SizeOfPPID = n(kOption, "SizeOfPPID", 32);
    if (s.SizeOfPPID > 32) {
        s.SizeOfPPID = 32;
        WriteBackSizeOfPPID();
    }
    s.StatusBinSize = n(kOption, "StatusBinSize", -1);
    s.EnProductionMode = b(kOption, "EnProductionMode", false);
    s.ForceShowPowerOnOff = b(kOption, "ForceShowPowerOnOff", false);
    s.ShowSmartTemperature = b(kOption, "ShowSmartTemperature", false);
    s.ShowSmartTemperatureOffset = b(kOption, "ShowSmartTemperatureOffset", false);
    s.NoRandomAuthentication = b(kOption, "NoRandomAuthentication", false);
    s.ShowChangeDeviceDialog = b(kOption, "ShowChangeDeviceDialog", false);
    s.ShowOneButtonShowRDTResult = b(kOption, "ShowOneButtonShowRDTResult", false);
    s.MorvaneMPMode = b(kOption, "MorvaneMPMode", false);
    s.ShowWDBIST = b(kOption, "ShowWDBIST", false);
    s.ShowFFU = b(kOption, "ShowFFU", false);
    s.ShowSecurity = b(kOption, "ShowSecurity", false);
    s.ShowSupportPSID = b(kOption, "ShowSupportPSID", false);
    s.EnableLoadPSID = b(kOption, "EnableLoadPSID", false);
    s.QORMPMode = b(kOption, "QORMPMode", false);
    s.ShowTProg = b(kOption, "ShowTProg", false);
    s.BarcodeSNRightJustify = b(kOption, "BarcodeSNRightJustify", false);
    s.SaveSNIni = b(kOption, "SaveSNIni", false);
    s.ShowRDTDisableThermalThrottle = b(kOption, "ShowRDTDisableThermalThrottle", false);
    s.ShowRDTEraseDisturbance = b(kOption, "ShowRDTEraseDisturbance", false);
    s.FlashChipODTOff = b(kOption, "FlashChipODTOff", false);
    s.ShowRdtTestMode = b(kOption, "ShowRdtTestMode", false);
    s.ShowRdtTestModeB4 = b(kOption, "ShowRdtTestModeB4", false);
    s.ShowRdtRetryEnable = b(kOption, "ShowRdtRetryEnable", false);
    s.ShowRdtNandDelayMin = b(kOption, "ShowRdtNandDelayMin", false);

    // [INITIAL]
    s.IniName = t(kInitial, "IniName", QString());
    s.IsLoadConfigFrom = b(kInitial, "IsLoadConfigFrom", false);
    s.LoadConfigName = t(kInitial, "LoadConfigName", QString());
    CopyToField(s.ConfigFromPath, sizeof(s.ConfigFromPath), t(kInitial, "ConfigFromPath", QString()));

    // [RS232]
    s.ComportIndex = n(kRs232, "ComportIndex", 0);
    s.EnableUART = b(kRs232, "EnableUART", false);
    s.RS232Parity = n(kRs232, "RS232Parity", 2);

    // [TCP/IP]
    s.IPHigh = n(kTcpIp, "IPHigh", 127);
    s.IPMid1 = n(kTcpIp, "IPMid1", 0);
    s.IPMid2 = n(kTcpIp, "IPMid2", 0);
    s.IPLow = n(kTcpIp, "IPLow", 1);
    s.Port = n(kTcpIp, "Port", 20000);
}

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
static_assert(std::size(kWriteBackKeys) == static_cast<size_t>(StationKey::ConfigFromPath) + 1);

bool WriteBackKey(StationKey key) { return WriteBackStationKeys({key}); }

// True unless System.ini exists and refused the write.
bool NotRefused(StationKey key) { return !SystemIniExists() || WriteBackKey(key); }

}  // namespace

bool WriteBackStationKeys(std::initializer_list<StationKey> keys) {
    if (!SystemIniExists()) return false;
    plat::IniFile ini(SystemIniPath());
    plat::IniBatch batch(ini);
    for (StationKey key : keys) {
        const KeyText& k = kWriteBackKeys[static_cast<size_t>(key)];
        if (!ini.WriteString(*k.section, QLatin1String(k.key), k.value(SystemIni))) return false;
    }
    return batch.Commit();
}

void SetSystemIniUiEffects(SystemIniUiEffects* effects) { g_effects = effects ? effects : &g_nullEffects; }

SystemIniUiEffects& CurrentSystemIniUiEffects() { return *g_effects; }

QString SystemIniPath() { return plat::ExecutableFolder() + QStringLiteral("System.ini"); }

bool SystemIniExists() { return plat::FileExists(SystemIniPath()); }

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
    s.clear();

    if (SystemIniExists()) {
        plat::IniFile ini(SystemIniPath());
        s.ReadRDTByMP = ini.ReadBool(kFunction, QStringLiteral("ReadRDTByMP"), false) ? 1 : 0;
        s.ShowAutoSaveRDTResult = ini.ReadBool(kOption, QStringLiteral("ShowAutoSaveRDTResult"), false) ? 1 : 0;
        s.EnableFWPretest = ini.ReadBool(kFunction, QStringLiteral("EnableFWPretest"), false);

        const QString folderName = ChooseFirmwareFolder(ini, s);
        FirmwareFolderPath = ProgramFolderPath + folderName;
        ReadImageLengths(folderName, s);
        ReadRemainingKeys(ini, s, ui);
        ApplyToWindow(s, ui);
    }

    ReadFlashSetIni();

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
    for (int ch = 0; ch < 4; ++ch) {
        const QString n = QString::number(ch);
        s.ControlIODrivingCH[ch] =
            HexSetting(ini, sec, QStringLiteral("ControlIODrivingCH") + n);
        s.DataDrivingCH[ch] =
            HexSetting(ini, sec, QStringLiteral("DataDrivingCH") + n);
        s.ControllerODTCH[ch] = ini.ReadInteger(sec, QStringLiteral("ControllerODTCH") + n, 0);
        s.SchmittWindowCH[ch] = ini.ReadInteger(sec, QStringLiteral("SchmittWindowCH") + n, 0);
    }
    s.FlashSetLoaded = 1;
}

bool WriteBackSaveLogFile() { return WriteBackKey(StationKey::SaveLogFile); }
bool WriteBackDoClearSmart() { return WriteBackKey(StationKey::DoClearSmart); }
bool WriteBackSizeOfPPID() { return WriteBackKey(StationKey::SizeOfPPID); }
bool WriteBackDoNotPowerOff(bool on) {
    if (!SystemIniExists()) return false;
    plat::IniFile ini(SystemIniPath());
    return ini.WriteBool(kFunction, QStringLiteral("DoNotPowerOff"), on);
}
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
bool ChangeDoDumpSysBlock(bool on) {
    SystemIni.DoDumpSysBlock = on ? 1 : 0;
    return NotRefused(StationKey::DoDumpSysBlock);
}
bool ChangeIsLoadConfigFrom(bool on) {
    SystemIni.IsLoadConfigFrom = on ? 1 : 0;
    return NotRefused(StationKey::IsLoadConfigFrom);
}
void SetForceCutOffTimeOut(int seconds) { SystemIni.ForceCutOffTimeOut = seconds; }
