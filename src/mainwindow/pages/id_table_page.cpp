/*
 * Reads identify, log and vendor pages from one chosen drive, shows them as a list or a hex dump,
 * and saves them to a file. A view button finds the drive through ChosenDevice, reads the page
 * into a local buffer and passes decoded rows together with the raw bytes to Show, which picks the
 * form of display and remembers the view. No page is kept, so switching the raw-data box reads the
 * drive again. A binary save reads its page separately, whereas a text save runs the view's own
 * button code and writes what is then on the screen. The flash map is a panel over the window that
 * disables the rest until it is closed.
 */
#include "mainwindow/pages/id_table_page.h"

#include "hardware/drive_layouts.h"
#include "hardware/file_helpers.h"
#include "hardware/msg_box.h"
#include "hardware/nvme_controllers.h"
#include "hardware/text_helpers.h"
#include "hardware/tester_boards.h"
#include "info/mp_info_decoder.h"
#include "info/nvme_page_decoders.h"
#include "info/port_controllers.h"
#include "mainwindow/run_panel.h"
#include "info/vendor_page_decoders.h"
#include "mainwindow/form_builder.h"
#include "mainwindow/main_form.h"
#include "mainwindow/pages/page_access.h"
#include "mainwindow/pages/port_panels.h"
#include "platform/messages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeySequence>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <algorithm>

namespace {

using form::Kind;
using form::Spec;
constexpr uint32_t H = form::Hidden;
constexpr uint32_t RO = form::ReadOnly;
constexpr uint32_t MONO = form::Mono;

// The list and the memo share this rectangle, because just one of them is shown at a time. The
// width comes to 1180 - 196 = 984.
constexpr int kListLeft = 196;
constexpr int kListWidth = 1180 - kListLeft;
constexpr int kListHeight = 636;
// Both the starting width of the first column and its lower limit when Show fits it to the text.
constexpr int kItemColumnWidth = 310;

// clang-format off
const Spec kIdTablePage[] = {
    {"TS_IDTable", Kind::List, "ComboBox_DiskIndex", "", 8, 8, 180, 21, form::NoSelection},
    {"TS_IDTable", Kind::Button, "SpeedButton_IdentifyController", "  Identify Controller", 8, 38, 180, 26},
    {"TS_IDTable", Kind::Button, "SpeedButton_IdentifyNamespace", "  Identify NameSpace", 8, 68, 180, 26},
    {"TS_IDTable", Kind::Button, "SpeedButton_GetSmart", "  Get Smart", 8, 98, 180, 26},
    {"TS_IDTable", Kind::Button, "SpeedButton_GetEraseCnt", "  Erase Cnt", 8, 128, 180, 26},
    {"TS_IDTable", Kind::Button, "SpeedButton_GetC6Page", "  C6 Page", 8, 158, 180, 26},
    {"TS_IDTable", Kind::Button, "SpeedButton_FlashMap", "Flash Map", 8, 188, 180, 26},
    {"TS_IDTable", Kind::Check, "CheckBox_IdentifyController", "", 14, 43, 16, 16},
    {"TS_IDTable", Kind::Check, "CheckBox_IdentifyNamespace", "", 14, 73, 16, 16},
    {"TS_IDTable", Kind::Check, "CheckBox_GetSamrt", "", 14, 103, 16, 16},
    {"TS_IDTable", Kind::Check, "CheckBox_GetEraseCnt", "", 14, 133, 16, 16},
    {"TS_IDTable", Kind::Check, "CheckBox_GetC6Page", "", 14, 163, 16, 16},
    {"TS_IDTable", Kind::Group, "GroupBox_SaveFileOption", "Save File Option", 8, 222, 180, 70},
    {"GroupBox_SaveFileOption", Kind::Radio, "RadioButton_BinFile", "Bin File", 12, 22, 150, 17, form::Checked},
    {"GroupBox_SaveFileOption", Kind::Radio, "RadioButton_TextFile", "Text File", 12, 44, 150, 17},
    {"TS_IDTable", Kind::Button, "Button_SaveFile", "Save File", 8, 298, 180, 26},
    {"TS_IDTable", Kind::Check, "CB_Rawdata", "CB_Rawdata", 8, 334, 180, 17},
    {"TS_IDTable", Kind::Button, "Button_DeviceInformation", "Device Information", 8, 360, 180, 26},
    {"TS_IDTable", Kind::Button, "Button_GetMPInfo", "Get MPInfo", 8, 398, 180, 26, H},
    {"TS_IDTable", Kind::Check, "CheckBox_ShowSecrets", "Show PSID/MSID", 8, 430, 180, 17, H},
    {"TS_IDTable", Kind::ListView, "ListView_IDTable", "Item|Description", kListLeft, 8, kListWidth, kListHeight},
    {"TS_IDTable", Kind::Memo, "MM_Rawdata", "", kListLeft, 8, kListWidth, kListHeight, H | RO | MONO},
    // the flash-map panel over the main window
    {"", Kind::Panel, "PL_FlashMap", "", 216, 230, 749, 155, H | form::Framed},
    {"PL_FlashMap", Kind::Panel, "PL_FlashMapTitle", "", 2, 2, 745, 22, form::TitleBar},
    {"PL_FlashMapTitle", Kind::Label, "LB_FlashMapTitle", "Flash Map Information", 6, 2, 300, 18, form::Bold},
    {"PL_FlashMapTitle", Kind::Button, "BTN_FlashMapClose", "X", 721, 1, 22, 20},
    {"PL_FlashMap", Kind::Label, "LB_FlashMapCH0", "CHANNEL 0", 8, 28, 178, 15},
    {"PL_FlashMap", Kind::Label, "LB_FlashMapCH1", "CHANNEL 1", 192, 28, 178, 15},
    {"PL_FlashMap", Kind::Label, "LB_FlashMapCH2", "CHANNEL 2", 376, 28, 178, 15},
    {"PL_FlashMap", Kind::Label, "LB_FlashMapCH3", "CHANNEL 3", 560, 28, 178, 15},
    {"PL_FlashMap", Kind::Memo, "MO_FlashMapCH0", "", 8, 45, 180, 104, RO | MONO},
    {"PL_FlashMap", Kind::Memo, "MO_FlashMapCH1", "", 192, 45, 180, 104, RO | MONO},
    {"PL_FlashMap", Kind::Memo, "MO_FlashMapCH2", "", 376, 45, 180, 104, RO | MONO},
    {"PL_FlashMap", Kind::Memo, "MO_FlashMapCH3", "", 560, 45, 180, 104, RO | MONO},
    {"PL_FlashMap", Kind::Button, "BTN_FlashMapSave", "Save", 660, 124, 80, 26, H},
};
// clang-format on

constexpr int kStopIcon = 16;
constexpr int kNoIcon = 0;
// The NVMe broadcast namespace ID: the log pages are requested for the whole controller and not
// for one namespace.
constexpr uint32_t kAllNamespaces = 0xFFFFFFFFu;
// The log page that NVMe defines for SMART / Health Information.
constexpr uint8_t kSmartLogId = 0x02;
// The length of the serial number field in NVMe Identify Controller data.
constexpr uint32_t kSerialBytesInName = 20;

// Returns void, so a void handler can show the message and leave in one statement with "return
// Fail(...)".
void Fail(const char* caption, const char* text) {
    plat::PresentMessage(QLatin1String(caption), QLatin1String(text), kStopIcon);
}

// The length is passed explicitly, so a zero byte does not cut the text, and Latin-1 maps each
// byte to one character. ListRows relies on this to get the same bytes back.
QString FromBytes(const std::string& s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

// A file-name part from drive text: characters outside A-Z a-z 0-9 - _ . become '_'.
QString SafeNamePart(const char* bytes, size_t n) {
    QString out;
    // Stops at n or at the first zero, so the source needs no terminator. For example, "AB 1/2"
    // becomes "AB_1_2"; padding spaces turn into underscores as well.
    for (size_t i = 0; i < n && bytes[i]; ++i) {
        const char c = bytes[i];
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.';
        out += ok ? QLatin1Char(c) : QLatin1Char('_');
    }
    return out;
}

}  // namespace

// The controls have to be built before the lookups and connections that follow, which use the
// results without checking for null. A name removed from the table must therefore be removed here
// too.
IdTablePage::IdTablePage(TMainForm& form) : QObject(&form), form_(form) {
    setObjectName(QStringLiteral("IdTablePage"));
    // Seeded with the sheet, which exists already, because the table's first rows name it as their
    // parent.
    QHash<QString, QWidget*> registry;
    registry.insert(QStringLiteral("TS_IDTable"), form.Ctl("TS_IDTable"));
    form::Build(form.centralWidget(), kIdTablePage, registry);
    list_ = form.Ctl<QTreeWidget>("ListView_IDTable");
    memo_ = form.Ctl<QPlainTextEdit>("MM_Rawdata");
    list_->setColumnWidth(0, kItemColumnWidth);
    list_->header()->setStretchLastSection(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->header()->setSectionResizeMode(QHeaderView::Interactive);
    list_->setAlternatingRowColors(false);
    list_->setStyleSheet(QStringLiteral("QTreeView::item { border-bottom: 1px solid #d8d8d8; border-right: 1px solid #d8d8d8; }"));
    // The padding leaves room for the check box lying on each button: the button starts at 8, so
    // its text begins at 34, past the box that covers 14 to 30.
    for (form::ControlName b : form::ControlNames{"SpeedButton_IdentifyController", "SpeedButton_IdentifyNamespace", "SpeedButton_GetSmart",
                          "SpeedButton_GetEraseCnt", "SpeedButton_GetC6Page"})
        form.Ctl<QPushButton>(b)->setStyleSheet(QStringLiteral("text-align: left; padding-left: 26px;"));
    // The boxes and buttons are siblings that overlap; without raising, a button could cover its
    // box and take its clicks.
    for (form::ControlName c : form::ControlNames{"CheckBox_IdentifyController", "CheckBox_IdentifyNamespace", "CheckBox_GetSamrt",
                          "CheckBox_GetEraseCnt", "CheckBox_GetC6Page"})
        form.Ctl(c)->raise();
    form.Ctl("PL_FlashMap")->raise();

    // Asks the station on each call and keeps no pointer, so a handler works with the controller
    // the port has at that moment. Callers test the function for being empty.
    PortDevice = [this](int port) { return info::PortController(form_.Run->Station(), port); };
    // An empty result means that the operator cancelled; Button_SaveFileClick then stops without a
    // message.
    AskSavePath = [this](const QString& proposed, const QString& suffix) {
        QFileDialog dialog(&form_, QString(), proposed, QStringLiteral("All Files (*.*)"));
        dialog.setObjectName(QStringLiteral("SaveDialog_IDTable"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // Appended by the dialog when the typed name has no extension, so a name such as "A_Smart"
        // becomes "A_Smart.bin" for a binary save.
        dialog.setDefaultSuffix(suffix);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                          : QString();
    };

    auto click = [&form, this](form::ControlName name, void (IdTablePage::*handler)()) {
        connect(form.Ctl<QPushButton>(name), &QPushButton::clicked, this, handler);
    };
    click("SpeedButton_IdentifyController", &IdTablePage::SpeedButton_IdentifyControllerClick);
    click("SpeedButton_IdentifyNamespace", &IdTablePage::SpeedButton_IdentifyNamespaceClick);
    click("SpeedButton_GetSmart", &IdTablePage::SpeedButton_GetSmartClick);
    click("SpeedButton_GetEraseCnt", &IdTablePage::SpeedButton_GetEraseCntClick);
    click("SpeedButton_GetC6Page", &IdTablePage::SpeedButton_GetC6PageClick);
    click("SpeedButton_FlashMap", &IdTablePage::SpeedButton_FlashMapClick);
    click("BTN_FlashMapClose", &IdTablePage::BTN_FlashMapCloseClick);
    click("Button_SaveFile", &IdTablePage::Button_SaveFileClick);
    click("Button_GetMPInfo", &IdTablePage::Button_GetMPInfoClick);
    click("Button_DeviceInformation", &IdTablePage::Button_DeviceInformationClick);
    // clicked, unlike toggled, comes from the operator and not from setChecked, so code that sets
    // these boxes does not start a drive read or a chain of reactions.
    connect(form.Ctl<QCheckBox>("CB_Rawdata"), &QCheckBox::clicked, this, [this] { CB_RawdataClick(); });
    for (form::ControlName c : form::ControlNames{"CheckBox_IdentifyController", "CheckBox_IdentifyNamespace", "CheckBox_GetSamrt",
                          "CheckBox_GetEraseCnt", "CheckBox_GetC6Page"}) {
        QCheckBox* box = form.Ctl<QCheckBox>(c);
        connect(box, &QCheckBox::clicked, this, [this, box] { PageCheckBoxClick(box); });
    }
    connect(form.Ctl<QRadioButton>("RadioButton_BinFile"), &QRadioButton::clicked, this, &IdTablePage::RadioButton_BinFileClick);
    connect(form.Ctl<QRadioButton>("RadioButton_TextFile"), &QRadioButton::clicked, this, &IdTablePage::RadioButton_TextFileClick);
    connect(form.Ctl<QCheckBox>("CheckBox_ShowSecrets"), &QCheckBox::clicked, this, [this] {
        // Masking is applied while the page is read and decoded, so a shown MP info page must be
        // read again to change it. In another view the box just sets what the next read will do.
        if (IdTableView == kMpInfoView) Button_GetMPInfoClick();
    });
    // Shift+Ctrl+M reaches ShowMpInfoButton through the window's own key chords
    // (one shortcut per chord: two would make Qt call neither).
}

// ---------------------------------------------------------------- frame

int IdTablePage::SelectedPort() const {
    // The port number is taken from the entry's text, not from its index, because ShowIDTableInit
    // leaves out ports without a controller: with ports 2 and 5 present, index 1 is port 5.
    const QComboBox* disks = form_.Ctl<QComboBox>("ComboBox_DiskIndex");
    if (!disks || disks->count() == 0) return -1;
    // Must be the same slot count as ShowIDTableInit used for the captions, since it decides
    // whether they count from 0 or from 1.
    const int slotCount = form_.Hooks.slotsPerBoard ? form_.Hooks.slotsPerBoard() : GetSlotsPerBoard(0);
    bool ok = false;
    const int port = PortIndexFromText(disks->currentText(), slotCount, &ok);
    return ok ? port : -1;
}

// Returns null in two cases that behave differently: an empty port list is passed over silently,
// while a chosen port without a controller brings up the message. Callers just return on null, as
// no further message is needed.
QV5520RN* IdTablePage::ChosenDevice(bool* portChosen) {
    const QComboBox* disks = form_.Ctl<QComboBox>("ComboBox_DiskIndex");
    // Written before the early return, so the caller gets a valid answer in that case too.
    if (portChosen) *portChosen = disks && disks->count() > 0;
    if (!disks || disks->count() == 0) return nullptr;
    QV5520RN* device = PortDevice ? PortDevice(SelectedPort()) : nullptr;
    if (!device) Fail("Disk Null Error", "Disk is null, maybe disconnect, please rescan again");
    return device;
}

// Common end of the view buttons, called after a successful read. The rows serve the list and the
// dump bytes serve the memo, and both must describe the same page. The dump is not kept, so the
// buffer may end with the caller.
void IdTablePage::Show(int view, const InfoRows& rows, const uint8_t* dump, size_t dumpBytes) {
    // The sign for Button_SaveFileClick that the view it started did get its page; the handlers
    // themselves return nothing.
    shown_ = true;
    list_->clear();
    // Recorded in both forms of display, so that toggling CB_Rawdata can repeat the same view.
    IdTableView = view;
    if (!form_.Ctl<QCheckBox>("CB_Rawdata")->isChecked()) {
        QList<QTreeWidgetItem*> items;
        // The items have no owner until addTopLevelItems hands them to the tree; adding them in
        // one call also avoids an update per row.
        items.reserve(qsizetype(rows.size()));
        for (const InfoRow& r : rows) items.push_back(new QTreeWidgetItem(QStringList{FromBytes(r.item), FromBytes(r.description)}));
        list_->addTopLevelItems(items);
        // no caption or value is cut: the columns grow to their longest text (scrolling sideways)
        list_->resizeColumnToContents(0);
        // The column grows with its content but does not shrink below the constant: a content
        // width of 250 gives 310, and 400 stays 400.
        list_->setColumnWidth(0, std::max(kItemColumnWidth, list_->columnWidth(0)));
        list_->resizeColumnToContents(1);
        list_->show();
        memo_->hide();
    } else {
        memo_->clear();
        QStringList lines;
        for (const std::string& l : info::HexDumpLines(dump, dumpBytes)) lines.push_back(FromBytes(l));
        memo_->setPlainText(lines.join(QLatin1Char('\n')));
        memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // Exactly one of the two widgets is left unhidden in either branch; SaveListViewString
        // reads that to learn which form is shown.
        memo_->show();
        list_->hide();
    }
}

// Takes the rows back from the widget and not from a stored copy, so a text file holds what the
// list shows.
InfoRows IdTablePage::ListRows() const {
    InfoRows rows;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list_->topLevelItem(i);
        rows.push_back({item->text(0).toLatin1().toStdString(), item->text(1).toLatin1().toStdString()});
    }
    return rows;
}

QStringList IdTablePage::DumpLines() const {
    // Splitting an empty text would give one empty line, so an empty memo is answered with an
    // empty list.
    return memo_->toPlainText().isEmpty() ? QStringList() : memo_->toPlainText().split(QLatin1Char('\n'));
}

// ---------------------------------------------------------------- views

void IdTablePage::SpeedButton_IdentifyControllerClick() {
    // The view buttons share this pattern: no device means return, a failed read means a message,
    // and in both cases the display and IdTableView stay as they were because Show is not reached.
    QV5520RN* device = ChosenDevice();
    if (!device) return;
    std::vector<uint8_t> page(info::kIdentifyPageBytes, 0);
    // NvmeIdentify reports success as true, whereas the log-page and vendor calls below report it
    // as 0; the two tests must not be swapped.
    if (!device->NvmeIdentify(page.data(), 0, true)) return Fail("Command Error", "Read Identify Controller command fail!");
    Show(kIdentifyControllerView, info::IdentifyControllerRows(page.data()), page.data(), page.size());
}

void IdTablePage::SpeedButton_IdentifyNamespaceClick() {
    QV5520RN* device = ChosenDevice();
    if (!device) return;
    std::vector<uint8_t> page(info::kIdentifyPageBytes, 0);
    // Asks for namespace 1, the single namespace this view covers, with the last argument false in
    // place of the controller request's true.
    if (!device->NvmeIdentify(page.data(), 1, false)) return Fail("Command Error", "Read Identify Namespace command fail!");
    Show(kIdentifyNamespaceView, info::IdentifyNamespaceRows(page.data()), page.data(), page.size());
}

void IdTablePage::SpeedButton_GetSmartClick() {
    QV5520RN* device = ChosenDevice();
    if (!device) return;
    std::vector<uint8_t> page(info::kSmartPageBytes, 0);
    // The length sent with the command is the buffer's own size, so the two cannot drift apart.
    if (device->NvmeGetLogPage(page.data(), kSmartLogId, uint32_t(page.size()), kAllNamespaces) != 0)
        return Fail("Command Error", "Read Smart command fail!");
    Show(kSmartView, info::SmartRows(page.data()), page.data(), page.size());
}

void IdTablePage::SpeedButton_GetC6PageClick() {
    QV5520RN* device = ChosenDevice();
    if (!device) return;
    std::vector<uint8_t> page(vendorlog::kBytes, 0);
    if (device->NvmeGetLogPage(page.data(), vendorlog::kLogId, vendorlog::kBytes, kAllNamespaces) != 0)
        return Fail("Command Error", "Read C6 Page command fail!");
    Show(kC6PageView, info::C6PageRows(page.data()), page.data(), page.size());
}

void IdTablePage::SpeedButton_GetEraseCntClick() {
    QV5520RN* device = ChosenDevice();
    if (!device) return;
    // Read first because its answer also carries the run mode, which decides whether the erase
    // counts are requested at all.
    std::vector<uint8_t> ids(flashid::kReadBytes, 0);
    if (device->VendorReadFlashId(ids.data(), flashid::kReadBytes, 0) != 0)
        return Fail("Command Error", "Read Flash ID command fail!");
    if (info::RunMode(ids.data()) != runmode::kIsp) return Fail("FW Mode Error", "It's not ISP mode!");
    // Needed for the block count alone, which tells the decoder how many table entries belong to
    // this drive.
    std::vector<uint8_t> driveInfo(driveinfo::kReadBytes, 0);
    if (device->VendorReadDriveInfo(driveInfo.data(), driveinfo::kReadBytes) != 0)
        return Fail("Command Error", "Read Drive Info command fail!");
    // Low byte first: bytes 0x34 and 0x12 give 0x1234, which is 4660 blocks. The shift binds
    // tighter than the OR, so the second byte alone is moved.
    const uint16_t blocks = uint16_t(driveInfo[driveinfo::kFlashBlocks] | driveInfo[driveinfo::kFlashBlocks + 1] << 8);
    std::vector<uint8_t> table(erasecount::kViewBytes, 0);
    if (device->VendorReadGlobalEraseCount(table.data(), erasecount::kViewBytes) != 0)
        return Fail("Command Error", "Read Global Erase Count command fail!");
    // the drive's block count is bounded by the entries of the table read
    Show(kEraseCountView, info::EraseCountRows(table.data(), table.size(), blocks), table.data(), table.size());
}

// Reads the whole image although the rows come from one page within it; the hex dump shows the
// full image. Secrets stay masked unless CheckBox_ShowSecrets is ticked at the moment of the read.
void IdTablePage::Button_GetMPInfoClick() {
    QV5520RN* device = ChosenDevice();
    if (!device) return;
    std::vector<uint8_t> image(info::kMpInfoImageBytes, 0);
    if (device->VendorReadMpInfo(image.data(), uint32_t(image.size())) != 0)
        return Fail("Command Error", "Read Lightswitch command fail!");
    // Points into the image and is no copy, so masking through it also changes the bytes that the
    // dump shows.
    uint8_t* page = image.data() + info::kMpInfoPageOffset;
    const bool reveal = form_.Ctl<QCheckBox>("CheckBox_ShowSecrets")->isChecked();
    // Decoded before MaskSecretsInPage overwrites the page. The decoder applies the chosen masking
    // itself and so works from the bytes as read.
    const InfoRows rows = info::MpInfoRows(page, reveal ? info::Secrets::Revealed : info::Secrets::Masked);
    // the hex dump keeps the list's rule for the secrets
    if (!reveal) info::MaskSecretsInPage(page);
    Show(kMpInfoView, rows, image.data(), image.size());
}

// Repeats the current view so that Show can pick the other form. This is a new drive command each
// time, so the values may differ from those shown before, and a failed read leaves the old display
// in place.
void IdTablePage::CB_RawdataClick() {
    switch (IdTableView) {
    case kIdentifyControllerView: return SpeedButton_IdentifyControllerClick();
    case kSmartView: return SpeedButton_GetSmartClick();
    case kC6PageView: return SpeedButton_GetC6PageClick();
    case kIdentifyNamespaceView: return SpeedButton_IdentifyNamespaceClick();
    case kEraseCountView: return SpeedButton_GetEraseCntClick();
    case kMpInfoView: return Button_GetMPInfoClick();
    default: return;
    }
}

void IdTablePage::ShowMpInfoButton() {
    form_.Ctl("Button_GetMPInfo")->setVisible(true);
    form_.Ctl("CheckBox_ShowSecrets")->setVisible(true);
}

// Rebuilds the port list from the controllers present now and selects the first one found. With
// none present the list stays empty, which ChosenDevice treats as nothing chosen.
void IdTablePage::ShowIDTableInit() {
    auto* disks = form_.Ctl<QComboBox>("ComboBox_DiskIndex");
    disks->clear();
    const int slotCount = form_.Hooks.slotsPerBoard ? form_.Hooks.slotsPerBoard() : GetSlotsPerBoard(0);
    for (int p = 0; p < kPortDeviceCount; ++p) {
        if (!(PortDevice && PortDevice(p))) continue;
        // With 12 slots the captions count from 1, so port 0 reads "Port 1"; with another slot
        // count it reads "Port 0".
        disks->addItem(QStringLiteral("Port %1").arg(slotCount == 12 ? p + 1 : p));
        disks->setCurrentIndex(0);
    }
    form_.Ctl<QCheckBox>("CheckBox_IdentifyController")->setChecked(true);
    form_.Ctl<QRadioButton>("RadioButton_BinFile")->setChecked(true);
    form_.Ctl<QRadioButton>("RadioButton_TextFile")->setChecked(false);
}

// ---------------------------------------------------------------- flash map

void IdTablePage::SpeedButton_FlashMapClick() {
    // The drive comes from the port buttons if there are some: the first one that is pressed and
    // has an attached device. The page's own port list is used just when no port button exists, so
    // with buttons present but none pressed the operator gets the message.
    QV5520RN* device = nullptr;
    bool portButtons = false;
    for (int p = 0; p < kPortDeviceCount && !device; ++p) {
        // Button names count from 1 and ports from 0: SBT_Device1 belongs to port 0.
        auto* button = form_.findChild<QAbstractButton*>(QStringLiteral("SBT_Device%1").arg(p + 1));
        if (!button) continue;
        portButtons = true;
        QV5520RN* d = PortDevice ? PortDevice(p) : nullptr;
        if (button->isChecked() && d && d->IsDeviceAttached()) device = d;
    }
    // Without the port panels the port of the page's list is the selected one.
    if (!portButtons && PortDevice) device = PortDevice(SelectedPort());
    if (!device) {
        ShowError("No device selected !!");
        return;
    }
    // Done once a device is certain, because after this the pages stay disabled until
    // BTN_FlashMapCloseClick enables them again.
    SetFlashMapShown(true);
    list_->clear();
    QWidget* panel = form_.Ctl("PL_FlashMap");
    panel->move(216, 230);
    panel->raise();
    panel->show();

    std::vector<uint8_t> ids(flashid::kReadBytes, 0), driveInfo(driveinfo::kReadBytes, 0);
    // Both blocks are needed for the lines of a channel, so the memos are written only when both
    // reads succeed; the second read is not tried after the first has failed.
    if (device->VendorReadFlashId(ids.data(), flashid::kReadBytes, 1) == 0 &&
        device->VendorReadDriveInfo(driveInfo.data(), driveinfo::kReadBytes) == 0) {
        for (int c = 0; c < info::kMapChannels; ++c) {
            auto* memo = form_.findChild<QPlainTextEdit*>(QStringLiteral("MO_FlashMapCH%1").arg(c));
            if (!memo) continue;
            // Emptied first, since the lines are appended and would otherwise follow those of the
            // map shown before.
            memo->clear();
            memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            for (const std::string& line : info::FlashMapLines(ids.data(), driveInfo.data(), c))
                memo->appendPlainText(FromBytes(line));
            memo->setFocus();
        }
    }
    // The memos took the focus one after another; it ends here so that the keyboard can close the
    // panel.
    form_.Ctl("BTN_FlashMapClose")->setFocus();
}

// While the flash map shows, the pages, the port strip and the configuration panel are disabled.
void IdTablePage::SetFlashMapShown(bool shown) {
    // Looked up on each call because the port strip is optional; without it the other two areas
    // are still switched.
    QWidget* strip = form_.Ports ? form_.Ports->DeviceStrip() : nullptr;
    for (QWidget* w : {form_.Ctl("PL_ConfigList"), strip, form_.Ctl("PC_Main")}) page::SetEnabled(w, !shown);
}

void IdTablePage::BTN_FlashMapCloseClick() {
    SetFlashMapShown(false);
    form_.Ctl("PL_FlashMap")->hide();
}

// ---------------------------------------------------------------- saving

void IdTablePage::PageCheckBoxClick(QObject* sender) {
    // Makes the five boxes exclusive, yet unlike radio buttons they may all be off, since clearing
    // one returns here. Button_SaveFileClick then falls back to the C6 page.
    auto* box = qobject_cast<QCheckBox*>(sender);
    if (!box || !box->isChecked()) return;
    for (form::ControlName c : form::ControlNames{"CheckBox_IdentifyController", "CheckBox_IdentifyNamespace", "CheckBox_GetSamrt",
                          "CheckBox_GetEraseCnt", "CheckBox_GetC6Page"}) {
        auto* other = form_.Ctl<QCheckBox>(c);
        if (other != box) other->setChecked(false);
    }
}

void IdTablePage::RadioButton_BinFileClick() {
    if (form_.Ctl<QRadioButton>("RadioButton_BinFile")->isChecked())
        form_.Ctl<QRadioButton>("RadioButton_TextFile")->setChecked(false);
}

void IdTablePage::RadioButton_TextFileClick() {
    if (form_.Ctl<QRadioButton>("RadioButton_TextFile")->isChecked())
        form_.Ctl<QRadioButton>("RadioButton_BinFile")->setChecked(false);
}

// Reads the page for a binary save without touching the display. Each failure shows its own
// message before false is returned, so the caller must not add another, and the buffer's content
// counts only after true.
bool IdTablePage::ReadPage(QV5520RN& device, int view, std::vector<uint8_t>& page) {
    switch (view) {
    case kIdentifyControllerView:
        page.assign(info::kIdentifyPageBytes, 0);
        if (device.NvmeIdentify(page.data(), 0, true)) return true;
        Fail("Command Error", "Read Identify Controller command fail!");
        return false;
    case kIdentifyNamespaceView:
        page.assign(info::kIdentifyPageBytes, 0);
        if (device.NvmeIdentify(page.data(), 1, false)) return true;
        Fail("Command Error", "Read Identify Namespace command fail!");
        return false;
    case kSmartView:
        page.assign(info::kSmartPageBytes, 0);
        if (device.NvmeGetLogPage(page.data(), kSmartLogId, uint32_t(page.size()), kAllNamespaces) == 0) return true;
        Fail("Command Error", "Read Smart command fail!");
        return false;
    case kEraseCountView: {
        std::vector<uint8_t> ids(flashid::kReadBytes, 0);
        if (device.VendorReadFlashId(ids.data(), flashid::kReadBytes, 0) != 0) {
            Fail("Command Error", "Read Flash ID command fail!");
            return false;
        }
        // The same order as in the erase-count view: the mode is checked before the counts are
        // requested, and a drive in another mode ends with a message.
        if (info::RunMode(ids.data()) != runmode::kIsp) {
            Fail("FW Mode Error", "It's not ISP mode!");
            return false;
        }
        // Sized by kSaveBytes, where the view uses kViewBytes; a saved file and the shown dump
        // therefore follow separate lengths.
        page.assign(erasecount::kSaveBytes, 0);
        if (device.VendorReadGlobalEraseCount(page.data(), erasecount::kSaveBytes) == 0) return true;
        Fail("Command Error", "Read Erase Count command fail!");
        return false;
    }
    // Takes the C6 view and also values not listed above, in line with the default that
    // Button_SaveFileClick starts from.
    default:
        page.assign(vendorlog::kBytes, 0);
        if (device.NvmeGetLogPage(page.data(), vendorlog::kLogId, vendorlog::kBytes, kAllNamespaces) == 0) return true;
        Fail("Command Error", "Read Page C6 command fail!");
        return false;
    }
}

void IdTablePage::Button_SaveFileClick() {
    QV5520RN* device = ChosenDevice();
    if (!device) return;
    // Exactly as long as the serial number, so it may lack a final zero; SafeNamePart is given the
    // size and stops there.
    char serial[kSerialBytesInName] = {};
    device->CopySerialNumber(serial, sizeof serial);
    const QString sn = SafeNamePart(serial, sizeof serial);
    const bool text = form_.Ctl<QRadioButton>("RadioButton_TextFile")->isChecked();
    struct Choice {
        form::ControlName box;
        int view;
        const char* suffix;
    };
    // The order is a priority: the search ends at the first ticked box, so exactly one page is
    // saved even if several were ticked.
    const Choice choices[] = {{"CheckBox_IdentifyController", kIdentifyControllerView, "_IdentifyControl"},
                              {"CheckBox_IdentifyNamespace", kIdentifyNamespaceView, "_IdentifyNameSpace"},
                              {"CheckBox_GetSamrt", kSmartView, "_Smart"},
                              {"CheckBox_GetEraseCnt", kEraseCountView, "_EraseCount"}};
    // Stands when none of the four boxes is ticked. CheckBox_GetC6Page needs no entry of its own,
    // because its page is this default.
    int view = kC6PageView;
    QString name = sn + QStringLiteral("_C6Page");
    for (const Choice& c : choices) {
        if (form_.Ctl<QCheckBox>(c.box)->isChecked()) {
            view = c.view;
            name = sn + QLatin1String(c.suffix);
            break;
        }
    }
    // Asked before the page is read, so cancelling costs no drive command. The proposed name joins
    // serial number and page, and the suffix follows the chosen format.
    const QString path = AskSavePath ? AskSavePath(name, text ? QStringLiteral("txt") : QStringLiteral("bin")) : QString();
    if (path.isEmpty()) return;

    bool written = false;
    if (!text) {
        std::vector<uint8_t> page;
        // ReadPage has already told the operator what failed, and the file has not been opened, so
        // an existing file of that name keeps its content.
        if (!ReadPage(*device, view, page)) return;
        written = WriteBinaryFile(path, page.data(), int64_t(page.size()));
    } else {
        // Cleared before the view runs, because otherwise a page shown earlier would pass for a
        // successful read and be saved under the wrong name.
        shown_ = false;
        // A text save also changes what is on the screen. CB_Rawdata applies here too: when it is
        // ticked the file gets hex dump lines in place of item rows.
        switch (view) {
        case kIdentifyControllerView: SpeedButton_IdentifyControllerClick(); break;
        case kIdentifyNamespaceView: SpeedButton_IdentifyNamespaceClick(); break;
        case kSmartView: SpeedButton_GetSmartClick(); break;
        case kEraseCountView: SpeedButton_GetEraseCntClick(); break;
        default: SpeedButton_GetC6PageClick(); break;
        }
        // a view that could not read its page has shown its message; nothing is written
        if (!shown_) return;
        written = SaveListViewString(path);
    }
    // Reached after a page was read in either format, so this message concerns the file alone.
    if (!written) {
        plat::PresentMessage(QStringLiteral("Error"), QStringLiteral("Unable to write to %1").arg(path), kStopIcon);
        return;
    }
    plat::PresentMessage(QStringLiteral("Success"), QStringLiteral("Save File Success"), kNoIcon);
}

// Writes the form currently shown, so the view to be saved has to be on display first;
// Button_SaveFileClick sees to that.
bool IdTablePage::SaveListViewString(const QString& path) const {
    QFile file(path);
    // Opened without the Text flag, so the line ends go out exactly as built and "\r\n" is not
    // translated again. Truncate drops the content of an existing file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    std::string text;
    // isHidden tells whether the memo itself was hidden by Show. isVisible would also be false
    // when a parent is not on screen, and the list would be written by mistake.
    if (!memo_->isHidden()) {
        // the page is shown as a hex dump: the text file holds the dump's lines
        for (const QString& line : DumpLines()) text += line.toLatin1().toStdString() + "\r\n";
    } else {
        text = info::ListText(ListRows());
    }
    // A partial write counts as a failure: 500 of 800 bytes gives false, as does the -1 that write
    // returns on an error.
    return file.write(text.data(), qint64(text.size())) == qint64(text.size());
}

// The device is looked up so that a lost drive brings the usual message; what is handed on is the
// port number, not the controller pointer. An empty OpenDeviceInformation leaves the button
// without effect.
void IdTablePage::Button_DeviceInformationClick() {
    bool portChosen = false;
    if (!ChosenDevice(&portChosen)) return;
    if (OpenDeviceInformation) OpenDeviceInformation(SelectedPort());
}
