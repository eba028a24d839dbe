/*
 * Builds and drives the page that shows a port's RDT result as summary fields, a settings list, a
 * bad block memo and a 4 x 4 count grid. With SystemIni.ReadRDTThenPowerOff clear, the selected
 * drive is read directly; with it set, a run fills stored copies and the page displays those. Both
 * paths end in the same setting, summary and detail methods. The text file is composed from the
 * widgets rather than from the result block, so a port has to be displayed before it is saved.
 * Other parts of the window reach the page through form_.Hooks, and callbacks lead from the page
 * to the run and the tester power.
 */
#include "mainwindow/pages/rdt_result_page.h"

#include "platform/blocking_call.h"
#include "platform/clock.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>
#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "hardware/file_helpers.h"
#include "hardware/msg_box.h"
#include "hardware/nvme_controllers.h"
#include "hardware/pretest_library.h"
#include "hardware/tester_boards.h"
#include "hardware/text_helpers.h"
#include "mainwindow/form_builder.h"
#include "mainwindow/main_form.h"
#include "mainwindow/pages/page_access.h"
#include "mainwindow/pages/port_panels.h"
#include "mainwindow/run_panel.h"
#include "production/run_controller.h"
#include "mainwindow/pages/parameter_page.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/messages.h"
#include "production/port_map.h"
#include "production/port_view.h"
#include "production/rdt_result.h"
#include "production/rdt_result_text.h"

namespace {

// The port's map entry: the one linked into its published context, else the port map's.
const PortMapEntry* EntryOf(const TMainForm& form, int port) {
    const PortMapEntry* linked = form.Run ? form.Run->Controller().PortRecord(port).MapEntry : nullptr;
    return linked ? linked : &form.Run->Station().PortMap[port];
}

using form::Kind;
using form::Spec;
constexpr uint32_t RO = form::ReadOnly;
constexpr uint32_t BOLD = form::Bold;
constexpr uint32_t R = form::AlignRight;

// clang-format off
const Spec kRdtPage[] = {
    // the port list, the sort of the bad blocks and the count it sorts
    {"TS_RDT", Kind::List, "ComboBox_RDTDiskIndex", "", 8, 8, 110, 21},
    {"TS_RDT", Kind::List, "CMB_RdtSortType",
     "No Sorting|Sort by Fail Type|Sort by Bad Seq|Sort by Loop|Sort by Mode|Sort by Block|Sort by Page|"
     "Sort by Max ECC|Sort by CH|Sort by CE|Sort by Lun|Sort by Plane|Sort by Temp|Sort by TimeOut",
     126, 8, 140, 21},
    {"TS_RDT", Kind::Label, "Label_RDTListViewSorting", "Sorting..", 274, 8, 80, 21, form::Hidden | BOLD},
    {"TS_RDT", Kind::Edit, "Edit1", "0", 360, 8, 60, 21, form::Hidden},
    // the tester power beside the buttons, under the memo, and the page's buttons
    {"TS_RDT", Kind::Group, "GroupBox_PCIeTesterPowerRDTPage", "Tester Power", 376, 592, 300, 48},
    {"TS_RDT", Kind::Check, "CheckBox_RDTResultSaveAll", "All Port Save", 8, 604, 110, 17},
    {"TS_RDT", Kind::Button, "Button_SaveRDTResult", "Save File", 120, 600, 110, 23},
    {"TS_RDT", Kind::Button, "Button_ShowRDTResult", "Show Result", 234, 600, 110, 23},
    {"TS_RDT", Kind::Button, "Button_OneButtonRDTResult", "One Button Show RDT", 8, 600, 160, 30, form::Hidden},
    {"TS_RDT", Kind::Label, "Label_RDTResult", "RDT Result", 8, 38, 120, 17},
    {"TS_RDT", Kind::Edit, "Edit_RDTResult", "", 8, 56, 360, 24, RO | BOLD},
    {"TS_RDT", Kind::Label, "Label_RDTErrorCode", "Error Code", 8, 89, 86, 17, R},
    {"TS_RDT", Kind::Edit, "Edit_RDTErrorCode", "", 98, 86, 86, 21, RO},
    {"TS_RDT", Kind::Label, "Label_RDTFWVer", "FW Version", 190, 89, 80, 17, R},
    {"TS_RDT", Kind::Edit, "Edit_RDTFWVer", "", 274, 86, 94, 21, RO},
    {"TS_RDT", Kind::Label, "Label_RDTRunTime", "Run Time", 8, 115, 86, 17, R},
    {"TS_RDT", Kind::Edit, "Edit_RDTRunTime", "", 98, 112, 86, 21, RO},
    {"TS_RDT", Kind::Label, "Label_RDTMaxTemperature", "Max Temp.", 190, 115, 80, 17, R},
    {"TS_RDT", Kind::Edit, "Edit_RDTMaxTemperature", "", 274, 112, 94, 21, RO},
    {"TS_RDT", Kind::Label, "Label_RDTTotalFailCount", "Total Fail", 8, 141, 86, 17, R},
    {"TS_RDT", Kind::Edit, "Edit_RDTTotalFailCount", "", 98, 138, 86, 21, RO},
    {"TS_RDT", Kind::Label, "Label_RDTProgramFailCount", "Program Fail", 190, 141, 80, 17, R},
    {"TS_RDT", Kind::Edit, "Edit_RDTProgramFailCount", "", 274, 138, 94, 21, RO},
    {"TS_RDT", Kind::Label, "Label_RDTEraseFailCount", "Erase Fail", 8, 167, 86, 17, R},
    {"TS_RDT", Kind::Edit, "Edit_RDTEraseFailCount", "", 98, 164, 86, 21, RO},
    {"TS_RDT", Kind::Label, "Label_RDTReadFailCount", "Read Fail", 190, 167, 80, 17, R},
    {"TS_RDT", Kind::Edit, "Edit_RDTReadFailCount", "", 274, 164, 94, 21, RO},
    {"TS_RDT", Kind::Group, "GroupBox_RDTBadCount", "Bad Block Count", 8, 458, 360, 132},
    {"GroupBox_PCIeTesterPowerRDTPage", Kind::Button, "Button_PowerOnRDTPage", "Power On", 10, 18, 130, 24},
    {"GroupBox_PCIeTesterPowerRDTPage", Kind::Button, "Button_PowerOffRDTPage", "Power Off", 150, 18, 130, 24},
};
// clang-format on

constexpr int kSettingsTop = 192;
// The list ends at 192 + 260 = 452, 6 pixels above the bad count box at 458; the lowest summary
// edits end at 164 + 21 = 185, just above its top. Moving one of these means checking the others.
constexpr int kSettingsHeight = 260;

// Null results from a missing name or from a control of another class, so the handlers test these
// pointers.
template <class T>
void Bind(const TMainForm& form, T*& widget, form::ControlName name) {
    widget = qobject_cast<T*>(form.Control(name.Latin1()));  // a name the window lacks is reported
}

}  // namespace

// Build comes first because RDTBindBadCountEdits looks up the grid edits it creates by name. The
// run window and the caption source are registered after that, when the page is ready to be
// called.
RdtResultPage::RdtResultPage(TMainForm& form) : QObject(&form), form_(form) {
    setObjectName(QStringLiteral("RdtResultPage"));
    Build();
    RDTBindBadCountEdits();
    SetRdtReadRunWindow(this);
    SetPortCaptionSource([this](int port) {
        // LB_Device<n>: the port panels' label; its caption ends with the drive's serial number.
        QString caption;
        // Capturing caption by reference works because both branches below finish the read before
        // the function returns.
        auto read = [this, port, &caption] {
            if (auto* l = form_.findChild<QLabel*>(QStringLiteral("LB_Device%1").arg(port + 1))) caption = l->text();
        };
        // Qt widgets may be touched only on the GUI thread. A caller already on it reads directly;
        // a worker thread hands the read over and waits for the answer.
        if (QThread::currentThread() == form_.thread()) {
            read();
        } else {
            plat::ClockOutsideWait waiting;  // the GUI thread answers meanwhile: time goes on
            plat::CallBlockingOnThreadOf(&form_, read);
        }
        return caption;
    });

    MainFormHooks& h = form_.Hooks;
    h.showRDTResult = [this] { Button_ShowRDTResultClick(); };
    // Gives null when there is no run panel, so users of the hook must test the result before
    // copying from it.
    h.rdtResultCopy = [this](int port) -> const uint8_t* {
        return form_.Run ? form_.Run->Controller().RdtResults().StoredCopy(port) : nullptr;
    };
    h.sortRDTBadBlocks = [](uint8_t* block, int count, int key) { SortRDTBadBlocks(block, count, key); };
    h.showRDTDetail = [this](uint8_t* block, int port) { ShowRDTDetail(block, port); };
    // The hook's argument is ignored: the port selected on the page is the one saved.
    h.saveRDTResultText = [this](int) { SaveRDTResultText(); };
    h.refreshRDTResultPage = [this] { RefreshRDTResultPage(); };
    // A slot count hook that was set earlier is kept; this is only the default.
    if (!h.slotsPerBoard) h.slotsPerBoard = [] { return GetSlotsPerBoard(0); };
}

// Both registrations refer to this object, so they are withdrawn before it goes; otherwise a later
// caption request would call into a destroyed page.
RdtResultPage::~RdtResultPage() {
    SetRdtReadRunWindow(nullptr);
    SetPortCaptionSource({});
}

std::span<const form::Spec> RdtResultPage::Layout() { return kRdtPage; }

// Creates the controls that are not in the layout table, then binds and connects the page's
// buttons. Without the TS_RDT sheet it returns before creating or connecting anything.
void RdtResultPage::Build() {
    // (the page's table is built with the window: Layout)
    QWidget* sheet = form_.Ctl("TS_RDT");
    if (!sheet) return;

    settings_ = new QTreeWidget(sheet);
    settings_->setObjectName(QStringLiteral("ListView_RDTSetting"));
    settings_->setGeometry(8, kSettingsTop, 360, kSettingsHeight);
    settings_->setColumnCount(2);
    settings_->setHeaderLabels({QStringLiteral("RDT Setting"), QStringLiteral("Value")});
    settings_->setRootIsDecorated(false);
    settings_->setColumnWidth(0, 150);
    settings_->header()->setStretchLastSection(true);

    memo_ = new QPlainTextEdit(sheet);
    memo_->setObjectName(QStringLiteral("MM_RdtBadInfo"));
    memo_->setGeometry(376, 36, 804, 554);
    memo_->setReadOnly(true);
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(8);
    memo_->setFont(mono);

    QWidget* group = form_.Ctl("GroupBox_RDTBadCount");
    for (int ch = 0; ch < 4; ++ch) {
        // Columns are 72 pixels apart, so CH2 starts at 64 + 2 * 72 = 208, the same left edge as
        // the edits below it.
        auto* l = new QLabel(QStringLiteral("CH%1").arg(ch), group);
        l->setGeometry(64 + ch * 72, 20, 60, 17);
        l->setAlignment(Qt::AlignCenter);
    }
    for (int ce = 0; ce < 4; ++ce) {
        auto* l = new QLabel(QStringLiteral("CE%1").arg(ce), group);
        l->setGeometry(12, 42 + ce * 22, 40, 17);
        for (int ch = 0; ch < 4; ++ch) {
            auto* e = new QLineEdit(group);
            // RDTBindBadCountEdits finds the edits by this same name pattern, for example
            // Edit_RDTCH2CE3BadCount, so both places must change together.
            e->setObjectName(QStringLiteral("Edit_RDTCH%1CE%2BadCount").arg(ch).arg(ce));
            // The last row starts at 40 + 3 * 22 = 106 and ends at 126, which still fits the box
            // height of 132.
            e->setGeometry(64 + ch * 72, 40 + ce * 22, 60, 20);
            e->setReadOnly(true);
            e->setAlignment(Qt::AlignRight);
        }
    }

    Bind(form_, showResult_, "Button_ShowRDTResult");
    Bind(form_, saveResult_, "Button_SaveRDTResult");
    Bind(form_, oneButton_, "Button_OneButtonRDTResult");
    Bind(form_, powerGroup_, "GroupBox_PCIeTesterPowerRDTPage");
    Bind(form_, powerOn_, "Button_PowerOnRDTPage");
    Bind(form_, powerOff_, "Button_PowerOffRDTPage");

    if (showResult_) connect(showResult_, &QAbstractButton::clicked, this, [this] { Button_ShowRDTResultClick(showResult_); });
    if (saveResult_) connect(saveResult_, &QAbstractButton::clicked, this, [this] { Button_SaveRDTResultClick(saveResult_); });
    if (oneButton_) connect(oneButton_, &QAbstractButton::clicked, this, [this] { Button_OneButtonRDTResultClick(oneButton_); });
    if (powerOn_)
        connect(powerOn_, &QAbstractButton::clicked, this, [this] {
            // The callback is tested at the click and not at connect time, so it can be set after
            // the page has been built.
            if (powerOnClicked) powerOnClicked();
        });
    if (powerOff_)
        connect(powerOff_, &QAbstractButton::clicked, this, [this] {
            if (powerOffClicked) powerOffClicked();
        });
    if (auto* list = form_.Ctl<QComboBox>("ComboBox_RDTDiskIndex")) {
        // activated fires on a user's choice but not on setCurrentIndex. Filling the list
        // therefore starts no read, and code that moves the selection has to call the handler
        // itself.
        connect(list, &QComboBox::activated, this, [this, list] { ComboBox_RDTDiskIndexChange(list); });
        list->installEventFilter(this);
    }
    if (auto* sort = form_.Ctl<QComboBox>("CMB_RdtSortType")) sort->setCurrentIndex(0);
    if (auto* sort = form_.Ctl<QComboBox>("CMB_RdtSortType"))
        connect(sort, &QComboBox::activated, this, [this, sort] { CMB_RdtSortTypeChange(sort); });
}

// Enter is consumed here after its action, so the combo box never sees it. Down is passed on after
// its action, because the box itself still has to move the selection.
bool RdtResultPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched == form_.Ctl("ComboBox_RDTDiskIndex")) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            ComboBox_RDTDiskIndexKeyDown(13);
            return true;
        }
        if (key == Qt::Key_Down) ComboBox_RDTDiskIndexKeyDown(40);
    }
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------- display

void RdtResultPage::RDTBindBadCountEdits() {
    // Looking the edits up again is harmless to repeat: the init path does so too. An edit that is
    // not found leaves null in its cell, which the users of badCount_ test.
    for (int ch = 0; ch < 4; ++ch)
        for (int ce = 0; ce < 4; ++ce)
            badCount_[ch][ce] = form_.Ctl<QLineEdit>(QStringLiteral("Edit_RDTCH%1CE%2BadCount").arg(ch).arg(ce));
}

// The colour comes in as a BGR number and is converted before it is applied to the edit.
void RdtResultPage::SetResultText(const QString& text, uint32_t colour) {
    auto* e = form_.Ctl<QLineEdit>("Edit_RDTResult");
    if (!e) return;
    form::SetFontColor(e, form::ColorFromBgr(colour));
    e->setText(text);
}

// Takes the page back to blank before a new result is shown. The settings rows are only ever
// appended, so without this clear the rows of two ports would pile up.
void RdtResultPage::RDTPageClear() {
    SetResultText(QString(), colour::kGreen);
    for (form::ControlName n : form::ControlNames{"Edit_RDTTotalFailCount", "Edit_RDTProgramFailCount", "Edit_RDTEraseFailCount",
                          "Edit_RDTReadFailCount", "Edit_RDTRunTime", "Edit_RDTFWVer", "Edit_RDTErrorCode",
                          "Edit_RDTMaxTemperature"})
        if (auto* e = form_.Ctl<QLineEdit>(n)) e->clear();
    if (settings_) settings_->clear();
    if (memo_) memo_->clear();
    for (auto& row : badCount_)
        for (QLineEdit* e : row)
            if (e) e->clear();
    // Lets the blank page paint before a slow drive read begins. Pending events are handled here,
    // so callers disable their buttons beforehand if they must not be re-entered.
    form::ProcessMessages();
}

void RdtResultPage::RDTFillPortList() {
    auto* list = form_.Ctl<QComboBox>("ComboBox_RDTDiskIndex");
    if (!list) return;
    list->clear();
    // Captions count from 1 on a 12-slot board and from 0 otherwise: port 11 reads "Port 12" on
    // the former, and port 0 reads "Port 0" on other boards. SelectedPort uses the same slot count
    // to get back from caption to port.
    const int slotCount = form_.Hooks.slotsPerBoard ? form_.Hooks.slotsPerBoard() : 0;
    for (int p = 0; p < kPortCount; ++p) {
        const PortMapEntry* e = EntryOf(form_, p);
        // Ports without a device are left out, so a list index is not a port number: with drives
        // on ports 0 and 3 only, index 1 means port 3.
        if (e && e->Device) list->addItem(QStringLiteral("Port %1").arg(slotCount == 12 ? p + 1 : p));
    }
    page::SelectIndex(list, 0);
}

void RdtResultPage::RDTPageInit() {
    RDTPageClear();
    RDTFillPortList();
    RDTBindBadCountEdits();
    // With the focus on the list, Enter and Down reach the event filter at once.
    if (QWidget* list = form_.Ctl("ComboBox_RDTDiskIndex")) list->setFocus();
}

void RdtResultPage::ClearPortList() {
    if (auto* list = form_.Ctl<QComboBox>("ComboBox_RDTDiskIndex")) list->clear();
}

// Works the port out from the caption text, since the list index skips empty ports. Returns -1 for
// a missing list, no selection, unreadable text or a number outside 0 to kPortCount - 1, so
// callers can index per-port arrays after a single sign test.
int RdtResultPage::SelectedPort() const {
    auto* list = form_.Ctl<QComboBox>("ComboBox_RDTDiskIndex");
    if (!list || list->currentIndex() < 0) return -1;
    bool ok = false;
    const int slotCount = form_.Hooks.slotsPerBoard ? form_.Hooks.slotsPerBoard() : 0;
    const int port = PortIndexFromText(list->currentText(), slotCount, &ok);
    return ok && port >= 0 && port < kPortCount ? port : -1;
}

void RdtResultPage::ShowRDTSettingOfResult(const uint8_t* block) {
    if (!settings_) return;
    // The new item is handed to the tree, which owns and deletes it. Rows are added to those
    // already there, so the page has to be cleared beforehand.
    for (const auto& [caption, value] : RdtSettingRows(block)) new QTreeWidgetItem(settings_, {caption, value});
    form::ProcessMessages();
}

void RdtResultPage::ShowRDTSummary(const uint8_t* block) {
    const RdtSummaryText t = RdtSummary(block);
    // A field the window lacks is skipped, and the others are still filled.
    auto set = [this](form::ControlName name, const QString& text) {
        if (auto* e = form_.Ctl<QLineEdit>(name)) e->setText(text);
    };
    set("Edit_RDTErrorCode", t.errorCode);
    SetResultText(t.result, t.pass ? colour::kGreen : colour::kRed);
    set("Edit_RDTTotalFailCount", t.totalFail);
    set("Edit_RDTProgramFailCount", t.programFail);
    set("Edit_RDTEraseFailCount", t.eraseFail);
    set("Edit_RDTReadFailCount", t.readFail);
    set("Edit_RDTRunTime", t.runTime);
    set("Edit_RDTMaxTemperature", t.maxTemperature);
    form::ProcessMessages();
}

void RdtResultPage::ShowRDTDetail(const uint8_t* block, int port) {
    // Flash IDs are passed on only when the pretest library offers them, the setting asks for them
    // and the port is in range; otherwise the detail text is made with a null ID pointer.
    const bool ids = PretestLibraryApi.ZelDataInVendorCmdReadFlashUniqueId && SystemIni.EnableReadFlashUidInRDT &&
                     port >= 0 && port < kPortCount;
    const RdtDetailText d = RdtDetail(block, ids && form_.Run ? form_.Run->Controller().PortRecord(port).FlashUniqueIds : nullptr);
    if (memo_) {
        memo_->clear();
        // appendPlainText starts a new paragraph by itself, so one trailing CRLF is cut to avoid
        // an empty line between chunks. The inner ones become plain LF: "a\r\nb\r\n" is appended
        // as "a\nb".
        for (QString chunk : d.memoChunks) {
            if (chunk.endsWith(QLatin1String("\r\n"))) chunk.chop(2);
            memo_->appendPlainText(chunk.replace(QLatin1String("\r\n"), QLatin1String("\n")));
        }
        // Puts the cursor back at the top so that the text is read from its beginning.
        memo_->moveCursor(QTextCursor::Start);
    }
    // This hidden edit carries the number of bad blocks to CMB_RdtSortTypeChange, which parses it
    // back, so the text has to stay a plain decimal count.
    if (auto* e = form_.Ctl<QLineEdit>("Edit1")) e->setText(d.countText);
    // Counts are padded to three characters, 7 becoming two blanks and a 7. The text file copies
    // these strings unchanged and relies on that width for its columns.
    for (int ch = 0; ch < 4; ++ch)
        for (int ce = 0; ce < 4; ++ce)
            if (badCount_[ch][ce]) badCount_[ch][ce]->setText(QString::asprintf("%3d", d.badCounts[ch][ce]));
    form::ProcessMessages();
}

// Displays a result that is already in memory, without touching the drive. The page is cleared
// first, so a refused result leaves just the red message and no values of the port shown before.
void RdtResultPage::ShowRDTResultBuffer(const uint8_t* block, const RdtReadInfo& info, int port) {
    RDTPageClear();
    // A failed read is reported first, even if a block pointer was supplied, because the contents
    // would mean nothing then.
    if (info.Code != 0) {
        SetResultText(RdtReadFailureText(info), colour::kRed);
        return;
    }
    // The null test has to come first: a port without a stored copy gets the missing signature
    // text, while a block that is present but unreadable gets its own explanation.
    if (!block || !RdtBlockReadable(block)) {
        SetResultText(block ? RdtUnreadableText(block) : QStringLiteral("RDT Result no exist(No RDT Signature)"),
                      colour::kRed);
        return;
    }
    if (auto* e = form_.Ctl<QLineEdit>("Edit_RDTFWVer")) e->setText(FieldText(info.FirmwareVersion));
    ShowRDTSettingOfResult(block);
    ShowRDTSummary(block);
    ShowRDTDetail(block, port);
}

// Reads the selected port's drive and displays what it finds; this is the direct path, without
// stored copies. Every early exit leaves the page cleared, with or without a message, and not the
// previous port's values.
void RdtResultPage::ShowRDTResultOfSelectedPort() {
    RDTPageClear();
    auto* list = form_.Ctl<QComboBox>("ComboBox_RDTDiskIndex");
    if (!list || list->count() == 0) return;
    const int port = SelectedPort();
    const PortMapEntry* entry = port >= 0 ? EntryOf(form_, port) : nullptr;
    // The list may be older than the port map, so the device is checked again before its port is
    // used.
    if (!entry || !entry->Device) {
        plat::PresentMessage(QStringLiteral("Disk Null Error"),
                             QStringLiteral("Disk is null, maybe disconnect, please rescan again"), 16);
        return;
    }
    std::vector<uint8_t> block(kRdtBlockSize, 0);
    // The callback handles window messages during the read to keep the window painting. User input
    // can arrive at that time too, which is why the button handler disables its buttons and locks
    // the window first.
    const RdtReadBackResult r = ReadRDTResultFromDrive(port, entry->PortId, block.data(), form_.Parameter().FlashPartName(),
                                                       form_.Run->Controller().FirmwareImages(), [] { form::ProcessMessages(); });
    if (!r.ok) {
        // A failure without a text leaves the result field blank.
        if (!r.failText.isEmpty()) SetResultText(r.failText, colour::kRed);
        return;
    }
    // The firmware version comes with the read itself, so it is shown even when the block turns
    // out to have no signature or an unfinished test.
    if (auto* e = form_.Ctl<QLineEdit>("Edit_RDTFWVer")) e->setText(r.firmwareVersion);
    // The signature is tested before the finished state, since that state can only be read from a
    // block that really holds a result.
    if (!HasRDTSignature(block.data())) {
        SetResultText(QStringLiteral("RDT Result no exist(No RDT Signature)"), colour::kRed);
    } else if (!IsRDTFinished(block.data())) {
        SetResultText(QStringLiteral("RDT is not Finish"), colour::kRed);
    } else {
        ShowRDTSettingOfResult(block.data());
        ShowRDTSummary(block.data());
        ShowRDTDetail(block.data(), port);
    }
}

// Writes what the page currently shows under a file name made from the selected port's device.
// Selection and display must therefore belong to the same port, so callers that move the selection
// run the change handler before saving.
void RdtResultPage::SaveRDTResultText() {
    const int port = SelectedPort();
    if (port < 0) return;
    const QString path = RdtFilePath(QStringLiteral("RDT File\\"), GetDeviceNameOfPort(port), QStringLiteral("_RDT.txt"));
    if (path.isEmpty()) return;
    auto text = [this](form::ControlName name) { return page::Text(form_.Ctl(name)); };
    QString t;
    auto line = [&t](const QString& s) { t += s + QStringLiteral("\r\n"); };
    line(QStringLiteral("RDT Result ==> ") + text("Edit_RDTResult"));
    line(QString());
    line(QStringLiteral("RDT Error Code = ") + text("Edit_RDTErrorCode"));
    line(QStringLiteral("Total Run Time(H:M:S) = ") + text("Edit_RDTRunTime"));
    line(QStringLiteral("Total Fail Counts = ") + text("Edit_RDTTotalFailCount"));
    line(QStringLiteral("Erase Fail Counts = ") + text("Edit_RDTEraseFailCount"));
    line(QStringLiteral("Program Fail Counts = ") + text("Edit_RDTProgramFailCount"));
    line(QStringLiteral("Read Fail Counts = ") + text("Edit_RDTReadFailCount"));
    line(QStringLiteral("Highest Recoreded Temperature = ") + text("Edit_RDTMaxTemperature"));
    line(QStringLiteral("RDT Firmware Version = ") + text("Edit_RDTFWVer"));
    line(QString());
    line(QStringLiteral("========   RDT Setting   ========"));
    if (settings_)
        for (int i = 0; i < settings_->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = settings_->topLevelItem(i);
            // Pads the caption to 23 characters so that the colons line up; a three-letter caption
            // gets 20 blanks. A longer caption is not cut and pushes its colon to the right.
            line(item->text(0).leftJustified(23, QLatin1Char(' ')) + QLatin1Char(':') + item->text(1));
        }
    line(QStringLiteral("=================================="));
    line(QString());
    line(QStringLiteral("<<<   Bad Block Count Distribution   >>>"));
    line(QStringLiteral("        CH0   CH1   CH2   CH3"));
    for (int ce = 0; ce < 4; ++ce) {
        // The row label with its blanks is 8 characters wide, then come three-character counts
        // with three blanks between them, which puts each count right under its CH heading.
        QString row = QStringLiteral("CE%1     ").arg(ce);
        for (int ch = 0; ch < 4; ++ch)
            row += (ch ? QStringLiteral("   ") : QString()) + (badCount_[ch][ce] ? badCount_[ch][ce]->text() : QString());
        line(row);
    }
    // The memo holds LF line ends, so it is split on those and each line gets CRLF again like the
    // rest of the file.
    if (memo_)
        for (const QString& l : memo_->toPlainText().split(QLatin1Char('\n'))) line(l);
    // Latin-1 gives one byte per character, and the CRLFs are already in the text, so the bytes
    // are written as they are.
    const QByteArray bytes = t.toLatin1();
    WriteBinaryFile(path, bytes.constData(), bytes.size());
}

// ---------------------------------------------------------------- the run's view of the page's buttons

void RdtResultPage::SetPowerOnEnabled(bool enabled) { page::SetEnabled(powerOn_, enabled); }
void RdtResultPage::SetPowerCaption(const QString& caption) {
    // The group is held as a plain widget, so the cast is needed to reach its title.
    if (auto* g = qobject_cast<QGroupBox*>(powerGroup_)) g->setTitle(caption);
}
void RdtResultPage::SetPowerOffEnabled(bool enabled) { page::SetEnabled(powerOff_, enabled); }
// Takes back the "Power On." caption, with its full stop, that Button_ShowRDTResultClick sets when
// it marks the power as off.
void RdtResultPage::ResetPowerOnCaption() {
    if (powerOn_) powerOn_->setText(QStringLiteral("Power On"));
}
void RdtResultPage::SetShowResultEnabled(bool enabled) { page::SetEnabled(showResult_, enabled); }
void RdtResultPage::SetSaveResultEnabled(bool enabled) { page::SetEnabled(saveResult_, enabled); }
// Offers the one-button read again with Power On visible and Power Off hidden, the same button
// state in which a one-button run ends.
void RdtResultPage::ShowOneButtonReady() {
    page::SetEnabled(oneButton_, true);
    page::SetVisible(powerGroup_, true);
    page::SetVisible(powerOn_, true);
    page::SetVisible(powerOff_, false);
}

void RdtResultPage::SetSaveAllShown(bool shown) { page::SetVisible(form_.Ctl("CheckBox_RDTResultSaveAll"), shown); }

void RdtResultPage::ShowOneButtonInPlaceOfSaveAndShow() {
    constexpr int kOneButtonTop = 570;
    page::SetVisible(oneButton_, true);
    // Only the height changes, from 600 in the layout table to 570; the left edge is kept.
    if (oneButton_) oneButton_->move(oneButton_->x(), kOneButtonTop);
    // The casts give the list a single element type, which the loop over a braced list needs.
    for (QWidget* w : {powerGroup_, form_.Ctl("CheckBox_RDTResultSaveAll"), static_cast<QWidget*>(saveResult_),
                       static_cast<QWidget*>(showResult_)})
        page::SetVisible(w, false);
}

void RdtResultPage::SetOneButtonShown(bool shown) { page::SetVisible(oneButton_, shown); }

// ---------------------------------------------------------------- handlers

void RdtResultPage::RefreshRDTResultPage() {
    RDTPageInit();
    // With stored copies in use, showing a result would start a whole run, so a refresh only
    // disables saving and leaves the start to the user. Otherwise the selected drive is read at
    // once.
    if (SystemIni.ReadRDTThenPowerOff) page::SetEnabled(saveResult_, false);
    else Button_ShowRDTResultClick(nullptr);
}

void RdtResultPage::Button_ShowRDTResultClick(QObject* sender) {
    QAbstractButton* show = showResult_;
    QAbstractButton* save = saveResult_;
    // Both buttons are disabled before messages are handled, so that a second click waiting in the
    // queue cannot start another read inside this one.
    page::SetEnabled(show, false);
    page::SetEnabled(save, false);
    form::ProcessMessages();
    // A freshly read result is displayed in its own order, so the sort choice goes back to "No
    // Sorting".
    page::SelectIndex(form_.Ctl<QComboBox>("CMB_RdtSortType"), 0);
    const __SYSTEM_INI& s = SystemIni;
    if (s.ReadRDTThenPowerOff) {
        auto* list = form_.Ctl<QComboBox>("ComboBox_RDTDiskIndex");
        // With no ports listed, no run starts. Only the show button comes back, since there is
        // nothing to save.
        if (!list || list->count() == 0) {
            page::SetEnabled(show, true);
            return;
        }
        RDTPageClear();
        RdtResultStore& results = form_.Run->Controller().RdtResults();
        // The copies must exist before they can be cleared. Clearing them keeps a port that this
        // run does not read from showing the result of an earlier one.
        results.EnsureRdtResultCopies();
        results.ClearCopies();
        const bool bridge = bridgePresent ? bridgePresent() : false;
        // Power counts as switched off after the read only if the setting asks for it and either a
        // bridge is present or the power buttons are forced on. ScanNoDriveReadRDTErrorHandiling
        // reads this flag later to choose its power-off steps.
        if (s.RDTTurnOnStop && (bridge || s.ForceShowPowerOnOff)) {
            form_.Run->Flags().RdtPoweredOff = 1;
            if (powerOn_) powerOn_->setText(QStringLiteral("Power On."));
        }
        page::SetEnabled(powerOff_, false);
        if (startRun) startRun(sender);
        return;  // the run's finish or the no-drive handling enables the buttons again
    }
    QAbstractButton* b = show;
    if (b) b->setText(QStringLiteral("Wait"));
    // The flash list handler runs before the read, which takes the flash part name from the
    // parameter page.
    form_.Parameter().CMB_FlashListChange(sender);
    // The lock spans the whole read, because messages are still being handled while it runs.
    form_.LockMainForm();
    ShowRDTResultOfSelectedPort();
    page::SetEnabled(show, true);
    page::SetEnabled(save, true);
    if (b) b->setText(QStringLiteral("Show Result"));
    // Input that queued up during the read is worked off while the window is still locked; only
    // then is it unlocked.
    form::ProcessMessages();
    form_.UnlockMainForm();
}

void RdtResultPage::ComboBox_RDTDiskIndexChange(QObject* sender) {
    // With stored copies a port change just displays that port's copy and read info, without drive
    // access. Without them the change leads to a new read of the drive.
    if (SystemIni.ReadRDTThenPowerOff) {
        const int port = SelectedPort();
        if (port < 0) return;
        const RdtResultStore& results = form_.Run->Controller().RdtResults();
        ShowRDTResultBuffer(results.StoredCopy(port), results.RdtReadInfoCopies[port], port);
        return;
    }
    Button_ShowRDTResultClick(sender);
}

void RdtResultPage::ComboBox_RDTDiskIndexKeyDown(int key) {
    const __SYSTEM_INI& s = SystemIni;
    if (key == 13) {
        // Enter does the same as the read button in use: the one-button read when either setting
        // is on, otherwise the normal show.
        if (s.ShowOneButtonShowRDTResult || s.MorvaneMPMode) Button_OneButtonRDTResultClick(nullptr);
        else Button_ShowRDTResultClick(nullptr);
    } else if (key == 40) {
        // The box's Down key is treated as a port change, with the same two ways of getting the
        // result.
        ComboBox_RDTDiskIndexChange(nullptr);
    }
}

void RdtResultPage::SaveUIResultOfRDTResultToTxt() {
    auto* list = form_.Ctl<QComboBox>("ComboBox_RDTDiskIndex");
    if (!list) return;
    // Each port is selected, displayed and then saved, as the file is made from the widgets. The
    // handler is called by hand because setCurrentIndex does not emit activated. Going backwards
    // leaves the first port selected and shown at the end. Without stored copies, every step reads
    // a drive again.
    for (int i = list->count() - 1; i >= 0; --i) {
        list->setCurrentIndex(i);
        ComboBox_RDTDiskIndexChange(list);
        SaveRDTResultText();
    }
}

void RdtResultPage::Button_SaveRDTResultClick(QObject*) {
    auto* list = form_.Ctl<QComboBox>("ComboBox_RDTDiskIndex");
    // The results of a run are saved for all listed ports, whatever the check box says; the box
    // counts only for direct reads.
    if (SystemIni.ReadRDTThenPowerOff) {
        SaveUIResultOfRDTResultToTxt();
        ShowInformation(QStringLiteral("Save All Port RDT Result File"));
        return;
    }
    if (page::IsChecked(form_.Ctl("CheckBox_RDTResultSaveAll"))) {
        SaveUIResultOfRDTResultToTxt();
        ShowInformation(QStringLiteral("Save All Port RDT Result File"));
        return;
    }
    SaveRDTResultText();
    ShowInformation(QStringLiteral("Save Port%1 RDT Result File").arg(list ? list->currentIndex() : 0));
}

void RdtResultPage::Button_OneButtonRDTResultClick(QObject* sender) {
    page::SetEnabled(oneButton_, false);
    page::SetVisible(powerGroup_, false);
    // Tells the end of the run, or the no-drive handling, that this was a one-button read, so that
    // they restore the button; after a finished run the files are saved as well.
    form_.Run->Flags().OneButtonRdtRun = 1;
    // A disabled port strip leads to the normal stop first. The page is initialised after that, so
    // the port list is rebuilt from the state the stop leaves behind.
    if (QWidget* strip = form_.Ports ? form_.Ports->DeviceStrip() : nullptr; strip && !strip->isEnabled()) {
        if (normalStopButton) normalStopButton();
        RDTPageInit();
    }
    // Switched on for the rest of the program's run (System.ini is not written); the stored
    // copies are made now when the start-up did not make them.
    SystemIni.ReadRDTThenPowerOff = 1;
    // Without the stored copies there is nowhere to put the results, so the flag and the button
    // changes made above are undone and no run starts.
    if (!form_.Run->Controller().RdtResults().EnsureRdtResultCopies()) {
        form_.Run->Flags().OneButtonRdtRun = 0;
        page::SetEnabled(oneButton_, true);
        page::SetVisible(powerGroup_, true);
        return;
    }
    // Takes the stored-copy path, since ReadRDTThenPowerOff was set above.
    Button_ShowRDTResultClick(sender);
}

// ---- the sort of the bad blocks

void RdtResultPage::CMB_RdtSortTypeChange(QObject*) {
    const int sort = page::Index(form_.Ctl<QComboBox>("CMB_RdtSortType"));
    // Index 0 asks for the original order, so the result is shown anew first. This precedes
    // reading the count, which the new display may change.
    if (sort == 0 && form_.Hooks.showRDTResult) form_.Hooks.showRDTResult();
    const QString countText = page::Text(form_.Ctl("Edit1"));
    const int count = DecTextToInt(countText, int(countText.size()));
    // A count that is empty, zero or negative means there is nothing to sort, and the window is
    // never locked.
    if (count <= 0) return;
    QWidget* sorting = form_.Ctl("Label_RDTListViewSorting");
    page::SetVisible(sorting, true);
    form_.LockMainForm();
    form::ProcessMessages();

    // the port chosen in the burn-in page's port list
    const int port = SelectedPort();
    const uint8_t* stored = port >= 0 && form_.Hooks.rdtResultCopy ? form_.Hooks.rdtResultCopy(port) : nullptr;
    if (stored) {
        // Sorting works on a copy, so the stored result keeps its order and the next choice starts
        // from the original and not from the previous sort.
        std::vector<uint8_t> work(stored, stored + TMainForm::kRdtResultCopySize);
        // The first entry means no sorting, so keys start one lower: "Sort by Fail Type" at index
        // 1 gives key 0, "Sort by TimeOut" at index 13 gives key 12. Both the list order and the
        // key numbering must be kept in step.
        if (sort > 0 && form_.Hooks.sortRDTBadBlocks) form_.Hooks.sortRDTBadBlocks(work.data(), count, sort - 1);
        if (form_.Hooks.showRDTDetail) form_.Hooks.showRDTDetail(work.data(), port);
        // Saves the text file again so that it holds the bad blocks in the order now displayed.
        if (form_.Hooks.saveRDTResultText) form_.Hooks.saveRDTResultText(0);
    }
    page::SetVisible(sorting, false);
    form_.UnlockMainForm();
    form::ProcessMessages();
}

void RdtResultPage::ScanNoDriveReadRDTErrorHandiling(QObject*) {
    const __SYSTEM_INI& s = SystemIni;
    // Callbacks that were not set are skipped, and the remaining steps still run.
    auto call = [](const std::function<void()>& f) {
        if (f) f();
    };
    if (bridgePresent && bridgePresent()) {
        // The full power-off sequence runs only if the read was started with RdtPoweredOff set;
        // otherwise power goes off without updating the device list. Both branches stop the
        // drivers on all ports before cutting the power.
        if (s.RDTTurnOnStop && form_.Run->Flags().RdtPoweredOff) {
            call(stopNvmeDriverAllPorts);
            call(testerPowerOffSequence);
            call(resetPortButtons);
        } else {
            call(stopNvmeDriverAllPorts);
            call(resetPortButtons);
            call(testerPowerOffNoUpdateDeviceList);
        }
        if (RunPanel* run = form_.Run) {
            run->ShowTesterPowerButtons();
            if (s.ShowFFU) run->SetFirmwareUpdateShown(true);
        }
        // With a bridge the user goes on by powering the tester on again; without one, the next
        // step is simply another try with the show button.
        page::SetEnabled(powerOn_, true);
    } else {
        page::SetEnabled(showResult_, true);
    }
    if (RunPanel* run = form_.Run) {
        run->SetStartShown(true);
        run->SetFixPortShown(s.FixPortEnable != 0);
    }
    page::SetEnabled(saveResult_, true);
    form_.UnlockMainForm();
    // Ends a one-button read that found no drive: the flag is cleared so that the next run is not
    // taken for one, and no files are saved since nothing was read.
    if (form_.Run->Flags().OneButtonRdtRun) {
        form_.Run->Flags().OneButtonRdtRun = 0;
        page::SetEnabled(oneButton_, true);
        page::SetVisible(powerGroup_, true);
        page::SetVisible(powerOn_, true);
        page::SetVisible(powerOff_, false);
    }
}

// ---------------------------------------------------------------- end of a read-burn-in run

void RdtResultPage::ReadRunFinished() {
    page::SetEnabled(showResult_, true);
    page::SetEnabled(saveResult_, true);
    const int port = SelectedPort();
    // The port selected now is displayed from its stored copy; with no valid selection the page is
    // left as it is.
    if (port >= 0) {
        const RdtResultStore& results = form_.Run->Controller().RdtResults();
        ShowRDTResultBuffer(results.StoredCopy(port), results.RdtReadInfoCopies[port], port);
    }
    if (form_.Run->Flags().OneButtonRdtRun) {
        // All listed ports are saved before the button returns, so a new one-button read cannot be
        // started from it until the files have been dealt with.
        SaveUIResultOfRDTResultToTxt();
        form_.Run->Flags().OneButtonRdtRun = 0;
        page::SetEnabled(oneButton_, true);
        page::SetVisible(powerGroup_, true);
        page::SetVisible(powerOn_, true);
        page::SetVisible(powerOff_, false);
    }
}

void RdtResultPage::ReadRunFoundNoDrive() {
    form_.Run->Controller().RdtResults().EightPortReadDone = 1;  // no run will finish: the 8-port page's wait ends here
    ScanNoDriveReadRDTErrorHandiling(nullptr);
}
