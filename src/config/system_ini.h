#pragma once
// Station settings: the record filled from System.ini, FlashSet.ini and
// Setting.set at start-up, and the globals that belong to its load.
#include <QString>
#include <cstdint>
#include <initializer_list>

struct __SYSTEM_INI {
    int32_t ENSNINDICATOR{};
    int32_t Halcyon{};
    int32_t Halcyon2{};
    int32_t Marlow{};
    int32_t ChannelFW2{};
    int32_t VendorFirmwareFolderFound{};   // derived: a flash-vendor firmware folder was found
    int32_t EmberFirmware{};               // derived: the station runs the Ember firmware family
    int32_t EnableFWPretest{};
    int32_t EmberLargeCore1{};             // derived: Ember by the folder rule with a large core-1 image
    int32_t LargeCore1Image{};             // derived: the core-1 ISP image is larger than 128 KiB
    int32_t B17LargeIsp{};                 // derived: a B17 folder with a core-0 image above 0xA0000 bytes
    int32_t Eui64ByNvme{};
    int32_t ManualExtID{};
    uint8_t MpNoResetCPU{};
    uint8_t ShowDumpSysBlock{};
    uint8_t ShowEraseWholeCard{};
    uint8_t NotPaddingSpace{};
    uint8_t ShowOrrinComponentId{};
    uint8_t ReadRDTByMP{};
    uint8_t ShowAutoSaveRDTResult{};
    QString IniName{};
    QString LoadConfigName{};
    int32_t IsLoadConfigFrom{};
    char ConfigFromPath[520]{};            // NUL-terminated path
    QString SubNqnDomainName{};
    int32_t ComportIndex{};
    int32_t RS232Parity{};
    int32_t EnableUART{};
    int32_t IPHigh{};
    int32_t IPMid1{};
    int32_t IPMid2{};
    int32_t IPLow{};
    int32_t Port{};
    int32_t PtestRomCodeTagBound{};        // run time: set by the pretest-library binding
    int32_t ENABLENEWPSD{};
    QString NEWPASSWORDSTR{};
    QString DefaultPassword{};             // [FUNCTION] DefaultPassword; empty: the gate refuses
    // [FUNCTION]
    int32_t ShowTesterDebug{};
    int32_t ShowOneSlotTesterDebug{};
    int32_t SetPMIC{};
    int32_t ENABLEBARCODE{};
    int32_t SaveSHA256{};
    int32_t ENABLECLEARSMARTFEATURE{};
    int32_t UseInboxDriver{};
    int32_t EnableDebugLog{};
    int32_t ENABLENETCONNECT{};
    int32_t AUTOCONNECTNET{};
    int32_t DoEraseSysBlock{};
    int32_t DoDumpSysBlock{};
    int32_t OnlyCheckB1xSameGrade{};
    int32_t UseBetaDataBase{};
    int32_t BetaPackage{};
    int32_t EnableRestoreInfo{};
    int32_t CheckMPInfoAndInfoBlockData{};
    // [OPTION]
    int32_t EnableReadFlashUidInRDT{};
    int32_t AutoFlash{};
    int32_t ManualSpareRatio{};
    int32_t ShowStaticSlcCnt{};
    int32_t SN16{};
    int32_t NSPercentageForCFX{};
    int32_t SaveLogFile{};
    int32_t ShowPeCycle{};
    int32_t ShowWarningTemp{};
    int32_t ShowCriticalTemp{};
    int32_t ShowDoNotPowerOff{};
    int32_t ShowRDTDebugSetting{};
    int32_t UseLightSwitchPage{};
    int32_t ShowRepeatMP{};
    int32_t ShowDisableTranAdj{};
    int32_t DoNotEraseBad{};
    int32_t ShowMoreIDEMA{};
    int32_t ShowCHCEMap{};
    int32_t ShowMostUsedCID{};
    int32_t DoNotCheckFlashConfiguration{};
    int32_t FWAuthentication{};
    int32_t PowerOnTimeOut{};
    int32_t ReadRDTThenPowerOff{};
    int32_t ShowTestTester{};
    int32_t RDTTurnOnStop{};
    int32_t DoClearSmart{};
    int32_t SaveProductionModeBin{};
    int32_t ForceCutOffTimeOut{};          // seconds
    int32_t EnCheckProgTime{};
    int32_t AlwaysSimplePowerOn{};
    int32_t EnShallowEraseChk{};
    int32_t ShowScanBadCount{};
    int32_t EnModifyNPSS{};
    int32_t ShowUseInboxDriver{};
    int32_t ShowCheckPCIeLane{};
    int32_t FixedMPTitle{};
    int32_t ShowDownloadSPI{};
    int32_t Show4KChunk{};
    int32_t ShowSpareRatio{};
    int32_t RDTResultSize{};               // KiB
    int32_t ShowDisableHMB{};
    int32_t ShowMultiNameSpace{};
    int32_t ShowModifyISPCID{};
    int32_t ShowEraseSystemBlock{};
    int32_t CheckB1xMix{};
    int32_t ShowOnlyCheckB1xMix{};
    int32_t AutoBarCode{};
    int32_t ShowWholeCardSLC{};
    int32_t ENABLECLEARSMARTTOOL{};
    int32_t ShowModifyVDT{};
    int32_t ShowPreCR{};
    int32_t LoadA2{};
    int32_t ShowSLCModeSize{};
    int32_t UseLightSwitch5520Bin{};
    int32_t ShowDisableODT{};
    int32_t BridgePowerOnDelay{};          // seconds
    int32_t FormatPowerOnDelay{};          // milliseconds
    int32_t RepeatMPFailStop{};
    int32_t ShowRWODTAlwaysOn{};
    int32_t USBRDTResultDoNotPowerOff{};
    int32_t BypassB16SpecialID{};
    int32_t ShowSupportRPMB{};
    int32_t ShowEnableAPSTA{};
    int32_t ShowATAPassThrough{};
    int32_t ShowIrstPassthrough{};
    int32_t ShowEnableWriteProtect{};
    int32_t ShowEnableBdgScan{};
    int32_t ShowBadBlockByPlane{};
    int32_t ShowIdleGC{};
    int32_t ShowFixModeEraseCntTH{};
    int32_t ShowSeqReadTH{};
    int32_t ShowPs4MaxPower{};
    int32_t ShowBypassExtPwrDn{};
    int32_t ShowEfuseSecurity{};
    int32_t FixPortEnable{};
    int32_t FormatEnable{};
    int32_t ManualMagTable{};
    int32_t ShowCheckTProg{};
    int32_t ShowSlcTProgSorting{};
    int32_t ShowTlcTProgSorting{};
    int32_t ShowSlcNsPercentage{};
    int32_t EnablePPID{};
    int32_t ShowGUID{};
    int32_t ShowCacheProgram{};
    int32_t SetFullPowerClock{};           // [FUNCTION]
    int32_t ShowThermalThrottlingSet{};
    int32_t SizeOfPPID{};
    int32_t StatusBinSize{};
    int32_t EnProductionMode{};
    int32_t ForceShowPowerOnOff{};
    int32_t ShowSmartTemperature{};
    int32_t ShowSmartTemperatureOffset{};
    int32_t NoRandomAuthentication{};
    int32_t ShowChangeDeviceDialog{};
    int32_t ShowOneButtonShowRDTResult{};
    int32_t MorvaneMPMode{};
    int32_t ShowWDBIST{};
    int32_t ShowFFU{};
    int32_t ShowSecurity{};
    int32_t ShowSupportPSID{};
    int32_t EnableLoadPSID{};
    int32_t QORMPMode{};
    int32_t ShowTProg{};
    int32_t BarcodeSNRightJustify{};
    int32_t SaveSNIni{};
    int32_t ShowRDTDisableThermalThrottle{};
    int32_t ShowRDTEraseDisturbance{};
    int32_t FlashChipODTOff{};
    int32_t ShowRdtTestMode{};
    int32_t ShowRdtTestModeB4{};
    int32_t ShowRdtRetryEnable{};
    int32_t ShowRdtNandDelayMin{};
    // FlashSet.ini
    int32_t FlashSetLoaded{};              // derived: FlashSet.ini was found and read
    int32_t FlashDriving{};
    int32_t FlashODT{};
    int32_t ControlIODrivingCH[4]{};
    int32_t DataDrivingCH[4]{};
    int32_t ControllerODTCH[4]{};
    int32_t SchmittWindowCH[4]{};

    // Every flag and number 0, every text empty.
    void clear();
};

// The one station settings record.
extern __SYSTEM_INI SystemIni;

// The station's firmware folder (program folder + folder name + '\\'); empty
// until a load with System.ini present chooses it.
extern QString FirmwareFolderPath;
// Byte lengths of the four ISP images of the firmware folder.
extern int32_t IspCore0Length;
extern int32_t IspCore1Length;
extern int32_t RdtCore0Length;
extern int32_t RdtCore1Length;

// Effects of the load on controls of the main window. The main window
// implements it; until one is installed the load works without a window.
class SystemIniUiEffects {
public:
    virtual ~SystemIniUiEffects() = default;
    // TS_8PortRdtInfo visible as a tab.
    virtual void Show8PortRdtTab(bool visible) = 0;
    // on: BTN_ThermalThrotllingSet shown, PL_ThermalThrotllingSet hidden; off: the reverse.
    virtual void ShowThermalThrottlingButton(bool on) = 0;
    // on: BTN_PowerStateClock shown, PL_SetPowerClock hidden; off: the reverse.
    virtual void ShowPowerStateClockButton(bool on) = 0;
    // The caption of GroupBox_CID.
    virtual void SetCidGroupCaption(const QString& caption) = 0;
    // on: PL_Eui64ByNvme brought to the front and shown; off: sent back and hidden.
    virtual void ShowEui64Panel(bool on) = 0;
    // EDT_ExtId editable with a white background, or read-only with the button face.
    virtual void SetExtIdEditable(bool editable) = 0;
    // PL_OrrinComponentId visible.
    virtual void ShowOrrinComponentIdPanel(bool visible) = 0;
    // Label_Beta visible.
    virtual void ShowBetaLabel(bool visible) = 0;
    // The main window's caption.
    virtual QString Caption() const = 0;
    virtual void SetCaption(const QString& caption) = 0;
};

// Does nothing; the caption it keeps is only text.
class NullSystemIniUiEffects : public SystemIniUiEffects {
public:
    void Show8PortRdtTab(bool) override {}
    void ShowThermalThrottlingButton(bool) override {}
    void ShowPowerStateClockButton(bool) override {}
    void SetCidGroupCaption(const QString&) override {}
    void ShowEui64Panel(bool) override {}
    void SetExtIdEditable(bool) override {}
    void ShowOrrinComponentIdPanel(bool) override {}
    void ShowBetaLabel(bool) override {}
    QString Caption() const override { return caption_; }
    void SetCaption(const QString& caption) override { caption_ = caption; }

private:
    QString caption_;
};

// Installs the window's effects (nullptr: back to doing nothing). The object
// must outlive its use.
void SetSystemIniUiEffects(SystemIniUiEffects* effects);
SystemIniUiEffects& CurrentSystemIniUiEffects();

// The default domain word of SubNqnDomainName.
extern const char kDefaultSubNqnDomainName[];

// System.ini beside the executable (not the current folder).
QString SystemIniPath();
bool SystemIniExists();

// Fills SystemIni from System.ini beside the executable, chooses the firmware
// folder, takes the image lengths and reads FlashSet.ini.
void ReadSystemIni();
// Reads FlashSet.ini [FlashDrivingSet] from the program folder (last step of
// ReadSystemIni).
void ReadFlashSetIni();

// Keys of System.ini written back while the program runs, each from the
// record's current value.
enum class StationKey {
    SaveLogFile, DoClearSmart, SizeOfPPID,
    UseInboxDriver, DoEraseSysBlock, OnlyCheckB1xSameGrade, DoDumpSysBlock,
    EnableUART, ComportIndex, RS232Parity,
    IPHigh, IPMid1, IPMid2, IPLow, Port,
    IniName, IsLoadConfigFrom, LoadConfigName, ConfigFromPath,
};
// Writes the keys in this order into System.ini beside the executable, only
// when that file exists, with one atomic rewrite of the file (the content the
// key-by-key writes would give). True when written; on a refusal ("Unable to
// write to %s" has been shown) the file stays as it was.
bool WriteBackStationKeys(std::initializer_list<StationKey> keys);

// The same for one key each. True when the key was written.
bool WriteBackSaveLogFile();
bool WriteBackDoClearSmart();
bool WriteBackSizeOfPPID();
bool WriteBackDoNotPowerOff(bool on);  // not kept in the record
bool WriteBackUseInboxDriver();
bool WriteBackDoEraseSysBlock();
bool WriteBackOnlyCheckB1xSameGrade();
bool WriteBackDoDumpSysBlock();
bool WriteBackEnableUART();
bool WriteBackComportIndex();
bool WriteBackRS232Parity();
bool WriteBackRS232Parity(int index);  // the list's index; the record keeps its value
bool WriteBackIPHigh();
bool WriteBackIPMid1();
bool WriteBackIPMid2();
bool WriteBackIPLow();
bool WriteBackPort();
bool WriteBackIniName();
bool WriteBackIsLoadConfigFrom();
bool WriteBackLoadConfigName();
bool WriteBackConfigFromPath();

// Station settings that the window changes. Set... changes the record only
// (the change lasts until the program ends); Change... also writes the key
// back, and is false only when System.ini exists and refused the write.
void SetDoClearSmart(bool on);
bool ChangeDoClearSmart(bool on);
void SetUseInboxDriver(bool on);
bool ChangeUseInboxDriver(bool on);
void SetDoEraseSysBlock(bool on);
bool ChangeDoEraseSysBlock(bool on);
void SetOnlyCheckB1xSameGrade(bool on);
bool ChangeOnlyCheckB1xSameGrade(bool on);
bool ChangeDoDumpSysBlock(bool on);
bool ChangeIsLoadConfigFrom(bool on);
void SetForceCutOffTimeOut(int seconds);

// Copies text into a fixed-width field as a NUL-terminated 8-bit text,
// truncated to size - 1 characters; the rest of the field is zero.
void CopyToField(char* field, int size, const QString& text);
