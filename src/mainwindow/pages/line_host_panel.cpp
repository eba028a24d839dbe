/*
 * Drives the window's two line-host links, a serial port and a TCP/IP client, and turns what
 * arrives on the serial port into run commands. A received chunk passes from the serial link
 * through HandleReceviceRS232 to the session, which acts on the run through
 * MainFormLineHostControl and answers through UARTSendCommand. The run control forwards to
 * functions plugged in from outside and has a plain fallback where one is unset. The controls of
 * the layout table must exist before the panel is constructed, because the constructor looks them
 * up by name to bind their reactions. SystemIni supplies the values shown at first, and changes to
 * the serial controls are written back to System.ini.
 */
#include "mainwindow/pages/line_host_panel.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QCheckBox>
#include <QGuiApplication>

#include <cstdio>
#include <iterator>

#include "config/system_ini.h"
#include "hardware/program_folder.h"
#include "mainwindow/control_events.h"
#include "mainwindow/form_builder.h"
#include "mainwindow/main_form.h"
#include "mainwindow/pages/page_access.h"
#include "platform/debug_output.h"
#include "platform/serial_port.h"
#include "production/tcp_line_host.h"

namespace {

// The colours are in blue-green-red order, as ColorFromBgr expects: 0x0000FF is therefore pure
// red, not blue.
constexpr uint32_t kGreen = 0x008000;
constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kBlack = 0x000000;
// Limits only what is copied into the debug log; a longer text is still sent in full.
constexpr int kLongestLoggedSend = 512;

using form::Kind;
using form::Spec;

// clang-format off
const Spec kLineHostControls[] = {
    // the TCP/IP client on the main page, below the third row of port panels
    // (which ends at 516), so its title shows
    {"TS_MultiDevice", Kind::Group, "GroupBox_TCPIP", "TCP/IP", 900, 520, 276, 102, form::Hidden},
    {"GroupBox_TCPIP", Kind::Label, "Label_IP", "IP", 8, 20, 20, 21},
    {"GroupBox_TCPIP", Kind::Edit, "Edit_IP1", "", 30, 20, 40, 21, 0, nullptr, 3},
    {"GroupBox_TCPIP", Kind::Edit, "Edit_IP2", "", 74, 20, 40, 21, 0, nullptr, 3},
    {"GroupBox_TCPIP", Kind::Edit, "Edit_IP3", "", 118, 20, 40, 21, 0, nullptr, 3},
    {"GroupBox_TCPIP", Kind::Edit, "Edit_IP4", "", 162, 20, 40, 21, 0, nullptr, 3},
    {"GroupBox_TCPIP", Kind::Label, "Label_TCPIPPort", "Port", 4, 46, 26, 21},
    {"GroupBox_TCPIP", Kind::Edit, "Edit_TCPIPPort", "", 30, 46, 60, 21, 0, nullptr, 5},
    {"GroupBox_TCPIP", Kind::Button, "Button_ConnectTCPIP", "Connect", 206, 19, 62, 23},
    {"GroupBox_TCPIP", Kind::Label, "Label_TCPIPStatus", "Status:", 100, 46, 44, 21},
    {"GroupBox_TCPIP", Kind::Label, "Label_CurrentTCPIPStatus", "Disconnect", 146, 46, 122, 21, form::Bold},
    {"GroupBox_TCPIP", Kind::Label, "Label_TCPRcvString", "Receive", 8, 72, 48, 21},
    {"GroupBox_TCPIP", Kind::Edit, "Edit_TCPRcvString", "", 58, 72, 210, 21, form::ReadOnly},
    // the serial link of the customer production page
    {"TS_KestraQOR", Kind::Group, "GroupBox_RS232Option", "RS232", 10, 85, 300, 106, form::Hidden},
    {"GroupBox_RS232Option", Kind::Label, "Label_COMPort", "COM Port", 8, 20, 60, 21},
    {"GroupBox_RS232Option", Kind::List, "ComboBox_COMPort", "", 72, 20, 100, 21, form::NoSelection},
    {"GroupBox_RS232Option", Kind::List, "ComboBox_RS232Parity", "No Parity|Odd Parity|Even Parity", 180, 20, 110, 21},
    {"GroupBox_RS232Option", Kind::Check, "CheckBox_EnableRS232", "Enable RS232", 8, 48, 110, 17},
    {"GroupBox_RS232Option", Kind::Label, "Label_RS232Status", "Status:", 124, 48, 44, 17},
    {"GroupBox_RS232Option", Kind::Label, "Label_RS232CurrentStatus", "Standby", 170, 48, 120, 17, form::Bold},
    {"GroupBox_RS232Option", Kind::Label, "Label_RS232RcvString", "Receive", 8, 76, 60, 21},
    {"GroupBox_RS232Option", Kind::Edit, "Edit_RS232RcvString", "", 72, 76, 218, 21, form::ReadOnly},
};
// clang-format on

void SetStatus(QWidget* label, uint32_t bgr, const QString& text) {
    // A null pointer or a widget that is not a label falls through here, so callers can pass the
    // result of form_.Ctl() unchecked.
    if (auto* l = qobject_cast<QLabel*>(label)) {
        l->setText(text);
        form::SetFontColor(l, form::ColorFromBgr(bgr));
    }
}

// Qt's offscreen and minimal platforms show no window, so the connection result is then also
// printed to stderr.
bool NoScreen() {
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

struct TcpEdit {
    form::ControlName name;
    linehost::TcpField field;
};
// The order counts: ShowTcpAddress fills these edits by position from its own list of values, so a
// new or moved row needs the same change there.
constexpr TcpEdit kTcpEdits[] = {{"Edit_IP1", linehost::TcpField::IPHigh},
                                 {"Edit_IP2", linehost::TcpField::IPMid1},
                                 {"Edit_IP3", linehost::TcpField::IPMid2},
                                 {"Edit_IP4", linehost::TcpField::IPLow},
                                 {"Edit_TCPIPPort", linehost::TcpField::Port}};

}  // namespace

// ------------------------------------------------------------ run control

uint32_t MainFormLineHostControl::SelectedPortMask() const {
    // A plugged-in selection wins; otherwise the mask kept here answers, which starts as 0xFFF,
    // all twelve port bits set.
    return selectedPortMask ? selectedPortMask() : mask_;
}
void MainFormLineHostControl::SetSelectedPortMask(uint32_t mask) {
    // Only bits 0 to 11 survive, so 0x1003 is kept and passed on as 0x003. The local copy is
    // updated even when a setter is plugged in.
    mask_ = mask & 0xFFF;
    if (setSelectedPortMask) setSelectedPortMask(mask_);
}
void MainFormLineHostControl::Rescan() {
    if (form_.Hooks.rescanPorts) form_.Hooks.rescanPorts();
}
void MainFormLineHostControl::StartRun() {
    if (startRun) {
        startRun();
    } else {
        // Without a run controller the command has no effect beyond this log line, and the caller
        // gets no error.
        plat::OutputDebugText(QStringLiteral("[MainForm RS232]No run start available"));
    }
}
// An unset function counts as not running. The test must come first, since calling an empty
// std::function throws.
bool MainFormLineHostControl::IsRunning() const { return isRunning && isRunning(); }
void MainFormLineHostControl::StopRun() {
    if (stopRun) stopRun();
}
// The close is posted to the window's event queue and not called directly. With the window as
// context object, Qt drops the call if the window is destroyed first.
void MainFormLineHostControl::CloseProgram() {
    // after the handler has returned: the port's reader must not be closed under it
    QMetaObject::invokeMethod(&form_, [f = &form_] { f->close(); }, Qt::QueuedConnection);
}

// ------------------------------------------------------------ panel

LineHostPanel::LineHostPanel(TMainForm& form)
    : QObject(&form), form_(form), control_(std::make_unique<MainFormLineHostControl>(form)) {
    // The run control is already built in the initializer list, because the session created below
    // keeps working through it. In the class it is declared before the session, so it is also
    // destroyed after it.
    setObjectName(QStringLiteral("LineHostPanel"));
    // Both links are children of the panel, so Qt deletes them with it and the destructor has
    // nothing to free by hand.
    serial_ = new plat::SerialLink(this);
    tcp_ = new linehost::TcpLineHostLink(this);
    session_ = std::make_unique<linehost::LineHostSession>(
        *control_, [this](const QByteArray& b) { return UARTSendCommand(b); });
    session_->onText = [this](const QString& text) {
        if (auto* e = form_.Ctl<QLineEdit>("Edit_RS232RcvString")) e->setText(text);
        form::ProcessMessages();
    };
    serial_->onChunk = [this](const QByteArray& chunk) {
        // Logged before the chunk is handled, so it appears in the log even when closing keeps it
        // from being acted on. Latin-1 maps each byte to one character, so bytes that are not text
        // cannot fail to convert.
        plat::OutputDebugText(QStringLiteral("[RS232 Receive]: %1").arg(QString::fromLatin1(linehost::BoundedText(chunk))));
        HandleReceviceRS232(chunk);
    };
    tcp_->onConnected = [this] { SetStatus(form_.Ctl("Label_CurrentTCPIPStatus"), kGreen, QStringLiteral("Connected")); };
    tcp_->onError = [this](const QString& error) {
        plat::OutputDebugText(QStringLiteral("[TCP/IP]Error:%1").arg(error));
        SetStatus(form_.Ctl("Label_CurrentTCPIPStatus"), kRed, QStringLiteral("Error"));
    };
    BindReactions();
    // (the window's close ends both links in its own order)
}

LineHostPanel::~LineHostPanel() = default;

// The span refers to a static table and stays valid for the whole program. It needs no panel
// object, so the window can build the controls first. In the table each group stands before the
// controls that name it as parent.
std::span<const form::Spec> LineHostPanel::Layout() { return kLineHostControls; }

void LineHostPanel::BindReactions() {
    // toggled also fires when code changes the box, and ShowSerialLinkSettings relies on that to
    // open the port.
    if (auto* b = form_.Ctl<QAbstractButton>("CheckBox_EnableRS232"))
        connect(b, &QAbstractButton::toggled, this, [this] { CheckBox_EnableRS232Click(); });
    // activated fires only on the operator's choice, not when code fills the list or selects an
    // entry, so showing the stored settings does not write them back.
    if (auto* c = form_.Ctl<QComboBox>("ComboBox_COMPort"))
        connect(c, &QComboBox::activated, this, [this] { ComboBox_COMPortChange(); });
    if (auto* c = form_.Ctl<QComboBox>("ComboBox_RS232Parity"))
        connect(c, &QComboBox::activated, this, [this] { ComboBox_RS232ParityChange(); });
    for (const TcpEdit& e : kTcpEdits) {
        auto* edit = form_.Ctl<QLineEdit>(e.name);
        if (!edit) continue;
        // only the digits and backspace are typed into the address and port
        form_.Events().OnKeyPress(edit, [](QWidget*, char16_t& key) {
            if (!(key >= u'0' && key <= u'9') && key != u'\b') key = 0;
        });
        // textChanged also fires for setText, so addresses filled in by ShowTcpAddress pass
        // through ApplyTcpEdit as typed ones do.
        connect(edit, &QLineEdit::textChanged, this,
                [field = e.field](const QString& text) { linehost::ApplyTcpEdit(field, text); });
    }
    if (auto* b = form_.Ctl<QPushButton>("Button_ConnectTCPIP"))
        connect(b, &QPushButton::clicked, this, [this] { Button_ConnectTCPIPClick(); });
}

void LineHostPanel::CheckBox_EnableRS232Click() {
    const bool ticked = page::IsChecked(form_.Ctl("CheckBox_EnableRS232"));
    QWidget* status = form_.Ctl("Label_RS232CurrentStatus");
    if (ticked) {
        // An empty selection gives -1 and is raised to 0, which means the first port and no
        // parity. The list index is one below the port number, so index 4 opens \\.\COM5.
        const int index = std::max(0, page::Index(form_.Ctl<QComboBox>("ComboBox_COMPort")));
        const int parity = std::max(0, page::Index(form_.Ctl<QComboBox>("ComboBox_RS232Parity")));
        const QString name = QStringLiteral("\\\\.\\COM%1").arg(index + 1);
        if (serial_->Open(name, parity, ProgramFolderPath)) {
            SetStatus(status, kGreen, QStringLiteral("Connected"));
            // Which device the name became: the program folder's link, or the
            // fall-back when there is none.
            const QString path = serial_->DevicePath();
            const QFileInfo link(path);
            const QString said =
                link.isSymLink()
                    ? QStringLiteral("[RS232]Connected: %1 is %2 -> %3").arg(name, path, link.symLinkTarget())
                    : QStringLiteral("[RS232]Connected: %1 is %2 (no dosdevices/com%3 in the program folder)")
                          .arg(name, path)
                          .arg(index + 1);
            plat::OutputDebugText(said);
            if (NoScreen()) std::fprintf(stderr, "%s\n", said.toLocal8Bit().constData());
        } else {
            SetStatus(status, kRed, QStringLiteral("Connect Fail"));
            // Without a screen nobody sees the label: a line station would wait
            // for commands that never arrive.
            const QString why = QStringLiteral("[RS232]Connect Fail: %1").arg(serial_->OpenError());
            plat::OutputDebugText(why);
            if (NoScreen()) std::fprintf(stderr, "%s\n", why.toLocal8Bit().constData());
        }
    } else {
        // The port is closed before the label says Standby and the last received text is cleared.
        RS232RelatedHandleFree();
        SetStatus(status, kBlack, QStringLiteral("Standby"));
        if (auto* e = form_.Ctl<QLineEdit>("Edit_RS232RcvString")) e->clear();
    }
    // What is stored is the tick and not the outcome: a failed open leaves the box ticked and
    // EnableUART at 1.
    SystemIni.EnableUART = ticked ? 1 : 0;
    WriteBackEnableUART();  // only when System.ini exists
    form::ProcessMessages();
}

// Lists first, stored selections second, tick last: ticking the box opens the port at once with
// whatever the two lists show at that moment.
void LineHostPanel::ShowSerialLinkSettings() {
    // the link itself opens through its check box
    page::Fill(form_.Ctl<QComboBox>("ComboBox_COMPort"), page::NumberItems("COM %d", 1, 25), 0);
    page::Fill(form_.Ctl<QComboBox>("ComboBox_RS232Parity"),
               {QStringLiteral("No Parity"), QStringLiteral("Odd Parity"), QStringLiteral("Even Parity")}, 0);
    // The layout creates this group hidden, so it appears only once this method has run.
    page::SetVisible(form_.Ctl("GroupBox_RS232Option"), true);
    // A stored index outside the 25 entries leaves nothing selected, and opening then falls back
    // to index 0.
    page::SelectIndex(form_.Ctl<QComboBox>("ComboBox_COMPort"), SystemIni.ComportIndex);
    page::SelectIndex(form_.Ctl<QComboBox>("ComboBox_RS232Parity"), SystemIni.RS232Parity);
    // Qt reports a toggle only when the state changes, so a second call with the box already
    // ticked does not open the port again.
    if (SystemIni.EnableUART) page::SetChecked(form_.Ctl("CheckBox_EnableRS232"), true);
}

// Saves the list index and not the port number: COM 5 is stored as 4. A port that is already open
// stays as it is; the new choice counts at the next opening.
void LineHostPanel::ComboBox_COMPortChange() {
    const int index = page::Index(form_.Ctl<QComboBox>("ComboBox_COMPort"));
    if (index < 0) return;
    SystemIni.ComportIndex = index;
    WriteBackComportIndex();
}

bool LineHostPanel::SerialOpen() const { return serial_->IsOpen(); }

bool LineHostPanel::UARTSendCommand(const QByteArray& text) {
    // A closed port is reported only through the return value, while a failed write is logged as
    // well.
    if (!serial_->IsOpen()) return false;
    if (!serial_->Write(text)) {
        plat::OutputDebugText(QStringLiteral("[RS232]UARTSendCommand() fail"));
        return false;
    }
    // The bytes have already been written here; the size only decides how the send is logged. A
    // text of 512 bytes is logged whole, one of 513 only by its size, and both return true.
    if (text.size() <= kLongestLoggedSend) {
        plat::OutputDebugText(QStringLiteral("[RS232]Send:%1, Size:%2").arg(QString::fromLatin1(text)).arg(text.size()));
    } else {
        plat::OutputDebugText(QStringLiteral("[RS232]UARTSendCommand buffer is not enought, %1 > %2")
                                  .arg(text.size())
                                  .arg(kLongestLoggedSend));
    }
    return true;
}

void LineHostPanel::RS232RelatedHandleFree() { serial_->Close(); }

void LineHostPanel::SendResultLineRS232() { session_->SendResultLine(); }

void LineHostPanel::HandleReceviceRS232(const QByteArray& chunk) {
    // Once StopTakingCommands has set this flag, nothing here clears it. The chunk is logged but
    // never reaches the session.
    if (closing_) {
        plat::OutputDebugText(QStringLiteral("[MainForm RS232]Closing, not acted on:%1")
                                  .arg(QString::fromLatin1(linehost::BoundedText(chunk))));
        return;
    }
    // Cleared before the session runs, because the session writes its text into this field through
    // onText. Clearing afterwards would wipe the new text, and a chunk that yields none leaves the
    // field empty.
    if (auto* e = form_.Ctl<QLineEdit>("Edit_RS232RcvString")) e->clear();
    session_->HandleReceived(chunk);
}

void LineHostPanel::Button_ConnectTCPIPClick() {
    // The status label is not touched here; it changes when the link reports through onConnected
    // or onError.
    if (tcp_->Toggle()) {
        if (auto* e = form_.Ctl<QLineEdit>("Edit_TCPRcvString")) e->clear();
    }
}

void LineHostPanel::ShowTcpAddress() {
    // Same order as kTcpEdits. The assertion below compares only the number of entries, so swapped
    // values would still compile.
    const int32_t values[] = {SystemIni.IPHigh, SystemIni.IPMid1, SystemIni.IPMid2, SystemIni.IPLow, SystemIni.Port};
    static_assert(std::size(values) == std::size(kTcpEdits));
    for (size_t i = 0; i < std::size(kTcpEdits); ++i)
        if (auto* e = form_.Ctl<QLineEdit>(kTcpEdits[i].name)) e->setText(QString::number(values[i]));
}

void LineHostPanel::SetTcpGroupShown(bool shown) { page::SetVisible(form_.Ctl("GroupBox_TCPIP"), shown); }

void LineHostPanel::ComboBox_RS232ParityChange() {
    WriteBackRS232Parity(page::Index(form_.Ctl<QComboBox>("ComboBox_RS232Parity")));
}

bool LineHostPanel::TcpActive() const { return tcp_->Active(); }
