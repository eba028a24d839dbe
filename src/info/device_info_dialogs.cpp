/*
 * Builds two Qt dialogs in code and fills them from the drive: one shows identity, bad counts,
 * card mode and the flash ids of one CE, the other the flash ids of all channels. Each show runs
 * FormShow, which gets the drive from the PortDevice callback and keeps the decoded ids in table_.
 * The CE box and the Display All button work from table_ alone, while the Card Mode button reads
 * the drive again. Many widgets are looked up by object name, so the names given in the
 * constructors must match the later lookups.
 */
#include "info/device_info_dialogs.h"

#include "hardware/drive_layouts.h"
#include "hardware/nvme_controllers.h"
#include "info/nvme_page_decoders.h"
#include "platform/messages.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QPushButton>

#include <vector>

// Both pointers are null until CreateDeviceInfoDialogs runs and again once the dialogs are gone.
// The second points to a child of the first and must not be deleted on its own.
TFM_DeviceInfomation* FM_DeviceInfomation = nullptr;
TFM_DisplayAllFlashID* FM_DisplayAllFlashID = nullptr;

namespace {

constexpr int kStopIcon = 16;  // OK button and the stop icon
constexpr int kNoIcon = 0;

// The text is copied into a QString, so callers may pass the characters of a temporary. The parent
// owns the label and deletes it; the edits and buttons made below follow the same rule.
QLabel* AddLabel(QWidget* parent, const char* text, int x, int y, int w, int h = 21) {
    auto* l = new QLabel(QString::fromLatin1(text), parent);
    l->setGeometry(x, y, w, h);
    return l;
}

QLineEdit* AddReadOnlyEdit(QWidget* parent, const QString& name, int x, int y, int w) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setReadOnly(true);
    e->setGeometry(x, y, w, 21);
    return e;
}

QPushButton* AddButton(QWidget* parent, const char* name, const char* caption, int x, int y, int w) {
    auto* b = new QPushButton(QString::fromLatin1(caption), parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(x, y, w, 27);
    return b;
}

// Searches the whole widget tree below form, so it also finds edits inside the panel and the group
// box. It returns null when no child has both this name and this type, and callers use the result
// unchecked.
template <class T>
T* Find(const QObject* form, const char* name) {
    return form->findChild<T*>(QLatin1String(name));
}

}  // namespace

// ---------------------------------------------------------------- all flash identifiers

TFM_DisplayAllFlashID::TFM_DisplayAllFlashID(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FM_DisplayAllFlashID"));
    setWindowTitle(QStringLiteral("Display All Flash ID"));
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(946, 211);
    QFont memoFont = font();
    memoFont.setPixelSize(17);
    for (int c = 0; c < info::kMapChannels; ++c) {
        // Columns repeat every 222 pixels and memos are 214 wide: channel 1 covers x 278 to 492,
        // and channel 2 starts at 500.
        AddLabel(this, QStringLiteral("Channel %1").arg(c).toLatin1().constData(), 56 + c * 222, 8, 200, 17);
        auto* m = new QPlainTextEdit(this);
        m->setObjectName(QStringLiteral("Memo_Channel%1").arg(c));
        m->setGeometry(56 + c * 222, 28, 214, 122);
        m->setFont(memoFont);
        // Wrapping would spread one CE over several lines and push the following ones away from
        // their "CE n" labels.
        m->setLineWrapMode(QPlainTextEdit::NoWrap);
        m->setReadOnly(true);
    }
    // the memos are found by name, as the form's code has always done
    for (int c = 0; c < info::kMapChannels; ++c)
        memos_[size_t(c)] = findChild<QPlainTextEdit*>(QStringLiteral("Memo_Channel%1").arg(c));
    // "CE n" stands level with line n of the memos: the memo's frame and
    // document margin, then one line spacing of the memo's font per CE
    const QPlainTextEdit* first = memos_[0];
    const int lineHeight = QFontMetrics(memoFont).lineSpacing();
    const int firstLine = first->y() + first->frameWidth() + int(first->document()->documentMargin());
    for (int e = 0; e < info::kMapCes; ++e) {
        QLabel* ce = AddLabel(this, QStringLiteral("CE %1").arg(e).toLatin1().constData(), 10, firstLine + e * lineHeight,
                              40, lineHeight);
        ce->setObjectName(QStringLiteral("Label_CE%1").arg(e));
        ce->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    connect(AddButton(this, "Button_Close", "Close", 846, 172, 90), &QPushButton::clicked, this,
            &TFM_DisplayAllFlashID::Button_CloseClick);
}

void TFM_DisplayAllFlashID::Button_CloseClick() { close(); }

// ---------------------------------------------------------------- device information

TFM_DeviceInfomation::TFM_DeviceInfomation(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FM_DeviceInfomation"));
    setWindowTitle(QStringLiteral("Device Infomation"));
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(746, 429);
    // The default opens the form modally and returns when it is closed. The step can be replaced
    // by the owner of the dialog; with an empty function the Display All button only fills the
    // memos.
    ShowAllFlashIds = [](TFM_DisplayAllFlashID& form) { form.exec(); };

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setGeometry(8, 8, 730, 104);
    struct Row {
        const char* name;
        const char* label;
        int column, row;
    };
    // The last two numbers are a grid position. Column 1, row 2 puts the label at x = 10 + 362 =
    // 372 and y = 10 + 60 = 70, with its edit at x = 492. The names are the ones FormShow fills.
    const Row rows[] = {{"EDT_ModelName", "Model Name", 0, 0},         {"EDT_SN", "Serial Number", 1, 0},
                        {"EDT_FWVersion", "Identify FW Version", 0, 1}, {"EDT_RealISPVersion", "Real ISP Version", 1, 1},
                        {"Edit_OriginalBadCount", "Original Bad", 0, 2}, {"Edit_PretestBadCount", "Pretest Bad", 1, 2}};
    for (const Row& r : rows) {
        const int x = 10 + r.column * 362, y = 10 + r.row * 30;
        AddLabel(panel, r.label, x, y, 116);
        AddReadOnlyEdit(panel, QLatin1String(r.name), x + 120, y, 230);
    }

    auto* group = new QGroupBox(QStringLiteral("Flash ID"), this);
    group->setObjectName(QStringLiteral("GroupBox_DeviceInfoFlashID"));
    group->setGeometry(8, 120, 400, 200);
    AddLabel(group, "Select CE:", 10, 24, 66);
    auto* ce = new QComboBox(group);
    ce->setObjectName(QStringLiteral("ComboBox_CE"));
    // An editable box accepts text that matches no entry, which is why ComboBox_CEChange has to
    // check the index.
    ce->setEditable(true);
    ce->setGeometry(78, 24, 80, 21);
    for (int e = 0; e < info::kMapCes; ++e) ce->addItem(QStringLiteral("CE%1").arg(e));
    ce->setEditText(QStringLiteral("CE0"));
    // activated is emitted for a choice by the user, not for setCurrentIndex, so FormShow can
    // reset the box without running this handler.
    connect(ce, &QComboBox::activated, this, [this] { ComboBox_CEChange(); });
    connect(AddButton(group, "Button_DisplayAllFlashID", "Display All", 290, 21, 100), &QPushButton::clicked, this,
            &TFM_DeviceInfomation::Button_DisplayAllFlashIDClick);
    const char* columns[6] = {"Maker", "Device", "3rd", "4th", "5th", "6th"};
    for (int i = 0; i < 6; ++i) AddLabel(group, columns[i], 50 + i * 56, 56, 52, 17)->setAlignment(Qt::AlignCenter);
    for (int c = 0; c < info::kMapChannels; ++c) {
        AddLabel(group, QStringLiteral("Ch%1").arg(c).toLatin1().constData(), 12, 76 + c * 28, 34);
        for (int i = 0; i < 6; ++i) {
            // Names count the id bytes from 1 and the grid from 0: Edit_CH0_ID1 becomes
            // grid_[0][0].
            QLineEdit* e = AddReadOnlyEdit(group, QStringLiteral("Edit_CH%1_ID%2").arg(c).arg(i + 1), 50 + i * 56, 76 + c * 28, 52);
            e->setAlignment(Qt::AlignCenter);
        }
    }
    // The edits are looked up once and kept, so FillGrid need not search by name on each change.
    // These names must stay the same as those in the loop above, or the grid would hold null
    // pointers.
    for (int c = 0; c < info::kMapChannels; ++c)
        for (int i = 0; i < 6; ++i)
            grid_[size_t(c)][size_t(i)] = findChild<QLineEdit*>(QStringLiteral("Edit_CH%1_ID%2").arg(c).arg(i + 1));

    auto* cardMode = new QPlainTextEdit(this);
    cardMode->setObjectName(QStringLiteral("Memo_CardMode"));
    cardMode->setGeometry(416, 120, 322, 266);
    cardMode->setReadOnly(true);
    cardMode->setLineWrapMode(QPlainTextEdit::NoWrap);
    cardMode->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(AddButton(this, "Button_GetCardMode", "Card Mode", 416, 394, 100), &QPushButton::clicked, this,
            &TFM_DeviceInfomation::Button_GetCardModeClick);
    auto* cid = new QPlainTextEdit(this);
    cid->setObjectName(QStringLiteral("Memo_CID"));
    cid->setGeometry(8, 328, 400, 58);
    cid->setReadOnly(true);
    // Hidden, but it has to exist, because FormShow finds it by name and clears it without a null
    // check.
    cid->hide();
    QPushButton* cidButton = AddButton(this, "Button_GetCID", "CID", 524, 394, 100);
    cidButton->setEnabled(false);
    cidButton->hide();

    // Created once as a child of this dialog, so Qt deletes it along with the dialog; each Display
    // All refills the same form.
    allIds_ = new TFM_DisplayAllFlashID(this);
}

void TFM_DeviceInfomation::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Subtracting half of the dialog's own size turns the parent's centre into the dialog's top
    // left corner. With the parent centred at (500, 400), the 746 by 429 dialog has its own centre
    // at (372, 214) and moves to (128, 186).
    if (parentWidget()) move(parentWidget()->geometry().center() - rect().center());
    FormShow();
}

// Reads flash ids, identify data and drive info in that order, and any failed read ends the
// function with a message. The text fields, the CE box, table_ and the grid are set only after all
// three have succeeded; an early return leaves them as they were.
void TFM_DeviceInfomation::FormShow() {
    Find<QPlainTextEdit>(this, "Memo_CardMode")->clear();
    Find<QPlainTextEdit>(this, "Memo_CID")->clear();
    QV5520RN* device = PortDevice ? PortDevice(port_) : nullptr;
    if (!device) return;  // the caller shows the dialog only for a port with a drive

    std::vector<uint8_t> flashIds(flashid::kReadBytes, 0);
    // This read comes first because the run mode that controls the card mode button is taken from
    // the same block.
    if (device->VendorReadFlashId(flashIds.data(), flashid::kReadBytes, 0) != 0) {
        plat::PresentMessage(QStringLiteral("Command Error"), QStringLiteral("Read Flash ID vendor command fail!"), kStopIcon);
        return;
    }
    // A later show of a drive in ISP mode gives the card-mode button back.
    const bool isp = info::RunMode(flashIds.data()) == runmode::kIsp;
    Find<QPushButton>(this, "Button_GetCardMode")->setEnabled(isp);
    // This is only a notice: outside ISP mode the function carries on and still fills the form.
    if (!isp) plat::PresentMessage(QStringLiteral("FW Mode Error"), QStringLiteral("It's not ISP mode!"), kNoIcon);

    std::vector<uint8_t> identify(info::kIdentifyPageBytes, 0);
    // NvmeIdentify returns true on success, whereas the vendor reads around it return 0, so the
    // tests are opposite.
    if (!device->NvmeIdentify(identify.data(), 0, true)) {
        plat::PresentMessage(QStringLiteral("Command Error"), QStringLiteral("Identify Controller command fail!"), kStopIcon);
        return;
    }
    std::vector<uint8_t> driveInfo(driveinfo::kReadBytes, 0);
    if (device->VendorReadDriveInfo(driveInfo.data(), driveinfo::kReadBytes) != 0) {
        plat::PresentMessage(QStringLiteral("Command Error"), QStringLiteral("Read Drive Info vendor command fail!"), kStopIcon);
        return;
    }
    const info::DeviceInfoFields f = info::DeviceInfoOf(identify.data(), driveInfo.data());
    auto set = [this](const char* name, const std::string& text) {
        // Latin-1 gives one character for each byte, so bytes above 0x7F in a drive's text cannot
        // make the conversion fail.
        Find<QLineEdit>(this, name)->setText(QString::fromLatin1(text.data(), qsizetype(text.size())));
    };
    set("EDT_ModelName", f.model);
    set("EDT_SN", f.serial);
    set("EDT_FWVersion", f.firmware);
    set("EDT_RealISPVersion", f.ispVersion);
    set("Edit_OriginalBadCount", f.originalBad);
    set("Edit_PretestBadCount", f.pretestBad);
    Find<QComboBox>(this, "ComboBox_CE")->setCurrentIndex(0);
    // table_ must be assigned before FillGrid, which reads it. The grid is filled by a direct call
    // because resetting the box above does not run ComboBox_CEChange.
    table_ = info::FlashIdTableOf(flashIds.data());
    FillGrid(0);
}

// Shows one CE from table_, or blanks all edits when ce is negative; that test comes first, so a
// negative ce never indexes the table. The caller keeps ce below kMapCes. Values appear as two
// upper-case hexadecimal digits: 5 as "05", 0xAD as "AD".
void TFM_DeviceInfomation::FillGrid(int ce) {
    for (int c = 0; c < info::kMapChannels; ++c)
        for (int i = 0; i < 6; ++i)
            grid_[size_t(c)][size_t(i)]->setText(
                ce < 0 ? QString() : QStringLiteral("%1").arg(table_[size_t(ce)][size_t(c)][size_t(i)], 2, 16, QLatin1Char('0')).toUpper());
}

void TFM_DeviceInfomation::ComboBox_CEChange() {
    // typed text that names no item shows an empty grid
    const int ce = Find<QComboBox>(this, "ComboBox_CE")->currentIndex();
    // The upper bound matters too: by default Qt appends typed text as a new item when Enter is
    // pressed, and its index would lie behind the CEs of table_. Such an item also blanks the
    // grid.
    FillGrid(ce >= 0 && ce < info::kMapCes ? ce : -1);
}

void TFM_DeviceInfomation::Button_DisplayAllFlashIDClick() {
    for (int c = 0; c < info::kMapChannels; ++c) {
        QPlainTextEdit* memo = allIds_->ChannelMemo(c);
        memo->clear();
        // Qt breaks lines at the line feed alone, so the CRs are removed, and chopped(1) drops the
        // final line feed, which would otherwise leave an empty line at the end. The text must not
        // be empty, since chopped(1) needs a character to cut.
        const std::string text = info::AllFlashIdText(table_, c);
        // the memo's lines are the CR LF lines of the text
        memo->setPlainText(QString::fromLatin1(text.data(), qsizetype(text.size())).remove(QLatin1Char('\r')).chopped(1));
    }
    if (ShowAllFlashIds) ShowAllFlashIds(*allIds_);
}

void TFM_DeviceInfomation::Button_GetCardModeClick() {
    // The drive is looked up and read again, because FormShow does not keep its drive info. A port
    // without a drive gives the same message as a failed read, and the null test comes first so
    // that no command is sent through a null pointer.
    QV5520RN* device = PortDevice ? PortDevice(port_) : nullptr;
    std::vector<uint8_t> driveInfo(driveinfo::kReadBytes, 0);
    if (!device || device->VendorReadDriveInfo(driveInfo.data(), driveinfo::kReadBytes) != 0) {
        plat::PresentMessage(QStringLiteral("Command Error"), QStringLiteral("Read Drive Info vendor command fail!"), kStopIcon);
        return;
    }
    CardModeParsing(driveInfo.data());
}

// Replaces the memo's content with the decoded text. Only the CRs are removed; unlike in the
// channel memos, a line feed at the end stays.
void TFM_DeviceInfomation::CardModeParsing(const uint8_t* driveInfo) {
    const std::string text = info::CardModeText(driveInfo);
    Find<QPlainTextEdit>(this, "Memo_CardMode")
        ->setPlainText(QString::fromLatin1(text.data(), qsizetype(text.size())).remove(QLatin1Char('\r')));
}

void CreateDeviceInfoDialogs(QWidget* parent) {
    // A second call keeps the existing dialogs and ignores the new parent.
    if (FM_DeviceInfomation) return;
    FM_DeviceInfomation = new TFM_DeviceInfomation(parent);
    FM_DisplayAllFlashID = &FM_DeviceInfomation->AllFlashIdForm();
    // a parent that goes first takes the dialogs with it
    QObject::connect(FM_DeviceInfomation, &QObject::destroyed, [] {
        // Runs however the dialog is destroyed, so the globals do not dangle and
        // CreateDeviceInfoDialogs can build a new pair later.
        FM_DeviceInfomation = nullptr;
        FM_DisplayAllFlashID = nullptr;
    });
}

// May be called before creation or twice, since deleting a null pointer does nothing. The flash id
// form is a child and goes with the first dialog, so it gets no delete of its own.
void FreeDeviceInfoDialogs() {
    delete FM_DeviceInfomation;
    FM_DeviceInfomation = nullptr;
    FM_DisplayAllFlashID = nullptr;
}
