/*
 * Builds the per-port widgets of the main window in code and keeps them in step with the attached
 * drives. The constructor creates panels, a button strip and a customer page as named children of
 * existing form sheets; later methods find them again by name and port number, and a widget that
 * was not built is passed over. BuildPortMapAndRefresh fills the station's port map first, then
 * RefreshPortPanels queries each mapped drive and redraws its port. Operator clicks change a port
 * mask in the station and then refresh, so the checked buttons and boxes follow the masks.
 */
#include "mainwindow/pages/port_panels.h"

#include "config/system_ini.h"
#include "hardware/bridge_driver.h"
#include "hardware/drive_layouts.h"
#include "hardware/file_helpers.h"
#include "hardware/nvme_controllers.h"
#include "hardware/program_folder.h"
#include "hardware/tester_boards.h"
#include "hardware/text_helpers.h"
#include "mainwindow/form_builder.h"
#include "mainwindow/main_form.h"
#include "mainwindow/run_panel.h"
#include "production/port_map.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QTabWidget>
#include <QToolButton>
#include <cstring>

namespace {

// These values hold blue in the high byte and red in the low one, so 0xFF0000 is blue and 0x0000FF
// is red. Pass them through form::ColorFromBgr; handing them to QColor directly would swap the
// two.
constexpr uint32_t kGrey = 0x808080;
constexpr uint32_t kBlue = 0xFF0000;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kGreen = 0x008000;

// Panels stand four to a row with gaps of 4, so a row ends at 4 + 4 * 294 = 1180 pixels.
constexpr int kPanelWidth = 290;
constexpr int kPanelHeight = 168;
constexpr int kQorPorts = PortPanels::kCustomerPagePorts;
constexpr int kQorStripHeight = 80;

// Turns the mixed line breaks of the port texts into the single line feed that a Qt label or
// button breaks on. "A\n\rB\rC" becomes three lines.
QString Caption(const QString& text) {
    QString t = text;
    // The pair has to go first. Replacing single carriage returns first would turn "\n\r" into two
    // line feeds and show an empty line.
    t.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

// Draws a filled green card with two white lines for a port with a drive, or just its outline for
// an empty one. The constructor draws both once and the buttons share them.
QPixmap DrawPortPicture(bool withDrive) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QColor(60, 60, 60));
    p.setBrush(withDrive ? QColor(40, 140, 60) : QColor(Qt::transparent));
    p.drawRect(1, 3, 13, 9);
    if (withDrive) {
        p.setPen(Qt::white);
        p.drawLine(4, 6, 11, 6);
        p.drawLine(4, 9, 9, 9);
    }
    return pm;
}

// Each panel gets this icon hidden; RefreshPortPanels shows it for a drive that has a drive
// letter.
QPixmap DrawFormatIcon() {
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(30, 30, 30));
    p.setBrush(QColor(230, 200, 60));
    p.drawRoundedRect(2, 5, 19, 14, 2, 2);
    p.setBrush(QColor(30, 30, 30));
    p.drawEllipse(QPoint(16, 12), 2, 2);
    return pm;
}

// Shortens the text in place, so it must be zero-terminated and writable. Spaces inside the text
// stay.
void TrimTrailingSpaces(char* text) {
    // Testing n first keeps an empty or all-space text from reading before its start; "AB  " loses
    // two characters, "   " becomes empty.
    for (size_t n = std::strlen(text); n > 0 && text[n - 1] == ' '; --n) text[n - 1] = 0;
}

// qobject_cast gives null for a null pointer or another widget type, so callers may pass the
// result of a lookup unchecked. Line breaks are converted on the way.
void SetLabel(QWidget* w, const QString& text) {
    if (auto* l = qobject_cast<QLabel*>(w)) l->setText(Caption(text));
}

// Ignores a missing label just as SetLabel does, but sets the text without converting line breaks,
// so pass single-line text.
void SetModeLook(QWidget* w, const QColor& face, const QColor& font, const QString& text) {
    auto* l = qobject_cast<QLabel*>(w);
    if (!l) return;
    form::SetFaceColor(l, face);
    form::SetFontColor(l, font);
    l->setText(text);
}

// Both colour helpers read the widget directly, so it must not be null.
QColor ButtonFace(const QWidget* w) { return w->style() ? w->palette().color(QPalette::Button) : QColor(Qt::lightGray); }
QColor WindowText(const QWidget* w) { return w->palette().color(QPalette::WindowText); }

// The font is copied, changed and set back, which keeps the family and style the widget had.
void SetFontSize(QWidget* w, int points) {
    if (!w) return;
    QFont f = w->font();
    f.setPointSize(points);
    w->setFont(f);
}

}  // namespace

// The pictures come first because BuildStrip puts image2_ on its buttons. The form is the QObject
// parent and so deletes this object.
PortPanels::PortPanels(TMainForm& form) : QObject(&form), form_(form) {
    setObjectName(QStringLiteral("PortPanels"));
    image1_ = DrawPortPicture(true);
    image2_ = DrawPortPicture(false);
    BuildMainPage();
    BuildStrip();
    BuildCustomerPage();
}

// Ports count from 1 on a board with 12 slots and from 0 otherwise, so port 0 reads [Port1] or
// [Port0]. This is for captions only; widget names follow their own numbering.
int PortPanels::CaptionNumber(int port) { return GetSlotsPerBoard(0) == 12 ? port + 1 : port; }

// Gigabytes are decimal and cut off, not rounded: 512110190592 gives "512GB". Zero gives "0MB".
QString PortPanels::CapacityText(uint64_t bytes) {
    if (bytes < 1000) return QString::asprintf("%dMB", int(bytes));
    return QString::asprintf("%dGB", int(bytes / 1000 / 1000 / 1000));
}

// Only the first ten characters of the model are kept, to fit the narrow strip button. The text
// ends in a line break and a space, so RefreshPortPanels can append the drive name as a third
// line.
QString PortPanels::DriveSummary(const char* model, int number, uint64_t bytes) {
    if (bytes < 1000) return QString::asprintf("%.10s\n\rDisk%d:%dMB\n\r ", model, number, int(bytes));
    return QString::asprintf("%.10s\n\rDisk%d:%dGB\n\r ", model, number, int(bytes / 1000 / 1000 / 1000));
}

// Ports count from 0 in code but from 1 in these widget names: "SBT_Device" with port 0 finds
// SBT_Device1.
QWidget* PortPanels::PortCtl(const char* stem, int port) const {
    return form_.Ctl(QString::fromLatin1(stem) + QString::number(port + 1));
}

// The customer page numbers its widgets from 0, so the port is used unchanged. Mixing up the two
// lookups would address the neighbouring port.
QWidget* PortPanels::QorCtl(const char* stem, int port) const {
    return form_.Ctl(QString::fromLatin1(stem) + QString::number(port));
}

// The active page decides which mask a click changes and which one the buttons show.
bool PortPanels::OnMultiDevicePage() const { return form_.ActivePageName() == QLatin1String("TS_MultiDevice"); }

// ---------------------------------------------------------------- building

void PortPanels::BuildMainPage() {
    // Without this sheet no panels are created, and RefreshPortPanels then skips the ports for
    // want of their widgets.
    QWidget* sheet = form_.Ctl("TS_MultiDevice");
    if (!sheet) return;
    for (int p = 0; p < kPortCount; ++p) {
        const QString n = QString::number(p + 1);
        auto* panel = new QFrame(sheet);
        panel->setObjectName(QStringLiteral("PL_Device") + n);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Raised);
        // Port 5 is column 1 of row 1, which puts its corner at x = 4 + 294 = 298 and y = 4 + 172
        // = 176.
        panel->setGeometry(4 + (p % 4) * (kPanelWidth + 4), 4 + (p / 4) * (kPanelHeight + 4), kPanelWidth, kPanelHeight);
        form::SetFaceColor(panel, panel->palette().color(QPalette::Button));

        auto* device = new QLabel(panel);
        device->setObjectName(QStringLiteral("LB_Device") + n);
        device->setGeometry(6, 4, kPanelWidth - 12, 58);
        device->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        device->setTextInteractionFlags(Qt::NoTextInteraction);

        auto* mode = new QLabel(panel);
        mode->setObjectName(QStringLiteral("LB_DeviceMode") + n);
        mode->setGeometry(6, 66, 100, 28);
        mode->setAlignment(Qt::AlignCenter);
        SetFontSize(mode, 14);

        auto* format = new QLabel(panel);
        format->setObjectName(QStringLiteral("IMG_FormatHdd") + n);
        format->setGeometry(112, 68, 24, 24);
        format->setPixmap(DrawFormatIcon());
        format->hide();

        // the drive's capacity beside its mode (the strip button shows it too)
        auto* capacity = new QLabel(panel);
        capacity->setObjectName(QStringLiteral("LB_DeviceCapacity") + n);
        capacity->setGeometry(144, 66, kPanelWidth - 150, 28);
        capacity->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        SetFontSize(capacity, 12);

        auto* status = new QLabel(panel);
        status->setObjectName(QStringLiteral("LB_DeviceStatus") + n);
        status->setGeometry(6, 98, kPanelWidth - 12, 38);
        status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        status->setWordWrap(true);

        auto* gauge = new QProgressBar(panel);
        gauge->setObjectName(QStringLiteral("CG_Device") + n);
        gauge->setGeometry(6, kPanelHeight - 28, kPanelWidth - 12, 22);
        gauge->setRange(0, 100);
        gauge->setValue(0);

        // Tag carries the port counted from 0, unlike the number in the object name. The mouse
        // handlers take the port from Tag.
        for (QWidget* w : {static_cast<QWidget*>(panel), static_cast<QWidget*>(device), static_cast<QWidget*>(mode),
                           static_cast<QWidget*>(format), static_cast<QWidget*>(capacity), static_cast<QWidget*>(status),
                           static_cast<QWidget*>(gauge)})
            w->setProperty("Tag", p);
        // The two labels cover much of the panel, so they are watched as well; otherwise a right
        // click on the text would depend on the label passing it on.
        for (QWidget* w : {static_cast<QWidget*>(panel), static_cast<QWidget*>(device), static_cast<QWidget*>(status)})
            w->installEventFilter(this);
    }
    // The frame starts hidden, and RefreshPortPanels shows it while a bridge is present.
    if (!tester_) {
        auto* tester = new QFrame(sheet);
        tester->setObjectName(QStringLiteral("PL_Tester"));
        tester->setGeometry(660, 3 * (kPanelHeight + 4) + 24, 230, 50);
        tester->hide();
        tester_ = tester;
    }
    // Right-aligned text in a label that ends 4 pixels before the client edge, so longer names
    // grow to the left. ShowTesterType fills it.
    if (QWidget* bar = form_.Ctl("SB_Status"); bar && !testerType_) {
        auto* type = new QLabel(bar);
        type->setObjectName(QStringLiteral("LB_Status_TesterType"));
        type->setGeometry(TMainForm::kClientWidth - 164, 10, 160, 16);
        type->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        testerType_ = type;
    }
}

void PortPanels::BuildStrip() {
    QWidget* base = form_.Ctl("PL_FormBase");
    QWidget* pages = form_.Ctl("PC_Main");
    if (!base || !pages) return;
    // The strip sits between the page control and the run options.
    pages->resize(pages->width(), pages->height() - kStripHeight);
    auto* strip = new QFrame(base);
    strip->setObjectName(QStringLiteral("PL_Device"));
    strip_ = strip;
    strip->setFrameShape(QFrame::StyledPanel);
    // The top is worked out from the page height already reduced above, so the resize must stay
    // before this line or the strip would lie below the space made for it.
    strip->setGeometry(pages->x(), pages->y() + pages->height(), pages->width(), kStripHeight);
    // Integer division, so leftover pixels stay empty at the right end. In a cell of 74 the button
    // takes 1 to 54, and the check box and info button share the column from 56.
    const int cell = strip->width() / kPortCount;
    for (int p = 0; p < kPortCount; ++p) {
        const QString n = QString::number(p + 1);
        auto* button = new QToolButton(strip);
        button->setObjectName(QStringLiteral("SBT_Device") + n);
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setIcon(image2_);
        button->setIconSize(QSize(10, 10));
        button->setGeometry(p * cell + 1, 2, cell - 20, kStripHeight - 4);
        QFont small = button->font();
        small.setPixelSize(8);
        button->setFont(small);
        button->setProperty("Tag", p);
        // Starts with a group of its own per port; SetPortButtonGroup sets it again when the port
        // map is built.
        button->setProperty("GroupIndex", p + 1);
        // clicked is emitted for the operator's click but not for setChecked. With toggled
        // instead, the setChecked calls in RefreshPortPanels would lead back into
        // SelectByOperator.
        connect(button, &QToolButton::clicked, this, [this, button] { SBT_Device1Click(button); });

        auto* check = new QCheckBox(strip);
        check->setObjectName(QStringLiteral("CB_Device") + n);
        check->setGeometry(p * cell + cell - 18, 3, 17, 18);
        check->setProperty("Tag", p);
        connect(check, &QCheckBox::clicked, this, [this, check] { CB_Device1MouseUp(check); });

        auto* info = new QToolButton(strip);
        info->setObjectName(QStringLiteral("TSB_DeviceInformation") + n);
        info->setText(QStringLiteral("i"));
        info->setGeometry(p * cell + cell - 18, 23, 17, 20);
        info->setProperty("Tag", p);
        // The callback is looked up at the click, so it may be assigned after construction; until
        // then the button does nothing.
        connect(info, &QToolButton::clicked, this, [this, p] {
            if (OpenHandyRig) OpenHandyRig(p);
        });
    }
}

// Places the customer panels four to a row from y = 204, with rows 134 apart: 128 of panel and a
// gap of 6. Names count from 0 here, as QorCtl expects.
void PortPanels::BuildCustomerPage() {
    QWidget* sheet = form_.Ctl("TS_KestraQOR");
    if (!sheet) return;
    for (int p = 0; p < kQorPorts; ++p) {
        const QString n = QString::number(p);
        auto* panel = new QFrame(sheet);
        panel->setObjectName(QStringLiteral("Panel_Port") + n);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Raised);
        panel->setAutoFillBackground(true);
        panel->setGeometry(4 + (p % 4) * (kPanelWidth + 4), 204 + (p / 4) * 134, kPanelWidth, 128);
        panel->setProperty("Tag", p);
        auto* status = new QLabel(QStringLiteral("Status"), panel);
        status->setObjectName(QStringLiteral("Label_PanelDeviceStatus") + n);
        status->setGeometry(8, 10, kPanelWidth - 16, 44);
        status->setAlignment(Qt::AlignCenter);
        status->setAutoFillBackground(true);
        SetFontSize(status, 16);
        status->setProperty("Tag", p);
        auto* sn = new QLabel(QStringLiteral("SN"), panel);
        sn->setObjectName(QStringLiteral("Label_PanelDeviceSN") + n);
        sn->setGeometry(8, 66, kPanelWidth - 16, 44);
        sn->setAlignment(Qt::AlignCenter);
        SetFontSize(sn, 13);
        sn->setProperty("Tag", p);
    }
}

// ---------------------------------------------------------------- filling

int PortPanels::BuildPortMapAndRefresh() {
    // The map has to be filled before the refresh, which reads its devices. The result of
    // BuildPortMap is passed on unchanged.
    const int n = form_.Run->Station().BuildPortMap(this);
    SetPortButtonGroup();
    RefreshPortPanels();
    return n;
}

// The label may not exist if the status bar was missing, which SetLabel tolerates. Events are
// processed at once so the text can appear while the caller is still busy.
void PortPanels::ShowTesterType(const QString& text) {
    SetLabel(testerType_, text);
    form::ProcessMessages();
}

// Clears the widgets only. The port map and both masks keep their values, so the next
// RefreshPortPanels brings back whatever they still describe.
void PortPanels::ResetPortPanels() {
    const bool qor = SystemIni.QORMPMode != 0;
    for (int p = 0; p < kPortCount; ++p) {
        // The customer page has its own port count, so the bound is tested along with the mode.
        if (qor && p < kQorPorts) {
            QWidget* status = QorCtl("Label_PanelDeviceStatus", p);
            SetLabel(status, QStringLiteral("Status"));
            form::SetFontColor(status, form::ColorFromBgr(kBlack));
            SetLabel(QorCtl("Label_PanelDeviceSN", p), QStringLiteral("SN"));
            if (QWidget* panel = QorCtl("Panel_Port", p)) form::SetFaceColor(panel, ButtonFace(panel));
        }
        if (auto* b = qobject_cast<QToolButton*>(PortCtl("SBT_Device", p))) {
            b->setText(QString());
            b->setIcon(image2_);
            b->setChecked(false);
        }
        SetLabel(PortCtl("LB_Device", p), QString::asprintf("[Port%d]", CaptionNumber(p)));
        SetLabel(PortCtl("LB_DeviceStatus", p), QString());
        QWidget* mode = PortCtl("LB_DeviceMode", p);
        // The test on mode is needed because ButtonFace reads the widget before SetModeLook could
        // skip a missing one.
        if (mode) SetModeLook(mode, ButtonFace(mode), WindowText(form_.Ctl("PL_FormBase")), QString());
        if (auto* g = qobject_cast<QProgressBar*>(PortCtl("CG_Device", p))) g->setValue(0);
        if (auto* c = qobject_cast<QCheckBox*>(PortCtl("CB_Device", p))) c->setChecked(false);
        if (QWidget* img = PortCtl("IMG_FormatHdd", p)) img->hide();
        SetLabel(PortCtl("LB_DeviceCapacity", p), QString());
    }
    form::ProcessMessages();
}

// On the multi-device page each port gets its own group; elsewhere they share group 2. Qt attaches
// no meaning to this property, so the single selection on other pages comes from CurrentPortMask
// holding one bit.
void PortPanels::SetPortButtonGroup() {
    const bool multi = OnMultiDevicePage();
    for (int p = 0; p < kPortCount; ++p)
        if (QWidget* b = PortCtl("SBT_Device", p)) b->setProperty("GroupIndex", multi ? p + 1 : 2);
}

// Each port ends in one of three looks: empty, no card behind the bridge, or a drive with its
// details. The drive is queried again on each call, and the card mode found is written back to the
// port map, so this does more than repaint.
void PortPanels::RefreshPortPanels() {
    StationPorts& station = form_.Run->Station();
    const bool qor = SystemIni.QORMPMode != 0;
    const bool multi = OnMultiDevicePage();
    // Same rule as CaptionNumber, worked out once before the loop.
    const int k = GetSlotsPerBoard(0) == 12 ? 1 : 0;
    const QColor windowText = WindowText(form_.Ctl("PL_FormBase"));
    bool flashIdWritten = false;
    for (int p = 0; p < kPortCount; ++p) {
        auto* button = qobject_cast<QToolButton*>(PortCtl("SBT_Device", p));
        QWidget* device = PortCtl("LB_Device", p);
        QWidget* status = PortCtl("LB_DeviceStatus", p);
        QWidget* mode = PortCtl("LB_DeviceMode", p);
        auto* gauge = qobject_cast<QProgressBar*>(PortCtl("CG_Device", p));
        auto* check = qobject_cast<QCheckBox*>(PortCtl("CB_Device", p));
        QWidget* formatIcon = PortCtl("IMG_FormatHdd", p);
        QWidget* capacity = PortCtl("LB_DeviceCapacity", p);
        // These stay null outside the customer mode or beyond its ports, and the SetLabel calls
        // below then do nothing.
        QWidget* qorStatus = qor && p < kQorPorts ? QorCtl("Label_PanelDeviceStatus", p) : nullptr;
        QWidget* qorSn = qor && p < kQorPorts ? QorCtl("Label_PanelDeviceSN", p) : nullptr;
        // A port lacking one of these widgets is skipped whole, so its card mode is not updated
        // either. The capacity label is left out of the test because only SetLabel uses it.
        if (!button || !device || !status || !mode || !gauge || !check || !formatIcon) continue;
        // Undoes the smaller font that the no-card case sets, so a port that gets its card back
        // looks normal again.
        SetFontSize(mode, 14);
        gauge->setValue(0);
        PortMapEntry& entry = station.PortMap[p];
        QV5520RN* dev = entry.Device;
        const QColor face = ButtonFace(mode);

        // An empty port is shown unchecked, but its bit in the mask and its stored card mode are
        // left alone.
        if (!dev || !dev->IsDeviceAttached()) {
            button->setText(QString());
            button->setIcon(image2_);
            button->setChecked(false);
            SetLabel(device, QString::asprintf("[Port%d]", p + k));
            SetLabel(status, QString());
            SetModeLook(mode, face, windowText, QString());
            check->setChecked(false);
            formatIcon->hide();
            SetLabel(capacity, QString());
            SetLabel(qorStatus, QString());
            SetLabel(qorSn, QString());
            continue;
        }

        // NVMe Identify gives the model 40 characters, the serial 20 and the firmware revision 8.
        // Each buffer has one byte more and starts zeroed, which leaves room for the terminator.
        char model[41] = {};
        dev->CopyModelNumber(model, sizeof model);
        char name[NVMeSsdHba::kDeviceNameLength] = {};
        dev->GetAttachedDeviceName(name, sizeof name);
        uint8_t flashId[flashid::kReadBytes] = {};
        const bool flashIdRead = dev->VendorReadFlashId(flashId, sizeof flashId, 0) == 0;
        // The 64-bit factor keeps large drives from overflowing: 1000215216 sectors make
        // 512110190592 bytes, shown as 512GB.
        const uint64_t bytes = dev->GetLbaCount() * 512ull;
        char serial[21] = {};
        dev->CopySerialNumber(serial, 20);
        // Identify pads both with spaces; the panel shows them without.
        TrimTrailingSpaces(model);
        TrimTrailingSpaces(serial);
        char firmware[9] = {};
        dev->CopyFirmwareRevision(firmware, 8);
        uint8_t driveInfo[1024] = {};
        dev->VendorReadDriveInfo(driveInfo, sizeof driveInfo);

        // The flag limits the file to the first attached port of each refresh; later ports do not
        // overwrite it.
        if (!flashIdWritten) {
            flashIdWritten = true;
            const QString path = ProgramFolderPath + QStringLiteral("File For Linux Tool\\FlashID.bin");
            WriteBinaryFile(path, flashId, sizeof flashId);
        }
        if (qorStatus) {
            SetLabel(qorStatus, QStringLiteral("Connected"));
            form::SetFaceColor(qorStatus, form::ColorFromBgr(kGreen));
        }
        SetLabel(qorSn, QString::fromLatin1(serial));

        QString summary = DriveSummary(model, p + k, bytes);
        // A letter followed by a colon marks a drive the system has mounted. The test on the first
        // character also means upperName is not empty when its first letter is raised.
        const bool letterName = name[0] && name[1] == ':';
        QString upperName = QString::fromLatin1(name);
        if (letterName) upperName[0] = upperName[0].toUpper();
        // Byte 4 of the flash ID reply selects the mode. 0xFF matches none of the named cases, so
        // a failed read shows an empty mode field.
        uint8_t cardMode = flashIdRead ? flashId[4] : 0xFF;  // unread: mode unknown
        // Without a bridge, only a drive letter is added. Behind a bridge, a capacity of zero
        // means the bridge answers without a card, and that overrides the mode read above.
        if (!station.UsbBridgeMode) {
            if (letterName) summary += upperName;
        } else if (bytes == 0) {
            cardMode = kCardModeNoCard;
        } else {
            const uint32_t id = GetDevicePortId(*dev);
            // With a letter, the low 24 bits follow the name; without one, the whole id is shown.
            // For id 0x01020304 that is "E:020304" or "Port:01020304 ".
            summary += letterName ? upperName + QString::asprintf("%06X", id & 0xFFFFFF)
                                  : QString::asprintf("Port:%08X ", id);
        }
        // Stored before the display branches, so the map also records the no-card result.
        entry.CardMode = cardMode;

        button->setText(Caption(summary));
        button->setIcon(image1_);
        // Bit p stands for port p, so port 3 is tested with 8. The mask matches the one
        // SelectByOperator changes on the same page.
        const uint32_t mask = multi ? station.SelectedPortMask.load() : station.CurrentPortMask.load();
        button->setChecked(mask & (1u << p));
        check->setChecked(mask & (1u << p));
        formatIcon->setVisible(letterName);
        SetLabel(capacity, CapacityText(bytes));

        // The single carriage returns become line breaks in SetLabel, giving three lines.
        const QString identity =
            QString::asprintf("[Port%d]FW Rev:%.8s\rMN:%s\rSN:%s", p + k, firmware, model, serial);
        const QColor white = form::ColorFromBgr(kWhite);
        // Mode 2 covers two looks, told apart by the tag in the drive information read above.
        switch (cardMode) {
        case 0: SetModeLook(mode, form::ColorFromBgr(kGrey), white, QStringLiteral("ROM")); break;
        case 1: SetModeLook(mode, form::ColorFromBgr(kGrey), white, QStringLiteral("MPISP")); break;
        case 2:
            if (HasRdtTag(driveInfo, sizeof driveInfo))
                SetModeLook(mode, form::ColorFromBgr(kBlue), white, QStringLiteral("RDT"));
            else
                SetModeLook(mode, form::ColorFromBgr(kBlack), white, QStringLiteral("ISP"));
            break;
        case kCardModeNoCard:
            SetModeLook(mode, face, form::ColorFromBgr(kRed), QStringLiteral("No Card"));
            // Smaller than the usual 14 points so the longer text fits the label's 100 pixels.
            SetFontSize(mode, 10);
            SetLabel(status, QStringLiteral("No Card: Please Check the Device Connection!"));
            form::SetFontColor(status, form::ColorFromBgr(kRed));
            SetLabel(device, QString::asprintf("[Port%d]FW Rev:\rMN:\rSN:", p + k));
            SetLabel(capacity, QString());
            // This continues the port loop, not the switch. It keeps the identity line below from
            // replacing the blank one just set.
            continue;
        // An unknown mode leaves the field blank, but the drive's identity is still shown.
        default: SetModeLook(mode, face, windowText, QString()); break;
        }
        SetLabel(device, identity);
    }
    if (tester_) tester_->setVisible(IsBridgePresent());
    form::ProcessMessages();
}

// Locks the strip and clears its pictures and checks, but leaves the button texts and the
// station's masks. EnablePortPanel unlocks it; the pictures come back with the next refresh.
void PortPanels::ResetPortButtons() {
    if (strip_) strip_->setEnabled(false);
    for (int p = 0; p < kPortCount; ++p)
        if (auto* b = qobject_cast<QToolButton*>(PortCtl("SBT_Device", p))) {
            b->setIcon(image2_);
            b->setChecked(false);
        }
}

void PortPanels::EnablePortPanel() {
    if (strip_) strip_->setEnabled(true);
}

void PortPanels::HideQORDeviceControls() {
    for (int p = 0; p < kPortCount; ++p)
        for (const char* stem : {"SBT_Device", "TSB_DeviceInformation", "CB_Device"})
            if (QWidget* w = PortCtl(stem, p)) w->hide();
    // The strip keeps its bottom edge above the run options; the pages give up the height.
    QWidget* strip = strip_;
    QWidget* pages = form_.Ctl("PC_Main");
    // The strip's height also tells whether the change was made before, so a repeated call does
    // not take height from the pages again.
    if (!strip || !pages || strip->height() == kQorStripHeight) return;
    // For a strip 50 high, grow is 30: the pages lose 30, and the strip starts 30 higher and
    // becomes 80 high.
    const int grow = kQorStripHeight - strip->height();
    pages->resize(pages->width(), pages->height() - grow);
    strip->setGeometry(strip->x(), strip->y() - grow, strip->width(), kQorStripHeight);
}

void PortPanels::JumpDeviceInformationDialog(int port) {
    // The range is tested before the port is used as an index, so an invalid port is ignored just
    // like an empty one.
    if (port < 0 || port >= kPortCount || !form_.Run->Station().PortMap[port].Device) return;
    if (OpenDeviceInformation) OpenDeviceInformation(port);
}

// ---------------------------------------------------------------- operator

void PortPanels::SelectByOperator(QObject* sender, bool pressed) {
    // A null sender or one without a numeric Tag leaves ok false, so it cannot be taken for port
    // 0.
    bool ok = false;
    const int p = sender ? sender->property("Tag").toInt(&ok) : -1;
    if (!ok || p < 0 || p >= kPortCount) return;
    StationPorts& station = form_.Run->Station();
    const bool hasDevice = station.PortMap[p].Device != nullptr;
    // Here ports are chosen independently, one bit each: pressing port 2 turns mask 1 into 5. A
    // port without a device has its bit cleared even when pressed. The atomic operations keep bits
    // that another thread changes at the same moment.
    if (OnMultiDevicePage()) {
        if (hasDevice && pressed)
            station.SelectedPortMask.fetch_or(1u << p);
        else
            station.SelectedPortMask.fetch_and(~(1u << p));
    } else if (hasDevice && pressed) {
        // Assignment replaces the previous choice, so one port is current at a time. Releasing the
        // current port changes nothing, which leaves a choice in place.
        station.CurrentPortMask = 1u << p;
    }
    // Needed even when no mask changed: Qt has already flipped the clicked button, and the refresh
    // sets it back to match the mask.
    RefreshPortPanels();
}

// Qt flips a checkable button before it emits clicked, so isChecked gives the new state.
void PortPanels::SBT_Device1Click(QObject* sender) {
    auto* b = qobject_cast<QToolButton*>(sender);
    SelectByOperator(sender, b && b->isChecked());
}

void PortPanels::CB_Device1MouseUp(QObject* sender) {
    auto* c = qobject_cast<QCheckBox*>(sender);
    SelectByOperator(sender, c && c->isChecked());
}

// Opens the status report for a right click on a port that has a device; other presses, empty
// ports and an unset callback are ignored.
void PortPanels::PL_Device1MouseDown(QObject* sender, Qt::MouseButton button) {
    if (button != Qt::RightButton || !sender) return;
    bool ok = false;
    const int p = sender->property("Tag").toInt(&ok);
    if (!ok || p < 0 || p >= kPortCount || !form_.Run->Station().PortMap[p].Device) return;
    if (OpenReportStatus) OpenReportStatus(p);
}

// Serves the panels and labels registered in BuildMainPage. Left presses go on to normal handling,
// while a right press is consumed even if the port is empty.
bool PortPanels::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
        PL_Device1MouseDown(watched, button);
        // taken here, so the press does not reach the panel below a label a second time
        if (button == Qt::RightButton) return true;
    }
    return QObject::eventFilter(watched, event);
}
