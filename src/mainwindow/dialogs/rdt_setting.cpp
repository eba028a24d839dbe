/*
 * Edits the station's RDT test options: it shows the values of the "RDT" ini section in controls
 * and writes them back, together with the record TestProcedure.RDTBlock, on Save. Tables drive the
 * work: kLayout makes the controls, kLists fills the numbered lists, and kKeys ties an ini key to
 * a control, a record field and a gate. The constructor runs BuildLayout before OptionInit, as the
 * latter looks up the controls made by the former. Each program-made show reloads from the current
 * file through FormShow; Save writes to that same path. Keys of hidden rows are neither read nor
 * written.
 */
#include "mainwindow/dialogs/rdt_setting.h"

#include <QButtonGroup>
#include <QShowEvent>
#include <algorithm>
#include <array>
#include <vector>

#include "mainwindow/dialogs/dialog_support.h"
#include "hardware/msg_box.h"
#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "hardware/text_helpers.h"
#include "platform/ini_file.h"

using settingsui::ControlSpec;
using settingsui::Kind;

TFM_RDTSetting* FM_RDTSetting = nullptr;

namespace {

constexpr int kClientWidth = 714;
constexpr const char* kSection = "RDT";

// Optional rows, each gated by one station setting.
enum class Gate : uint8_t {
    Always,
    EraseDisturbance,
    WdBist,
    DisableThermal,
    BypassReadLoop,
    Retry,
    TestModeB4,
    NandDelay,
    Debug,
    // Besides showing its row, this gate marks the keys that pass through the record on load and
    // are stored and written as one group on save.
    TProg,
};

// Maps a gate to its flag in rows. Loading and saving both ask here, so a hidden row keeps its
// file value; a new gate needs a case of its own, or the last return skips its keys.
bool Shown(const RdtOptionalRows& rows, Gate gate) {
    switch (gate) {
    case Gate::Always: return true;
    case Gate::EraseDisturbance: return rows.eraseDisturbance;
    case Gate::WdBist: return rows.wdBist;
    case Gate::DisableThermal: return rows.disableThermal;
    case Gate::BypassReadLoop: return rows.bypassReadLoop;
    case Gate::Retry: return rows.retry;
    case Gate::TestModeB4: return rows.testModeB4;
    case Gate::NandDelay: return rows.nandDelay;
    case Gate::Debug: return rows.debug;
    case Gate::TProg: return rows.tProg;
    }
    return false;
}

// ------------------------------------------------------------------ layout
// Coordinates of the form designer: group-relative inside " Test Option ".
// The optional rows are placed by PlaceOptionalRows; their table rows carry 0
// as top.
const ControlSpec kLayout[] = {
    {Kind::Group, "GB_TestOption", "", " Test Option ", 8, 4, 698, 428},
    // Left: the test lists.
    {Kind::Label, "Label_RDTReferenceMode", "GB_TestOption", "Reference Mode", 12, 25, 92, 18},
    {Kind::List, "ComboBox_RDTReferenceMode", "GB_TestOption", "", 104, 22, 116, 24},
    {Kind::Label, "Label_RDTSLCLoop", "GB_TestOption", "SLC Loop", 12, 53, 88, 18},
    {Kind::List, "ComboBox_RDTSLCLoop", "GB_TestOption", "", 104, 50, 116, 24},
    {Kind::Label, "Label_RDTTLCLoop", "GB_TestOption", "TLC Loop", 12, 81, 88, 18},
    {Kind::List, "ComboBox_RDTTLCLoop", "GB_TestOption", "", 104, 78, 116, 24},
    {Kind::Label, "Label_RDT_SLC_ECCTH", "GB_TestOption", "SLC ECC TH", 12, 109, 88, 18},
    {Kind::List, "ComboBox_RDT_SLC_ECCTH", "GB_TestOption", "", 104, 106, 116, 24},
    {Kind::Label, "Label_RDT_TLC_ECCTH", "GB_TestOption", "TLC ECC TH", 12, 137, 88, 18},
    {Kind::List, "ComboBox_RDT_TLC_ECCTH", "GB_TestOption", "", 104, 134, 116, 24},
    // Middle: sequence and test mode.
    {Kind::Group, "RadioGroup_RDTReadWriteSeq", "GB_TestOption", " Read/Write Sequence ", 226, 14, 188, 68},
    {Kind::Radio, "RadioButton_RDTReadWriteSeq0", "RadioGroup_RDTReadWriteSeq", "One Block Write/Read", 8, 20, 176, 20},
    {Kind::Radio, "RadioButton_RDTReadWriteSeq1", "RadioGroup_RDTReadWriteSeq", "Write All Block then Read", 8, 42, 176, 20},
    {Kind::Group, "GB_RDTTestMode", "GB_TestOption", " Test Mode ", 226, 88, 188, 72},
    {Kind::Check, "CheckBox_RDTErase", "GB_RDTTestMode", "Erase", 4, 20, 56, 20},
    {Kind::Check, "CheckBox_RDTProgram", "GB_RDTTestMode", "Program", 62, 20, 72, 20},
    {Kind::Check, "CheckBox_RDTRead", "GB_RDTTestMode", "Read", 134, 20, 54, 20},
    {Kind::Check, "CB_EraseDisturbance", "GB_RDTTestMode", "Erase disturbance", 6, 44, 176, 20},
    // Right, top: the fail thresholds.
    {Kind::Group, "GB_RDTFailThreshold", "GB_TestOption", " RDT Fail Threshold ", 416, 14, 272, 146},
    {Kind::Label, "Label_RDTTemperatureTH", "GB_RDTFailThreshold", "Temperature", 10, 23, 120, 18},
    {Kind::List, "ComboBox_RDTTemperatureTH", "GB_RDTFailThreshold", "", 134, 20, 126, 24},
    {Kind::Label, "Label_RDTTotalFailTH", "GB_RDTFailThreshold", "Total Fail Count", 10, 47, 120, 18},
    {Kind::List, "ComboBox_RDTTotalFailTH", "GB_RDTFailThreshold", "", 134, 44, 126, 24},
    {Kind::Label, "Label_RDTEraseFailTH", "GB_RDTFailThreshold", "Erase Fail Count", 10, 71, 120, 18},
    {Kind::List, "ComboBox_RDTEraseFailTH", "GB_RDTFailThreshold", "", 134, 68, 126, 24},
    {Kind::Label, "Label_RDTProgramFailTH", "GB_RDTFailThreshold", "Program Fail Count", 10, 95, 120, 18},
    {Kind::List, "ComboBox_RDTProgramFailTH", "GB_RDTFailThreshold", "", 134, 92, 126, 24},
    {Kind::Label, "Label_RDTReadFailTH", "GB_RDTFailThreshold", "Read Fail Count", 10, 119, 120, 18},
    {Kind::List, "ComboBox_RDTReadFailTH", "GB_RDTFailThreshold", "", 134, 116, 126, 24},
    // Left column of optional rows.
    {Kind::Check, "CheckBox_EnableWDBist", "GB_TestOption", "Enable WD BIST", 12, 0, 200, 20},
    {Kind::Panel, "PL_DisableThermal", "GB_TestOption", "", 12, 0, 396, 26},
    {Kind::Check, "CheckBox_DisableRDTThermalThrottle", "PL_DisableThermal", "Disable Thermal Throttle", 0, 3, 172, 20},
    {Kind::Edit, "EDT_DisableRDTThermalThrottle", "PL_DisableThermal", "25", 176, 1, 52, 24},
    {Kind::Label, "Label_DisableRDTThermalThrottle", "PL_DisableThermal", "(25~90 'C)", 234, 4, 120, 18},
    {Kind::Panel, "PL_BypassReadLoop", "GB_TestOption", "", 12, 0, 396, 26},
    {Kind::Check, "CB_RdtTestMode", "PL_BypassReadLoop", "Bypass read loop", 0, 3, 172, 20},
    {Kind::Edit, "EDT_BypassReadLoop", "PL_BypassReadLoop", "2", 176, 1, 52, 24},
    {Kind::Label, "Label_BypassReadLoop", "PL_BypassReadLoop", "(2~255)", 234, 4, 120, 18},
    {Kind::Group, "GB_tProg", "GB_TestOption", " tProg Setting ", 12, 0, 396, 114},
    {Kind::Check, "CB_SlcTProg", "GB_tProg", "SLC tProg", 10, 20, 120, 20},
    {Kind::Check, "CB_TlcTProg", "GB_tProg", "TLC tProg", 202, 20, 120, 20},
    {Kind::Label, "Label_SlcBlkNum", "GB_tProg", "SLC Blk Num", 10, 45, 92, 18},
    {Kind::Edit, "EDT_SlcBlkNum", "GB_tProg", "1", 104, 42, 70, 24},
    {Kind::Label, "Label_TlcBlkNum", "GB_tProg", "TLC Blk Num", 202, 45, 92, 18},
    {Kind::Edit, "EDT_TlcBlkNum", "GB_tProg", "1", 296, 42, 70, 24},
    {Kind::Label, "Label_SlctProgTH", "GB_tProg", "SLC tProgTH", 10, 69, 92, 18},
    {Kind::Edit, "EDT_SlctProgTH", "GB_tProg", "0", 104, 66, 70, 24},
    {Kind::Label, "Label_TlctProgTH", "GB_tProg", "TLC tProgTH", 202, 69, 92, 18},
    {Kind::Edit, "EDT_TlctProgTH", "GB_tProg", "0", 296, 66, 70, 24},
    {Kind::Label, "Label_SlctBersTH", "GB_tProg", "SLC tBERSTH", 10, 93, 92, 18},
    {Kind::Edit, "EDT_SlctBersTH", "GB_tProg", "0", 104, 90, 70, 24},
    {Kind::Label, "Label_TlctBersTH", "GB_tProg", "TLC tBERSTH", 202, 93, 92, 18},
    {Kind::Edit, "EDT_TlctBersTH", "GB_tProg", "0", 296, 90, 70, 24},
    {Kind::Group, "GB_TestBlockCount", "GB_TestOption", " Debug Option ", 12, 0, 396, 44},
    {Kind::Label, "Label_RDTTestBlockCount", "GB_TestBlockCount", "Test Block Count", 10, 21, 104, 18},
    {Kind::Edit, "Edit_RDTTestBlockCount", "GB_TestBlockCount", "0", 116, 17, 66, 24},
    {Kind::Label, "Label_RDTTestBlockRange", "GB_TestBlockCount", "(0:all blocks, others: 1~65535)", 188, 21, 204, 18},
    // Right column of optional rows.
    {Kind::Check, "CB_RetryEnable", "GB_TestOption", "RDT Retry Enable", 418, 0, 240, 20},
    {Kind::Check, "CB_RdtTestModeB4", "GB_TestOption", "RDT Test Mode", 418, 0, 240, 20},
    {Kind::Panel, "PL_SlcDelayMin", "GB_TestOption", "", 418, 0, 274, 26},
    {Kind::Label, "Label_SlcDelayMin", "PL_SlcDelayMin", "SLC Delay Min", 0, 4, 80, 18},
    {Kind::Edit, "EDT_SlcDelayMin", "PL_SlcDelayMin", "0", 82, 1, 46, 24},
    {Kind::Label, "Label_SlcDelayRange", "PL_SlcDelayMin", "(0:disable, 1~65535 min)", 132, 4, 142, 18},
    {Kind::Panel, "PL_TlcDelayMin", "GB_TestOption", "", 418, 0, 274, 26},
    {Kind::Label, "Label_TlcDelayMin", "PL_TlcDelayMin", "TLC Delay Min", 0, 4, 80, 18},
    {Kind::Edit, "EDT_TlcDelayMin", "PL_TlcDelayMin", "0", 82, 1, 46, 24},
    {Kind::Label, "Label_TlcDelayRange", "PL_TlcDelayMin", "(0:disable, 1~65535 min)", 132, 4, 142, 18},
    // Buttons (top set by the row arithmetic).
    {Kind::Button, "Button_SaveRDTSetting", "GB_TestOption", "Save", 506, 0, 86, 28},
    {Kind::Button, "Button_RDTCancel", "GB_TestOption", "Cancel", 600, 0, 86, 28},
};

// ------------------------------------------------------------------ lists

struct ListSpec {
    const char* name;
    // Text of entry 0; the numbers follow from 1, so the index of an entry is also the number it
    // shows and the value stored in the file.
    const char* first;
    const char* format;
    int to;
    // Index chosen by OptionInit while no file has been read. The load replaces it, using the
    // default in kKeys for a missing key: the SLC ECC list starts at 1 here but falls back to 30
    // there.
    int initial;
};

const ListSpec kLists[] = {
    {"ComboBox_RDTSLCLoop", "Disable", "%d", 127, 1},
    {"ComboBox_RDTTLCLoop", "Disable", "%d", 127, 1},
    {"ComboBox_RDT_SLC_ECCTH", "Disable", "%d bits", 66, 1},
    {"ComboBox_RDT_TLC_ECCTH", "Disable", "%d bits", 130, 1},
    {"ComboBox_RDTTemperatureTH", "Don't Care", "%d 'C", 100, 0},
    {"ComboBox_RDTTotalFailTH", "Don't Care", "%d Counts", 255, 0},
    {"ComboBox_RDTEraseFailTH", "Don't Care", "%d Counts", 255, 0},
    {"ComboBox_RDTProgramFailTH", "Don't Care", "%d Counts", 255, 0},
    {"ComboBox_RDTReadFailTH", "Don't Care", "%d Counts", 255, 0},
};

struct NumericSpec {
    const char* name;
    // Largest value, then the smallest where there is one: "90,25" belongs to the row labelled
    // (25~90 'C). Keep it in step with the range in kKeys, which is applied on load.
    const char* hint;
    int maxLength;
};

const NumericSpec kNumericFields[] = {
    {"EDT_SlcBlkNum", "9999", 4},           {"EDT_TlcBlkNum", "9999", 4},
    {"EDT_SlctProgTH", "65535", 5},         {"EDT_TlctProgTH", "65535", 5},
    {"EDT_SlctBersTH", "65535", 5},         {"EDT_TlctBersTH", "65535", 5},
    {"EDT_SlcDelayMin", "65535", 5},        {"EDT_TlcDelayMin", "65535", 5},
    {"Edit_RDTTestBlockCount", "65535", 5}, {"EDT_BypassReadLoop", "255,2", 5},
    {"EDT_DisableRDTThermalThrottle", "90,25", 5},
};

// ------------------------------------------------------------------- keys

enum class CtlKind : uint8_t { List, Radio, Check, Number, Text };
enum class Clamp : uint8_t { None, Loop, Range };

// One ini key and how it travels between file, control and record. A new entry in kKeys is enough
// for load and save, as long as its control exists in kLayout.
struct RdtKey {
    const char* key;
    CtlKind ctl;
    // Object name in kLayout. The radio entry is the exception: its two buttons are reached by
    // ReadWriteSeqIndex and SetReadWriteSeqIndex, not through this name.
    const char* control;
    // Value taken when the key is missing. The text key does not use it; its default is the string
    // "0" given in the load.
    int def;
    Gate gate;
    int32_t RDTBlockStruct::*field;  // nullptr for the text key
    Clamp clamp = Clamp::None;
    int low = 0;
    int high = 0;
};

// In the order the dialog reads them.
const RdtKey kKeys[] = {
    {"RefMode", CtlKind::List, "ComboBox_RDTReferenceMode", 0, Gate::Always, &RDTBlockStruct::RefMode},
    {"SLCLoop", CtlKind::List, "ComboBox_RDTSLCLoop", 1, Gate::Always, &RDTBlockStruct::SLCLoop, Clamp::Loop},
    {"TLCLoop", CtlKind::List, "ComboBox_RDTTLCLoop", 1, Gate::Always, &RDTBlockStruct::TLCLoop, Clamp::Loop},
    {"SLCECCBitTH", CtlKind::List, "ComboBox_RDT_SLC_ECCTH", 30, Gate::Always, &RDTBlockStruct::SLCECCBitTH},
    {"TLCECCBitTH", CtlKind::List, "ComboBox_RDT_TLC_ECCTH", 100, Gate::Always, &RDTBlockStruct::TLCECCBitTH},
    {"ReadWriteSeq", CtlKind::Radio, "RadioGroup_RDTReadWriteSeq", 0, Gate::Always, &RDTBlockStruct::ReadWriteSeq},
    {"Erase", CtlKind::Check, "CheckBox_RDTErase", 1, Gate::Always, &RDTBlockStruct::Erase},
    {"Program", CtlKind::Check, "CheckBox_RDTProgram", 1, Gate::Always, &RDTBlockStruct::Program},
    {"Read", CtlKind::Check, "CheckBox_RDTRead", 1, Gate::Always, &RDTBlockStruct::Read},
    {"EraseDisturbance", CtlKind::Check, "CB_EraseDisturbance", 0, Gate::EraseDisturbance,
     &RDTBlockStruct::EraseDisturbance},
    {"TemperatureTH", CtlKind::List, "ComboBox_RDTTemperatureTH", 0, Gate::Always, &RDTBlockStruct::TemperatureTH},
    {"TotalFailTH", CtlKind::List, "ComboBox_RDTTotalFailTH", 0, Gate::Always, &RDTBlockStruct::TotalFailTH},
    {"EraseFailTH", CtlKind::List, "ComboBox_RDTEraseFailTH", 0, Gate::Always, &RDTBlockStruct::EraseFailTH},
    {"ProgramFailTH", CtlKind::List, "ComboBox_RDTProgramFailTH", 0, Gate::Always, &RDTBlockStruct::ProgramFailTH},
    {"ReadFailTH", CtlKind::List, "ComboBox_RDTReadFailTH", 0, Gate::Always, &RDTBlockStruct::ReadFailTH},
    {"EnableWDBIST", CtlKind::Check, "CheckBox_EnableWDBist", 0, Gate::WdBist, &RDTBlockStruct::EnableWDBIST},
    {"DisableThermalThrottle", CtlKind::Check, "CheckBox_DisableRDTThermalThrottle", 0, Gate::DisableThermal,
     &RDTBlockStruct::DisableThermalThrottle},
    {"DisableThermalThrottleTemperature", CtlKind::Number, "EDT_DisableRDTThermalThrottle", 25, Gate::DisableThermal,
     &RDTBlockStruct::DisableThermalThrottleTemperature, Clamp::Range, 25, 90},
    {"RdtTestMode", CtlKind::Check, "CB_RdtTestMode", 0, Gate::BypassReadLoop, &RDTBlockStruct::RdtTestMode},
    {"RdtTestModeLoop", CtlKind::Number, "EDT_BypassReadLoop", 2, Gate::BypassReadLoop, &RDTBlockStruct::RdtTestModeLoop,
     Clamp::Range, 2, 255},
    {"RdtRetryEnable", CtlKind::Check, "CB_RetryEnable", 0, Gate::Retry, &RDTBlockStruct::RdtRetryEnable},
    {"RdtTestModeB4", CtlKind::Check, "CB_RdtTestModeB4", 0, Gate::TestModeB4, &RDTBlockStruct::RdtTestModeB4},
    {"RdtSlcDelayMin", CtlKind::Number, "EDT_SlcDelayMin", 0, Gate::NandDelay, &RDTBlockStruct::RdtSlcDelayMin},
    {"RdtTlcDelayMin", CtlKind::Number, "EDT_TlcDelayMin", 0, Gate::NandDelay, &RDTBlockStruct::RdtTlcDelayMin},
    {"TestBlockCnt", CtlKind::Text, "Edit_RDTTestBlockCount", 0, Gate::Debug, nullptr},
    {"SLCTProgEnable", CtlKind::Check, "CB_SlcTProg", 0, Gate::TProg, &RDTBlockStruct::SLCTProgEnable},
    {"TLCTProgEnable", CtlKind::Check, "CB_TlcTProg", 0, Gate::TProg, &RDTBlockStruct::TLCTProgEnable},
    {"SLCBlockNum", CtlKind::Number, "EDT_SlcBlkNum", 1, Gate::TProg, &RDTBlockStruct::SLCBlockNum},
    {"TLCBlockNum", CtlKind::Number, "EDT_TlcBlkNum", 1, Gate::TProg, &RDTBlockStruct::TLCBlockNum},
    {"SLCTProgTH", CtlKind::Number, "EDT_SlctProgTH", 0, Gate::TProg, &RDTBlockStruct::SLCTProgTH},
    {"TLCTProgTH", CtlKind::Number, "EDT_TlctProgTH", 0, Gate::TProg, &RDTBlockStruct::TLCTProgTH},
    {"SLCTProgBersTH", CtlKind::Number, "EDT_SlctBersTH", 0, Gate::TProg, &RDTBlockStruct::SLCTProgBersTH},
    {"TLCTProgBersTH", CtlKind::Number, "EDT_TlctBersTH", 0, Gate::TProg, &RDTBlockStruct::TLCTProgBersTH},
};

// Loop does not go to the nearer end: SLCLoop=200 and SLCLoop=-3 both become 1, while 0 (Disable)
// and 127 stay. Range does: a temperature of 120 with limits 25 and 90 becomes 90, and 10 becomes
// 25.
int ApplyClamp(const RdtKey& k, int value) {
    switch (k.clamp) {
    case Clamp::None: return value;
    case Clamp::Loop: return value < 0 || value > 127 ? 1 : value;
    case Clamp::Range: return std::clamp(value, k.low, k.high);
    }
    return value;
}

}  // namespace

// ------------------------------------------------------------------ rows

RdtOptionalRows RdtOptionalRows::FromStationSettings() {
    // Any nonzero setting shows its row. The flags are copied, so a dialog keeps the rows it was
    // built with even when SystemIni changes later.
    RdtOptionalRows r;
    r.wdBist = SystemIni.ShowWDBIST != 0;
    r.disableThermal = SystemIni.ShowRDTDisableThermalThrottle != 0;
    r.bypassReadLoop = SystemIni.ShowRdtTestMode != 0;
    r.tProg = SystemIni.ShowTProg != 0;
    r.debug = SystemIni.ShowRDTDebugSetting != 0;
    r.retry = SystemIni.ShowRdtRetryEnable != 0;
    r.testModeB4 = SystemIni.ShowRdtTestModeB4 != 0;
    r.nandDelay = SystemIni.ShowRdtNandDelayMin != 0;
    r.eraseDisturbance = SystemIni.ShowRDTEraseDisturbance != 0;
    return r;
}

// Works out positions only and touches no control, so it can be run for any combination of rows.
// The left and right columns start at kRowsTop and grow separately; together they decide where the
// buttons and the lower edge go.
RdtLayout ComputeRdtLayout(const RdtOptionalRows& rows) {
    RdtLayout l;
    int left = RdtLayout::kRowsTop;
    // Stacks one row: top is the current end of the column, which moves down only for a shown row.
    // A hidden row still gets a top, equal to that of the row after it, and takes no room.
    auto stackLeft = [&](bool shown, int& top, int height) {
        top = left;
        if (shown) left += height;
    };
    // The call order is the order on screen. Each height is that of the control in kLayout plus a
    // gap: 20 + 4 for the check box, 26 + 2 for a panel, 114 + 6 for the tProg group, 44 + 2 for
    // the debug group.
    stackLeft(rows.wdBist, l.wdBistTop, 24);
    stackLeft(rows.disableThermal, l.disableThermalTop, 28);
    stackLeft(rows.bypassReadLoop, l.bypassReadLoopTop, 28);
    stackLeft(rows.tProg, l.tProgTop, 120);
    stackLeft(rows.debug, l.debugTop, 46);
    int right = RdtLayout::kRowsTop;
    auto stackRight = [&](bool shown, int& top, int height) {
        top = right;
        if (shown) right += height;
    };
    stackRight(rows.retry, l.retryTop, 24);
    stackRight(rows.testModeB4, l.testModeB4Top, 24);
    // Room for two panels, SLC and TLC delay, of 28 each; PlaceOptionalRows puts the second one 28
    // below the first.
    stackRight(rows.nandDelay, l.nandDelayTop, 56);
    l.leftEnd = left;
    l.rightEnd = right;
    // The buttons stand in the right column, so they may rise 22 above the end of the left rows
    // but stay 12 below the right ones. All rows shown: left ends at kRowsTop + 246 and right at
    // kRowsTop + 104, so saveTop is kRowsTop + max(224, 116) = kRowsTop + 224. None shown:
    // kRowsTop + 12.
    l.saveTop = std::max(left - 22, right + 12);
    l.groupHeight = l.saveTop + 32;
    l.formHeight = l.groupHeight + 50;
    return l;
}

// ------------------------------------------------------------------ form

TFM_RDTSetting::TFM_RDTSetting(QWidget* parent)
    : TFM_RDTSetting(RdtOptionalRows::FromStationSettings(), parent) {}

TFM_RDTSetting::TFM_RDTSetting(const RdtOptionalRows& rows, QWidget* parent) : QDialog(parent), rows_(rows) {
    setObjectName(QStringLiteral("FM_RDTSetting"));
    setWindowTitle(QStringLiteral("RDT Setting"));
    settingsui::ApplyDialogFont(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    BuildLayout();
    OptionInit();
}

template <class T>
T* TFM_RDTSetting::Ctl(const char* name) const {
    // Callers use the result without a null test, so a name passed here or listed in the tables
    // must exist in kLayout with a control of type T.
    return settingsui::FindControl<T>(this, QString::fromLatin1(name));
}

void TFM_RDTSetting::BuildLayout() {
    setFixedSize(kClientWidth, 440);
    settingsui::BuildControls(this, kLayout);

    // The ids 0 and 1 are the ReadWriteSeq values in the file; SetReadWriteSeqIndex fetches a
    // button by its id.
    auto* seq = new QButtonGroup(this);
    seq->setObjectName(QStringLiteral("ButtonGroup_RDTReadWriteSeq"));
    seq->addButton(Ctl<QRadioButton>("RadioButton_RDTReadWriteSeq0"), 0);
    seq->addButton(Ctl<QRadioButton>("RadioButton_RDTReadWriteSeq1"), 1);

    for (const NumericSpec& f : kNumericFields) {
        auto* edit = Ctl<QLineEdit>(f.name);
        edit->setMaxLength(f.maxLength);
        settingsui::InstallNumericRule(edit, QString::fromLatin1(f.hint));
    }
    for (const ListSpec& l : kLists) settingsui::DiscardListKeys(Ctl<QComboBox>(l.name));

    // Check boxes react to real state changes, whether made by the operator or by code.
    connect(Ctl<QCheckBox>("CheckBox_RDTProgram"), &QCheckBox::toggled, this,
            [this] { CheckBox_RDTProgramClick(); });
    connect(Ctl<QCheckBox>("CheckBox_RDTErase"), &QCheckBox::toggled, this, [this] { CheckBox_RDTEraseClick(); });
    connect(Ctl<QCheckBox>("CheckBox_RDTRead"), &QCheckBox::toggled, this, [this] { CheckBox_RDTEraseClick(); });
    connect(Ctl<QPushButton>("Button_SaveRDTSetting"), &QPushButton::clicked, this,
            [this] { Button_SaveRDTSettingClick(); });
    connect(Ctl<QPushButton>("Button_RDTCancel"), &QPushButton::clicked, this, [this] { Button_RDTCancelClick(); });
}

void TFM_RDTSetting::OptionInit() {
    // Not in kLists, as its entries are texts of their own; the index is still what RefMode
    // stores. Clearing first keeps a second call from doubling the entries.
    auto* ref = Ctl<QComboBox>("ComboBox_RDTReferenceMode");
    ref->clear();
    ref->addItems({QStringLiteral("0. Ref Total Bad"), QStringLiteral("1. No Ref Mode")});
    ref->setCurrentIndex(0);
    for (const ListSpec& l : kLists) {
        auto* box = Ctl<QComboBox>(l.name);
        settingsui::FillNumberedList(box, QString::fromLatin1(l.first), l.format, 1, l.to);
        box->setCurrentIndex(l.initial);
    }
    PlaceOptionalRows();
}

// Applies ComputeRdtLayout to the controls, then fits the group and the window to the result. Tops
// are relative to " Test Option ", the parent of the moved controls, and the left positions stay
// as given in kLayout.
void TFM_RDTSetting::PlaceOptionalRows() {
    layout_ = ComputeRdtLayout(rows_);
    auto place = [this](const char* name, bool shown, int top) {
        QWidget* w = Ctl<QWidget>(name);
        w->move(w->x(), top);
        w->setVisible(shown);
    };
    place("CheckBox_EnableWDBist", rows_.wdBist, layout_.wdBistTop);
    place("PL_DisableThermal", rows_.disableThermal, layout_.disableThermalTop);
    place("PL_BypassReadLoop", rows_.bypassReadLoop, layout_.bypassReadLoopTop);
    place("GB_tProg", rows_.tProg, layout_.tProgTop);
    place("GB_TestBlockCount", rows_.debug, layout_.debugTop);
    place("CB_RetryEnable", rows_.retry, layout_.retryTop);
    place("CB_RdtTestModeB4", rows_.testModeB4, layout_.testModeB4Top);
    place("PL_SlcDelayMin", rows_.nandDelay, layout_.nandDelayTop);
    place("PL_TlcDelayMin", rows_.nandDelay, layout_.nandDelayTop + 28);
    // This box has a fixed place inside " Test Mode ", so it is only shown or hidden and the group
    // keeps its height.
    Ctl<QCheckBox>("CB_EraseDisturbance")->setVisible(rows_.eraseDisturbance);

    place("Button_SaveRDTSetting", true, layout_.saveTop);
    place("Button_RDTCancel", true, layout_.saveTop);
    auto* group = Ctl<QGroupBox>("GB_TestOption");
    group->resize(group->width(), layout_.groupHeight);
    // setFixedSize counts the client area, without title bar and border, so the frame's share is
    // taken off the form height.
    setFixedSize(kClientWidth, layout_.formHeight - RdtLayout::kFrameHeight);
}

// Returns -1 when neither button is chosen, as after a file value outside 0 and 1; a save then
// stores that -1.
int TFM_RDTSetting::ReadWriteSeqIndex() const {
    if (Ctl<QRadioButton>("RadioButton_RDTReadWriteSeq0")->isChecked()) return 0;
    if (Ctl<QRadioButton>("RadioButton_RDTReadWriteSeq1")->isChecked()) return 1;
    return -1;
}

void TFM_RDTSetting::SetReadWriteSeqIndex(int index) {
    auto* group = findChild<QButtonGroup*>(QStringLiteral("ButtonGroup_RDTReadWriteSeq"));
    if (index == 0 || index == 1) {
        group->button(index)->setChecked(true);
        return;
    }
    // An index outside the group leaves no item chosen.
    group->setExclusive(false);
    // An exclusive group refuses to uncheck its chosen button, so exclusivity is lifted for this
    // loop and restored after it.
    for (QAbstractButton* b : group->buttons()) b->setChecked(false);
    group->setExclusive(true);
}

void TFM_RDTSetting::showEvent(QShowEvent* event) {
    // A spontaneous show comes from the window system, for example when a minimized window is
    // restored. Reloading then would overwrite what the operator has typed but not saved.
    if (!event->spontaneous()) {
        settingsui::CentreOverMainWindow(this);
        FormShow();
    }
    QDialog::showEvent(event);
}

void TFM_RDTSetting::FormShow() {
    // The path is kept, so that Save writes to the file the values came from even if the current
    // configuration changes while the dialog is open.
    iniFilePath_ = settingsui::CurrentConfigFilePath();
    ShowRDTSettingFromIniFile(iniFilePath_);
    // Called by hand because toggled fires only on a change. With Erase=0 in the file and the box
    // already off there is no signal, and an EraseDisturbance=1 just loaded would stay ticked.
    CheckBox_RDTEraseClick();
}

// Walks kKeys from top to bottom and puts each shown key into its control. The order matters, as
// setting a box runs the connected handlers at once. Apart from the tProg group the record is left
// alone here; its fields are filled on Save.
void TFM_RDTSetting::ShowRDTSettingFromIniFile(const QString& path) {
    plat::IniFile ini(path);
    const QString section = QString::fromLatin1(kSection);
    RDTBlockStruct& rec = TestProcedure.RDTBlock;
    for (const RdtKey& k : kKeys) {
        // Only the block below depends on the gate; the Program step at the end of the loop runs
        // for a hidden EraseDisturbance too. With Program=0 and Read=1 it unticks the Read box
        // that was just loaded, so that entry must stay after both keys in kKeys.
        const bool shown = Shown(rows_, k.gate);
        if (shown) {
            const QString key = QString::fromLatin1(k.key);
            switch (k.ctl) {
            case CtlKind::List:
                settingsui::SelectIndex(Ctl<QComboBox>(k.control), ApplyClamp(k, ini.ReadInteger(section, key, k.def)));
                break;
            case CtlKind::Radio: SetReadWriteSeqIndex(ini.ReadInteger(section, key, k.def)); break;
            case CtlKind::Check: {
                const bool value = ini.ReadBool(section, key, k.def != 0);
                if (k.gate == Gate::TProg) {
                    // The tProg values go into the record already on load, so they are there even
                    // when the dialog is then cancelled; the box shows what the record holds.
                    rec.*k.field = value ? 1 : 0;
                    Ctl<QCheckBox>(k.control)->setChecked(rec.*k.field != 0);
                } else {
                    Ctl<QCheckBox>(k.control)->setChecked(value);
                }
                break;
            }
            case CtlKind::Number: {
                int value = ApplyClamp(k, ini.ReadInteger(section, key, k.def));
                if (k.gate == Gate::TProg) {
                    rec.*k.field = value;
                    value = rec.*k.field;
                }
                Ctl<QLineEdit>(k.control)->setText(QString::number(value));
                break;
            }
            case CtlKind::Text:
                Ctl<QLineEdit>(k.control)->setText(ini.ReadString(section, key, QStringLiteral("0")));
                break;
            }
        }
        // "Read" follows "Program" once the test-mode keys are in.
        if (k.field == &RDTBlockStruct::EraseDisturbance) CheckBox_RDTProgramClick();
    }
}

bool TFM_RDTSetting::Button_SaveRDTSettingClick() {
    // Index -1 means nothing is selected, and would otherwise go into the file as the loop count.
    if (Ctl<QComboBox>("ComboBox_RDTSLCLoop")->currentIndex() < 0 ||
        Ctl<QComboBox>("ComboBox_RDTTLCLoop")->currentIndex() < 0) {
        ShowError(QStringLiteral("RDT SLC/TLC Test Loop is wrong, Please check it"));
        return false;
    }
    if (!WriteOptionToIniFile(iniFilePath_)) return false;
    accept();
    return true;
}

// Stores each shown value in the record first and then writes it from there. A failed write ends
// the method at once, so the record already holds the new values up to that key.
bool TFM_RDTSetting::WriteOptionToIniFile(const QString& path) {
    plat::IniFile ini(path);
    plat::IniBatch batch(ini);  // one rewrite of the file for the whole save
    const QString section = QString::fromLatin1(kSection);
    RDTBlockStruct& rec = TestProcedure.RDTBlock;

    // Key order of the read, except that "RDT Test Mode" goes before the retry
    // key; the program-time group is stored as a whole and then written.
    std::vector<const RdtKey*> order;
    for (const RdtKey& k : kKeys)
        if (k.gate != Gate::TProg) order.push_back(&k);
    const auto retry = std::find_if(order.begin(), order.end(),
                                    [](const RdtKey* k) { return k->field == &RDTBlockStruct::RdtRetryEnable; });
    const auto b4 = std::find_if(order.begin(), order.end(),
                                 [](const RdtKey* k) { return k->field == &RDTBlockStruct::RdtTestModeB4; });
    // Both searches must succeed, since an end iterator cannot be swapped; that holds as long as
    // kKeys has both fields and neither gate is TProg. The swap is done for hidden rows too; the
    // loop below skips them.
    std::iter_swap(retry, b4);

    auto valueOf = [this](const RdtKey& k) -> int {
        switch (k.ctl) {
        case CtlKind::List: return Ctl<QComboBox>(k.control)->currentIndex();
        case CtlKind::Radio: return ReadWriteSeqIndex();
        case CtlKind::Check: return Ctl<QCheckBox>(k.control)->isChecked() ? 1 : 0;
        case CtlKind::Number: {
            const QString text = Ctl<QLineEdit>(k.control)->text();
            return DecTextToInt(text, static_cast<int>(text.size()));
        }
        case CtlKind::Text: return 0;
        }
        return 0;
    };
    auto write = [&](const RdtKey& k, int value) {
        const QString key = QString::fromLatin1(k.key);
        return k.ctl == CtlKind::Check ? ini.WriteBool(section, key, value != 0) : ini.WriteInteger(section, key, value);
    };

    for (const RdtKey* k : order) {
        if (!Shown(rows_, k->gate)) continue;
        if (k->ctl == CtlKind::Text) {
            CopyToField(rec.TestBlockCnt, Ctl<QLineEdit>(k->control)->text());
            if (!ini.WriteString(section, QString::fromLatin1(k->key), FieldText(rec.TestBlockCnt))) return false;
            continue;
        }
        // Reads as rec.*(k->field): -> binds tighter than .*, so the member pointer is fetched
        // first.
        rec.*k->field = valueOf(*k);
        if (!write(*k, rec.*k->field)) return false;
    }
    if (rows_.tProg) {
        // The first pass fills the whole group, the second writes it. If one of the eight writes
        // fails, the record still has the complete set and not a mixture of old and new values.
        for (const RdtKey& k : kKeys)
            if (k.gate == Gate::TProg) rec.*k.field = valueOf(k);
        for (const RdtKey& k : kKeys)
            if (k.gate == Gate::TProg && !write(k, rec.*k.field)) return false;
    }
    // Reached only when each single write succeeded; the result of the final rewrite is the result
    // of the save.
    return batch.Commit();
}

void TFM_RDTSetting::Button_RDTCancelClick() { reject(); }

// Without Program the Read box is unticked and locked. Unticking emits toggled, which runs
// CheckBox_RDTEraseClick and so takes "Erase disturbance" along. Ticking Program again unlocks
// Read but does not tick it.
void TFM_RDTSetting::CheckBox_RDTProgramClick() {
    auto* read = Ctl<QCheckBox>("CheckBox_RDTRead");
    if (Ctl<QCheckBox>("CheckBox_RDTProgram")->isChecked()) {
        read->setEnabled(true);
    } else {
        read->setChecked(false);
        read->setEnabled(false);
    }
}

// Keeps "Erase disturbance" available only while Erase and Read are both ticked, and clears it
// otherwise, so that a save does not write 1 for it without them.
void TFM_RDTSetting::CheckBox_RDTEraseClick() {
    if (!rows_.eraseDisturbance) return;
    auto* disturbance = Ctl<QCheckBox>("CB_EraseDisturbance");
    if (Ctl<QCheckBox>("CheckBox_RDTErase")->isChecked() && Ctl<QCheckBox>("CheckBox_RDTRead")->isChecked()) {
        disturbance->setEnabled(true);
    } else {
        disturbance->setEnabled(false);
        disturbance->setChecked(false);
    }
}

// A null dialog gives the same result as Cancel, so the caller needs no test of its own.
int TFM_RDTSetting::Execute(TFM_RDTSetting* dialog) { return dialog ? dialog->exec() : QDialog::Rejected; }
