#pragma once
// What the station settings show, hide and preset on the main window at
// start-up, and the run-mode options that keep their state in System.ini.
// The gating binds every control it sets once when the window is built (a name
// the window lacks is reported then) and the reactions of the run-mode boxes.
#include <QObject>

struct __SYSTEM_INI;
class QAbstractButton;
class QComboBox;
class QWidget;
class TMainForm;

// ForceCutOffTimeOut in seconds as the run uses it: with the one-button
// burn-in result page (or the Morvane mode) 0 gives 60 and below 30 gives
// 150; otherwise 0 gives 600 and below 40 gives 150.
int NormalizedForceCutOffTimeOut(int seconds, bool oneButtonPage);

class WindowGating : public QObject {
public:
    // Binds the controls and the run-mode boxes' reactions.
    explicit WindowGating(TMainForm& form);

    // Applies the station settings to the window, rule after rule (called once
    // from the window's creation, after the page's lists are filled).
    void DependSystemIniToUpdateUIorOption(QObject* sender = nullptr);
    // Tabs by edition, then packs the visible controller options of the two
    // columns from the top.
    void InitPageShowOrHideOption(QObject* sender = nullptr);

    // Reactions that keep a station setting in System.ini (written only when that
    // file exists; a refused write ends the reaction).
    void ComboBox_RS232ParityChange();
    void CheckBox_EraseSysBlockClick();
    void CheckBox_OnlyCheckIfSameGradeClick();
    void CB_DumpSystemBlockClick();

private:
    // the groups of DependSystemIniToUpdateUIorOption, in their order
    void DebugAndRunControls(const __SYSTEM_INI& s);
    void IdentityControls(const __SYSTEM_INI& s);
    void BurnInAndTesterControls(const __SYSTEM_INI& s);
    void OneButtonBurnInResult(const __SYSTEM_INI& s);
    void WritePerformanceControls(const __SYSTEM_INI& s);
    void ParameterOptionBoxes(const __SYSTEM_INI& s);
    void HalcyonEditionBoxes(const __SYSTEM_INI& s);
    void DriveFeatureBoxes(const __SYSTEM_INI& s);
    void NetworkControls(const __SYSTEM_INI& s);
    void SystemBlockAndGradeBoxes(const __SYSTEM_INI& s);
    void ConfigurationFromPath(const __SYSTEM_INI& s);
    void FeatureBoxes(const __SYSTEM_INI& s);

    // The controls the gating sets, each member named as its control.
    struct Controls {
        QWidget* PL_Guid = nullptr;
        QWidget* GroupBox_TesterDebugSection = nullptr;
        QAbstractButton* CB_EnableLog = nullptr;
        QWidget* GroupBox_OneSlot871Tester = nullptr;
        QWidget* CB_DoNotPowerOff = nullptr;
        QWidget* Button_ShowBarcodeInput = nullptr;
        QWidget* CheckBox_RepeatMP = nullptr;
        QWidget* CB_DisableTranAdj = nullptr;
        QWidget* GroupBoxCHCEMap = nullptr;
        QWidget* Label_PCIeSpeed = nullptr;
        QWidget* ComboBox_PCIeSpeed = nullptr;
        QWidget* ComboBox_PCIeLane = nullptr;
        QWidget* Label_IEEE = nullptr;
        QWidget* Edit_IEEE = nullptr;
        QWidget* GroupBox_CID = nullptr;
        QWidget* Label_SpareRatio = nullptr;
        QWidget* EDT_SpareRatio = nullptr;
        QWidget* LB_SpareRatio2 = nullptr;
        QWidget* ComboBox_SpareRatio = nullptr;
        QWidget* Button_FWAuthentication = nullptr;
        QWidget* CB_EnFWAuthentication = nullptr;
        QWidget* CheckBox_RDTResultSaveAll = nullptr;
        QWidget* CheckBox_StopTestTester = nullptr;
        QWidget* Button_TestTester = nullptr;
        QWidget* Button_TestRDTPowerOnOff = nullptr;
        QAbstractButton* CheckBox_ClearSmart = nullptr;
        QWidget* CB_ChkRDTMode = nullptr;
        QWidget* Button_OneButtonRDTResult = nullptr;
        QWidget* GroupBox_PCIeTesterPowerRDTPage = nullptr;
        QWidget* Button_SaveRDTResult = nullptr;
        QWidget* Button_ShowRDTResult = nullptr;
        QAbstractButton* CheckBox_TestWritePerformance = nullptr;
        QWidget* Label_MinSpeed = nullptr;
        QWidget* Edit_WritePerformanceRequire = nullptr;
        QWidget* Label_MBPerSecond = nullptr;
        QWidget* PL_StaticSlcCnt = nullptr;
        QWidget* Label_ScanBadCount = nullptr;
        QWidget* ComboBox_ScanBadCount = nullptr;
        QAbstractButton* CheckBox_SupportInboxDiver = nullptr;
        QWidget* Button_FFU = nullptr;
        QWidget* CB_CheckTProg = nullptr;
        QWidget* CB_SlcTProgSorting = nullptr;
        QWidget* EDT_SlcTprog = nullptr;
        QWidget* LB_SlcTprog2 = nullptr;
        QWidget* CB_TlcTProgSorting = nullptr;
        QWidget* EDT_TlcTprog = nullptr;
        QWidget* LB_TlcTprog2 = nullptr;
        QWidget* CB_SlcNsPercentage = nullptr;
        QWidget* CMB_SlcNsPercentage = nullptr;
        QWidget* CheckBox_CheckPCIeLane = nullptr;
        QWidget* CB_MpNoResetCPU = nullptr;
        QWidget* CB_DownloadSPI = nullptr;
        QWidget* CB_DownloadEfuseKey = nullptr;
        QWidget* CB_ProgramEfuseKey = nullptr;
        QWidget* CB_ProgramProductionKey = nullptr;
        QWidget* CB_AutoSaveRDTResult = nullptr;
        QWidget* CheckBox_EnableNameSpace = nullptr;
        QAbstractButton* CheckBox_Enable4KChunk = nullptr;
        QWidget* CheckBox_DownloadWDMPISP = nullptr;
        QWidget* CheckBox_WatchDog = nullptr;
        QWidget* CheckBox_BackgroundGC = nullptr;
        QWidget* CheckBox_CacheRead = nullptr;
        QWidget* CheckBox_ReadScrub = nullptr;
        QWidget* Label_ASIC_Level_SD = nullptr;
        QWidget* ComboBox_ASIC_Level_SD = nullptr;
        QWidget* CheckBox_CacheProgram = nullptr;
        QWidget* CheckBox_ModifyISPCID = nullptr;
        QWidget* CheckBox_DisableHMB = nullptr;
        QWidget* Label_SmartTemperature = nullptr;
        QWidget* ComboBox_SmartTemperature = nullptr;
        QWidget* Edit_SmartTemperatureValue = nullptr;
        QWidget* Label_SmartTemperatureRange = nullptr;
        QWidget* BTN_TemperatureOffsetSet = nullptr;
        QWidget* GroupBox_TCPIP = nullptr;
        QAbstractButton* CheckBox_EraseSysBlock = nullptr;
        QWidget* CB_EraseWholeCard = nullptr;
        QAbstractButton* CB_DumpSystemBlock = nullptr;
        QAbstractButton* CheckBox_OnlyCheckIfSameGrade = nullptr;
        QWidget* Label_DoNotCheckB1xMix = nullptr;
        QWidget* CheckBox_WholeCardSLC = nullptr;
        QWidget* CheckBox_ModifyVDT = nullptr;
        QWidget* Button_SetVDT = nullptr;
        QWidget* CheckBox_PreCR = nullptr;
        QWidget* CheckBox_DisableODT = nullptr;
        QWidget* Label_OEMSecurity = nullptr;
        QWidget* ComboBox_OEMSecurity = nullptr;
        QWidget* BTN_SetPSID = nullptr;
        QWidget* CB_PsidFromFile = nullptr;
        QWidget* CheckBox_SupportRPMB = nullptr;
        QWidget* CB_EnableAPSTA = nullptr;
        QWidget* CB_SupportATAPassThrough = nullptr;
        QWidget* CB_IrstCmdEnable = nullptr;
        QWidget* CB_IdleGC = nullptr;
        QWidget* CB_WriteProtect = nullptr;
        QWidget* CB_BdbScan = nullptr;
        QWidget* PL_FixModeEraseCntTH = nullptr;
        QWidget* PL_SeqReadTH = nullptr;
        QWidget* PL_PeCycle = nullptr;
        QWidget* PL_WarningTemp = nullptr;
        QWidget* PL_CriticalTemp = nullptr;
        QWidget* PL_PS4MaxPower = nullptr;
        QWidget* CB_BypassExtPwrDn = nullptr;
        QWidget* BTN_FixPort = nullptr;
        QWidget* GB_FormatDisk = nullptr;
        QWidget* CB_Format = nullptr;
        QWidget* LB_FormatLabel = nullptr;
        QWidget* EDT_FormatLabel = nullptr;
        QWidget* CB_MagTableFile = nullptr;
        QWidget* EDT_MagTableFile = nullptr;
        QWidget* BTN_LoadMagTable = nullptr;
        QWidget* CB_OutputUART = nullptr;
        QWidget* Label_NPSS = nullptr;
        QWidget* ComboBox_NPSS = nullptr;
        QComboBox* ComboBox_RS232Parity = nullptr;
    };

    TMainForm& form_;
    Controls c_;
};
