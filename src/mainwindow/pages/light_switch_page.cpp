/*
 * Builds the light-switch page on a given sheet and moves its table between the configuration's
 * CSV file, the three-column list and the edit dialogs. Activating the page reloads the list from
 * the file, and double-clicking a row edits it through the shared LightSwitchItem. Edits stay in
 * the list until one of the save buttons writes the rows out. The configuration name, the link,
 * the edit gate and the ini save come from callbacks that the owner may leave unset.
 */
#include "mainwindow/pages/light_switch_page.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "mainwindow/dialogs/light_switch_dialogs.h"
#include "config/light_switch_mirror.h"
#include "hardware/msg_box.h"
#include "hardware/text_helpers.h"

namespace {

// A row can hold more texts than the three columns show, so the whole list is kept under this role
// on column 0.
constexpr int kRowRole = Qt::UserRole + 1;  // the row's full column texts

struct ControlPlace {
    const char* name;
    const char* caption;
    int x, y, w, h;
};

// The parent owns the new widget and x and y are relative to it. Captions are left to the caller
// because a tree widget has no setText for one.
template <typename W>
W* Place(QWidget* parent, const ControlPlace& p) {
    auto* w = new W(parent);
    w->setObjectName(QLatin1String(p.name));
    w->setGeometry(p.x, p.y, p.w, p.h);
    return w;
}

const ControlPlace kVersionLabel{"Label_LightSwitchVer", "Version", 16, 14, 50, 17};
const ControlPlace kVersionEdit{"Edit_LightSwitchVer", "", 70, 10, 240, 23};
const ControlPlace kList{"ListView_LightSwitch", "", 16, 42, 830, 600};
const ControlPlace kEditConfig{"Button_LightSwitchEditConfig", "Edit Config", 866, 42, 130, 32};
const ControlPlace kSaveConfigAs{"Button_LightSwitchSaveConfigAs", "Save Config As", 866, 84, 130, 32};
const ControlPlace kSave{"Button_LightSwitchSave", "Save", 866, 126, 130, 32};

struct ListColumn {
    const char* title;
    int width;
};
// The widths add up to 805, which leaves 25 of the list's 830 pixels.
constexpr ListColumn kColumns[] = {{"Table Name", 105}, {"Item Name", 365}, {"Item Value", 335}};

}  // namespace

LightSwitchPage* MainLightSwitchPage = nullptr;

LightSwitchPage::~LightSwitchPage() {
    if (MainLightSwitchPage == this) MainLightSwitchPage = nullptr;
}

LightSwitchPage::LightSwitchPage(QWidget* sheet) : QObject(sheet) {
    setObjectName(QStringLiteral("LightSwitchPage"));
    // The first page built takes the global pointer. Later pages leave it alone, and the
    // destructor clears it only for the page that holds it.
    if (!MainLightSwitchPage) MainLightSwitchPage = this;
    Label_LightSwitchVer = Place<QLabel>(sheet, kVersionLabel);
    Label_LightSwitchVer->setText(QLatin1String(kVersionLabel.caption));
    Edit_LightSwitchVer = Place<QLineEdit>(sheet, kVersionEdit);
    Edit_LightSwitchVer->setReadOnly(true);

    ListView_LightSwitch = Place<QTreeWidget>(sheet, kList);
    ListView_LightSwitch->setColumnCount(3);
    QStringList titles;
    for (const ListColumn& c : kColumns) titles << QLatin1String(c.title);
    ListView_LightSwitch->setHeaderLabels(titles);
    for (int i = 0; i < 3; ++i) ListView_LightSwitch->setColumnWidth(i, kColumns[i].width);
    ListView_LightSwitch->setRootIsDecorated(false);
    ListView_LightSwitch->setItemsExpandable(false);
    ListView_LightSwitch->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView_LightSwitch->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView_LightSwitch->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A tree's last column stretches by default, which would override the 335 set for Item Value.
    ListView_LightSwitch->header()->setStretchLastSection(false);

    Button_LightSwitchEditConfig = Place<QPushButton>(sheet, kEditConfig);
    Button_LightSwitchEditConfig->setText(QLatin1String(kEditConfig.caption));
    Button_LightSwitchSaveConfigAs = Place<QPushButton>(sheet, kSaveConfigAs);
    Button_LightSwitchSaveConfigAs->setText(QLatin1String(kSaveConfigAs.caption));
    Button_LightSwitchSave = Place<QPushButton>(sheet, kSave);
    Button_LightSwitchSave->setText(QLatin1String(kSave.caption));
    LightSwitchPageEnableOrNot(false);

    connect(Button_LightSwitchEditConfig, &QPushButton::clicked, this, [this] { Button_LightSwitchEditConfigClick(); });
    connect(Button_LightSwitchSave, &QPushButton::clicked, this, [this] { Button_LightSwitchSaveClick(); });
    connect(Button_LightSwitchSaveConfigAs, &QPushButton::clicked, this,
            [this] { Button_LightSwitchSaveConfigAsClick(); });
    connect(ListView_LightSwitch, &QTreeWidget::itemDoubleClicked, this, [this] { ListView_LightSwitchDblClick(); });
}

// The name is asked for on each call, so a changed configuration takes effect at the next load or
// save. Without a callback it is empty.
QString LightSwitchPage::CurrentConfigName() const { return ConfigName ? ConfigName() : QString(); }

LightSwitchConfigLink LightSwitchPage::Link() const { return ConfigLink ? ConfigLink() : LightSwitchLinkToConfig(); }

// ---------------------------------------------------------------- rows

LightSwitchRow LightSwitchPage::Row(const QTreeWidgetItem* item) const {
    // Starts from the stored texts, pads them to three, then lays the visible texts over the first
    // three, so the hidden columns survive a round trip.
    LightSwitchRow row = item->data(0, kRowRole).toStringList();
    while (row.size() < 3) row << QString();
    for (int c = 0; c < 3; ++c) row[c] = item->text(c);
    return row;
}

// Writes both the visible texts and the stored list so that they agree. A row with fewer than
// three texts shows blanks, since value() returns an empty string past the end.
void LightSwitchPage::SetRow(QTreeWidgetItem* item, const LightSwitchRow& row) {
    for (int c = 0; c < 3; ++c) item->setText(c, row.value(c));
    item->setData(0, kRowRole, row);
}

LightSwitchTable LightSwitchPage::Table() const {
    LightSwitchTable table;
    table.version = Edit_LightSwitchVer->text();
    for (int i = 0; i < ListView_LightSwitch->topLevelItemCount(); ++i)
        table.rows.push_back(Row(ListView_LightSwitch->topLevelItem(i)));
    return table;
}

// Clearing deletes the old items, so item pointers held from before are invalid afterwards. The
// new ones are added in one call and then belong to the tree.
void LightSwitchPage::SetTable(const LightSwitchTable& table) {
    ListView_LightSwitch->clear();
    Edit_LightSwitchVer->setText(table.version);
    QList<QTreeWidgetItem*> items;
    for (const LightSwitchRow& row : table.rows) {
        auto* item = new QTreeWidgetItem;
        SetRow(item, row);
        items << item;
    }
    ListView_LightSwitch->addTopLevelItems(items);
}

// ---------------------------------------------------------------- file

bool LightSwitchPage::LoadLightSwitchCsv() {
    LightSwitchTable table;
    // Emptied before loading, so the previous configuration's rows are not on view while the new
    // ones are read.
    ListView_LightSwitch->clear();
    Edit_LightSwitchVer->clear();
    const bool loaded = LoadLightSwitchTable(CurrentConfigName(), table, Link());
    SetTable(table);
    return loaded;
}

void LightSwitchPage::SaveANewLightSwitchCSVFile() {
    SaveLightSwitchCsv(LightSwitchCsvFileName(CurrentConfigName()), Table(), 0, Link());
}

int LightSwitchPage::UpdateLightSwitchBinary() {
    // The leading :: is required: the member of the same name would otherwise hide the free
    // function.
    return ::UpdateLightSwitchBinary(CurrentConfigName(), Table(), Link());
}

// ---------------------------------------------------------------- page

void LightSwitchPage::LightSwitchPageEnableOrNot(bool enable) {
    Button_LightSwitchSaveConfigAs->setEnabled(enable);
    Button_LightSwitchSave->setEnabled(enable);
}

// Reloading replaces the list, so edits that were not saved are dropped each time the page is
// activated.
void LightSwitchPage::PageActivated() {
    LightSwitchPageEnableOrNot(false);
    LoadLightSwitchCsv();
}

void LightSwitchPage::Button_LightSwitchEditConfigClick() {
    // With no gate set, or when it refuses, the save buttons keep their state.
    if (EditGate && EditGate()) LightSwitchPageEnableOrNot(true);
}

void LightSwitchPage::Button_LightSwitchSaveClick() {
    SaveANewLightSwitchCSVFile();
    LightSwitchPageEnableOrNot(false);
}

void LightSwitchPage::Button_LightSwitchSaveConfigAsClick() {
    // Runs before the CSV is written because the CSV's name is derived from the configuration name
    // at that moment; if the callback changes that name, the CSV follows it.
    if (SaveANewIniFile) SaveANewIniFile();
    SaveANewLightSwitchCSVFile();
    LightSwitchPageEnableOrNot(false);
}

void LightSwitchPage::ListView_LightSwitchDblClick() { EditLightSwitchItem(); }

void LightSwitchPage::EditLightSwitchItem() {
    ClearLightSwitchItem(LightSwitchItem);
    QTreeWidgetItem* selected = ListView_LightSwitch->currentItem();
    // The current item can exist without being selected, so both are checked.
    if (!selected || !selected->isSelected()) return;
    LightSwitchRow row = Row(selected);
    FillLightSwitchItem(LightSwitchItem, row);
    if (IsLightSwitchTableRow(LightSwitchItem)) return;

    // Must precede the switch, which dereferences the dialog pointers.
    CreateLightSwitchDialogs(ListView_LightSwitch->window());
    const int kind = LightSwitchUiType(LightSwitchItem.UIType);
    switch (kind) {
        case kLsUiCheck: RunLightSwitchDialog(*FM_LightSwtichCheckBoxOption); break;
        case kLsUiDrop: RunLightSwitchDialog(*FM_LightSwitchComboboxOption); break;
        case kLsUiText: RunLightSwitchDialog(*FM_LightSwitchEditOption); break;
        default: ShowError(QStringLiteral("Unknown UI type")); return;
    }

    // The shown value becomes the label of the chosen choice again.
    QString shown = LightSwitchItem.ItemValue;
    const int n = LightSwitchItemChoiceCount(LightSwitchItem);
    if (kind == kLsUiDrop && LightSwitchIsHexType(LightSwitchItem.ValueType)) {
        uint64_t k = 0;
        // For a hex type the value itself is the choice's index: with 3 choices, a value of 2
        // picks the last one, while 3 fails the test and stays as it is. Comparing in 64 bits
        // first keeps the cast to int from truncating.
        if (LightSwitchHexValue(shown, &k) && k < uint64_t(n))
            shown = TextAfterSlash(LightSwitchChoice(LightSwitchItem, int(k)));
    } else if (kind == kLsUiCheck || kind == kLsUiDrop) {
        // Other types are matched by code. A negative index means no choice has that code, and the
        // value is then shown unchanged.
        const int i = LightSwitchChoiceIndexOfCode(LightSwitchItem, shown);
        if (i >= 0) shown = TextAfterSlash(LightSwitchChoice(LightSwitchItem, i));
    }
    // Only the value column changes; the row's remaining texts go back as they were read.
    row[kLsColValue] = shown;
    SetRow(selected, row);
}
