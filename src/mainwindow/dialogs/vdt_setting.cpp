/*
 * Edits two enable switches and three voltage level lists, with the configuration file as the
 * source on every show and the file plus TestProcedure.VDTBlock as the target on Save. One table,
 * kKeys, drives both directions by pairing a key with its control, default and record field. The
 * constructor builds the controls and fills the lists, which must happen before stored indexes can
 * be selected. Cancel needs no undo, because the next show reads the file again.
 */
#include "mainwindow/dialogs/vdt_setting.h"

#include <QShowEvent>

#include "mainwindow/dialogs/dialog_support.h"
#include "config/test_procedure.h"
#include "platform/ini_file.h"

using settingsui::ControlSpec;
using settingsui::Kind;

TFM_VDTSetting* FM_VDTSetting = nullptr;

namespace {

constexpr const char* kSection = "CID";

// kKeys and the methods below find these controls by object name, so names must stay in step with
// them.
const ControlSpec kLayout[] = {
    {Kind::Check, "CheckBox_EnableVDT27", "", "Enable VDT27 (Fsh2) && 23 (Fsh1))", 14, 8, 330, 20},
    {Kind::Label, "Label_VDT27", "", "VDT27 (Fsh2) Level", 32, 35, 130, 18},
    {Kind::List, "ComboBox_VDT27", "", "", 166, 32, 180, 24},
    {Kind::Label, "Label_VDT23", "", "VDT23 (Fsh1) Level", 32, 63, 130, 18},
    {Kind::List, "ComboBox_VDT23", "", "", 166, 60, 180, 24},
    {Kind::Check, "CheckBox_EnableVDT12", "", "Enable VDT12(FIO)", 14, 90, 330, 20},
    {Kind::Label, "Label_VDT12", "", "VDT12 (FIO) Level", 32, 117, 130, 18},
    {Kind::List, "ComboBox_VDT12", "", "", 166, 114, 180, 24},
    {Kind::Button, "Button_VDTSave", "", "Save", 166, 144, 86, 26},
    {Kind::Button, "Button_Cancel", "", "Cancel", 260, 144, 86, 26},
};

// Chooses the access path in load and save: Check goes through ReadBool and WriteBool, List
// through integers that are list positions.
enum class CtlKind : uint8_t { Check, List };

// In the order read and written; the record keeps its own field order.
struct VdtKey {
    const char* key;
    CtlKind ctl;
    const char* control;
    // Handed to the read as its default. For a check box nonzero means on; for a list it is the
    // level index, so 14 stands for "14. VRR=2.90/VFR=2.80" and must stay within 0 to 15.
    int def;
    // Pointer to the member of VDTBlockStruct that Save fills; loading uses it just to tell the
    // two check boxes apart.
    int32_t VDTBlockStruct::*field;
};

const VdtKey kKeys[] = {
    {"VDT27_23Enable", CtlKind::Check, "CheckBox_EnableVDT27", 1, &VDTBlockStruct::VDT27_23Enable},
    {"VDT27Level", CtlKind::List, "ComboBox_VDT27", 14, &VDTBlockStruct::VDT27Level},
    {"VDT23Level", CtlKind::List, "ComboBox_VDT23", 13, &VDTBlockStruct::VDT23Level},
    {"VDT12Enable", CtlKind::Check, "CheckBox_EnableVDT12", 1, &VDTBlockStruct::VDT12Enable},
    {"VDT12Level", CtlKind::List, "ComboBox_VDT12", 4, &VDTBlockStruct::VDT12Level},
};

// 16 levels: both voltages in hundredths of a volt step by `step` from
// vrr/vfr; single-digit indexes take two blanks after the point.
QStringList LevelItems(int vrr, int vfr, int step) {
    QStringList items;
    for (int i = 0; i < 16; ++i) {
        const int r = vrr + step * i;
        const int f = vfr + step * i;
        // Integer hundredths avoid rounding, and %02d keeps the leading zero: from 100 with step
        // 5, index 1 gives 105, shown as 1.05 and not 1.5.
        items << QString::asprintf(i < 10 ? "%d.  VRR=%d.%02d/VFR=%d.%02d" : "%d. VRR=%d.%02d/VFR=%d.%02d", i,
                                   r / 100, r % 100, f / 100, f % 100);
    }
    return items;
}

}  // namespace

TFM_VDTSetting::TFM_VDTSetting(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FM_VDTSetting"));
    setWindowTitle(QStringLiteral("VDT Setting"));
    settingsui::ApplyDialogFont(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(361, 175);
    settingsui::BuildControls(this, kLayout);
    auto* enable27 = settingsui::FindControl<QCheckBox>(this, QStringLiteral("CheckBox_EnableVDT27"));
    auto* enable12 = settingsui::FindControl<QCheckBox>(this, QStringLiteral("CheckBox_EnableVDT12"));
    // toggled also fires when code changes the state, but not when setChecked leaves it as it was;
    // loading therefore calls the handlers itself as well.
    connect(enable27, &QCheckBox::toggled, this, [this] { CheckBox_EnableVDT27Click(); });
    connect(enable12, &QCheckBox::toggled, this, [this] { CheckBox_EnableVDT12Click(); });
    connect(settingsui::FindControl<QPushButton>(this, QStringLiteral("Button_VDTSave")), &QPushButton::clicked, this,
            [this] { Button_VDTSaveClick(); });
    connect(settingsui::FindControl<QPushButton>(this, QStringLiteral("Button_Cancel")), &QPushButton::clicked, this,
            [this] { Button_CancelClick(); });
    OptionInit();
}

void TFM_VDTSetting::OptionInit() {
    // The flash levels run from VRR 1.50/VFR 1.40 to 3.00/2.90, the FIO levels below from
    // 1.00/0.95 to 1.75/1.70.
    const QStringList flash = LevelItems(150, 140, 10);
    const QStringList io = LevelItems(100, 95, 5);
    for (const char* name : {"ComboBox_VDT27", "ComboBox_VDT23", "ComboBox_VDT12"}) {
        auto* box = settingsui::FindControl<QComboBox>(this, QString::fromLatin1(name));
        // Clearing first lets this method run again without doubling the items; the selection is
        // lost and returns to level 0.
        box->clear();
        box->addItems(box->objectName() == QLatin1String("ComboBox_VDT12") ? io : flash);
        box->setCurrentIndex(0);
    }
}

void TFM_VDTSetting::showEvent(QShowEvent* event) {
    // A show sent by the window system, such as a restore after minimizing, must not reread the
    // file, or unsaved edits would be lost.
    if (!event->spontaneous()) {
        settingsui::CentreOverMainWindow(this);
        FormShow();
    }
    QDialog::showEvent(event);
}

void TFM_VDTSetting::FormShow() {
    // The path is fixed at show time, so Save writes to the file the values came from even if
    // another configuration is chosen in the meantime.
    iniFilePath_ = settingsui::CurrentConfigFilePath();
    ShowVDTSettingFromIniFile(iniFilePath_);
}

void TFM_VDTSetting::ShowVDTSettingFromIniFile(const QString& path) {
    plat::IniFile ini(path);
    const QString section = QString::fromLatin1(kSection);
    for (const VdtKey& k : kKeys) {
        const QString key = QString::fromLatin1(k.key);
        const QString control = QString::fromLatin1(k.control);
        if (k.ctl == CtlKind::List) {
            // The stored number is the position in the list: 4 for VDT12 selects "4.
            // VRR=1.20/VFR=1.15".
            settingsui::SelectIndex(settingsui::FindControl<QComboBox>(this, control), ini.ReadInteger(section, key, k.def));
            continue;
        }
        // The test below names one field and sends any other Check row to the VDT12 handler, so a
        // third check box in kKeys needs its own branch.
        settingsui::FindControl<QCheckBox>(this, control)->setChecked(ini.ReadBool(section, key, k.def != 0));
        // The enable rule runs after its key even when the state did not change.
        if (k.field == &VDTBlockStruct::VDT27_23Enable) CheckBox_EnableVDT27Click();
        else CheckBox_EnableVDT12Click();
    }
}

// One switch governs both flash lists. Disabling a list keeps its selection, and Save still writes
// that level.
void TFM_VDTSetting::CheckBox_EnableVDT27Click() {
    const bool on = settingsui::FindControl<QCheckBox>(this, QStringLiteral("CheckBox_EnableVDT27"))->isChecked();
    settingsui::FindControl<QComboBox>(this, QStringLiteral("ComboBox_VDT27"))->setEnabled(on);
    settingsui::FindControl<QComboBox>(this, QStringLiteral("ComboBox_VDT23"))->setEnabled(on);
}

void TFM_VDTSetting::CheckBox_EnableVDT12Click() {
    const bool on = settingsui::FindControl<QCheckBox>(this, QStringLiteral("CheckBox_EnableVDT12"))->isChecked();
    settingsui::FindControl<QComboBox>(this, QStringLiteral("ComboBox_VDT12"))->setEnabled(on);
}

bool TFM_VDTSetting::Button_VDTSaveClick() {
    // A refused write returns before accept(), which keeps the dialog and its entries open for
    // another try.
    if (!WriteOptionToIniFile(iniFilePath_)) return false;
    accept();
    return true;
}

bool TFM_VDTSetting::WriteOptionToIniFile(const QString& path) {
    plat::IniFile ini(path);
    // The batch must live until Commit() at the end, as the writes in the loop belong to it.
    plat::IniBatch batch(ini);  // one rewrite of the file for the whole save
    const QString section = QString::fromLatin1(kSection);
    VDTBlockStruct& rec = TestProcedure.VDTBlock;
    for (const VdtKey& k : kKeys) {
        const QString key = QString::fromLatin1(k.key);
        const QString control = QString::fromLatin1(k.control);
        bool written;
        if (k.ctl == CtlKind::List) {
            // The control's value goes into the record first and is written from there, so record
            // and file get the same number.
            rec.*k.field = settingsui::FindControl<QComboBox>(this, control)->currentIndex();
            written = ini.WriteInteger(section, key, rec.*k.field);
        } else {
            rec.*k.field = settingsui::FindControl<QCheckBox>(this, control)->isChecked() ? 1 : 0;
            written = ini.WriteBool(section, key, rec.*k.field != 0);
        }
        if (!written) return false;
    }
    // The loop's writes alone do not count as success; the result of the save is that of the
    // commit.
    return batch.Commit();
}

// Closes without touching the record or the file.
void TFM_VDTSetting::Button_CancelClick() { reject(); }

// Without a dialog the answer is the same as after Cancel.
int TFM_VDTSetting::Execute(TFM_VDTSetting* dialog) { return dialog ? dialog->exec() : QDialog::Rejected; }
