#pragma once
// The production configuration: one record in memory, one Config\<name>.ini
// file per configuration on disk. Flags are 32-bit integers holding 0 or 1,
// texts are fixed character arrays holding a NUL-terminated text (a copy into
// one is cut to the width less one character).
#include "hardware/text_helpers.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>

// Burn-in settings ([RDT]).
struct RDTBlockStruct {
    int32_t RefMode{};
    int32_t SLCLoop{};
    int32_t TLCLoop{};
    int32_t SLCECCBitTH{};
    int32_t TLCECCBitTH{};
    int32_t ReadWriteSeq{};
    int32_t TemperatureTH{};
    int32_t TotalFailTH{};
    int32_t EraseFailTH{};
    int32_t ProgramFailTH{};
    int32_t ReadFailTH{};
    int32_t SLCBlockNum{};
    int32_t TLCBlockNum{};
    int32_t RdtSlcDelayMin{};
    int32_t RdtTlcDelayMin{};
    int32_t SLCTProgTH{};
    int32_t TLCTProgTH{};
    int32_t SLCTProgBersTH{};
    int32_t TLCTProgBersTH{};
    int32_t DisableThermalThrottleTemperature{};
    int32_t RdtTestModeLoop{};
    int32_t Erase{};
    int32_t Program{};
    int32_t Read{};
    int32_t EraseDisturbance{};
    int32_t EnableWDBIST{};
    int32_t DisableThermalThrottle{};
    int32_t RdtTestModeB4{};
    int32_t RdtTestMode{};
    int32_t SLCTProgEnable{};
    int32_t TLCTProgEnable{};
    int32_t RdtRetryEnable{};
    char TestBlockCnt[8]{};
};

// Voltage-detect settings; only the voltage-detect dialog reads and writes them.
struct VDTBlockStruct {
    int32_t VDT27_23Enable{};
    int32_t VDT12Enable{};
    int32_t VDT12Level{};
    int32_t VDT23Level{};
    int32_t VDT27Level{};
};

// Copy-compare test settings ([CopyCompare]).
struct CopyCompareSettingStruct {
    int32_t ClearCopyCompare{};
    int32_t Pattern{};
    int32_t RangeType{};   // 0 by percentage, 1 by megabytes
    int32_t Percentage{};
    int32_t MB{};
};

struct _TestProcedureStruct {
    char FlashPartNum[72]{};
    char FailTimeOut[8]{};
    int32_t PSIDCheck{};
    QString PSIDInfo{};
    QString MSIDInfo{};
    int32_t PSIDFromFile{};
    int32_t CheckRDTResult{};
    int32_t DoPretest{};
    int32_t ProgramISP{};
    int32_t ProgramRDT{};
    int32_t DownloadSPI{};
    int32_t DoQC{};
    int32_t DoCopyCompare{};
    int32_t CheckPCIeLane{};
    int32_t DownloadWDMPISP{};
    int32_t DisableTranAdj{};
    int32_t EnableChCeMap{};
    int32_t ManualDriving{};
    int32_t AllCH{};
    int32_t TestWritePerformance{};
    int32_t EnableEndToEnd{};
    int32_t KeepRDTResult{};
    int32_t AutoSaveRDTResult{};
    int32_t Enable4KChunk{};
    int32_t EnableWholeCardSLC{};
    int32_t DisableODT{};
    int32_t PretestOption{};
    int32_t FormFactor{};
    int32_t FlashClock{};
    int32_t CHSelect[4]{};
    int32_t CESelect[4]{};
    int32_t ScanBadCount{};
    int32_t FlashDriving{};
    int32_t FlashODT{};
    int32_t StaticSlcCnt{};
    int32_t ControlIODrivingCH[4]{};
    int32_t DataDrivingCH[4]{};
    int32_t ControllerODTCH[4]{};
    int32_t SchmittWindowCH[4]{};
    char MinProgSpeed[4]{};
    char ModelName[40]{};
    char SERIALBEGIN[32]{};
    char SERIALEND[32]{};
    char SERIALMASK[32]{};
    char FWRevision[9]{};
    char ManualSize[11]{};
    char IEEE[7]{};
    char EUI64[17]{};
    char GUID[33]{};
    char ExtID[11]{};
    char VsExtID[17]{};
    char OrrinComponentID[9]{};
    char MaskStartPos[3]{};
    char MaskEndPos[3]{};
    char HexChar[4]{};
    uint32_t CapacitySectors{};  // no key: computed from CapacityMethod, DiskSizeIndex, ManualSize
    int32_t SNRULE{};
    int32_t SNINDEX{};
    int32_t SerialNumberLength{};  // no key: SNINDEX + 4
    int32_t CapacityMethod{};
    int32_t DiskSizeIndex{};
    int32_t InternalIntlvIndex{};
    int32_t ExternalIntlvIndex{};
    int32_t SpareRatioIndex{};
    int32_t SpareRatio{};
    int32_t PCIeSpeedIndex{};
    int32_t PCIeLaneIndex{};
    int32_t EnableInternalIntlv{};
    int32_t EnableExternalIntlv{};
    int32_t EnableAutoDateMask{};
    int32_t FormatSet{};
    uint8_t FormatFS{};  // 0 FAT32, 1 NTFS, 2 exFAT
    RDTBlockStruct RDTBlock{};
    int32_t EnThermalThrottle{};
    int32_t EnOutputUART{};
    int32_t ASPM_L1_1{};
    int32_t ASPM_L1_2{};
    int32_t EnableFWAuth{};
    int32_t FFUKeepCID{};
    int32_t EnPreCR{};
    int32_t ModifyISPCID{};
    int32_t DisableHMB{};
    int32_t MultiNameSpace{};
    int32_t ModifyVDT{};
    int32_t ClockPowerManagement{};
    int32_t WatchDog{};
    int32_t BackgroundGC{};
    int32_t CacheRead{};
    int32_t CacheProgram{};
    int32_t ReadScrub{};
    int32_t SupportRPMB{};
    int32_t EnableAPSTA{};
    int32_t SupportATAPassthrough{};
    int32_t EnabledIrstPassthrough{};
    int32_t EnabledIdleGC{};
    int32_t EnableWriteProtect{};
    int32_t EnableBdgScan{};
    int32_t BypassExtPwrDn{};
    int32_t DownloadEfuseKey{};
    int32_t ProgramEfuseKey{};
    int32_t ProgramProductionKey{};
    int32_t CheckTProg{};
    int32_t SlcTProgSorting{};
    int32_t TlcTProgSorting{};
    int32_t SlcNsPercentageCheck{};
    int32_t ASPMSupport{};
    int32_t PS0SysClock{};
    int32_t PS0LDPCClock{};
    int32_t PS0FlashClock{};
    int32_t PS1SysClock{};
    int32_t PS1LDPCClock{};
    int32_t PS1FlashClock{};
    int32_t PS2SysClock{};
    int32_t PS2LDPCClock{};
    int32_t PS2FlashClock{};
    int32_t PS5SysClock{};
    int32_t PS5LDPCClock{};
    int32_t PS5FlashClock{};
    int32_t MT1{};
    int32_t MT2{};
    int32_t MT3{};
    int32_t MT1Delta{};
    int32_t MT2Delta{};
    int32_t MT3Delta{};
    int32_t NPSS{};
    int32_t SmartTemperatureOption{};
    int32_t Security{};
    int32_t AsicShutdown{};
    int32_t FixModeEraseCntTH{};
    int32_t SeqReadTH{};
    int32_t SLCTProgTime{};
    int32_t TLCTProgTime{};
    int32_t SlcNsPercentage{};
    int32_t PS4MaxPower{};
    int32_t PeCycle{};
    int32_t WarningTemp{};
    int32_t CriticalTemp{};
    int32_t CapLevel1{};
    int32_t CapLevel2{};
    int32_t SmartTemperatureOffsetA1{};
    int32_t SmartTemperatureOffsetA2{};
    int32_t SmartTemperatureOffsetA3{};
    int32_t SmartTemperatureOffsetA4{};
    int32_t SmartTemperatureOffsetA5{};
    int32_t SmartTemperatureOffsetA6{};
    char PCIVendorID[5]{};
    char PCIDeviceID[5]{};
    char PCISubsystemVendorID[5]{};
    char PCISubSystemID[5]{};
    char NVMeVendorID[5]{};
    char NVMeSSVID[5]{};
    char SmartTemperatureValue[4]{};
    VDTBlockStruct VDTBlock{};
    uint8_t FWAuthenticationOffset[32]{};
    CopyCompareSettingStruct CopyCompareSetting{};

    // Every field 0, every text and string empty.
    void clear();
};

// The one production configuration of the program.
extern _TestProcedureStruct TestProcedure;

// Copies text into a fixed-width field: Latin-1, cut to the width less one
// character, always NUL-terminated, nothing of an earlier value left behind.
void CopyToField(char* field, size_t width, const QString& text);
template <size_t N>
inline void CopyToField(char (&field)[N], const QString& text) {
    CopyToField(field, N, text);
}
// The same for a field whose text may fill it: up to the whole width, no
// terminator when full (readers take at most the width).
void CopyToFullWidthField(char* field, size_t width, const QString& text);
// FieldText, the text of a fixed-width field: hardware/text_helpers.h.

// What the load and save need from the parameter page. The main window plugs
// its controls in; without it the defaults below keep the file's values.
struct ConfigPageHooks {
    // Computes TestProcedure.CapacitySectors from CapacityMethod, DiskSizeIndex
    // and ManualSize. Default: nothing.
    std::function<void()> calcCapacitySectors;
    // The format step's volume label (EDT_FormatLabel). Default: a text kept here.
    std::function<QString()> formatLabel;
    std::function<void(const QString&)> setFormatLabel;
    // The sequential-read threshold list (CMB_SeqReadTH). Default: the two
    // items of the window layout, selection ignored.
    std::function<int()> seqReadThItemCount;
    std::function<void(int)> selectSeqReadTh;
};

// The hooks in use; the main window fills them once at creation.
ConfigPageHooks& ConfigHooks();
// Restores the default hooks (tests).
void ResetConfigHooks();

// Full path of the configuration <name>: ProgramFolderPath + "Config\<name>.ini",
// mapped onto this machine.
QString ConfigFilePath(const QString& name);

// Reads the file at path into TestProcedure. False, with nothing changed, when
// no file exists there; false as well when the load stopped at a value it
// could not use or a write it could not make (the error has been shown; the
// keys read before it hold their new values).
bool LoadConfigIni(const QString& path);
// Writes the record's keys into the file at path, creating it when missing.
// The file is rewritten once, atomically, with the content that writing the
// keys one by one would give. False when the write was refused ("Unable to
// write to %s" has been shown); the file then stays as it was.
bool SaveConfigIni(const QString& path);
// Clears a read-only file's protection, then SaveConfigIni. False when the
// save did not complete.
bool SaveConfigIniFile(const QString& path);
// Writes only [TESTPROCEDURE] SERIALBEGIN of the configuration file (the file
// rewritten once, atomically, every other line kept) and reads it back: false,
// with the reason in error, when the file could not be written or does not
// read back the text.
bool SaveConfigSerialBegin(const QString& path, const QString& begin, QString* error = nullptr);
