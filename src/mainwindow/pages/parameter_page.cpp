// The parameter page and the configuration record: one table of rows moves every
// value between the page's controls and TestProcedure (and two station settings).
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <cstring>

#include "mainwindow/pages/page_access.h"
#include "mainwindow/pages/parameter_page.h"
#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "hardware/msg_box.h"
#include "hardware/text_helpers.h"
#include "mainwindow/control_events.h"
#include "mainwindow/main_form.h"

namespace {

// A field of the record (or of the station settings) as the table reaches it.
struct FieldRef {
    // Tells the accessors how to treat p. None belongs to rows without a field; reading such a
    // reference gives 0 or an empty text and writing does nothing.
    enum Kind { None, Int, Byte, Text, String } kind = None;
    // Points into the global record or station settings and owns nothing.
    void* p = nullptr;
    // Size of the character array in bytes; set for Text alone.
    size_t width = 0;
    FieldRef() = default;
    // The overloads choose the kind from the field's declared type, so a table row names the field
    // and nothing more. Changing a field's type in the record changes its handling here without
    // touching the table.
    FieldRef(int32_t& v) : kind(Int), p(&v) {}
    FieldRef(uint8_t& v) : kind(Byte), p(&v) {}
    FieldRef(QString& v) : kind(String), p(&v) {}
    // Takes the array by reference so that its size N is deduced. A plain pointer would lose the
    // bound that SetText and SetRaw depend on.
    template <size_t N>
    FieldRef(char (&v)[N]) : kind(Text), p(v), width(N) {}

    int32_t Get() const {
        if (kind == Int) return *static_cast<int32_t*>(p);
        if (kind == Byte) return *static_cast<uint8_t*>(p);
        return 0;
    }
    // Takes 64 bits so that signed and unsigned parse results both fit, then keeps the low bits of
    // the field's width: 4294967295 is stored in an Int as -1, and 300 in a Byte as 300 - 256 =
    // 44. Text fields ignore the call.
    void Set(int64_t v) const {
        if (kind == Int) *static_cast<int32_t*>(p) = int32_t(uint32_t(v));
        if (kind == Byte) *static_cast<uint8_t*>(p) = uint8_t(v);
    }
    QString GetText() const {
        if (kind == String) return *static_cast<QString*>(p);
        // The width goes along because a field filled completely by SetRaw has no terminator to
        // stop at.
        if (kind == Text) return FieldText(static_cast<const char*>(p), width);
        return {};
    }
    // The field zero-filled, then at most limit characters (and never past the
    // terminator's place) copied.
    void SetText(const QString& text, int limit) const {
        // A limit of 0 means no limit of its own; a Text field is then bounded by its width alone.
        if (kind == String) *static_cast<QString*>(p) = limit > 0 ? text.left(limit) : text;
        if (kind == Text) CopyToField(static_cast<char*>(p), width, limit > 0 ? text.left(limit) : text);
    }
    // The field zero-filled, then up to its whole width copied (no terminator when full).
    void SetRaw(const QString& text) const {
        if (kind != Text) return;
        const QByteArray bytes = text.toLatin1();
        // Cleared before the copy so that a shorter value leaves nothing of the old one behind. In
        // an 8-byte field, 8 characters fill every byte while 5 leave three zeros.
        std::memset(p, 0, width);
        std::memcpy(p, bytes.constData(), std::min(size_t(bytes.size()), width));
    }
};

using Accessor = FieldRef (*)(_TestProcedureStruct&);
using Gate = bool (*)();

// How a row's value is converted. ReadParameterPageToConfig and UpdateParameterPageUI each have a
// switch over these, so a new entry needs a case in both.
enum class Conv {
    Check,           // check box
    Index,           // list index
    Text,            // whole text (bounded by the field)
    TextN,           // at most n characters
    Raw,             // the field's whole width, no terminator needed
    Signed,          // DecTextToInt
    Unsigned,        // ParseDecimalText over the edit's maximum length
    Percent,         // the list's percentage
    FlashList,       // the list holds only the record's part
    SerialRefresh,   // the date mask regenerates the serial numbers before they are read
    SnLength,        // SNINDEX, SerialNumberLength
    CapacityMethod,  // index, then the disk-size list is refilled
    DiskSize,        // restored by the refill of the capacity method
    FormatFS,        // the three file-system radio buttons
    Ps0Clock,        // page list and its panel copy
    SeqReadTH,       // index kept only when the list has it
    ExtId,           // shown from the serial number unless typed by hand
    RangeType,       // the copy-compare range radio buttons
    Track,           // track bar position held to 0..n
};

// Serves as a marker in forceRecord and forcePage, so this one value cannot itself be forced.
constexpr int kKeep = INT32_MIN;  // the gated direction leaves the field (or control) as it is

// The control of a row: the window's (its name checked when compiled), a
// control of the thermal-throttling dialog, or none.
struct RowControl {
    form::ControlName page;
    const char* dialog = nullptr;
    // Implicit on purpose: a plain string in the table becomes a RowControl, and consteval makes
    // the compiler evaluate it there.
    consteval RowControl(const char* name) : page(name) {}
    constexpr RowControl(std::nullptr_t) {}
    // Dialog controls are not among the window's names, so they skip the compile-time check; a
    // misspelt name shows up only as a control that is not found.
    static constexpr RowControl InDialog(const char* name) {
        RowControl c(nullptr);
        c.dialog = name;
        return c;
    }
    // Null for a row without a control, so callers have to test it.
    const char* Name() const { return dialog ? dialog : page.c_str(); }
};

// One value and its route in both directions. The two gates are independent: a setting may be
// saved but not shown, or shown but not read back. Left at their defaults, both directions always
// run.
struct Row {
    RowControl control;
    Conv conv;
    Accessor field;
    Gate toRecord = nullptr;  // null: always; kNever: not read
    int forceRecord = kKeep;  // written instead when toRecord says no
    Gate toPage = nullptr;
    int forcePage = kKeep;  // check state set instead when toPage says no
    // The meaning depends on the conversion, and ExtId uses it as a text limit too. Conversions
    // without a limit ignore it.
    int n = 0;              // TextN limit, Track maximum
    form::ControlName partner = nullptr;  // panel copy of a PS0 list
    // Chooses where the control is searched; it must be true for rows built with InDialog, because
    // otherwise the window is searched by the empty page name.
    bool inDialog = false;  // control of the thermal-throttling dialog
};

bool Never() { return false; }
// Recognised by comparing pointers, before any gate is called. A row marked with it is skipped
// entirely, so even its forced value is not applied, unlike a row whose gate merely returns false.
constexpr Gate kNever = &Never;

// clang-format off
#define FIELD(expr) +[](_TestProcedureStruct& t) -> FieldRef { return FieldRef(t.expr); }
// Same shape as FIELD but ignores the record and points into the station settings, so both kinds
// of row share one accessor type.
#define STATION(expr) +[](_TestProcedureStruct&) -> FieldRef { return FieldRef(SystemIni.expr); }
#define NOFIELD +[](_TestProcedureStruct&) -> FieldRef { return FieldRef(); }
// The unary plus turns the lambda into a plain function pointer. The expression is evaluated at
// each transfer, so a changed station setting takes effect at once.
#define GATE(expr) +[]() -> bool { return (expr); }
#define S SystemIni

// Both directions walk the rows from top to bottom, so order matters. The serial refresh stands
// before the serial number rows, the capacity method before the disk size it refills, and
// EDT_SNStart before EDT_ExtId, which is derived from it. Some fields have two rows, such as IEEE
// and MT1 to MT3; their gates are opposites, so that just one control at a time supplies the
// field.
const Row kRows[] = {
    {"CB_PsidSet", Conv::Check, FIELD(PSIDCheck), kNever},
    {"EDT_PsidSet", Conv::Text, FIELD(PSIDInfo), kNever},
    {"EDT_MsidSet", Conv::Text, FIELD(MSIDInfo), kNever},
    {"CB_PsidFromFile", Conv::Check, FIELD(PSIDFromFile), kNever},
    {"CheckBox_LoadConfigFrom", Conv::Check, STATION(IsLoadConfigFrom), kNever},
    {"Edit_ConfigPath", Conv::Text, STATION(ConfigFromPath), kNever},
    {"CMB_FlashList", Conv::FlashList, FIELD(FlashPartNum)},
    {"Edit_FailTimeOut", Conv::Text, FIELD(FailTimeOut)},
    {"CB_DoPretest", Conv::Check, FIELD(DoPretest)},
    {"ComboBox_PretestOption", Conv::Index, FIELD(PretestOption)},
    {"CB_DisableTranAdj", Conv::Check, FIELD(DisableTranAdj)},
    {"ComboBox_FormFactor", Conv::Index, FIELD(FormFactor)},
    {"ComboBox_FlashClock", Conv::Index, FIELD(FlashClock)},
    {"CB_ChCeMap", Conv::Check, FIELD(EnableChCeMap)},
    {"CB_CH0", Conv::Check, FIELD(CHSelect[0])},
    {"CB_CH1", Conv::Check, FIELD(CHSelect[1])},
    {"CB_CH2", Conv::Check, FIELD(CHSelect[2])},
    {"CB_CH3", Conv::Check, FIELD(CHSelect[3])},
    {"CB_CE0", Conv::Check, FIELD(CESelect[0])},
    {"CB_CE1", Conv::Check, FIELD(CESelect[1])},
    {"CB_CE2", Conv::Check, FIELD(CESelect[2])},
    {"CB_CE3", Conv::Check, FIELD(CESelect[3])},
    {"EDT_StaticSlcCnt", Conv::Signed, FIELD(StaticSlcCnt)},
    {"ComboBox_ScanBadCount", Conv::Index, FIELD(ScanBadCount)},
    {"CB_ManualDriving", Conv::Check, FIELD(ManualDriving)},
    {"CheckBox_TestWritePerformance", Conv::Check, FIELD(TestWritePerformance), nullptr, kKeep, kNever},
    {"Edit_WritePerformanceRequire", Conv::Text, FIELD(MinProgSpeed)},
    {"CheckBox_EnableE2E", Conv::Check, FIELD(EnableEndToEnd)},
    {"CheckBox_KeepRDTResult", Conv::Check, FIELD(KeepRDTResult)},
    {"CB_AutoSaveRDTResult", Conv::Check, FIELD(AutoSaveRDTResult)},
    {"CheckBox_Enable4KChunk", Conv::Check, FIELD(Enable4KChunk)},
    {"CheckBox_WholeCardSLC", Conv::Check, FIELD(EnableWholeCardSLC)},
    {"CheckBox_DisableODT", Conv::Check, FIELD(DisableODT), GATE(S.ShowDisableODT || S.ShowRWODTAlwaysOn), 0},
    {"CB_ProgramIsp", Conv::Check, FIELD(ProgramISP)},
    {"CB_DownloadSPI", Conv::Check, FIELD(DownloadSPI)},
    {"CB_RDT", Conv::Check, FIELD(ProgramRDT)},
    {"CB_ChkRDTMode", Conv::Check, FIELD(CheckRDTResult)},
    {"CheckBox_QC", Conv::Check, FIELD(DoQC)},
    {"CheckBox_DoCopyCompare", Conv::Check, FIELD(DoCopyCompare)},
    {"CheckBox_CheckPCIeLane", Conv::Check, FIELD(CheckPCIeLane)},
    {"CB_CheckTProg", Conv::Check, FIELD(CheckTProg)},
    {"CB_SlcTProgSorting", Conv::Check, FIELD(SlcTProgSorting)},
    {"CB_TlcTProgSorting", Conv::Check, FIELD(TlcTProgSorting)},
    {"EDT_SlcTprog", Conv::Signed, FIELD(SLCTProgTime)},
    {"EDT_TlcTprog", Conv::Signed, FIELD(TLCTProgTime)},
    {"CB_SlcNsPercentage", Conv::Check, FIELD(SlcNsPercentageCheck)},
    {"CMB_SlcNsPercentage", Conv::Percent, FIELD(SlcNsPercentage)},
    {"CheckBox_DownloadWDMPISP", Conv::Check, FIELD(DownloadWDMPISP)},
    {"EDT_ModelName", Conv::Raw, FIELD(ModelName)},
    {nullptr, Conv::SerialRefresh, NOFIELD, nullptr, kKeep, kNever},
    {"CMB_UpdateSN", Conv::Index, FIELD(SNRULE)},
    {"EDT_SNStart", Conv::Text, FIELD(SERIALBEGIN)},
    {"EDT_SNEnd", Conv::Text, FIELD(SERIALEND)},
    {"EDT_SNMask", Conv::Text, FIELD(SERIALMASK)},
    {"ComboBox_SNLength", Conv::SnLength, FIELD(SNINDEX)},
    {"CheckBox_AutoDateMask", Conv::Check, FIELD(EnableAutoDateMask)},
    {"Edit_MaskStartPos", Conv::Text, FIELD(MaskStartPos)},
    {"Edit_MaskEndPos", Conv::Text, FIELD(MaskEndPos)},
    {"Edit_HexChar", Conv::Text, FIELD(HexChar)},
    {"Edit_FWRevision", Conv::Text, FIELD(FWRevision)},
    {"ComboBox_CapacityMethod", Conv::CapacityMethod, FIELD(CapacityMethod)},
    {"ComboBox_DiskSize", Conv::DiskSize, FIELD(DiskSizeIndex)},
    {"Edit_ManualCapacitySectors", Conv::Text, FIELD(ManualSize)},
    {"CB_InternalIntv", Conv::Check, FIELD(EnableInternalIntlv)},
    {"ComboBox_InternalIntv", Conv::Index, FIELD(InternalIntlvIndex)},
    {"CB_ExternalIntv", Conv::Check, FIELD(EnableExternalIntlv)},
    {"ComboBox_ExternalIntv", Conv::Index, FIELD(ExternalIntlvIndex)},
    {"ComboBox_SpareRatio", Conv::Index, FIELD(SpareRatioIndex)},
    {"EDT_SpareRatio", Conv::Signed, FIELD(SpareRatio)},
    {"ComboBox_PCIeSpeed", Conv::Index, FIELD(PCIeSpeedIndex)},
    {"ComboBox_PCIeLane", Conv::Index, FIELD(PCIeLaneIndex)},
    {"EDT_Oui", Conv::TextN, FIELD(IEEE), GATE(S.Eui64ByNvme), kKeep, GATE(S.Eui64ByNvme), kKeep, 6},
    {"Edit_IEEE", Conv::TextN, FIELD(IEEE), GATE(!S.Eui64ByNvme), kKeep, GATE(!S.Eui64ByNvme), kKeep, 6},
    {"EDT_ExtId", Conv::ExtId, FIELD(ExtID), GATE(S.Eui64ByNvme), kKeep, GATE(S.Eui64ByNvme), kKeep, 10},
    {"EDT_VsExtId", Conv::TextN, FIELD(VsExtID), GATE(S.Eui64ByNvme), kKeep, GATE(S.Eui64ByNvme), kKeep, 16},
    {"Edit_EUI64", Conv::TextN, FIELD(EUI64), nullptr, kKeep, GATE(!S.Eui64ByNvme), kKeep, 16},
    {"EDT_Guid", Conv::TextN, FIELD(GUID), nullptr, kKeep, GATE(S.ShowGUID != 0), kKeep, 32},
    {"EDT_OrrinComponentId", Conv::TextN, FIELD(OrrinComponentID), GATE(S.ShowOrrinComponentId != 0), kKeep,
     GATE(S.ShowOrrinComponentId != 0), kKeep, 8},
    {"CB_Format", Conv::Check, FIELD(FormatSet)},
    {"RB_FAT32", Conv::FormatFS, FIELD(FormatFS)},
    {"CB_EnThermalThrottle", Conv::Check, FIELD(EnThermalThrottle)},
    {"CB_OutputUART", Conv::Check, FIELD(EnOutputUART)},
    {"ComboBox_ASPMSupport", Conv::Index, FIELD(ASPMSupport)},
    {"CB_ASPM_L11Support", Conv::Check, FIELD(ASPM_L1_1)},
    {"CB_ASPM_L12Support", Conv::Check, FIELD(ASPM_L1_2)},
    {"CheckBox_KeepCID", Conv::Check, FIELD(FFUKeepCID)},
    {"Edit_PciVID", Conv::TextN, FIELD(PCIVendorID), nullptr, kKeep, nullptr, kKeep, 4},
    {"Edit_PciDID", Conv::TextN, FIELD(PCIDeviceID), nullptr, kKeep, nullptr, kKeep, 4},
    {"Edit_PciSSVID", Conv::TextN, FIELD(PCISubsystemVendorID), nullptr, kKeep, nullptr, kKeep, 4},
    {"Edit_PciSSID", Conv::TextN, FIELD(PCISubSystemID), nullptr, kKeep, nullptr, kKeep, 4},
    {"CheckBox_PreCR", Conv::Check, FIELD(EnPreCR), GATE(S.ShowPreCR != 0), 0},
    {"ComboBox_PS0SysClock", Conv::Ps0Clock, FIELD(PS0SysClock), nullptr, kKeep, nullptr, kKeep, 0, "ComboBox_PS0SysClock_B"},
    {"ComboBox_PS0LDPCClock", Conv::Ps0Clock, FIELD(PS0LDPCClock), nullptr, kKeep, nullptr, kKeep, 0, "ComboBox_PS0LDPCClock_B"},
    {"ComboBox_PS0FlashClock", Conv::Ps0Clock, FIELD(PS0FlashClock), nullptr, kKeep, nullptr, kKeep, 0, "ComboBox_PS0FlashClock_B"},
    {"ComboBox_PS1SysClock", Conv::Index, FIELD(PS1SysClock)},
    {"ComboBox_PS1LDPCClock", Conv::Index, FIELD(PS1LDPCClock)},
    {"ComboBox_PS1FlashClock", Conv::Index, FIELD(PS1FlashClock)},
    {"ComboBox_PS2SysClock", Conv::Index, FIELD(PS2SysClock)},
    {"ComboBox_PS2LDPCClock", Conv::Index, FIELD(PS2LDPCClock)},
    {"ComboBox_PS2FlashClock", Conv::Index, FIELD(PS2FlashClock)},
    {"ComboBox_PS5SysClock", Conv::Index, FIELD(PS5SysClock)},
    {"ComboBox_PS5LDPCClock", Conv::Index, FIELD(PS5LDPCClock)},
    {"ComboBox_PS5FlashClock", Conv::Index, FIELD(PS5FlashClock)},
    {"ComboBox_MT1", Conv::Index, FIELD(MT1), GATE(!S.ShowThermalThrottlingSet), kKeep, GATE(!S.ShowThermalThrottlingSet)},
    {"ComboBox_MT2", Conv::Index, FIELD(MT2), GATE(!S.ShowThermalThrottlingSet), kKeep, GATE(!S.ShowThermalThrottlingSet)},
    {"ComboBox_MT3", Conv::Index, FIELD(MT3), GATE(!S.ShowThermalThrottlingSet), kKeep, GATE(!S.ShowThermalThrottlingSet)},
    {RowControl::InDialog("CMB_MT1"), Conv::Index, FIELD(MT1), GATE(S.ShowThermalThrottlingSet != 0), kKeep, GATE(S.ShowThermalThrottlingSet != 0), kKeep, 0, nullptr, true},
    {RowControl::InDialog("CMB_MT2"), Conv::Index, FIELD(MT2), GATE(S.ShowThermalThrottlingSet != 0), kKeep, GATE(S.ShowThermalThrottlingSet != 0), kKeep, 0, nullptr, true},
    {RowControl::InDialog("CMB_MT3"), Conv::Index, FIELD(MT3), GATE(S.ShowThermalThrottlingSet != 0), kKeep, GATE(S.ShowThermalThrottlingSet != 0), kKeep, 0, nullptr, true},
    {RowControl::InDialog("EDT_MT1Delta"), Conv::Signed, FIELD(MT1Delta), GATE(S.ShowThermalThrottlingSet != 0), kKeep, GATE(S.ShowThermalThrottlingSet != 0), kKeep, 0, nullptr, true},
    {RowControl::InDialog("EDT_MT2Delta"), Conv::Signed, FIELD(MT2Delta), GATE(S.ShowThermalThrottlingSet != 0), kKeep, GATE(S.ShowThermalThrottlingSet != 0), kKeep, 0, nullptr, true},
    {RowControl::InDialog("EDT_MT3Delta"), Conv::Signed, FIELD(MT3Delta), GATE(S.ShowThermalThrottlingSet != 0), kKeep, GATE(S.ShowThermalThrottlingSet != 0), kKeep, 0, nullptr, true},
    {"ComboBox_NPSS", Conv::Index, FIELD(NPSS), GATE(S.EnModifyNPSS != 0), 0},
    {"CheckBox_ModifyISPCID", Conv::Check, FIELD(ModifyISPCID), GATE(S.ShowModifyISPCID != 0), 1},
    {"CheckBox_DisableHMB", Conv::Check, FIELD(DisableHMB), GATE(S.ShowDisableHMB != 0), 0},
    {"CheckBox_EnableNameSpace", Conv::Check, FIELD(MultiNameSpace), GATE(S.ShowMultiNameSpace != 0), 0},
    {"Edit_NVMeVID", Conv::TextN, FIELD(NVMeVendorID), nullptr, kKeep, nullptr, kKeep, 4},
    {"Edit_NVMeSSVID", Conv::TextN, FIELD(NVMeSSVID), nullptr, kKeep, nullptr, kKeep, 4},
    {"CheckBox_ModifyVDT", Conv::Check, FIELD(ModifyVDT), GATE(S.ShowModifyVDT != 0), 0},
    {"CheckBox_ClockPowerManagement", Conv::Check, FIELD(ClockPowerManagement)},
    {"ComboBox_SmartTemperature", Conv::Index, FIELD(SmartTemperatureOption), GATE(S.ShowSmartTemperature != 0)},
    {"Edit_SmartTemperatureValue", Conv::TextN, FIELD(SmartTemperatureValue), GATE(S.ShowSmartTemperature != 0), kKeep, nullptr, kKeep, 3},
    {"EDT_TemperatureOffsetA1", Conv::Signed, FIELD(SmartTemperatureOffsetA1), GATE(S.ShowSmartTemperatureOffset != 0), kKeep, GATE(S.ShowSmartTemperatureOffset != 0)},
    {"EDT_TemperatureOffsetA2", Conv::Signed, FIELD(SmartTemperatureOffsetA2), GATE(S.ShowSmartTemperatureOffset != 0), kKeep, GATE(S.ShowSmartTemperatureOffset != 0)},
    {"EDT_TemperatureOffsetA3", Conv::Signed, FIELD(SmartTemperatureOffsetA3), GATE(S.ShowSmartTemperatureOffset != 0), kKeep, GATE(S.ShowSmartTemperatureOffset != 0)},
    {"EDT_TemperatureOffsetA4", Conv::Signed, FIELD(SmartTemperatureOffsetA4), GATE(S.ShowSmartTemperatureOffset != 0), kKeep, GATE(S.ShowSmartTemperatureOffset != 0)},
    {"EDT_TemperatureOffsetA5", Conv::Signed, FIELD(SmartTemperatureOffsetA5), GATE(S.ShowSmartTemperatureOffset != 0), kKeep, GATE(S.ShowSmartTemperatureOffset != 0)},
    {"EDT_TemperatureOffsetA6", Conv::Signed, FIELD(SmartTemperatureOffsetA6), GATE(S.ShowSmartTemperatureOffset != 0), kKeep, GATE(S.ShowSmartTemperatureOffset != 0)},
    {"CheckBox_CacheProgram", Conv::Check, FIELD(CacheProgram), GATE(S.ShowCacheProgram != 0), 1, GATE(S.ShowCacheProgram != 0), 1},
    {"CheckBox_WatchDog", Conv::Check, FIELD(WatchDog), GATE(S.Halcyon != 0), kKeep, GATE(S.Halcyon != 0)},
    {"CheckBox_BackgroundGC", Conv::Check, FIELD(BackgroundGC), GATE(S.Halcyon != 0), kKeep, GATE(S.Halcyon != 0)},
    {"CheckBox_CacheRead", Conv::Check, FIELD(CacheRead), GATE(S.Halcyon != 0), kKeep, GATE(S.Halcyon != 0)},
    {"CheckBox_ReadScrub", Conv::Check, FIELD(ReadScrub), GATE(S.Halcyon != 0), kKeep, GATE(S.Halcyon != 0)},
    {"ComboBox_ASIC_Level_SD", Conv::Index, FIELD(AsicShutdown), GATE(S.Halcyon != 0), kKeep, GATE(S.Halcyon != 0)},
    {"ComboBox_OEMSecurity", Conv::Index, FIELD(Security), GATE(S.ShowSecurity != 0), 0, GATE(S.ShowSecurity != 0)},
    {"CheckBox_SupportRPMB", Conv::Check, FIELD(SupportRPMB), GATE(S.ShowSupportRPMB != 0), 0, GATE(S.ShowSupportRPMB != 0)},
    {"CB_EnableAPSTA", Conv::Check, FIELD(EnableAPSTA), GATE(S.ShowEnableAPSTA != 0), 1, GATE(S.ShowEnableAPSTA != 0)},
    {"CB_SupportATAPassThrough", Conv::Check, FIELD(SupportATAPassthrough), GATE(S.ShowATAPassThrough != 0), 0, GATE(S.ShowATAPassThrough != 0)},
    {"CB_IrstCmdEnable", Conv::Check, FIELD(EnabledIrstPassthrough), GATE(S.ShowIrstPassthrough != 0), 0, GATE(S.ShowIrstPassthrough != 0)},
    {"CB_IdleGC", Conv::Check, FIELD(EnabledIdleGC), GATE(S.ShowIdleGC != 0), 0, GATE(S.ShowIdleGC != 0)},
    {"CB_WriteProtect", Conv::Check, FIELD(EnableWriteProtect), GATE(S.ShowEnableWriteProtect != 0), 0, GATE(S.ShowEnableWriteProtect != 0)},
    {"CB_BdbScan", Conv::Check, FIELD(EnableBdgScan), GATE(S.ShowEnableBdgScan != 0), 0, GATE(S.ShowEnableBdgScan != 0)},
    {"EDT_FixModeEraseCntTH", Conv::Unsigned, FIELD(FixModeEraseCntTH), GATE(S.ShowFixModeEraseCntTH != 0), kKeep, GATE(S.ShowFixModeEraseCntTH != 0)},
    {"CMB_SeqReadTH", Conv::SeqReadTH, FIELD(SeqReadTH), GATE(S.ShowSeqReadTH != 0), kKeep, GATE(S.ShowSeqReadTH != 0)},
    {"EDT_PeCycle", Conv::Unsigned, FIELD(PeCycle), GATE(S.ShowPeCycle != 0), kKeep, GATE(S.ShowPeCycle != 0)},
    {"EDT_WarningTemp", Conv::Unsigned, FIELD(WarningTemp), GATE(S.ShowWarningTemp != 0), kKeep, GATE(S.ShowWarningTemp != 0)},
    {"EDT_CriticalTemp", Conv::Unsigned, FIELD(CriticalTemp), GATE(S.ShowCriticalTemp != 0), kKeep, GATE(S.ShowCriticalTemp != 0)},
    {"EDT_PS4MaxPower", Conv::Unsigned, FIELD(PS4MaxPower), GATE(S.ShowPs4MaxPower != 0), kKeep, GATE(S.ShowPs4MaxPower != 0)},
    {"CB_BypassExtPwrDn", Conv::Check, FIELD(BypassExtPwrDn), GATE(S.ShowBypassExtPwrDn != 0), 0, GATE(S.ShowBypassExtPwrDn != 0)},
    {"CB_DownloadEfuseKey", Conv::Check, FIELD(DownloadEfuseKey), GATE(S.ShowEfuseSecurity != 0), 0, GATE(S.ShowEfuseSecurity != 0)},
    {"CB_ProgramEfuseKey", Conv::Check, FIELD(ProgramEfuseKey), GATE(S.ShowEfuseSecurity != 0), 0, GATE(S.ShowEfuseSecurity != 0)},
    {"CB_ProgramProductionKey", Conv::Check, FIELD(ProgramProductionKey), GATE(S.ShowEfuseSecurity != 0), 0, GATE(S.ShowEfuseSecurity != 0)},
    {"CB_EnFWAuthentication", Conv::Check, FIELD(EnableFWAuth)},
    {"CheckBox_CCCleanCopyCompare", Conv::Check, FIELD(CopyCompareSetting.ClearCopyCompare)},
    {"ComboBox_CCPattern", Conv::Index, FIELD(CopyCompareSetting.Pattern)},
    {"RadioButton_CCRangeByPercent", Conv::RangeType, FIELD(CopyCompareSetting.RangeType)},
    {"TrackBar_CCRangeByPercent", Conv::Track, FIELD(CopyCompareSetting.Percentage), nullptr, kKeep, nullptr, kKeep, 100},
    {"TrackBar_CCRangeByMB", Conv::Track, FIELD(CopyCompareSetting.MB), nullptr, kKeep, nullptr, kKeep, 1000},
};

#undef S
#undef GATE
#undef NOFIELD
#undef STATION
#undef FIELD
// clang-format on

bool Allowed(Gate g) { return !g || g(); }

}  // namespace

// Lists the names in table order, for window and dialog controls alike. Rows without a control are
// left out, as their name is null.
QStringList ParameterPageRowControls() {
    QStringList names;
    for (const Row& r : kRows)
        if (r.control.Name()) names << QString::fromLatin1(r.control.Name());
    return names;
}

// Copies the controls into TestProcedure and the station fields, one row at a time. It does not
// judge the values; CheckParameterBeforeSave does that on the finished record.
void ParameterPage::ReadParameterPageToConfig() {
    _TestProcedureStruct& t = TestProcedure;
    for (const Row& r : kRows) {
        if (r.toRecord == kNever) continue;
        const FieldRef f = r.field(t);
        // The dialog may not have been created, in which case its rows have no control and their
        // fields keep their values.
        QWidget* w = r.inDialog ? (form_.ThermalThrottlingForm ? form_.ThermalThrottlingForm->findChild<QWidget*>(QLatin1String(r.control.dialog)) : nullptr)
                                : (r.control.page ? Ctl(r.control.page) : nullptr);
        // Tested before the missing-control check, so a forced value is written even when the
        // control does not exist. For example, CB_EnableAPSTA puts 1 in the record while
        // ShowEnableAPSTA is off, whatever its box shows.
        if (!Allowed(r.toRecord)) {
            if (r.forceRecord != kKeep) f.Set(r.forceRecord);
            continue;
        }
        // This row has no control, so it must be handled before the null test below would skip it.
        // The hook updates the serial fields on the page, and the rows that follow then read the
        // new text.
        if (r.conv == Conv::SerialRefresh) {
            if (t.EnableAutoDateMask && form_.Hooks.updateSNByMask) form_.Hooks.updateSNByMask();
            continue;
        }
        if (!w) continue;
        switch (r.conv) {
        case Conv::Check: f.Set(page::IsChecked(w) ? 1 : 0); break;
        // These list types differ when shown, but all of them are stored as the plain index.
        case Conv::Index:
        case Conv::DiskSize:
        case Conv::CapacityMethod:
        case Conv::SeqReadTH: f.Set(page::Index(qobject_cast<QComboBox*>(w))); break;
        case Conv::Text:
        // A limit of 0 leaves the cut to the field's own size.
        case Conv::FlashList: f.SetText(page::Text(w), 0); break;
        case Conv::TextN:
        // The row's n limits the text, for example to 4 characters for a PCI ID or 32 for the
        // GUID.
        case Conv::ExtId: f.SetText(page::Text(w), r.n); break;
        // Can use the last byte of the field too, so readers of the field must not rely on a
        // terminator.
        case Conv::Raw: f.SetRaw(page::Text(w)); break;
        case Conv::Signed: {
            const QString text = page::Text(w);
            f.Set(DecTextToInt(text, int(text.size())));
            break;
        }
        case Conv::Unsigned: {
            auto* e = qobject_cast<QLineEdit*>(w);
            // Bounded by the edit's own maximum length. 32767 is Qt's default for a line edit and
            // stands in when the control is of another type.
            f.Set(ParseDecimalText(page::Text(w), e ? e->maxLength() : 32767));
            break;
        }
        case Conv::Percent: f.Set(ParsePercentText(page::Text(w))); break;
        case Conv::SnLength: {
            const int index = page::Index(qobject_cast<QComboBox*>(w));
            f.Set(index);
            // Two fields come from one list: the index itself and the length it stands for, which
            // starts at 4. Index 0 gives 4 characters and index 16 gives 20. They must be written
            // together or they would disagree.
            t.SerialNumberLength = index + 4;
            break;
        }
        case Conv::FormatFS:
            // Stored as 0 for FAT32, 1 for NTFS and 2 otherwise, so exFAT is also the result when
            // no button is checked. The row names one button, but the value depends on the group.
            f.Set(page::IsChecked(Ctl("RB_FAT32")) ? 0 : page::IsChecked(Ctl("RB_NTFS")) ? 1 : 2);
            break;
        case Conv::Ps0Clock: {
            // With SetFullPowerClock on, the panel's copy is what the operator sets, so it is read
            // in place of the page list. Without it, or without a partner, the page list counts.
            QWidget* source = SystemIni.SetFullPowerClock && r.partner ? Ctl(r.partner) : w;
            f.Set(page::Index(qobject_cast<QComboBox*>(source)));
            break;
        }
        // 0 is a range in percent and 1 a range in MB; the percent button alone decides.
        case Conv::RangeType: f.Set(page::IsChecked(w) ? 0 : 1); break;
        case Conv::Track:
            if (auto* s = qobject_cast<QSlider*>(w)) f.Set(s->value());
            break;
        // Already dealt with before the switch; listed so that the switch names each conversion.
        case Conv::SerialRefresh: break;
        }
    }
}

// The reverse direction: fills the controls from the record. The sender is needed only to pass it
// on to the serial length hook.
void ParameterPage::UpdateParameterPageUI(QObject* sender) {
    _TestProcedureStruct& t = TestProcedure;
    for (const Row& r : kRows) {
        if (r.toPage == kNever) continue;
        const FieldRef f = r.field(t);
        QWidget* w = r.inDialog ? (form_.ThermalThrottlingForm ? form_.ThermalThrottlingForm->findChild<QWidget*>(QLatin1String(r.control.dialog)) : nullptr)
                                : (r.control.page ? Ctl(r.control.page) : nullptr);
        // Here the missing control is checked first, since a forced state also needs a control to
        // be set on.
        if (!w) continue;
        if (!Allowed(r.toPage)) {
            // Forcing works on check boxes alone, so a row of another type should keep kKeep here.
            // CheckBox_CacheProgram, for instance, is shown ticked while ShowCacheProgram is off.
            if (r.forcePage != kKeep) page::SetChecked(w, r.forcePage != 0);
            continue;
        }
        auto* list = qobject_cast<QComboBox*>(w);
        auto* edit = qobject_cast<QLineEdit*>(w);
        switch (r.conv) {
        case Conv::Check: page::SetChecked(w, f.Get() != 0); break;
        case Conv::Index: page::SelectIndex(list, f.Get()); break;
        case Conv::Text:
        case Conv::TextN:
        case Conv::Raw:
            // Shown without applying the row's limit; that limit matters when the text is read
            // back.
            if (edit) edit->setText(f.GetText());
            break;
        case Conv::Signed:
        case Conv::Unsigned:
            if (edit) edit->setText(QString::number(f.Get()));
            break;
        case Conv::FlashList:
            if (list) {
                // The list is emptied and given the stored part as its sole entry, so the part can
                // be shown even if it was not among the choices before.
                list->clear();
                list->addItem(f.GetText());
                list->setCurrentIndex(0);
            }
            break;
        case Conv::SnLength:
            page::SelectIndex(list, f.Get());
            // Called after the selection, so the hook finds the new length in the list.
            if (form_.Hooks.snLengthChange) form_.Hooks.snLengthChange(sender);
            break;
        case Conv::CapacityMethod:
            page::SelectIndex(list, f.Get());
            // Has to follow the selection, because the sizes on offer depend on the method. The
            // refill also restores the stored disk size, which is why the DiskSize row does
            // nothing of its own.
            UpdateCapacityList();
            break;
        case Conv::DiskSize: break;  // restored by UpdateCapacityList above
        case Conv::ExtId:
            // A typed ID comes from the record. Otherwise it is computed from the begin serial
            // number, which an earlier row has already put on the page.
            if (SystemIni.ManualExtID) {
                if (edit) edit->setText(f.GetText());
            } else {
                UpdateExtID();
            }
            break;
        case Conv::FormatFS: {
            const int fs = f.Get();
            // Any value other than 0 or 1 selects exFAT. Only the chosen button is checked;
            // clearing the others relies on the radio buttons being exclusive.
            page::SetChecked(fs == 0 ? Ctl("RB_FAT32") : fs == 1 ? Ctl("RB_NTFS") : Ctl("RB_exFAT"), true);
            break;
        }
        case Conv::Ps0Clock:
            page::SelectIndex(list, f.Get());
            // The panel's copy gets the same index, so that reading it back under
            // SetFullPowerClock returns the loaded value rather than an old one.
            if (r.partner) page::SelectIndex(Ctl<QComboBox>(r.partner), f.Get());
            break;
        case Conv::SeqReadTH: {
            // a value below the item count is selected (a negative one selects nothing)
            const int v = f.Get();
            // With 4 items, a stored 3 is selected while 4 or more falls back to the first item.
            page::SelectIndex(list, list && v < list->count() ? v : 0);
            break;
        }
        case Conv::Percent: {
            if (!list) break;
            // Turns the number into the list's wording, for example 7 into "7%", and looks for
            // exactly that entry, so "7%" does not match "17%".
            const QString wanted = QString::asprintf("%d%%", f.Get());
            const int found = list->findText(wanted, Qt::MatchExactly | Qt::MatchCaseSensitive);
            // When the entry is missing, a visible list keeps its selection and the operator is
            // told. A hidden list takes its last entry silently, as a message about a control that
            // cannot be seen would not help.
            if (found >= 0)
                list->setCurrentIndex(found);
            else if (form::IsShown(list))
                ShowError("Can't find the setting in 'SLC NS Percentage' list!");
            else
                list->setCurrentIndex(list->count() - 1);
            break;
        }
        case Conv::RangeType:
            page::SetChecked(f.Get() != 0 ? Ctl("RadioButton_CCRangeByMB") : Ctl("RadioButton_CCRangeByPercent"), true);
            break;
        case Conv::Track:
            // Held between 0 and the row's maximum, so a stored 150 percent is shown as 100 and a
            // negative value as 0.
            if (auto* s = qobject_cast<QSlider*>(w)) s->setValue(qBound(0, f.Get(), r.n));
            break;
        case Conv::SerialRefresh: break;
        }
    }
}

void ParameterPage::UpdateExtID() {
    auto* ext = Ctl<QLineEdit>("EDT_ExtId");
    if (!ext) return;
    // "010000" and the last four characters of the begin serial number; a shorter
    // serial number gives what it has.
    const QString serial = page::Text(Ctl("EDT_SNStart"));
    // A serial number "AB123456" gives "0100003456", ten characters, which is also the limit of
    // the ExtId row. With the serial number "12" the result is the shorter "01000012".
    ext->setText(QStringLiteral("010000") + serial.right(4));
}

// ---- numeric edit fields: range in the hint, "max[,min]" ----

void ParameterPage::EDT_DecDigitalKeyPress(QWidget* sender, char16_t& key) {
    auto* edit = qobject_cast<QLineEdit*>(sender);
    if (!edit) return;
    const QString hint = form::Hint(edit);
    // The hint is part of the field's logic, not just help text: changing it changes the accepted
    // range. A negative maximum such as -50 means the range from -50 to 50.
    const int maximum = DecTextToInt(hint, int(hint.size()));
    // Backspace passes unchecked, since it can only shorten the text.
    if (key == 8) return;
    // Enter counts as leaving the field, so the exit handling can complete the value without the
    // focus moving.
    if (key == 13) {
        form_.Events().Exit(edit);
        return;
    }
    const bool digit = key >= u'0' && key <= u'9';
    // A minus is accepted only where the hint is negative, that is, where negative values are in
    // range.
    if (!(digit || (maximum < 0 && key == u'-'))) {
        key = 0;
        return;
    }
    // the text as it would be with the selection replaced by the key
    QString candidate = edit->text();
    // The key has not reached the edit yet, so its effect is worked out on a copy: it replaces the
    // selection, or goes in at the cursor when nothing is selected.
    int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    int length = edit->hasSelectedText() ? int(edit->selectedText().size()) : 0;
    candidate.replace(start, length, QChar(key));
    const QByteArray bytes = candidate.toLatin1();
    // A second minus, or one that is not at the start, is refused: "--5" fails the first test and
    // "5-" the second.
    if (FindNthChar(bytes.constData(), int(bytes.size()), 0, '-', 2) >= 0 ||
        (FindNthChar(bytes.constData(), int(bytes.size()), 0, '-', 1) > 0)) {
        key = 0;
        return;
    }
    // A lone minus is the start of a negative number and not yet a value, so it skips the range
    // test. The key is left as it is, and the edit is cleared for it.
    if (candidate == QStringLiteral("-")) {
        edit->clear();
        return;
    }
    const int value = DecTextToInt(candidate, int(candidate.size()));
    // With a maximum of 100, typing 5 after "10" would give 105 and the key is swallowed. With
    // -50, both -51 and 51 are refused. A maximum of 0 allows nothing but 0.
    if ((maximum > 0 && value > maximum) || (maximum <= 0 && (value < maximum || value > -maximum))) key = 0;
}

// Completes the value when the field is left. The lower bound is applied here and not per key,
// because a number being typed may pass through smaller values: with a minimum of 10, "25" starts
// as "2".
void ParameterPage::EDT_DecDigitalExit(QWidget* sender) {
    auto* edit = qobject_cast<QLineEdit*>(sender);
    if (!edit) return;
    const QString hint = form::Hint(edit);
    const int comma = FindNthChar(hint, int(hint.size()), 0, ',', 1);
    int minimum;
    // The part after the comma is the minimum. Without one, a negative hint is its own minimum, so
    // "-50" gives -50, and any other hint gives 0.
    if (comma >= 0) {
        const QString rest = hint.mid(comma + 1);
        minimum = DecTextToInt(rest, int(rest.size()));
    } else {
        const int own = DecTextToInt(hint, int(hint.size()));
        minimum = own < 0 ? own : 0;
    }
    const QString text = edit->text();
    // Texts without a digit are replaced by the minimum, so the field does not stay empty or hold
    // a bare sign.
    if (text.isEmpty() || text == QStringLiteral("-") || text == QStringLiteral("+")) {
        edit->setText(QString::number(minimum));
        return;
    }
    const int value = DecTextToInt(text, int(text.size()));
    // Writing the parsed number back also puts the text in plain form, so "007" becomes "7"; a
    // value below the minimum is raised to it.
    edit->setText(QString::asprintf("%d", value < minimum ? minimum : value));
}
