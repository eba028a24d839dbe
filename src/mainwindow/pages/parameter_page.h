#pragma once
// The parameter page of the main window: its lists and capacity rules, the page <->
// record table, the option reactions and interlocks, the check before a save, the
// copy-compare settings and the panels that float over the page. The page binds
// its own controls to these reactions; the handler names are the window's.
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

class TMainForm;
class QAbstractButton;
class QComboBox;
class QLineEdit;
class QWidget;
class SystemIniUiEffects;
class FlashPartList;

#include "mainwindow/control_name.h"
#include "config/identifiers.h"  // ReverseHexBytePairs
#include "production/linux_tool_export.h"  // MpInfoTemplateSteps
#include "production/run_window.h"        // RunOptionState, FormatFileSystem

// The controls the page/record table reaches, in its order (for checks and tests).
QStringList ParameterPageRowControls();

class ParameterPage : public QObject, public form::ControlLookups<ParameterPage> {
public:
    // Binds the page's controls (built by the window) to their reactions.
    explicit ParameterPage(TMainForm& form);

    // the window's control of that name (see TMainForm::Control)
    QWidget* Control(const QString& name) const;
    using form::ControlLookups<ParameterPage>::Ctl;

    // ---- run options and floating panels of the page ----
    void CB_FormatClick(QObject* sender = nullptr);
    void BTN_PowerStateClockClick(QObject* sender = nullptr);
    void BTN_ClockPowerManagementOKClick(QObject* sender = nullptr);
    void BTN_ClockPowerManagementCloseClick(QObject* sender = nullptr);
    void BTN_TemperatureOffsetSetClick(QObject* sender = nullptr);
    // "Save": the offsets must not rise from A1 to A6; the first pair that does
    // is shown and the values of the opening come back.
    void BTN_TemperatureOffsetSetOKClick(QObject* sender = nullptr);
    void BTN_TemperatureOffsetSet_CloseClick(QObject* sender = nullptr);

    // ---- parameter page: lists and capacity ----
    void ParameterPageInit();
    void SolidStateDiskSettingInit();
    void PretestSettingInit();
    void CIDSettingInit();
    void FillCapacityListAuto();
    void FillCapacityListIdema();
    void FillCapacityListFixed();
    void UpdateCapacityList();
    void SetCapacityCondition();
    void ComboBox_CapacityMethodChange(QObject* sender = nullptr);
    void ComboBox_FlashClockChange(QObject* sender = nullptr);

    // ---- parameter page and the configuration record ----
    void ReadParameterPageToConfig();
    void UpdateParameterPageUI(QObject* sender = nullptr);
    void UpdateExtID();
    void EDT_DecDigitalKeyPress(QWidget* sender, char16_t& key);
    void EDT_DecDigitalExit(QWidget* sender);

    // ---- parameter page options and validation ----
    void CB_ChCeMapClick(QObject* sender = nullptr);
    void CB_InternalIntvClick(QObject* sender = nullptr);
    void CB_ExternalIntvClick(QObject* sender = nullptr);
    void CB_ManualDrivingClick(QObject* sender = nullptr);
    void CB_EnFWAuthenticationClick(QObject* sender = nullptr);
    void CheckBox_ModifyVDTClick(QObject* sender = nullptr);
    void CB_SlcNsPercentageMouseUp(QObject* sender = nullptr);
    void ComboBox_SmartTemperatureChange(QObject* sender = nullptr);
    void ComboBox_OEMSecurityChange(QObject* sender = nullptr);
    void Button_SetManualDrivingClick(QObject* sender = nullptr);
    void Button_FWAuthenticationClick(QObject* sender = nullptr);
    void Button_SetVDTClick(QObject* sender = nullptr);
    void MI_ErrorCodeDefineClick(QObject* sender = nullptr);
    void CB_DoPretestClick(QObject* sender = nullptr) { (void)sender; }
    void CheckBox_KeepRDTResultClick(QObject* sender = nullptr) { (void)sender; }
    void ComboBox_FormFactorChange(QObject* sender = nullptr) { (void)sender; }
    void ComboBox_DiskIndexChange(QObject* sender = nullptr) { (void)sender; }
    void ComboBox_SNLengthKeyPress(QWidget* sender, char16_t& key);
    void Edit_PciVIDKeyPress(QWidget* sender, char16_t& key);
    void Edit_IEEEKeyPress(QWidget* sender, char16_t& key);
    void Edit_EUI64KeyPress(QWidget* sender, char16_t& key);
    void EDT_VsExtIdKeyPress(QWidget* sender, char16_t& key);
    void EDT_OuiKeyPress(QWidget* sender, char16_t& key);
    void Edit_SmartTemperatureValueKeyPress(QWidget* sender, char16_t& key);
    void Edit_ManualCapacitySectorsKeyPress(QWidget* sender, char16_t& key);
    void EDT_SNMaskChange(QObject* sender = nullptr);
    void CB_ProgramIspClick(QObject* sender = nullptr);
    void CB_DownloadSPIClick(QObject* sender = nullptr);
    void CB_RDTClick(QObject* sender = nullptr);
    void CheckBox_KeepRDTResultMouseUp(QObject* sender = nullptr);
    void CheckBox_TestWritePerformanceClick(QObject* sender = nullptr);
    void CheckBox_DownloadWDMPISPClick(QObject* sender = nullptr);
    void CheckBox_ModifyISPCIDClick(QObject* sender = nullptr);
    void CB_ProgramEfuseKeyMouseUp(QObject* sender = nullptr);
    void CB_ProgramProductionKeyMouseUp(QObject* sender = nullptr);
    void UpdateSecurityKeyWarning();
    // one tick of TM_WarningTimer: the key-programming warning blinks
    void TM_WarningTimerTimer();
    int WarningBlinkCounter() const { return warningBlinkCounter_; }
    void CMB_FlashListChange(QObject* sender = nullptr);
    // The lookup of CMB_FlashListChange: false (after its message) when the
    // chosen part has no usable record in the flash database.
    bool LookupChosenFlashPart();
    int CheckParameterBeforeSave();
    void BTN_AutoSelectFlashClick(QObject* sender = nullptr);
    void Button_GenLinuxFileClick(QObject* sender = nullptr);
    // The MP-info template's builder steps with the window's texts as they
    // stand at the export (the Linux-file button and every run start).
    MpInfoTemplateSteps TemplateSteps();

    // ---- copy-compare settings ----
    void CopyCompareSettingInit();
    void CheckBox_DoCopyCompareClick(QObject* sender = nullptr);
    void RadioButton_CCRangeByPercentClick(QObject* sender = nullptr);
    void RadioButton_CCRangeByMBClick(QObject* sender = nullptr);
    void TrackBar_CCRangeByPercentChange(QObject* sender = nullptr);
    void TrackBar_CCRangeByMBChange(QObject* sender = nullptr);

    // ---- what the run reads from the page (its controls bound once when the page is built)
    QString FlashPartName() const;
    RunOptionState FormatOption() const;
    FormatFileSystem FileSystemChoice() const;
    QString FormatLabel() const;
    RunOptionState TestWritePerformanceOption() const;
    RunOptionState DownloadEfuseKeyOption() const;
    RunOptionState ProgramEfuseKeyOption() const;
    RunOptionState ProgramProductionKeyOption() const;
    RunOptionState MagTableFileOption() const;
    QString MagTableFile() const;
    int OemSecurityIndex() const;
    bool SlcNsPercentageChecked() const;
    QString SlcNsPercentageText() const;
    QString FirmwareRevisionText() const;
    // The magnetic-table file's edit and its "load" button enabled or not; the chosen file's name shown.
    void EnableMagTableFileChoice(bool enabled);
    void SetMagTableFile(const QString& name);

    // The two settings dialogs' buttons opened directly; all five marked as bound
    // (the window calls it once its dialogs exist).
    void ConnectSettingsDialogButtons();

    // ---- what the window's other parts set on the page
    // The QC tool's "QC Setting" page: only the QC settings shown, the pretest group moved up.
    void ShowQcToolSettingsOnly();
    // What the station settings load shows on the page (and the window's caption and 8-port tab).
    std::unique_ptr<SystemIniUiEffects> MakeIniEffects();
    // The flash part list as the flash database search fills it (CMB_FlashList).
    std::unique_ptr<FlashPartList> MakeFlashPartList();

    // ---- the station's options on the page (the window's option gating says which)
    // The groups of the page's controls that a station setting shows or hides.
    enum class StationOption {
        Guid,                  // PL_Guid
        DisableTranAdj,
        ChCeMap,               // GroupBoxCHCEMap
        MostUsedCid,           // PCIe speed and lanes, IEEE, the CID group
        SpareRatioLabel,
        ManualSpareRatio,      // the edit and its unit
        SpareRatioList,
        FwAuthentication,      // the box and its button
        BurnInCheck,           // CB_ChkRDTMode
        WritePerformance,      // the box, the minimum speed and its unit
        StaticSlcCount,
        ScanBadCount,
        CheckTProg,
        SlcTProgSorting,
        TlcTProgSorting,
        SlcNsPercentage,
        CheckPCIeLane,
        DownloadSpi,
        EfuseSecurity,         // download and program the eFuse key, program the production key
        AutoSaveBurnInResult,
        MultiNameSpace,
        Chunk4K,
        HalcyonBoxes,          // MPISP download, watchdog, background GC, cache read, read scrub
        AsicLevel,
        CacheProgram,
        ModifyIspCid,
        DisableHmb,
        SmartTemperature,      // the choice, its value and range
        TemperatureOffset,
        WholeCardSlc,
        ModifyVdt,             // the box and its button
        PreCr,
        DisableOdt,
        OemSecurity,           // the label and its choice
        SetPsid,
        PsidFromFile,
        Rpmb,
        Apst,
        AtaPassThrough,
        IrstPassThrough,
        IdleGc,
        WriteProtect,
        BdbScan,
        FixModeEraseCountTh,
        SeqReadTh,
        PeCycle,
        WarningTemp,
        CriticalTemp,
        Ps4MaxPower,
        BypassExtPowerDown,
        FormatDisk,            // the group, its box, label and edit
        MagTableFile,          // the box, the file's edit and "load"
    };
    void SetStationOptionShown(StationOption option, bool shown);
    // The write-performance test preset off; its reaction runs once either way.
    void PresetWritePerformanceOff();
    // The 4K chunk box as the Marlow edition names it ("Enable Raid").
    void CaptionChunkBoxEnableRaid();
    // The visible controller options of the page's two option columns packed
    // from the top, in their order.
    void PackControllerOptions();

private:
    void BindRunChoices();
    void ConnectEvents();
    void InstallRecordHooks();
    void SetEnabled(form::ControlName name, bool enabled);
    bool Checked(form::ControlName name) const;

    TMainForm& form_;
    // the controls of the run's choices
    struct RunChoiceControls {
        QComboBox* flashList = nullptr;              // CMB_FlashList
        QAbstractButton* format = nullptr;           // CB_Format
        QAbstractButton* fat32 = nullptr;            // RB_FAT32
        QAbstractButton* ntfs = nullptr;             // RB_NTFS
        QLineEdit* formatLabel = nullptr;            // EDT_FormatLabel
        QAbstractButton* testWritePerformance = nullptr;
        QAbstractButton* downloadEfuseKey = nullptr;
        QAbstractButton* programEfuseKey = nullptr;
        QAbstractButton* programProductionKey = nullptr;
        QAbstractButton* magTableCheck = nullptr;    // CB_MagTableFile
        QLineEdit* magTableFile = nullptr;           // EDT_MagTableFile
        QComboBox* oemSecurity = nullptr;            // ComboBox_OEMSecurity
        QAbstractButton* slcNsPercentageCheck = nullptr;
        QComboBox* slcNsPercentage = nullptr;        // CMB_SlcNsPercentage
        QLineEdit* fwRevision = nullptr;             // Edit_FWRevision
    } run_;
    int warningBlinkCounter_ = 0;
    // indexes kept when the power-state clock panel opens (3 copies, then PS1, PS2, PS5 lists)
    int keptClockIndexes_[12] = {};
    int32_t keptTemperatureOffsets_[6] = {};
};
