/*
 * Shows the burn-in results of eight ports side by side, using panels it creates itself. A read
 * first rescans the drives, then hands the actual work to the burn-in result page and waits in a
 * local event loop until the run reports completion through EightPortReadDone. The memos are
 * filled from the results stored by the run controller, not from data read here. A timer animates
 * the label during the wait, and the read button stays disabled so that the nested event loop
 * cannot start a second read.
 */
#include "mainwindow/pages/eight_port_rdt_page.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include "config/system_ini.h"
#include "hardware/nvme_controllers.h"
#include "mainwindow/form_builder.h"
#include "mainwindow/main_form.h"
#include "mainwindow/pages/page_access.h"
#include "mainwindow/pages/rdt_result_page.h"
#include "production/port_context.h"
#include "production/port_map.h"
#include "production/port_view.h"
#include "production/rdt_read_back.h"
#include "production/rdt_result.h"
#include "production/rdt_result_text.h"
#include "mainwindow/run_panel.h"
#include "production/run_controller.h"

namespace {

// The port's map entry: the one linked into its published context, else the port map's.
const PortMapEntry* EntryOf(const TMainForm& form, int port) {
    const PortMapEntry* linked = form.Run ? form.Run->Controller().PortRecord(port).MapEntry : nullptr;
    return linked ? linked : &form.Run->Station().PortMap[port];
}

constexpr int kPorts = EightPortRdtPage::kPorts;
constexpr int kPanelWidth = 293;
constexpr int kPanelHeight = 296;


}  // namespace

// The timer is only prepared here; BTN_8PortReadRdtClick starts and stops it. At 500 ms a step,
// the sixteen steps of the animation take eight seconds.
EightPortRdtPage::EightPortRdtPage(TMainForm& form, RdtResultPage& rdtPage) : QObject(&form), form_(form), rdtPage_(rdtPage) {
    setObjectName(QStringLiteral("EightPortRdtPage"));
    Build();
    TM_8PortRdtReading = new QTimer(this);
    TM_8PortRdtReading->setObjectName(QStringLiteral("TM_8PortRdtReading"));
    TM_8PortRdtReading->setInterval(500);
    connect(TM_8PortRdtReading, &QTimer::timeout, this, [this] { TM_8PortRdtReadingTimer(); });
}

// Creates two rows of four panels with the buttons below them. Without the sheet nothing is
// created and the control pointers stay null, which is why their users test them.
void EightPortRdtPage::Build() {
    QWidget* sheet = form_.Ctl("TS_8PortRdtInfo");
    if (!sheet) return;
    for (int n = 0; n < kPorts; ++n) {
        auto* panel = new QFrame(sheet);
        panel->setObjectName(QStringLiteral("PL_8PRdtPor%1").arg(n));
        panel->setFrameShape(QFrame::StyledPanel);
        // Column and row come from the port number. Port 5 is column 1, row 1: x = 4 + 295 = 299
        // and y = 4 + 300 = 304.
        panel->setGeometry(4 + (n % 4) * (kPanelWidth + 2), 4 + (n / 4) * (kPanelHeight + 4), kPanelWidth, kPanelHeight);
        auto* label = new QLabel(QStringLiteral("Port%1").arg(n), panel);
        label->setObjectName(QStringLiteral("LB_8PRdtPor%1").arg(n));
        label->setGeometry(6, 6, 50, 20);
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        auto* edit = new QLineEdit(panel);
        edit->setObjectName(QStringLiteral("EDT_8PRdtPor%1").arg(n));
        edit->setGeometry(58, 4, kPanelWidth - 64, 22);
        edit->setReadOnly(true);
        auto* memo = new QPlainTextEdit(panel);
        memo->setObjectName(QStringLiteral("MM_8PRdtPor%1").arg(n));
        memo->setGeometry(4, 30, kPanelWidth - 8, kPanelHeight - 34);
        memo->setReadOnly(true);
        memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        stateEdits_[n] = edit;
        memos_[n] = memo;
    }
    // Just below the second panel row: 4 + 2 * 300 + 2 = 606, while that row ends at 304 + 296 =
    // 600.
    const int y = 4 + 2 * (kPanelHeight + 4) + 2;
    auto* scan = new QPushButton(QStringLiteral("Scan Drive"), sheet);
    scan->setObjectName(QStringLiteral("BTN_8PortRdtScan"));
    scan->setGeometry(4, y, 120, 28);
    auto* read = new QPushButton(QStringLiteral("All Port Detail"), sheet);
    read->setObjectName(QStringLiteral("BTN_8PortReadRdt"));
    read->setGeometry(130, y, 120, 28);
    auto* reading = new QLabel(QStringLiteral("Reading"), sheet);
    reading->setObjectName(QStringLiteral("LV_8PortRdtReading"));
    reading->setGeometry(388, y + 4, 160, 20);
    QFont bold = reading->font();
    bold.setBold(true);
    reading->setFont(bold);
    reading->hide();
    read_ = read;
    readingLabel_ = reading;
    connect(scan, &QPushButton::clicked, this, [this, scan] { BTN_8PortRdtScanClick(scan); });
    connect(read, &QPushButton::clicked, this, [this, read] { BTN_8PortReadRdtClick(read); });
}

// A port outside 0..7 gives null and not an out-of-range read; the same holds for Memo.
QLineEdit* EightPortRdtPage::StateEdit(int port) const { return port >= 0 && port < kPorts ? stateEdits_[port] : nullptr; }
QPlainTextEdit* EightPortRdtPage::Memo(int port) const { return port >= 0 && port < kPorts ? memos_[port] : nullptr; }

// A controller object alone does not count as a drive: it must also report a nonzero LBA count.
bool EightPortRdtPage::PortHasDrive(int port) const {
    const PortMapEntry* e = EntryOf(form_, port);
    return e && e->Device && e->Device->GetLbaCount() != 0;
}

void EightPortRdtPage::BTN_8PortRdtScanClick(QObject*) {
    // The rescan comes first because PortHasDrive below judges the port by its current map entry.
    // With no hook set, the page shows the map as it stands.
    if (form_.Hooks.rescanPorts) form_.Hooks.rescanPorts();  // BTN_InitSystemHddClick
    for (int n = 0; n < kPorts; ++n) {
        if (QPlainTextEdit* m = Memo(n)) m->clear();
        QLineEdit* e = StateEdit(n);
        if (!e) continue;
        if (PortHasDrive(n)) {
            form::SetFontColor(e, form::ColorFromBgr(colour::kGreen));
            e->setText(QStringLiteral("                  Ready"));
        } else {
            e->setText(QStringLiteral("                   None"));  // the colour stays as it was
        }
    }
}

void EightPortRdtPage::TM_8PortRdtReadingTimer() {
    // Wraps after 15. Half the step gives zero to seven dots, and even steps show the label: step
    // 5 has two dots and is hidden, step 6 has three and is visible.
    EightPortReadTick = (EightPortReadTick + 1) % 16;
    if (readingLabel_) readingLabel_->setText(QStringLiteral("Reading") + QString(int(EightPortReadTick / 2), QLatin1Char('.')));
    page::SetVisible(readingLabel_, EightPortReadTick % 2 == 0);
}

// A port without a drive gets no text here and keeps its memo, which the preceding scan has
// emptied. A port with a drive but no stored copy shows just its serial number.
void EightPortRdtPage::FillPortMemos() {
    for (int n = 0; n < kPorts; ++n) {
        QPlainTextEdit* memo = Memo(n);
        if (!memo) continue;
        if (PortHasDrive(n)) {
            memo->clear();
            // One byte more than the length passed on, so a serial number that fills all 32
            // characters still ends in a zero for fromLatin1.
            char serial[33] = {};
            EntryOf(form_, n)->Device->CopySerialNumber(serial, 32);
            memo->appendPlainText(QStringLiteral("SN:") + QString::fromLatin1(serial).trimmed());
            const RdtResultStore& results = form_.Run->Controller().RdtResults();
            const uint8_t* block = results.StoredCopy(n);
            if (block) {
                // A port whose read failed shows that failure, never the summary of an empty or older block.
                const RdtReadInfo& info = results.RdtReadInfoCopies[n];
                // Stays false unless RdtResultMemoLines sets it, so a failed read or an unreadable
                // block turns out red. The lines must be built before the colour is chosen,
                // because that call supplies the verdict.
                bool pass = false;
                // The read code is tested first, so the content of the block is not judged after a
                // failed read.
                const bool readable = info.Code == 0 && RdtBlockReadable(block);
                const QStringList lines = info.Code != 0  ? QStringList{QStringLiteral("RDT Read Fail : ") + RdtReadFailureText(info)}
                                          : !readable ? QStringList{RdtUnreadableText(block)}
                                                      : RdtResultMemoLines(block, &pass);
                form::SetFontColor(memo, form::ColorFromBgr(readable && pass ? colour::kGreen : colour::kRed));
                for (const QString& l : lines) memo->appendPlainText(l);
                if (readable) {  // the settings of a block that was not read mean nothing
                    memo->appendPlainText(QStringLiteral("****************"));
                    for (const QString& l : RdtSettingMemoLines(block)) memo->appendPlainText(l);
                }
            }
        }
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // Appending leaves the view at the end of the text; this brings the serial number and the
        // verdict back into sight.
        memo->moveCursor(QTextCursor::Start);
    }
}

// Runs a complete read and returns only when the wait is over, though events are handled
// meanwhile. The scan must precede the port list and the start of the run, since both depend on
// which drives were found.
void EightPortRdtPage::BTN_8PortReadRdtClick(QObject* sender) {
    RdtResultStore& results = form_.Run->Controller().RdtResults();
    EightPortReadTick = 0;
    // Cleared before the run starts; a value left from an earlier read would end the wait below at
    // once.
    results.EightPortReadDone = 0;
    reading_ = true;
    page::SetEnabled(read_, false);
    TM_8PortRdtReading->start();
    BTN_8PortRdtScanClick(sender);
    rdtPage_.RDTFillPortList();  // the read covers the ports the scan found, whether or not TS_RDT was opened
    rdtPage_.Button_ShowRDTResultClick(sender);
    // Wait for the read-burn-in run's finish; a read that starts no run (the direct read of
    // one port, no drive, a start refused by its checks) ends the wait at once.
    auto active = [this] { return runActive && runActive(); };
    // Three things end the wait: the done mark, ReadRDTThenPowerOff being off, or no active run.
    // An empty runActive counts as no active run.
    while (!results.EightPortReadDone && SystemIni.ReadRDTThenPowerOff && active())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
    // A run that ended without setting the mark leaves the memos as the scan left them, empty, so
    // no older result appears as a new one.
    if (results.EightPortReadDone) FillPortMemos();
    page::SetEnabled(read_, true);
    // Stopped before the label is hidden, as a later even step would show it again.
    TM_8PortRdtReading->stop();
    results.EightPortReadDone = 0;
    page::SetVisible(readingLabel_, false);
    reading_ = false;
}
