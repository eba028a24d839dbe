/*
 * Runs two operator prompts: a table where scanned serial numbers and ids are assigned to ports,
 * and a request to change devices with Restart or Stop. A scan ends with Enter, is checked, goes
 * into the current cell, and moves the prompt to the next column or row. Only Finish copies the
 * table into the per-port arrays that the getters return. The column set and the current column
 * are variables outside the classes, so they outlive a dialog object. In unattended mode both
 * prompts answer at once, with Cancel and Stop, without showing a window.
 */
#include "mainwindow/dialogs/operator_dialogs.h"

#include <cstdio>

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <bit>

#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "hardware/msg_box.h"
#include "hardware/text_helpers.h"

namespace {

// Kept for the whole program run, not per showing.
uint32_t g_columnFlags = 0;    // bit 0 SN, bit 1 PPID, bit 2 PSID
uint32_t g_currentColumn = 0;  // 0 SN, 1 PPID or PSID, 2 PSID
// True from a handled Enter until another key is released. It keeps a further Enter, such as the
// one that dismisses an error box, from submitting the edit again.
bool g_enterHandled = false;

// A scan after an addition has no designed limit; we still bound what one scan
// may hand over (longer input is cut by the edit, then refused by the rules).
constexpr int kLongestScan = 256;

QString Blanks(int n) { return QString(n, QLatin1Char(' ')); }

}  // namespace

TFM_Barcode* FM_Barcode = nullptr;
TFM_MPFinishPopChangeDevice* FM_MPFinishPopChangeDevice = nullptr;

// May be called repeatedly: existing dialogs are kept, and the finish prompt receives the timer of
// the latest call.
void CreateOperatorDialogs(QTimer* deviceChangeTimer) {
    if (!FM_Barcode) FM_Barcode = new TFM_Barcode(nullptr);
    if (!FM_MPFinishPopChangeDevice) FM_MPFinishPopChangeDevice = new TFM_MPFinishPopChangeDevice(deviceChangeTimer, nullptr);
    FM_MPFinishPopChangeDevice->SetDeviceChangeTimer(deviceChangeTimer);
}

// Clearing the pointers allows a second call and lets CreateOperatorDialogs build new dialogs
// later.
void FreeOperatorDialogs() {
    delete FM_Barcode;
    FM_Barcode = nullptr;
    delete FM_MPFinishPopChangeDevice;
    FM_MPFinishPopChangeDevice = nullptr;
}

// ------------------------------------------------------------ TFM_Barcode

TFM_Barcode::TFM_Barcode(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FM_Barcode"));
    setWindowTitle(QStringLiteral("Barcode"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(660, 420);

    Label_SN = new QLabel(QStringLiteral("SN:"), this);
    Label_SN->setObjectName(QStringLiteral("Label_SN"));
    Label_SN->setGeometry(12, 14, 46, 21);
    Edit_BarcodeInput = new QLineEdit(this);
    Edit_BarcodeInput->setObjectName(QStringLiteral("Edit_BarcodeInput"));
    Edit_BarcodeInput->setGeometry(60, 14, 300, 21);
    Edit_BarcodeInput->setMaxLength(kBarcodeSnLength);
    // Lets eventFilter see the keys before the edit does; submitting a scan depends on it.
    Edit_BarcodeInput->installEventFilter(this);
    LB_BarcodeInputLen = new QLabel(QStringLiteral("0"), this);
    LB_BarcodeInputLen->setObjectName(QStringLiteral("LB_BarcodeInputLen"));
    LB_BarcodeInputLen->setGeometry(366, 14, 30, 21);
    ComboBox_ChangeOption = new QComboBox(this);
    ComboBox_ChangeOption->setObjectName(QStringLiteral("ComboBox_ChangeOption"));
    ComboBox_ChangeOption->setGeometry(404, 14, 240, 21);
    ListView_Barcode = new QTreeWidget(this);
    ListView_Barcode->setObjectName(QStringLiteral("ListView_Barcode"));
    ListView_Barcode->setGeometry(12, 46, 632, 318);
    ListView_Barcode->setRootIsDecorated(false);
    ListView_Barcode->setStyleSheet(QStringLiteral("QTreeView::item { border: 1px solid #d0d0d0; }"));  // grid lines
    ListView_Barcode->setHeaderLabels({QStringLiteral("Port Number"), QStringLiteral("Serial Number")});
    ListView_Barcode->setColumnWidth(0, 90);
    ListView_Barcode->setColumnWidth(1, 180);
    Button_InputFinish = new QPushButton(QStringLiteral("Finish"), this);
    Button_InputFinish->setObjectName(QStringLiteral("Button_InputFinish"));
    Button_InputFinish->setGeometry(460, 378, 84, 30);
    // Keeps the Enter that ends a scan from pressing a button. Button_Cancel is set the same way.
    Button_InputFinish->setAutoDefault(false);
    Button_Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    Button_Cancel->setObjectName(QStringLiteral("Button_Cancel"));
    Button_Cancel->setGeometry(560, 378, 84, 30);
    Button_Cancel->setAutoDefault(false);
    // the log-path controls of the design stay hidden
    for (const char* n : {"Label_SaveLogPath", "Edit_BarcodeLogPath", "Button_SelectLogPath"}) {
        auto* w = new QWidget(this);
        w->setObjectName(QLatin1String(n));
        w->hide();
    }
    connect(Edit_BarcodeInput, &QLineEdit::textChanged, this,
            [this](const QString& t) { LB_BarcodeInputLen->setText(QString::number(t.size())); });
    connect(Button_InputFinish, &QPushButton::clicked, this, &TFM_Barcode::Button_InputFinishClick);
    connect(Button_Cancel, &QPushButton::clicked, this, &TFM_Barcode::Button_CancelClick);
    // Blanked here only. OptionInit, which runs at each showing, resets the other two arrays and
    // leaves this one.
    for (auto& e : psid_) e = Blanks(kBarcodeIdLength);
}

uint32_t TFM_Barcode::ColumnFlags() { return g_columnFlags; }
// The one place that takes columns away again; OptionInit only adds bits.
void TFM_Barcode::ResetProgramRunState() {
    g_columnFlags = 0;
    g_currentColumn = 0;
    g_enterHandled = false;
}

std::array<QString, kBarcodePorts> TFM_Barcode::GetSNList() const {
    std::array<QString, kBarcodePorts> out;
    for (int i = 0; i < kBarcodePorts; ++i) out[i] = sn_[i].left(kBarcodeSnLength);
    return out;
}
std::array<QString, kBarcodePorts> TFM_Barcode::GetPPIDList() const {
    std::array<QString, kBarcodePorts> out;
    for (int i = 0; i < kBarcodePorts; ++i) out[i] = ppid_[i].left(kBarcodeIdLength);
    return out;
}
std::array<QString, kBarcodePorts> TFM_Barcode::GetPSIDList() const {
    std::array<QString, kBarcodePorts> out;
    for (int i = 0; i < kBarcodePorts; ++i) out[i] = psid_[i].left(kBarcodeIdLength);
    return out;
}

void TFM_Barcode::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

// Starts a new round of input. The old rows must go first, because OptionInit appends one row per
// port.
void TFM_Barcode::FormShow() {
    ListView_Barcode->clear();
    g_enterHandled = false;
    g_currentColumn = 0;
    Label_SN->setText(QStringLiteral("SN:"));
    OptionInit();
}

// Counts the set bits: flags 1 give one column, 3 or 5 give two, 7 gives three.
int TFM_Barcode::ColumnCount() const { return std::popcount(g_columnFlags); }
// Shifts by one because list column 0 holds the port caption.
int TFM_Barcode::ListColumnOf(int column) const { return column + 1; }

// Resets the stored values and rebuilds columns, choices and rows from the settings and the port
// mask.
void TFM_Barcode::OptionInit() {
    nextRow_ = 0;
    inputFinished_ = 0;
    for (auto& e : sn_) e = Blanks(kBarcodeSnLength);
    for (auto& e : ppid_) e = Blanks(kBarcodeIdLength);
    Edit_BarcodeInput->setFocus();
    resize(660, height());

    g_columnFlags |= 1;
    ComboBox_ChangeOption->clear();
    QString mode = QStringLiteral("Input [Serial Number]");
    // The bit stays set once added, so the column remains in later showings even if the setting is
    // switched off.
    if (SystemIni.EnablePPID && !(g_columnFlags & 2)) {
        mode += QStringLiteral("/[PPID]");
        g_columnFlags |= 2;
    }
    if (SystemIni.ShowSupportPSID && !(g_columnFlags & 4)) {
        mode += QStringLiteral("/[PSID]");
        g_columnFlags |= 4;
    }
    // the list carries every column added so far in this program run
    QStringList headers{QStringLiteral("Port Number"), QStringLiteral("Serial Number")};
    if (g_columnFlags & 2) headers << QStringLiteral("PPID");
    if (g_columnFlags & 4) headers << QStringLiteral("PSID");
    // The headers and widths are left alone when the number of columns has not changed.
    if (ListView_Barcode->columnCount() != headers.size()) {
        ListView_Barcode->setHeaderLabels(headers);
        for (int c = 2; c < headers.size(); ++c) ListView_Barcode->setColumnWidth(c, 255);
    }
    ComboBox_ChangeOption->addItem(mode);

    // With both id columns the 660-pixel form is too narrow, so it grows to 830 and the list and
    // buttons move with it.
    if ((g_columnFlags & 6) == 6) {
        resize(830, height());
        ListView_Barcode->resize(830 - 28, ListView_Barcode->height());
        Button_InputFinish->move(830 - 200, Button_InputFinish->y());
        Button_Cancel->move(830 - 100, Button_Cancel->y());
    }
    const int slotCount = slotsPerBoard ? slotsPerBoard() : 12;
    std::vector<int> present;
    // A port gets a row if its mask bit is set and the portPresent callback, when there is one,
    // confirms it.
    for (int p = 0; p < kBarcodePorts; ++p)
        if ((portMask_ >> p) & 1u)
            if (!portPresent || portPresent(p)) present.push_back(p);
    // Entry 0 means adding in sequence, and entry i + 1 stands for list row i.
    // UpdateStringToListView relies on this, so both loops must go through present in the same
    // order.
    for (int p : present) ComboBox_ChangeOption->addItem(QStringLiteral("Update Port %1").arg(p));
    ComboBox_ChangeOption->setCurrentIndex(0);
    for (int p : present) {
        auto* row = new QTreeWidgetItem(ListView_Barcode);
        // With 12 slots the captions count from 1, so port 3 reads "Port 4"; otherwise it reads
        // "Port 3". Finish turns the caption back into an index using the slot count.
        row->setText(0, QStringLiteral("Port %1").arg(slotCount == 12 ? p + 1 : p));
        for (int c = 1; c < ListView_Barcode->columnCount(); ++c) row->setText(c, QString());
    }
    g_currentColumn = 0;
    Edit_BarcodeInput->setMaxLength(kBarcodeSnLength);
}

// Enter is swallowed on the press and acted on at the release. Other presses reach the edit
// normally, while all its releases end here.
bool TFM_Barcode::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Edit_BarcodeInput && event->type() == QEvent::KeyRelease) {
        Edit_BarcodeInputKeyUp(static_cast<QKeyEvent*>(event)->key());
        return true;
    }
    if (watched == Edit_BarcodeInput && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;  // handled at key-up
    }
    return QDialog::eventFilter(watched, event);
}

void TFM_Barcode::Edit_BarcodeInputKeyUp(int key) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (!g_enterHandled) UpdateStringToListView();
        // Set after the call, so it also covers scans that were refused with an error box.
        g_enterHandled = true;
    } else {
        g_enterHandled = false;
    }
    LB_BarcodeInputLen->setText(QString::number(Edit_BarcodeInput->text().size()));
}

// Matches the prompt and the input limit to the current column. The prompt is more than
// decoration: UpdateStringToListView reads it to decide which checks apply.
void TFM_Barcode::FollowColumn(bool updating) {
    switch (g_currentColumn) {
    case 0:
        Label_SN->setText(QStringLiteral("SN:"));
        // After an addition the edit accepts more than a serial number may have, so that a too
        // long scan is refused with a message instead of being cut silently.
        Edit_BarcodeInput->setMaxLength(updating ? kBarcodeSnLength : kLongestScan);
        break;
    case 1:
        // The second column is PPID if that exists, otherwise PSID.
        Label_SN->setText((g_columnFlags & 2) ? QStringLiteral("PPID:") : QStringLiteral("PSID:"));
        Edit_BarcodeInput->setMaxLength(kBarcodeIdLength);
        break;
    default:
        Label_SN->setText(QStringLiteral("PSID:"));
        Edit_BarcodeInput->setMaxLength(kBarcodeIdLength);
        break;
    }
}

// Checks one scan, stores it and moves on. A refused scan returns before anything is stored or
// advanced, so the operator repeats the same cell.
void TFM_Barcode::UpdateStringToListView() {
    const QString input = Edit_BarcodeInput->text().left(kLongestScan);
    // Cleared before the checks, so the next scan starts in an empty edit even after a refusal.
    Edit_BarcodeInput->clear();
    // Blanks alone count as empty, but blanks around a real value are kept.
    if (input.trimmed().isEmpty()) {
        ShowError(QStringLiteral("Please Input Value, It Cannot be Empty!!"));
        return;
    }
    const QString label = Label_SN->text();
    if (label.startsWith(QLatin1String("SN")) && input.size() > kBarcodeSnLength) {
        ShowError(QStringLiteral("SN Length can't over 20"));
        return;
    }
    if (label.startsWith(QLatin1String("PPID")) && input.size() != SystemIni.SizeOfPPID) {
        ShowError(QStringLiteral("PPID length should be %1").arg(SystemIni.SizeOfPPID));
        return;
    }
    // 0 adds at the next free row; a larger value rewrites row m - 1.
    const int m = ComboBox_ChangeOption->currentIndex();
    const int column = ListView_Barcode->columnCount() > ListColumnOf(g_currentColumn) ? ListColumnOf(g_currentColumn) : 1;
    bool duplicate = false;
    for (int r = 0; r < ListView_Barcode->topLevelItemCount(); ++r) {
        const QTreeWidgetItem* row = ListView_Barcode->topLevelItem(r);
        // The row being updated is left out of the comparison, so entering its present value again
        // is accepted.
        if (row->text(column) == input && !(m > 0 && r == m - 1)) duplicate = true;
        // A PPID is compared with the serial numbers of all rows, not only with that of its own
        // port.
        if (row->text(1) == input && label.startsWith(QLatin1String("PPID:"))) {
            ShowError(QStringLiteral("Input PPID and SN can't be same value!"));
            return;
        }
    }
    if (duplicate) {
        if (label.startsWith(QLatin1String("SN")))
            ShowError(QStringLiteral("Input SN was Already in List!!"));
        else if (label.startsWith(QLatin1String("PPID:")))
            ShowError(QStringLiteral("Input PPID was Already in List!!"));
        else
            ShowError(QStringLiteral("Input PSID was Already in List!!"));
        return;
    }
    if (m > 0) {
        if (QTreeWidgetItem* row = ListView_Barcode->topLevelItem(m - 1)) row->setText(column, input);
    } else {
        // Reached when the rows are used up, and at once when no port is present.
        if (nextRow_ >= static_cast<uint32_t>(ListView_Barcode->topLevelItemCount())) {
            ShowWarning(QStringLiteral("Input SN is Over Port Number"));
            return;
        }
        ListView_Barcode->topLevelItem(static_cast<int>(nextRow_))->setText(column, input);
    }
    if (ColumnCount() <= 1) {
        // Adding with flags 7 fills SN, PPID and PSID of row 0 and only then goes to row 1; with
        // SN alone each scan takes a new row.
        ++nextRow_;
    } else if (++g_currentColumn >= static_cast<uint32_t>(ColumnCount())) {
        ++nextRow_;
        g_currentColumn = 0;
    }
    FollowColumn(m > 0);
}

// Works in two passes: the first checks the whole table, the second stores it. A gap in the last
// row therefore leaves the arrays untouched and the dialog open. With no rows, both passes do
// nothing and the dialog is accepted.
void TFM_Barcode::Button_InputFinishClick() {
    const int slotCount = slotsPerBoard ? slotsPerBoard() : 12;
    const bool hasPpid = g_columnFlags & 2;
    const bool hasPsid = g_columnFlags & 4;
    const int ppidColumn = 2;
    // PSID moves one column to the left when there is no PPID column.
    const int psidColumn = hasPpid ? 3 : 2;
    const int snLength = TestProcedure.SNINDEX + 4;
    for (int r = 0; r < ListView_Barcode->topLevelItemCount(); ++r) {
        const QTreeWidgetItem* row = ListView_Barcode->topLevelItem(r);
        auto fail = [this](const char* text, bool focus) {
            if (focus) Edit_BarcodeInput->setFocus();
            ShowError(QLatin1String(text));
        };
        // The lambda returns nothing, so this form shows the message and leaves the click handler
        // in one step.
        if (row->text(1).isEmpty()) return fail("Please Check Whether Inputted SN!!", true);
        if (hasPpid && row->text(ppidColumn).isEmpty()) return fail("Please Check Whether Inputted PPID!!", true);
        if (hasPsid && row->text(psidColumn).isEmpty()) return fail("Please Check Whether Inputted PSID!!", true);
        if (hasPsid && row->text(psidColumn).size() < kBarcodeIdLength) return fail("Please Check PSID Length!!", false);
    }
    for (int r = 0; r < ListView_Barcode->topLevelItemCount(); ++r) {
        const QTreeWidgetItem* row = ListView_Barcode->topLevelItem(r);
        bool ok = false;
        const int port = PortIndexFromText(row->text(0), slotCount, &ok);
        if (!ok || port < 0 || port >= kBarcodePorts) continue;  // a caption we did not write
        const QString sn = row->text(1).left(kBarcodeSnLength);
        if (SystemIni.BarcodeSNRightJustify) {
            // right-aligned within the configured length; a longer number starts at the front
            const int lead = std::clamp(snLength - static_cast<int>(sn.size()), 0, kBarcodeSnLength);
            sn_[port] = (Blanks(lead) + sn).left(kBarcodeSnLength);
        } else {
            sn_[port] = sn;
        }
        if (hasPpid) ppid_[port] = row->text(ppidColumn).left(kBarcodeIdLength);
        if (hasPsid) {
            psid_[port] = row->text(psidColumn).left(kBarcodeIdLength);
            // The callback runs once per stored row, after that row's value is in the array.
            if (psidStored) psidStored();
        }
    }
    g_currentColumn = 0;
    Label_SN->setText(QStringLiteral("SN:"));
    // Set before accept(), so a caller resuming from exec() finds the mark in place.
    inputFinished_ = 1;
    accept();
}

namespace {
// Shared by both dialogs, whose exec() functions consult it before opening a window.
bool g_unattended = false;
}  // namespace

void SetOperatorDialogsUnattended(bool unattended) { g_unattended = unattended; }
bool OperatorDialogsUnattended() { return g_unattended; }

// When unattended it returns without a show event, so FormShow does not run and the arrays keep
// their previous contents.
int TFM_Barcode::exec() {
    if (!g_unattended) return QDialog::exec();
    std::fprintf(stderr, "[Barcode] no screen to scan on: answered Cancel\n");
    inputFinished_ = 0;
    g_currentColumn = 0;
    return QDialog::Rejected;
}

// Leaves the arrays as OptionInit prepared them, because scans sit only in the list until Finish.
void TFM_Barcode::Button_CancelClick() {
    inputFinished_ = 0;
    g_currentColumn = 0;
    Label_SN->setText(QStringLiteral("SN:"));
    reject();
}

// ------------------------------------------------------------ finish prompt

TFM_MPFinishPopChangeDevice::TFM_MPFinishPopChangeDevice(QTimer* deviceChangeTimer, QWidget* parent)
    : QDialog(parent), timer_(deviceChangeTimer) {
    setObjectName(QStringLiteral("FM_MPFinishPopChangeDevice"));
    setWindowTitle(QStringLiteral("Initial Device Finish"));
    // The listed hints contain no close button, so the operator has to answer with a button or a
    // key.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint);
    setFixedSize(330, 190);
    auto* group = new QGroupBox(QStringLiteral("Change Device Step"), this);
    group->setObjectName(QStringLiteral("GroupBox_ChangeDeviceStep"));
    group->setGeometry(12, 8, 306, 120);
    const char* lines[] = {"1. Remove Devices", "2. Plug-in Devices", "3. Push \"Restart\" or Input Enter Key"};
    for (int i = 0; i < 3; ++i) {
        auto* l = new QLabel(QLatin1String(lines[i]), group);
        l->setObjectName(QStringLiteral("Label_Step%1").arg(i + 1));
        l->setGeometry(16, 24 + 30 * i, 280, 21);
    }
    Button_Restart = new QPushButton(QStringLiteral("Restart"), this);
    Button_Restart->setObjectName(QStringLiteral("Button_Restart"));
    Button_Restart->setGeometry(60, 142, 90, 32);
    // Leaves Enter to keyPressEvent, where it means Restart whichever button has the focus.
    Button_Restart->setAutoDefault(false);
    Stop = new QPushButton(QStringLiteral("Stop"), this);
    Stop->setObjectName(QStringLiteral("Stop"));
    Stop->setGeometry(180, 142, 90, 32);
    Stop->setAutoDefault(false);
    connect(Button_Restart, &QPushButton::clicked, this, &TFM_MPFinishPopChangeDevice::Button_RestartClick);
    connect(Stop, &QPushButton::clicked, this, &TFM_MPFinishPopChangeDevice::StopClick);
}

void TFM_MPFinishPopChangeDevice::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

// Clears the answer of the previous showing, so both flags are 0 until the operator decides.
void TFM_MPFinishPopChangeDevice::FormShow() {
    restart_ = 0;
    stop_ = 0;
    Button_Restart->setFocus();
}

// Sets one flag and clears the other, as StopClick does in reverse. Both start the timer, if there
// is one, before the dialog closes.
void TFM_MPFinishPopChangeDevice::Button_RestartClick() {
    restart_ = 1;
    stop_ = 0;
    if (timer_) timer_->start();
    accept();
}

void TFM_MPFinishPopChangeDevice::StopClick() {
    stop_ = 1;
    restart_ = 0;
    if (timer_) timer_->start();
    reject();
}

// Leaves the same state as StopClick, timer included, so a caller can treat an unattended run like
// an operator's Stop.
int TFM_MPFinishPopChangeDevice::exec() {
    if (!g_unattended) return QDialog::exec();
    std::fprintf(stderr, "[Initial Device Finish] no screen to answer on: answered Stop\n");
    stop_ = 1;
    restart_ = 0;
    if (timer_) timer_->start();
    return QDialog::Rejected;
}

void TFM_MPFinishPopChangeDevice::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: Button_RestartClick(); return;
    // Without this case QDialog would close on Escape by itself, leaving both flags 0 and the
    // timer not started.
    case Qt::Key_Escape: StopClick(); return;
    default: QDialog::keyPressEvent(event);
    }
}
