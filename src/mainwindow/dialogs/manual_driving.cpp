/*
 * Builds the fixed-size dialog from two tables, loads it from the configuration file when it is
 * shown, and on Save copies the controls into the global TestProcedure record and the same file.
 * Controls are found again by object name, so the strings in the tables, in Cell and in the direct
 * lookups must agree. The constructor creates the widgets and then fills the lists. Showing the
 * dialog fixes the file path and selects the stored entries, and saving reuses that path. What is
 * stored for a list is the position of the chosen entry, not the text it displays.
 */
#include "mainwindow/dialogs/manual_driving.h"

#include <QShowEvent>

#include "mainwindow/dialogs/dialog_support.h"
#include "config/test_procedure.h"
#include "platform/ini_file.h"

using settingsui::ControlSpec;
using settingsui::Kind;

TFM_ManualDriving* FM_ManualDriving = nullptr;

namespace {

constexpr const char* kSection = "TESTPROCEDURE";
// Also the array length in the member pointer type of GridRow, so a record array of another length
// does not compile.
constexpr int kChannels = 4;

// The four numbers are x, y, width and height. The names are looked up later as typed controls, so
// changing a name or kind here means changing those lookups too.
const ControlSpec kLayout[] = {
    {Kind::Label, "Label_FlashDriving", "", "Flash Driving", 14, 17, 90, 18},
    {Kind::List, "ComboBox_FlashDriving", "", "", 106, 14, 118, 24},
    {Kind::Label, "Label_FlashODT", "", "Flash ODT", 240, 17, 70, 18},
    {Kind::List, "CB_FlashODT", "", "", 312, 14, 120, 24},
    {Kind::Check, "CB_ManualDrivingAllCH", "", "All CH", 14, 232, 80, 20},
    {Kind::Button, "Button_SaveManualDriving", "", "Save", 254, 230, 86, 28},
    {Kind::Button, "Button_Cancel", "", "Cancel", 346, 230, 86, 28},
};

// Grid rows: name stem, row label, record array, items.
struct GridRow {
    const char* stem;
    const char* label;
    // Pointer to a member array, which lets one loop in WriteOptionToIniFile fill four different
    // arrays of the record.
    int32_t (_TestProcedureStruct::*field)[kChannels];
    // List position used when the key is absent, not a register value: 4 in a driving row selects
    // 0x77, the fifth entry after 0x33, 0x44, 0x55 and 0x66.
    int def;
};

// The order is tied to the switch in GridItems, which knows a row only by its index. The stems
// form both the object names and the file keys.
const GridRow kRows[] = {
    {"ControlIODriving", "Control IO Driving", &_TestProcedureStruct::ControlIODrivingCH, 4},
    {"DataDriving", "Data/DQS Driving", &_TestProcedureStruct::DataDrivingCH, 4},
    {"ControllerODT", "Controller ODT", &_TestProcedureStruct::ControllerODTCH, 0},
    {"SchmittWindow", "Schmitt Window", &_TestProcedureStruct::SchmittWindowCH, 1},
};

constexpr int kGridLeft = 140;
constexpr int kGridPitchX = 74;
constexpr int kGridTop = 80;
constexpr int kGridPitchY = 34;

// Returns the entries for one row of kRows. Their order matters because positions are stored:
// inserting or removing an entry changes the meaning of values already saved.
QStringList GridItems(int row) {
    QStringList items;
    switch (row) {
    case 0:
    case 1:
        // Both hex digits rise together, giving 13 entries from 0x33 to 0xFF; position i shows
        // 0x33 + i * 0x11.
        for (int v = 0x33; v <= 0xFF; v += 0x11) items << QString::asprintf("0x%.2X", v);
        break;
    case 2:
        // Here the position equals the displayed value, 0 to 15.
        for (int v = 0; v < 16; ++v) items << QString::asprintf("0x%X", v);
        break;
    default:
        for (int v = 0; v < 4; ++v) items << QString::asprintf("0x%X", v);
        break;
    }
    return items;
}

}  // namespace

TFM_ManualDriving::TFM_ManualDriving(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FM_ManualDriving"));
    setWindowTitle(QStringLiteral("Manual Driving"));
    settingsui::ApplyDialogFont(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(447, 269);
    settingsui::BuildControls(this, kLayout);
    // Hidden but still loaded and saved, so a stored AllCH value passes through a Save although
    // the user cannot change it.
    settingsui::FindControl<QCheckBox>(this, QStringLiteral("CB_ManualDrivingAllCH"))->hide();

    // The grid: column labels, row labels and one list per cell.
    for (int ch = 0; ch < kChannels; ++ch) {
        auto* label = new QLabel(QStringLiteral("CH%1").arg(ch), this);
        label->setObjectName(QStringLiteral("Label_CH%1").arg(ch));
        label->setAlignment(Qt::AlignCenter);
        label->setGeometry(kGridLeft + kGridPitchX * ch, kGridTop - 24, 68, 18);
    }
    // The 4 is the number of entries in kRows; a new row needs this bound, the one in OptionInit
    // and a case in GridItems.
    for (int r = 0; r < 4; ++r) {
        const int top = kGridTop + kGridPitchY * r;
        auto* label = new QLabel(QString::fromLatin1(kRows[r].label), this);
        label->setObjectName(QStringLiteral("Label_%1").arg(QString::fromLatin1(kRows[r].stem)));
        label->setGeometry(14, top + 3, 122, 18);
        for (int ch = 0; ch < kChannels; ++ch) {
            auto* box = new QComboBox(this);
            // Cell rebuilds exactly this name, for example ComboBox_DataDrivingCH2.
            box->setObjectName(QStringLiteral("ComboBox_%1CH%2").arg(QString::fromLatin1(kRows[r].stem)).arg(ch));
            box->setGeometry(kGridLeft + kGridPitchX * ch, top, 68, 24);
        }
    }
    connect(settingsui::FindControl<QPushButton>(this, QStringLiteral("Button_SaveManualDriving")),
            &QPushButton::clicked, this, [this] { Button_SaveManualDrivingClick(); });
    connect(settingsui::FindControl<QPushButton>(this, QStringLiteral("Button_Cancel")), &QPushButton::clicked, this,
            [this] { Button_CancelClick(); });
    // Has to come last, since it looks up the grid lists created above.
    OptionInit();
}

QComboBox* TFM_ManualDriving::Cell(const char* stem, int channel) const {
    return settingsui::FindControl<QComboBox>(
        this, QString::asprintf("ComboBox_%sCH%d", stem, channel));
}

// Fills the lists without selecting stored values; that is left to ShowOptionValueFromIniFile.
// Each list is cleared first, so a repeated call does not double the entries.
void TFM_ManualDriving::OptionInit() {
    auto* driving = settingsui::FindControl<QComboBox>(this, QStringLiteral("ComboBox_FlashDriving"));
    driving->clear();
    driving->addItems({QStringLiteral("Under Driving"), QStringLiteral("Default"), QStringLiteral("Over Driving"),
                       QStringLiteral("Super Driving")});
    auto* odt = settingsui::FindControl<QComboBox>(this, QStringLiteral("CB_FlashODT"));
    odt->clear();
    odt->addItems({QStringLiteral("0: disable"), QStringLiteral("1: 150 Ohms"), QStringLiteral("2: 100 Ohms"),
                   QStringLiteral("3: 75  Ohms"), QStringLiteral("4: 50  Ohms")});
    for (int r = 0; r < 4; ++r) {
        const QStringList items = GridItems(r);
        for (int ch = 0; ch < kChannels; ++ch) {
            QComboBox* box = Cell(kRows[r].stem, ch);
            box->clear();
            box->addItems(items);
        }
    }
}

void TFM_ManualDriving::showEvent(QShowEvent* event) {
    // A spontaneous event comes from the window system, such as a restore after minimising.
    // Reloading then would throw away edits not yet saved.
    if (!event->spontaneous()) {
        settingsui::CentreOverMainWindow(this);
        FormShow();
    }
    QDialog::showEvent(event);
}

void TFM_ManualDriving::FormShow() {
    // The path is kept for the whole showing, so Save writes to the file the values came from even
    // if another configuration becomes current meanwhile.
    iniFilePath_ = settingsui::CurrentConfigFilePath();
    ShowOptionValueFromIniFile(iniFilePath_);
}

// Only selects entries, so the lists must have been filled before. Absent keys fall back to
// unchecked, to position 0 for the two flash lists, and to the row's def in the grid.
void TFM_ManualDriving::ShowOptionValueFromIniFile(const QString& path) {
    plat::IniFile ini(path);
    const QString section = QString::fromLatin1(kSection);
    settingsui::FindControl<QCheckBox>(this, QStringLiteral("CB_ManualDrivingAllCH"))
        ->setChecked(ini.ReadBool(section, QStringLiteral("AllCH"), false));
    settingsui::SelectIndex(settingsui::FindControl<QComboBox>(this, QStringLiteral("ComboBox_FlashDriving")),
                            ini.ReadInteger(section, QStringLiteral("FlashDriving"), 0));
    settingsui::SelectIndex(settingsui::FindControl<QComboBox>(this, QStringLiteral("CB_FlashODT")),
                            ini.ReadInteger(section, QStringLiteral("FlashODT"), 0));
    for (const GridRow& row : kRows)
        for (int ch = 0; ch < kChannels; ++ch)
            settingsui::SelectIndex(Cell(row.stem, ch),
                                    ini.ReadInteger(section, QString::asprintf("%sCH%d", row.stem, ch), row.def));
}

bool TFM_ManualDriving::Button_SaveManualDrivingClick() {
    // A refused write returns before accept(), leaving the dialog open with the user's choices.
    if (!WriteOptionToIniFile(iniFilePath_)) return false;
    accept();
    return true;
}

// Saves in a fixed sequence and stops at the first refused key. Each value goes into the record
// first and is then written to the file from there.
bool TFM_ManualDriving::WriteOptionToIniFile(const QString& path) {
    plat::IniFile ini(path);
    plat::IniBatch batch(ini);  // one rewrite of the file for the whole save
    const QString section = QString::fromLatin1(kSection);
    _TestProcedureStruct& rec = TestProcedure;
    rec.AllCH = settingsui::FindControl<QCheckBox>(this, QStringLiteral("CB_ManualDrivingAllCH"))->isChecked() ? 1 : 0;
    if (!ini.WriteBool(section, QStringLiteral("AllCH"), rec.AllCH != 0)) return false;
    rec.FlashDriving = settingsui::FindControl<QComboBox>(this, QStringLiteral("ComboBox_FlashDriving"))->currentIndex();
    if (!ini.WriteInteger(section, QStringLiteral("FlashDriving"), rec.FlashDriving)) return false;
    rec.FlashODT = settingsui::FindControl<QComboBox>(this, QStringLiteral("CB_FlashODT"))->currentIndex();
    if (!ini.WriteInteger(section, QStringLiteral("FlashODT"), rec.FlashODT)) return false;
    for (const GridRow& row : kRows) {
        for (int ch = 0; ch < kChannels; ++ch) {
            // A reference into the record's own array: row DataDriving with channel 2 addresses
            // DataDrivingCH[2] and the key DataDrivingCH2.
            int32_t& field = (rec.*row.field)[ch];
            field = Cell(row.stem, ch)->currentIndex();
            if (!ini.WriteInteger(section, QString::asprintf("%sCH%d", row.stem, ch), field)) return false;
        }
    }
    // The result of the commit decides whether the caller closes the dialog.
    return batch.Commit();
}

void TFM_ManualDriving::Button_CancelClick() { reject(); }

// Blocks until the dialog closes. A null dialog counts as cancelled.
int TFM_ManualDriving::Execute(TFM_ManualDriving* dialog) { return dialog ? dialog->exec() : QDialog::Rejected; }
