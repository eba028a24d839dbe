/*
 * Adds the tools' own controls to the window from a table, binds them by name to handlers, and
 * carries each click into the production routines or the hooks that the window fills. Build has to
 * run before Connect, because Connect looks controls up by name and leaves out a button it does
 * not find. Port data comes from the run panel's Station(), the operator's choices from the
 * parameter page. The clear-SMART button starts a run and waits for the shared
 * ClearSmartRunFinished flag, while the three buttons of its panel steer each other by their
 * enabled state and captions. Hooks are tested before the call, so an empty one is skipped.
 */
#include "mainwindow/pages/window_tools.h"

#include <QCoreApplication>
#include <algorithm>
#include <QEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>

#include "config/system_ini.h"
#include "hardware/dev_toggle.h"
#include "hardware/msg_box.h"
#include "hardware/nvme_controllers.h"
#include "hardware/program_folder.h"
#include "hardware/text_helpers.h"
#include "mainwindow/form_builder.h"
#include "mainwindow/main_form.h"
#include "mainwindow/run_panel.h"
#include "mainwindow/pages/eight_port_rdt_page.h"
#include "mainwindow/pages/page_access.h"
#include "mainwindow/pages/parameter_page.h"
#include "mainwindow/pages/port_panels.h"
#include "mainwindow/pages/rdt_result_page.h"
#include "production/companion_tool.h"
#include "production/disk_format_tool.h"
#include "production/port_map.h"
#include "production/rdt_block_read.h"
#include "production/rdt_read_back.h"
#include "production/slc_namespace.h"

namespace {

using form::Kind;
using form::Spec;
constexpr uint32_t H = form::Hidden;
constexpr uint32_t D = form::Disabled;

// The tools' own controls on the window's pages and panels.
// clang-format off
const Spec kToolControls[] = {
    {"GB_FormatDisk", Kind::Button, "BTN_FormatDisk", "Start", 298, 42, 72, 23, H},
    {"TS_8PortRdtInfo", Kind::Button, "BTN_ClearSmart", "Clear Smart", 256, 606, 120, 28},
    {"TS_8PortRdtInfo", Kind::Panel, "PL_ClearSmartBtn", "", 560, 603, 276, 34, H},
    {"PL_ClearSmartBtn", Kind::Button, "BTN_ClearSmartStart", "Start", 3, 3, 88, 28},
    {"PL_ClearSmartBtn", Kind::Button, "BTN_ClearSmartPowerOn", "Power On", 94, 3, 88, 28, D},
    {"PL_ClearSmartBtn", Kind::Button, "BTN_ClearSmartPowerOff", "Power Off", 185, 3, 88, 28},
    {"TS_RDT", Kind::Button, "Button1", "RDT Read", 430, 7, 80, 23, H},
    // The port strip and the run options below it are full: the SLC split's
    // hidden label lies in the status bar between the pass/fail count and the tester type.
    {"SB_Status", Kind::Label, "Label3", "", 1005, 11, 17, 13},
};
// clang-format on

constexpr int kEightPorts = 8;

}  // namespace

// The form is the QObject parent, so Qt deletes the tools together with it and form_ needs no
// ownership here.
WindowTools::WindowTools(TMainForm& form) : QObject(&form), form_(form) {
    setObjectName(QStringLiteral("WindowTools"));
    Build();
    Connect();
}

// The registry holds the parents that exist before the table is built. PL_ClearSmartBtn is both a
// row and a parent, so its row has to stay above the rows of its three buttons.
void WindowTools::Build() {
    QHash<QString, QWidget*> registry;
    // An empty parent name is not looked up, and a name already registered is not searched again:
    // TS_8PortRdtInfo stands in two rows but is found once.
    for (const Spec& s : kToolControls)
        if (*s.parent && !registry.contains(QLatin1String(s.parent)))
            if (QWidget* p = form_.findChild<QWidget*>(QLatin1String(s.parent))) registry.insert(QLatin1String(s.parent), p);
    form::Build(form_.centralWidget(), kToolControls, registry);
}

void WindowTools::Connect() {
    // The lambda hands the button to its handler as the sender. With this as the context object,
    // the connection ends when the tools are destroyed.
    auto click = [this](form::ControlName name, void (WindowTools::*handler)(QObject*)) {
        if (auto* b = form_.Ctl<QAbstractButton>(name))
            connect(b, &QAbstractButton::clicked, this, [this, b, handler] { (this->*handler)(b); });
    };
    // The box is not in the table above and must already exist. The clicked signal is not sent by
    // setChecked, so presetting the box from code writes nothing to System.ini.
    click("CB_EnableLog", &WindowTools::CB_EnableLogClick);
    click("BTN_FormatDisk", &WindowTools::BTN_FormatDiskClick);
    // (the parameter page binds its magnetic-table file's box and button to the two handlers below)
    click("BTN_ClearSmart", &WindowTools::BTN_ClearSmartClick);
    click("BTN_ClearSmartStart", &WindowTools::BTN_ClearSmartStartClick);
    click("BTN_ClearSmartPowerOn", &WindowTools::BTN_ClearSmartPowerOnClick);
    click("BTN_ClearSmartPowerOff", &WindowTools::BTN_ClearSmartPowerOffClick);
    click("Button1", &WindowTools::Button1Click);
    // A label has no clicked signal, so its double click is caught by the event filter.
    if (QWidget* label = form_.Ctl("Label3")) label->installEventFilter(this);
    // The hook is set only if the port panels exist by now, so they have to be created before the
    // tools.
    if (form_.Ports) form_.Ports->OpenHandyRig = [this](int port) { OpenHandyRig(port); };
    // This hook and the next get working defaults here; assigning another function after
    // construction replaces them.
    restartDevices = [] { RestartDevices(); };
    chooseMagTable = [this](const QString& folder, const QString& preset) {
        return QFileDialog::getOpenFileName(&form_, QString(), preset.isEmpty() ? folder : preset,
                                            QStringLiteral("bin (*.bin)"));
    };
}

// Returning true ends the handling of the label's double click; other events take the normal path
// of the base class.
bool WindowTools::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick && watched == form_.Ctl("Label3")) {
        Label3DblClick(watched);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void WindowTools::CB_EnableLogClick(QObject*) {
    // The write-back takes no argument, so the setting has to be stored first.
    SystemIni.SaveLogFile = page::IsChecked(form_.Ctl("CB_EnableLog")) ? 1 : 0;
    // Written at once when System.ini exists; otherwise the change lasts until the end.
    WriteBackSaveLogFile();
}

// The :: is needed because this member hides the free function of the same name. The callback
// handles pending events, which keeps the window responding while the tool is opened.
void WindowTools::OpenHandyRig(int port) {
    ::OpenHandyRig(form_.Run->Station(), port, [] { QCoreApplication::processEvents(); });
}

// Works on port entry 0 only, and formats only when a drive letter is free and the device is
// attached. Otherwise the format is skipped without a message, but the restart and the rescan
// below still follow.
void WindowTools::BTN_FormatDiskClick(QObject*) {
    const char letter = FirstFreeDriveLetter();
    PortMapEntry& e = form_.Run->Station().PortMap[0];
    if (letter && e.Device && e.Device->IsDeviceAttached()) {
        const FormatFileSystem fs = form_.Parameter().FileSystemChoice();
        // Number of the file system for the format call: FAT32 gives 0, NTFS 1 and exFAT 2.
        const int choice = fs == FormatFileSystem::Fat32 ? 0 : fs == FormatFileSystem::Ntfs ? 1 : 2;
        // The drive is the one the port's controller object read when the ports
        // were scanned: found again by that serial number, not by its disk number.
        char serial[20] = {};
        e.Device->CopySerialNumber(serial, sizeof serial);
        DiskIdentity identity;
        QString why;
        // The order matters: the first call fills identity, and its failure short-circuits the ||,
        // so the format never starts without an identified drive. Whichever call fails, its reason
        // is shown from why.
        if (!NoteDriveBySerial({SerialText(serial, sizeof serial)}, e.Device->GetStorageDeviceFlags(), &identity, &why) ||
            !FormatDiskByDiskpart(e.DriveNumber, choice, letter, 0, identity, &why))
            ShowError(QStringLiteral("Format Disk%1 refused: %2").arg(e.DriveNumber).arg(why));
    }
    // The devices are restarted before the rescan, so that the scan meets them in their new state.
    if (restartDevices) restartDevices();
    if (rescan) rescan();
}

void WindowTools::CB_MagTableFileClick(QObject*) {
    form_.Parameter().EnableMagTableFileChoice(form_.Parameter().MagTableFileOption().checked);
}

void WindowTools::BTN_LoadMagTableClick(QObject*) {
    const QString folder = ProgramPath(QStringLiteral("RDT File\\"));
    const QString chosen = chooseMagTable ? chooseMagTable(folder, folder + QStringLiteral("/*.bin")) : QString();
    // Cancelling the dialog leaves the file chosen before in place.
    if (chosen.isEmpty()) return;
    // Only the name goes to the page, without its folder: D:/data/table.bin becomes table.bin.
    form_.Parameter().SetMagTableFile(QFileInfo(chosen).fileName());
}

void WindowTools::Label3DblClick(QObject*) {
    const int percent = ParsePercentText(form_.Parameter().SlcNsPercentageText());
    StationPorts& station = form_.Run->Station();
    // The mask is read once, so the loop works on one fixed selection. Bit n stands for
    // PortMap[n]: 0x05 selects ports 0 and 2. A port that fails is reported and the loop goes on
    // with the next.
    const uint32_t mask = station.CurrentPortMask.load();
    for (int n = 0; n < kPortCount; ++n) {
        if (!(mask & (1u << n))) continue;
        if (!setSlcNSPercentage(station.PortMap[n], percent)) ShowError(QString::asprintf("setSlcNSPercentage Fail: %d", n));
    }
}

void WindowTools::BTN_ClearSmartClick(QObject*) {
    EightPortRdtPage* page8 = form_.EightPortRdt;
    if (page8) page8->EightPortReadTick = 0;
    // Cleared before the start, since a 1 left from an earlier run would end the wait below at
    // once.
    form_.Run->Flags().ClearSmartRunFinished = 0;
    QWidget* button = form_.Ctl("BTN_ClearSmart");
    // The wait below keeps delivering events, so an enabled button could be clicked again and
    // enter this handler a second time.
    page::SetEnabled(button, false);
    if (page8) {
        page8->TM_8PortRdtReading->start();
        page8->BTN_8PortRdtScanClick(button);
    }
    SystemIni.ENABLECLEARSMARTFEATURE = 1;  // in memory only
    form_.Run->TickClearSmart();
    if (startRun) startRun();
    // A start that was refused (no drive selected, no drive found) never
    // reaches the finish: stop waiting once no run is going.
    while (!form_.Run->Flags().ClearSmartRunFinished && (!runGoing || runGoing()))
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
    // Only ports whose state text contains "Ready" after the wait get the closing line in their
    // memo.
    for (int n = 0; n < kEightPorts; ++n) {
        QLineEdit* edit = page8 ? page8->StateEdit(n) : nullptr;
        QPlainTextEdit* memo = page8 ? page8->Memo(n) : nullptr;
        if (edit && memo && edit->text().contains(QLatin1String("Ready")))
            memo->appendPlainText(QStringLiteral("Clear Smart Down!!"));
    }
    page::SetEnabled(button, true);
    if (page8) page8->TM_8PortRdtReading->stop();
    form_.Run->Controller().RdtResults().EightPortReadDone = 0;
    if (page8) page::SetVisible(page8->ReadingLabel(), false);
}

// The caption is the state: "Start" begins a run, "Restart" repeats it, and with another caption
// the click does nothing. The button stays disabled when this handler returns.
void WindowTools::BTN_ClearSmartStartClick(QObject*) {
    auto* start = form_.Ctl<QAbstractButton>("BTN_ClearSmartStart");
    if (!start) return;
    if (start->text() == QLatin1String("Start")) {
        start->setEnabled(false);
        page::SetEnabled(form_.Ctl("BTN_ClearSmartPowerOff"), false);
        // Lets the disabled buttons be painted before the hook takes over the thread.
        QCoreApplication::processEvents();
        if (startRun) startRun();
    } else if (start->text() == QLatin1String("Restart")) {
        start->setEnabled(false);
        if (auto* on = form_.Ctl<QAbstractButton>("BTN_ClearSmartPowerOn")) {
            on->setText(QStringLiteral("Power On"));
            on->setEnabled(false);
        }
        QCoreApplication::processEvents();
        if (restartRun) restartRun();
    }
}

// Brings the panel back to its first state, whatever the captions were. Start and Power Off are
// enabled only after the powerOn hook has returned, while Power On itself stays disabled until
// Power Off is used.
void WindowTools::BTN_ClearSmartPowerOnClick(QObject*) {
    auto* on = form_.Ctl<QAbstractButton>("BTN_ClearSmartPowerOn");
    auto* start = form_.Ctl<QAbstractButton>("BTN_ClearSmartStart");
    if (on && on->text() == QLatin1String("Stop")) on->setText(QStringLiteral("Power On"));
    page::SetEnabled(on, false);
    if (start) {
        start->setText(QStringLiteral("Start"));
        start->setEnabled(false);
    }
    QCoreApplication::processEvents();
    if (powerOn) powerOn();
    page::SetEnabled(form_.Ctl("BTN_ClearSmartPowerOff"), true);
    page::SetEnabled(start, true);
}

// The counterpart of Power On: Start is locked too, and afterwards only Power On is enabled here,
// so no run can be started from this panel before power is back.
void WindowTools::BTN_ClearSmartPowerOffClick(QObject*) {
    page::SetEnabled(form_.Ctl("BTN_ClearSmartPowerOff"), false);
    page::SetEnabled(form_.Ctl("BTN_ClearSmartStart"), false);
    QCoreApplication::processEvents();
    if (powerOff) powerOff();
    page::SetEnabled(form_.Ctl("BTN_ClearSmartPowerOn"), true);
}

void WindowTools::Button1Click(QObject*) {
    // the port chosen in the burn-in page's port list
    const int port = form_.RdtResult ? form_.RdtResult->SelectedPort() : -1;
    StationPorts& station = form_.Run->Station();
    // The range is tested before the port is used as an index; -1 stands for a page that does not
    // exist.
    if (port < 0 || port >= kPortCount || !station.PortMap[port].Device) return;
    // The max keeps a negative size from wrapping in the unsigned cast: -1 would become
    // 4294967295, but is passed as 0.
    ReadRdtBlockFromFlash(*station.PortMap[port].Device, uint32_t(std::max(0, SystemIni.RDTResultSize)),
                          ProgramPath(QStringLiteral("firmware\\MPISP5520.bin")),
                          ProgramPath(QStringLiteral("RDT File\\tempRDT.bin")));
}
