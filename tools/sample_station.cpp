/*
 * Writes the program folder of a sample station below one root: folders first, then the settings
 * files, companion files, light-switch table with its image, tool placeholder and station
 * description. The two settings files come from tables of section, key and value that IniText
 * turns into text. Under converts the Windows-style names to real paths, and WriteFile stores the
 * result and fills in the error. WriteSampleStation runs the steps in a fixed order and stops at
 * the first that fails, leaving what was written so far.
 */
#include "tools/sample_station.h"

#include "tools/sample_light_switch.h"
#include "tools/sample_station_description.h"
#include "tools/sample_station_files.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <vector>

namespace sample {

namespace {

// One key of a settings file. Entries of one section are written together,
// sections in the order of their first entry. To extend a file, add rows.
struct IniEntry {
    // Must be spelled the same in all rows of a section, letter case included: the grouping
    // compares exactly, and a variant would open a second section.
    const char* section;
    // Keys are not checked for repeats, so a key entered twice is written twice. The ITEM keys of
    // SLCNSSET must be numbered from 0 without a gap, because the list is read up to the first
    // missing number.
    const char* key;
    // Written as it stands, without quoting or escaping; an empty string gives a line that ends
    // after the equals sign. Some values depend on each other: with SNINDEX 16 the first serial
    // number, the last one and the mask all need 20 characters.
    const char* value;
};

// System.ini: the station settings of a plain sample station (no customer
// edition, no firmware-vendor folder preset, line host on this machine).
const IniEntry kSystemIni[] = {
    // [FUNCTION]
    {"FUNCTION", "DefaultPassword", "qv"},
    {"FUNCTION", "ENABLENEWPSD", "0"},
    {"FUNCTION", "NEWPASSWORDSTR", ""},
    {"FUNCTION", "ReadRDTByMP", "0"},
    {"FUNCTION", "EnableFWPretest", "0"},
    {"FUNCTION", "ENABL8PortRDT", "0"},
    {"FUNCTION", "ShowTesterDebug", "0"},
    {"FUNCTION", "ShowOneSlotTesterDebug", "0"},
    {"FUNCTION", "SetPMIC", "0"},
    {"FUNCTION", "ENABLEBARCODE", "0"},
    {"FUNCTION", "SaveSHA256", "0"},
    {"FUNCTION", "ENABLECLEARSMARTFEATURE", "0"},
    {"FUNCTION", "UseInboxDriver", "0"},
    {"FUNCTION", "EnableDebugLog", "1"},
    {"FUNCTION", "ENABLENETCONNECT", "0"},
    {"FUNCTION", "AUTOCONNECTNET", "0"},
    {"FUNCTION", "DoEraseSysBlock", "0"},
    {"FUNCTION", "OnlyCheckB1xSameGrade", "0"},
    {"FUNCTION", "UseBetaDataBase", "0"},
    {"FUNCTION", "BetaPackage", "0"},
    {"FUNCTION", "EnableRestoreInfo", "0"},
    {"FUNCTION", "CheckMPInfoAndInfoBlockData", "0"},
    {"FUNCTION", "SetFullPowerClock", "0"},
    {"FUNCTION", "DoDumpSysBlock", "0"},
    {"FUNCTION", "DoNotPowerOff", "0"},

    // [OPTION] editions and identities
    {"OPTION", "Marlow", "0"},
    {"OPTION", "Halcyon2", "0"},
    {"OPTION", "Halcyon", "0"},
    {"OPTION", "ChannelFW2", "0"},
    {"OPTION", "SubNqnDomainName", "zelstor"},
    {"OPTION", "Eui64ByNvme", "0"},
    {"OPTION", "ManualExtID", "0"},
    {"OPTION", "ShowOrrinComponentId", "0"},
    {"OPTION", "NotPaddingSpace", "0"},
    {"OPTION", "SN16", "0"},
    {"OPTION", "EnablePPID", "0"},
    {"OPTION", "SizeOfPPID", "32"},
    {"OPTION", "ShowGUID", "0"},
    {"OPTION", "BarcodeSNRightJustify", "0"},
    {"OPTION", "ShowSupportPSID", "0"},
    {"OPTION", "EnableLoadPSID", "0"},
    // [OPTION] run behaviour
    {"OPTION", "MpNoResetCPU", "0"},
    {"OPTION", "SaveLogFile", "1"},
    {"OPTION", "DoNotEraseBad", "0"},
    {"OPTION", "ShowMoreIDEMA", "0"},
    {"OPTION", "DoNotCheckFlashConfiguration", "1"},
    {"OPTION", "PowerOnTimeOut", "60"},
    {"OPTION", "ReadRDTThenPowerOff", "1"},
    {"OPTION", "RDTTurnOnStop", "1"},
    {"OPTION", "DoClearSmart", "0"},
    {"OPTION", "SaveProductionModeBin", "0"},
    {"OPTION", "ForceCutOffTimeOut", "0"},
    {"OPTION", "EnCheckProgTime", "0"},
    {"OPTION", "AlwaysSimplePowerOn", "0"},
    {"OPTION", "EnShallowEraseChk", "0"},
    {"OPTION", "RDTResultSize", "320"},
    {"OPTION", "CheckB1xMix", "0"},
    {"OPTION", "AutoBarCode", "0"},
    {"OPTION", "ENABLECLEARSMARTTOOL", "0"},
    {"OPTION", "LoadA2", "1"},
    {"OPTION", "ShowSLCModeSize", "0"},
    {"OPTION", "UseLightSwitch5520Bin", "0"},
    {"OPTION", "BridgePowerOnDelay", "0"},
    {"OPTION", "FormatPowerOnDelay", "8000"},
    {"OPTION", "RepeatMPFailStop", "0"},
    {"OPTION", "USBRDTResultDoNotPowerOff", "1"},
    {"OPTION", "BypassB16SpecialID", "0"},
    {"OPTION", "FlashChipODTOff", "0"},
    {"OPTION", "StatusBinSize", "-1"},
    {"OPTION", "EnProductionMode", "0"},
    {"OPTION", "ForceShowPowerOnOff", "0"},
    {"OPTION", "NoRandomAuthentication", "0"},
    {"OPTION", "ShowChangeDeviceDialog", "0"},
    {"OPTION", "ShowOneButtonShowRDTResult", "0"},
    {"OPTION", "MorvaneMPMode", "0"},
    {"OPTION", "QORMPMode", "0"},
    {"OPTION", "SaveSNIni", "0"},
    {"OPTION", "FixedMPTitle", "0"},
    {"OPTION", "FixPortEnable", "0"},
    {"OPTION", "FormatEnable", "0"},
    {"OPTION", "ManualMagTable", "0"},
    {"OPTION", "EnableReadFlashUidInRDT", "0"},
    {"OPTION", "AutoFlash", "0"},
    {"OPTION", "NSPercentageForCFX", "0"},
    {"OPTION", "UseLightSwitchPage", "0"},
    // [OPTION] option gates of the main window
    {"OPTION", "ShowAutoSaveRDTResult", "0"},
    {"OPTION", "ShowThermalThrottlingSet", "0"},
    {"OPTION", "ManualSpareRatio", "0"},
    {"OPTION", "ShowStaticSlcCnt", "0"},
    {"OPTION", "ShowDoNotPowerOff", "0"},
    {"OPTION", "ShowRDTDebugSetting", "0"},
    {"OPTION", "ShowRepeatMP", "0"},
    {"OPTION", "ShowDisableTranAdj", "0"},
    {"OPTION", "ShowCHCEMap", "0"},
    {"OPTION", "ShowMostUsedCID", "1"},
    {"OPTION", "FWAuthentication", "0"},
    {"OPTION", "ShowTestTester", "0"},
    {"OPTION", "ShowScanBadCount", "0"},
    {"OPTION", "EnModifyNPSS", "0"},
    {"OPTION", "ShowUseInboxDriver", "0"},
    {"OPTION", "ShowCheckPCIeLane", "0"},
    {"OPTION", "ShowDownloadSPI", "0"},
    {"OPTION", "Show4KChunk", "0"},
    {"OPTION", "ShowSpareRatio", "0"},
    {"OPTION", "ShowEfuseSecurity", "0"},
    {"OPTION", "ShowEraseSystemBlock", "0"},
    {"OPTION", "ShowEraseWholeCard", "0"},
    {"OPTION", "ShowOnlyCheckB1xMix", "0"},
    {"OPTION", "ShowDumpSysBlock", "0"},
    {"OPTION", "ShowWholeCardSLC", "0"},
    {"OPTION", "ShowModifyVDT", "0"},
    {"OPTION", "ShowPreCR", "0"},
    {"OPTION", "ShowDisableODT", "0"},
    {"OPTION", "ShowRWODTAlwaysOn", "0"},
    {"OPTION", "ShowSupportRPMB", "0"},
    {"OPTION", "ShowEnableAPSTA", "0"},
    {"OPTION", "ShowATAPassThrough", "0"},
    {"OPTION", "ShowIrstPassthrough", "0"},
    {"OPTION", "ShowBadBlockByPlane", "0"},
    {"OPTION", "ShowIdleGC", "0"},
    {"OPTION", "ShowFixModeEraseCntTH", "0"},
    {"OPTION", "ShowSeqReadTH", "0"},
    {"OPTION", "ShowPeCycle", "0"},
    {"OPTION", "ShowWarningTemp", "0"},
    {"OPTION", "ShowCriticalTemp", "0"},
    {"OPTION", "ShowPs4MaxPower", "0"},
    {"OPTION", "ShowBypassExtPwrDn", "0"},
    {"OPTION", "ShowCacheProgram", "0"},
    {"OPTION", "ShowCheckTProg", "0"},
    {"OPTION", "ShowSlcTProgSorting", "0"},
    {"OPTION", "ShowTlcTProgSorting", "0"},
    {"OPTION", "ShowSlcNsPercentage", "0"},
    {"OPTION", "ShowSmartTemperature", "0"},
    {"OPTION", "ShowSmartTemperatureOffset", "0"},
    {"OPTION", "ShowWDBIST", "0"},
    {"OPTION", "ShowFFU", "0"},
    {"OPTION", "ShowSecurity", "0"},
    {"OPTION", "ShowTProg", "0"},
    {"OPTION", "ShowRDTDisableThermalThrottle", "0"},
    {"OPTION", "ShowRDTEraseDisturbance", "0"},
    {"OPTION", "ShowRdtTestMode", "0"},
    {"OPTION", "ShowRdtTestModeB4", "0"},
    {"OPTION", "ShowRdtRetryEnable", "0"},
    {"OPTION", "ShowRdtNandDelayMin", "0"},

    // [INITIAL]
    {"INITIAL", "IniName", "Default"},
    {"INITIAL", "IsLoadConfigFrom", "0"},
    {"INITIAL", "LoadConfigName", ""},
    {"INITIAL", "ConfigFromPath", ""},

    // [RS232]
    {"RS232", "ComportIndex", "0"},
    {"RS232", "EnableUART", "0"},
    {"RS232", "RS232Parity", "0"},  // no parity: a pseudo-terminal refuses even parity

    // [TCP/IP]
    {"TCP/IP", "IPHigh", "127"},
    {"TCP/IP", "IPMid1", "0"},
    {"TCP/IP", "IPMid2", "0"},
    {"TCP/IP", "IPLow", "1"},
    {"TCP/IP", "Port", "20000"},

    // [SLCNSSET] SLC namespace percentages offered on the parameter page
    {"SLCNSSET", "ITEM0", "0%"},
    {"SLCNSSET", "ITEM1", "10%"},
    {"SLCNSSET", "ITEM2", "20%"},
    {"SLCNSSET", "ITEM3", "30%"},
    {"SLCNSSET", "ITEM4", "50%"},
    {"SLCNSSET", "ITEM5", "100%"},
};

// Config\Default.ini: the default production configuration.
const IniEntry kDefaultConfig[] = {
    {"TESTPROCEDURE", "FlashPartNum", "B17A_TLC_512Gb_8CE"},
    {"TESTPROCEDURE", "FailTimeOut", "600"},
    {"TESTPROCEDURE", "DoPretest", "1"},
    {"TESTPROCEDURE", "ProgramISP", "1"},
    {"TESTPROCEDURE", "ModelName", "ZEL QV5520RN NVMe SSD"},
    {"TESTPROCEDURE", "FWRevision", "QV5520A1"},
    {"TESTPROCEDURE", "SNINDEX", "16"},  // serial numbers of 20 characters (SNINDEX + 4)
    {"TESTPROCEDURE", "SERIALBEGIN", "ZEL00000000000000001"},
    {"TESTPROCEDURE", "SERIALEND", "ZEL99999999999999999"},
    {"TESTPROCEDURE", "SERIALMASK", "ZEL#################"},
};

// The companion diagnostics tool's place: the simulated station starts its
// stand-in (mp_handyrig) for the file placed here.
const QByteArray kHandyRigPlaceholder =
    QByteArrayLiteral("The companion diagnostics tool. On the simulated station its stand-in mp_handyrig runs instead.\r\n");

// Folders of the program folder (Windows-style names, as the program uses them).
const char* const kFolders[] = {"Config", "FlashDB", "Firmware", "Tables", "DriveSetting", "SieveTestDll"};

// The array is taken by reference so that its length N comes from the table itself; added rows are
// picked up without a count to maintain. The text is built in two passes, first the section order
// and then the rows of each section.
template <size_t N>
QByteArray IniText(const IniEntry (&entries)[N]) {
    QStringList order;
    // A section is noted only at its first row. Rows added later for a section that already exists
    // therefore join it and do not start it again.
    for (const IniEntry& e : entries)
        if (!order.contains(QLatin1String(e.section))) order << QLatin1String(e.section);
    QByteArray text;
    for (const QString& section : order) {
        // The blank line goes before each section but the first, so the file neither starts nor
        // ends with one. The result opens with "[FUNCTION]", then "DefaultPassword=qv", and each
        // line ends with CR LF.
        if (!text.isEmpty()) text += "\r\n";
        text += '[' + section.toLatin1() + "]\r\n";
        // The whole table is searched again for each section, which keeps the rows in table order
        // even where they are not next to each other.
        for (const IniEntry& e : entries)
            if (section == QLatin1String(e.section)) text += QByteArray(e.key) + '=' + e.value + "\r\n";
    }
    return text;
}

// rel is a Windows-style path below root.
QString Under(const QString& root, const char* rel) {
    // The replacement applies to rel alone; root is used unchanged and must already end with a
    // slash. With root "/tmp/s/", "Config\Default.ini" becomes "/tmp/s/Config/Default.ini".
    return root + QString::fromLatin1(rel).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// Expects a path with at least one forward slash, as Under returns it, because the part before the
// last slash is taken as the folder to create. An existing file is replaced as a whole.
bool WriteFile(const QString& path, const QByteArray& data, QString* error) {
    // This makes folders that are not in kFolders, such as HdRig. Its result is not used: if the
    // folder is missing, opening the file fails and reports the path.
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    QFile f(path);
    // A write that takes fewer bytes than given counts as a failure, just like a file that cannot
    // be opened. Binary mode matters as well: the text already holds CR LF and must not have its
    // line ends converted.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size()) {
        if (error) *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}

}  // namespace

// Can be run again on the same folder: existing folders are accepted and the files are replaced.
// error may be null, in which case only the return value tells of a failure.
bool WriteSampleStation(const QString& folder, QString* error) {
    // The folder may be given with or without a final slash; the steps below join names straight
    // onto root and depend on it being there.
    const QString root = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    // The folders are made up front because some of them might get no file from the steps below,
    // yet all of them belong to the station's layout.
    for (const char* d : kFolders) {
        // mkpath also succeeds when the folder is already there, so it fails only where the folder
        // cannot be made, for example when a plain file is in the way.
        if (!QDir().mkpath(Under(root, d))) {
            if (error) *error = QStringLiteral("cannot create %1").arg(Under(root, d));
            return false;
        }
    }
    // The && chain fixes the order and skips all later steps after a failure, so error keeps the
    // reason of the step that failed. CopyOptionImageIntoFlashFolders has to stay behind
    // WriteSampleLightSwitch, which creates the image under Firmware, and behind
    // WriteStationCompanionFiles. Steps that passed are not undone, so a failed run can leave a
    // partly filled folder.
    return WriteFile(Under(root, "System.ini"), IniText(kSystemIni), error) &&
           WriteFile(Under(root, "Config\\Default.ini"), IniText(kDefaultConfig), error) &&
           WriteStationCompanionFiles(root, error) &&
           WriteSampleLightSwitch(root, error) && CopyOptionImageIntoFlashFolders(root, error) &&
           WriteFile(Under(root, "HdRig\\HandyRigs_5520.exe"), kHandyRigPlaceholder, error) &&
           WriteSampleStationDescription(root, error);
}

}  // namespace sample
