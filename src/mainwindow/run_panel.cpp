/*
 * Connects the production window's run controls to the code that does the work. The panel is the
 * window side for both the run controller and the tester power object: a click goes down to one of
 * them, and they call back through the panel's setters, option readers and port adapters. The
 * constructor looks the widgets up first, then creates the power object, the controller that is
 * given it, the adapters and the timers, and connects the buttons last. Option boxes change
 * station settings as they are ticked, while a run start collects the remaining choices through
 * ChosenRunOptions and BuildPort. Optional pages may be absent, so their pointers are tested
 * before use.
 */
#include "mainwindow/run_panel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFont>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QThread>
#include <QTimer>
#include <cstring>

#include "config/config_list.h"
#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "hardware/file_helpers.h"
#include "hardware/msg_box.h"
#include "hardware/nvme_controllers.h"
#include "hardware/tester_boards.h"
#include "mainwindow/dialogs/operator_dialogs.h"
#include "mainwindow/form_builder.h"
#include "mainwindow/main_form.h"
#include "mainwindow/pages/config_list_page.h"
#include "mainwindow/pages/line_host_panel.h"
#include "mainwindow/pages/light_switch_page.h"
#include "mainwindow/pages/page_access.h"
#include "mainwindow/pages/parameter_page.h"
#include "mainwindow/pages/port_panels.h"
#include "mainwindow/pages/psid_panel.h"
#include "mainwindow/pages/rdt_result_page.h"
#include "mainwindow/pages/serial_page.h"
#include "platform/debug_output.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "production/firmware_images.h"
#include "production/gui_synchronizer.h"
#include "production/linux_tool_export.h"
#include "production/mp_info_builder.h"
#include "production/port_card_parameters.h"
#include "production/port_map.h"

namespace {

using form::Kind;
using form::Spec;
constexpr uint32_t H = form::Hidden;
constexpr uint32_t BOLD = form::Bold;

// The run's controls, built with the window (TMainForm::BuildWindow), in this
// order: the run options below the pages, the tester debug strip, the test
// loops and the firmware-update and fixed-port buttons, the customer
// production page's run, then the Multi Device page's run and tester power.
constexpr int kRunOptionTop = TMainForm::kClientHeight - TMainForm::kStatusBarHeight - 26;
// clang-format off
const Spec kRunControls[] = {
    // run-mode options below the pages (shown on the production pages only)
    // (26 high between the port strip and the status bar: room for the two-line clear-SMART box)
    {"PL_FormBase", Kind::Panel, "PL_RunOption", "", 2, kRunOptionTop, TMainForm::kClientWidth - 4, 26},
    {"PL_RunOption", Kind::Check, "CheckBox_ClearSmart", "Clear Smart", 6, 0, 96, 26, H},
    {"PL_RunOption", Kind::Check, "CheckBox_EraseSysBlock", "Erase System Block", 106, 5, 130, 17, H},
    {"PL_RunOption", Kind::Check, "CheckBox_OnlyCheckIfSameGrade", "Only Check B1x Same Grade", 240, 5, 180, 17, H},
    {"PL_RunOption", Kind::Check, "CheckBox_SupportInboxDiver", "Use Inbox Driver", 424, 5, 120, 17, H},
    {"PL_RunOption", Kind::Check, "CB_DoNotPowerOff", "Do Not Power Off", 548, 5, 124, 17, H},
    {"PL_RunOption", Kind::Check, "CheckBox_RepeatMP", "Repeat MP", 676, 5, 90, 17, H},
    {"PL_RunOption", Kind::Button, "Button_ShowBarcodeInput", "Barcode Input", 770, 2, 96, 22, H},
    {"PL_RunOption", Kind::Check, "CB_DumpSystemBlock", "Dump Sys Block", 868, 5, 108, 17, H},
    {"PL_RunOption", Kind::Check, "CB_EraseWholeCard", "Erase Whole Card", 976, 5, 116, 17, H},
    {"PL_RunOption", Kind::Check, "CB_MpNoResetCPU", "No Reset CPU", 1092, 5, 96, 17, H},
    // the tester debug strip beside the pages (shown with Shift+Ctrl+D)
    {"PL_FormBase", Kind::Group, "GroupBox_TesterDebugSection", "Tester Debug", 1194, 24, 134, 300, H},
    {"PL_FormBase", Kind::Group, "GroupBox_OneSlot871Tester", "One Slot Tester", 1194, 330, 134, 200, H},
    // the test loops' row lies below the QC button of the QC tool layout (5, 583)
    {"TS_MultiDevice", Kind::Check, "CheckBox_StopTestTester", "Stop Test Tester", 8, 616, 110, 17, H},
    {"TS_MultiDevice", Kind::Button, "Button_TestTester", "Test Tester", 120, 612, 90, 23, H},
    {"TS_MultiDevice", Kind::Button, "Button_TestRDTPowerOnOff", "Test RDT Power", 214, 612, 110, 23, H},
    {"TS_MultiDevice", Kind::Button, "Button_FFU", "FFU", 328, 574, 60, 23, H},
    {"TS_MultiDevice", Kind::Button, "BTN_FixPort", "Fix Port", 392, 574, 70, 23, H},
    // customer production page: the run and the tester power
    {"TS_KestraQOR", Kind::Button, "Button_QORStart", "Start", 330, 100, 120, 46, BOLD},
    {"TS_KestraQOR", Kind::Button, "Button_QORRestart", "Restart", 330, 100, 120, 46, H | BOLD},
    {"TS_KestraQOR", Kind::Button, "Button_QORStop", "Stop", 456, 100, 120, 46, H | BOLD},
    {"TS_KestraQOR", Kind::Group, "GroupBox_QORTesterPower", "Tester Power", 590, 94, 190, 54},
    {"GroupBox_QORTesterPower", Kind::Button, "Button_QORPowerOn", "Power On", 8, 20, 84, 24, form::Disabled},
    {"GroupBox_QORTesterPower", Kind::Button, "Button_QORPowerOff", "Power Off", 98, 20, 84, 24},
    // the Multi Device page's run and tester power
    {"TS_MultiDevice", Kind::Button, "BTN_MultiDeviceStart2", "Start", 8, 524, 120, 44, BOLD},
    {"TS_MultiDevice", Kind::Button, "BTN_Restart", "Restart", 8, 524, 120, 44, H | BOLD},
    {"TS_MultiDevice", Kind::Button, "BTN_Stop", "Stop", 134, 524, 120, 44, H | BOLD},
    {"TS_MultiDevice", Kind::Button, "Button_QC", "QC", 5, 583, 120, 22, H},
    {"TS_MultiDevice", Kind::Group, "GroupBox_PCIeTesterPower", "Tester Power", 262, 520, 190, 52},
    {"GroupBox_PCIeTesterPower", Kind::Button, "BTN_PowerOn", "Power On", 8, 20, 84, 24},
    {"GroupBox_PCIeTesterPower", Kind::Button, "BTN_PowerOff", "Power Off", 98, 20, 84, 24},
    {"TS_MultiDevice", Kind::Group, "GroupBox_OneSlotPower", "1 Slot Tester Power", 460, 520, 190, 52, H},
    {"GroupBox_OneSlotPower", Kind::Button, "Button_OneSlot871PowerOn", "Power On", 8, 20, 84, 24},
    {"GroupBox_OneSlotPower", Kind::Button, "Button_OneSlot871PowerOff", "Power Off", 98, 20, 84, 24},
    {"TS_MultiDevice", Kind::Label, "Label_DriveCountMismatch", "", 660, 522, 230, 17, H | BOLD},
    {"GroupBox_TesterDebugSection", Kind::Button, "BTN_InitSystemHdd", "Rescan", 6, 18, 122, 20},
    {"GroupBox_TesterDebugSection", Kind::Button, "BTN_DbgPowerOn", "Power On Seq", 6, 40, 122, 20},
    {"GroupBox_TesterDebugSection", Kind::Button, "BTN_DbgPowerOff", "Power Off Seq", 6, 62, 122, 20},
    {"GroupBox_TesterDebugSection", Kind::Button, "BTN_cmdHwRescan", "HW Rescan", 6, 84, 122, 20},
    {"GroupBox_TesterDebugSection", Kind::Button, "BTN_cmdHwUpdate", "HW Update", 6, 106, 122, 20},
    {"GroupBox_TesterDebugSection", Kind::Button, "BTN_cmdDiskUpdate", "Disk Update", 6, 128, 122, 20},
    {"GroupBox_TesterDebugSection", Kind::Button, "BTN_UpdatePci", "Update PCI", 6, 150, 122, 20},
    {"GroupBox_TesterDebugSection", Kind::Button, "BTN_RestorePci", "Restore PCI", 6, 172, 122, 20},
    {"GroupBox_TesterDebugSection", Kind::Button, "BTN_StopNvmeDrv", "Stop NVMe Drv", 6, 194, 122, 20},
    {"GroupBox_TesterDebugSection", Kind::Button, "BTN_ResumeNvmeDrv", "Resume NVMe Drv", 6, 216, 122, 20},
    {"GroupBox_TesterDebugSection", Kind::Button, "BTN_PciReload", "PCI Reload", 6, 238, 122, 20},
    {"GroupBox_TesterDebugSection", Kind::Button, "Button_GetMPS", "Get MPS", 6, 260, 122, 20},
    {"GroupBox_TesterDebugSection", Kind::Label, "Label_MPS", "MPS:", 8, 282, 118, 16},
    {"GroupBox_OneSlot871Tester", Kind::Button, "Button_PowerOnOneSlot871", "Power On", 6, 18, 122, 20},
    {"GroupBox_OneSlot871Tester", Kind::Button, "Button_PowerOffOneSlot871", "Power Off", 6, 40, 122, 20},
    {"GroupBox_OneSlot871Tester", Kind::Button, "Button_StopNVMeDriver", "Stop NVMe Driver", 6, 62, 122, 20},
    {"GroupBox_OneSlot871Tester", Kind::Button, "Button_ResumeNVMe", "Resume NVMe", 6, 84, 122, 20},
};
// clang-format on

QColor Bgr(uint32_t c) { return form::ColorFromBgr(c); }

// Stores the control in the widget pointer only when its type fits. A wrong type is logged here
// and leaves the pointer null, just as a missing name does, so code that uses a bound widget has
// to allow for null.
template <class T>
void Bind(const TMainForm& form, T*& widget, form::ControlName name) {
    QWidget* w = form.Control(name.Latin1());  // a name the window lacks is reported
    widget = qobject_cast<T*>(w);
    if (w && !widget) qCritical("RunPanel: control \"%s\" is not a %s", name.c_str(), T::staticMetaObject.className());
}
void Show(QWidget* w, bool shown) { page::SetVisible(w, shown); }
void Enable(QWidget* w, bool enabled) { page::SetEnabled(w, enabled); }
void SetLabelText(QLabel* l, const QString& text) {
    if (l) l->setText(text);
}
// A missing box reads as unticked, so an option whose control the window lacks is simply off.
bool IsChecked(const QAbstractButton* b) { return b && b->isChecked(); }


// One port's controls on the window, found by stem and number.
class WindowPortControls : public PortControls {
public:
    // Keeps only the form and the zero-based port number. Controls are looked up by name on each
    // call, so no widget pointer is held between calls, and a control that is not found makes the
    // call do nothing.
    WindowPortControls(TMainForm& form, int port) : form_(form), port_(port) {}
    bool MultiDevicePageShown() const override { return form_.ActivePageName() == QLatin1String("TS_MultiDevice"); }
    void SetGauge(uint32_t percent, uint32_t) override {
        // The cap is applied while the value is still unsigned. A huge count such as 4294967295
        // therefore shows as 100, where converting to int first would give a negative value. The
        // second argument, the colour, is not used for the progress bar.
        if (auto* g = form_.Ctl<QProgressBar>(Name("CG_Device"))) g->setValue(int(percent > 100 ? 100 : percent));
    }
    void SetStatus(const QString& text, uint32_t colour) override { SetLabel(Name("LB_DeviceStatus"), text, colour); }
    // The status bar's panel has room for one line: a two-line step text shows
    // its lines side by side.
    void SetAltStatus(const QString& text, uint32_t colour) override {
        // Carriage returns go first, so a CR LF pair counts as one break, and empty lines are
        // dropped. "Erase\r\n block 5" becomes the two pieces "Erase" and "block 5" after
        // trimming, and is shown as "Erase   block 5".
        QStringList lines = QString(text).remove(QLatin1Char('\r')).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (QString& l : lines) l = l.trimmed();
        SetLabel(QStringLiteral("LB_Status2"), lines.join(QStringLiteral("   ")), colour);
    }
    void SetDeviceLabel(const QString& text) override {
        // Here a carriage return is a line separator and becomes a line feed, whereas the button
        // text and the status texts drop it. Code that reads this label back, as BuildPort does,
        // gets the text with line feeds.
        if (auto* l = form_.Ctl<QLabel>(Name("LB_Device"))) l->setText(QString(text).replace(QLatin1Char('\r'), QLatin1Char('\n')));
        // the customer page shows the serial number the drive now reports
        const qsizetype sn = text.lastIndexOf(QLatin1String("SN:"));
        // The search runs from the end, so the last "SN:" in the text counts, and the 3 skips
        // those three characters. For "Disk 1\rSN: AB12" the match is at 7 and the text from 10
        // on, trimmed, is "AB12". Whatever follows the serial number in the text would be shown as
        // well.
        if (sn >= 0 && HasQorControls())
            if (auto* l = form_.Ctl<QLabel>(QStringLiteral("Label_PanelDeviceSN%1").arg(port_)))
                l->setText(text.mid(sn + 3).trimmed());
    }
    void SetDeviceButton(const QString& text) override {
        if (auto* b = form_.Ctl<QAbstractButton>(Name("SBT_Device"))) b->setText(QString(text).remove(QLatin1Char('\r')));
    }
    void SetModeLabel(const QString& text, uint32_t back) override {
        auto* l = form_.Ctl<QLabel>(Name("LB_DeviceMode"));
        if (!l) return;
        l->setText(text);
        l->setAutoFillBackground(true);
        // The button-face constant selects the label's own palette colour and is not converted as
        // a BGR value like the other backgrounds. Auto-fill has to be on, or a label would not
        // paint its background at all.
        form::SetFaceColor(l, back == colour::kButtonFace ? l->palette().color(QPalette::Button) : Bgr(back));
        // Black and blue backgrounds get white text, and the other colours get black.
        form::SetFontColor(l, back == colour::kBlack || back == colour::kBlue ? Qt::white : Qt::black);
    }
    // the customer page has ports 0-7 only
    bool HasQorControls() const override { return SystemIni.QORMPMode != 0 && port_ < PortPanels::kCustomerPagePorts; }
    void SetQorStatus(const QString& text, uint32_t colour) override {
        const QString name = QStringLiteral("Label_PanelDeviceStatus%1").arg(port_);
        SetLabel(name, text, colour);
        // The label still wears the "Connected" green of the panel refresh: the
        // text keeps its colour on a background it can be read on (white behind
        // dark text; light text shows on the panel's own colour).
        if (auto* l = form_.Ctl<QLabel>(name)) {
            // This is HSL lightness, the mean of the strongest and weakest channel. White gives
            // 1.0 and counts as light text; pure green or pure yellow gives 0.5, so it counts as
            // dark text and is put on white.
            const bool lightText = Bgr(colour).lightnessF() > 0.6;
            l->setAutoFillBackground(!lightText);
            if (!lightText) form::SetFaceColor(l, Bgr(colour::kWhite));
        }
    }
    void SetQorPanelColour(uint32_t colour) override {
        // The customer page's control names use the zero-based port number as it is, unlike the
        // names made by Name().
        if (QWidget* p = form_.Ctl(QStringLiteral("Panel_Port%1").arg(port_))) {
            p->setAutoFillBackground(true);
            form::SetFaceColor(p, Bgr(colour));
        }
    }
    void ProcessEvents() override { form::ProcessMessages(); }

private:
    // Port strip controls are numbered from 1 while port_ counts from 0: port 0 with the stem
    // "CG_Device" gives "CG_Device1".
    QString Name(const char* stem) const { return QLatin1String(stem) + QString::number(port_ + 1); }
    void SetLabel(const QString& name, const QString& text, uint32_t colour) {
        auto* l = form_.Ctl<QLabel>(name);
        if (!l) return;
        l->setText(QString(text).remove(QLatin1Char('\r')));
        form::SetFontColor(l, Bgr(colour));
    }
    TMainForm& form_;
    int port_;
};

// Created on the first call, which comes from the panel's constructor, so the object is made on
// the thread that builds the window. Nothing here deletes it, so it outlives the panel and the
// controller that points to it.
QtGuiSynchronizer* GuiSync() {
    static QtGuiSynchronizer* sync = new QtGuiSynchronizer();
    return sync;
}

}  // namespace

// The order of these steps matters. DecorateControls uses the pointers that BindWidgets fills, the
// controller's constructor takes the power object, and BindButtons dereferences both of them, so
// it has to come after they exist. The panel is a child of the form and is destroyed with it.
RunPanel::RunPanel(TMainForm& form) : QObject(&form), form_(form) {
    setObjectName(QStringLiteral("RunPanel"));
    BindWidgets();
    DecorateControls();
    power_ = std::make_unique<TesterPower>(*this, runFlags_, *station_);
    // Whether the ports page exists is tested on each call and not once here. With the page the
    // map is built and the page refreshed; without it the station builds the map alone.
    power_->buildPortMap = [this] { return form_.Ports ? form_.Ports->BuildPortMapAndRefresh() : station_->BuildPortMap(); };
    controller_ = std::make_unique<RunController>(*this, *this, *power_);
    controller_->sync = GuiSync();
    controller_->buildPortCardParameters = [this](int port) { return BuildPort(port); };
    for (int p = 0; p < kPortCount; ++p) ports_[p] = std::make_unique<WindowPortControls>(form_, p);

    TM_WaitInitializeCardFinish = new QTimer(this);
    TM_WaitInitializeCardFinish->setObjectName(QStringLiteral("TM_WaitInitializeCardFinish"));
    TM_WaitInitializeCardFinish->setInterval(100);
    // Ticks all the time; the controller polls only while its run is going
    // (every kind of start, the repeat and the finish prompt's restart included).
    connect(TM_WaitInitializeCardFinish, &QTimer::timeout, this,
            [this] { controller_->TM_WaitInitializeCardFinishTimer(); });
    TM_WaitInitializeCardFinish->start();
    TM_ClearStatus = new QTimer(this);
    TM_ClearStatus->setObjectName(QStringLiteral("TM_ClearStatus"));
    TM_ClearStatus->setInterval(2000);
    // A single shot that clears the status line two seconds after StartClearStatusTimer. Starting
    // it again while it runs begins the two seconds anew, so a newer message is not wiped by an
    // older one's timer.
    TM_ClearStatus->setSingleShot(true);
    connect(TM_ClearStatus, &QTimer::timeout, this, [this] { ShowStatus(QString()); });
    // (the finish prompt's answer acts through the window's TM_DeviceChangeDialog)
    // The timer-driven power-on (a spare sequence no control starts).
    TM_TesterPowerOn = new QTimer(this);
    TM_TesterPowerOn->setObjectName(QStringLiteral("TM_TesterPowerOn"));
    TM_TesterPowerOn->setInterval(250);
    connect(TM_TesterPowerOn, &QTimer::timeout, this, [this] { power_->TM_TesterPowerOnTimer(); });
    TM_RDTTesterPowerOnFinish = new QTimer(this);
    TM_RDTTesterPowerOnFinish->setObjectName(QStringLiteral("TM_RDTTesterPowerOnFinish"));
    TM_RDTTesterPowerOnFinish->setInterval(500);
    connect(TM_RDTTesterPowerOnFinish, &QTimer::timeout, this, [this] { power_->TM_RDTTesterPowerOnFinishTimer(); });
    BindButtons();

    // The line host drives the same run.
    if (form_.LineHost) {
        // The line host's control object keeps these functions, and they capture the panel, so
        // they may be called only while the panel and its controller exist.
        MainFormLineHostControl& c = form_.LineHost->Control();
        c.startRun = [this] { controller_->StartFromLineHost(); };
        c.isRunning = [this] { return controller_->LineHostBusy(); };
        c.stopRun = [this] { controller_->StopRunningRun(); };
        c.selectedPortMask = [this] { return station_->SelectedPortMask.load(); };
        // Only bits 0 to 11 can be selected from the line host. A mask of 0x1003 is stored as
        // 0x003; the higher bits are dropped without an error.
        c.setSelectedPortMask = [this](uint32_t mask) { station_->SelectedPortMask = mask & 0xFFF; };
    }
    controller_->ShowPassFailCount();
}

RunPanel::~RunPanel() = default;

// The span refers to the static table, so it stays valid for the whole program. A group or panel
// made by this table has its row ahead of the rows placed inside it, and new rows should keep to
// that. Start and Restart share one position on their page, so showing one goes with hiding the
// other.
std::span<const form::Spec> RunPanel::Layout() { return kRunControls; }

void RunPanel::DecorateControls() {
    form::SetFontColor(form_.Ctl("Label_DriveCountMismatch"), Bgr(colour::kRed));
    InitClearSmartCaption();
}

void RunPanel::InitClearSmartCaption() {
    // two lines ("&&" shows one ampersand) in a small font, so both fit the run option row
    if (QAbstractButton* box = w_.clearSmart) {
        box->setText(QStringLiteral("Clear Smart &&\nUnformat"));
        QFont small = box->font();
        // Two lines of 8 pixels fit the row's height of 26. A size in pixels, unlike one in
        // points, does not grow with the screen's logical DPI and so cannot outgrow the fixed row.
        small.setPixelSize(8);
        box->setFont(small);
    }
}

void RunPanel::BindButtons() {
    auto on = [this](form::ControlName name, std::function<void()> f) {
        // A button the window lacks is skipped. The panel is the context object of the connection,
        // so the handlers are disconnected when the panel is destroyed.
        if (auto* b = form_.Ctl<QAbstractButton>(name)) connect(b, &QAbstractButton::clicked, this, std::move(f));
    };
    // The handlers below capture these references and not the owning pointers, so controller_ and
    // power_ must not be replaced once this method has run.
    RunController& c = *controller_;
    TesterPower& p = *power_;
    on("BTN_MultiDeviceStart2", [&c] { c.BTN_MultiDeviceStart2Click(); });
    on("BTN_Restart", [&c] { c.BTN_RestartClick(); });
    on("BTN_Stop", [&c] { c.BTN_StopClick(); });
    on("Button_QC", [this] { Button_QCClick(); });
    on("Button_FFU", [this] { Button_FFUClick(); });
    on("BTN_PowerOn", [&p] { p.BTN_PowerOnClick(); });
    on("BTN_PowerOff", [&p] { p.BTN_PowerOffClick(); });
    on("Button_OneSlot871PowerOn", [&p] { p.Button_OneSlot871PowerOnClick(); });
    on("Button_OneSlot871PowerOff", [&p] { p.Button_OneSlot871PowerOffClick(); });
    on("BTN_InitSystemHdd", [&p] { p.BTN_InitSystemHddClick(); });
    on("BTN_DbgPowerOn", [&p] { p.Hardware().PowerOnSequence(); });
    on("BTN_DbgPowerOff", [&p] { p.Hardware().PowerOffSequence(); });
    on("BTN_cmdHwRescan", [&p] { p.Hardware().RescanDevices(true); });
    on("BTN_cmdHwUpdate", [&p] { p.Hardware().ChangeBridgeProperty(p.Hardware().SlotsPerBoard(0)); });
    on("BTN_cmdDiskUpdate", [&p] { p.Hardware().RestartDevices(); });
    on("BTN_UpdatePci", [&p] { p.Hardware().UpdatePci(); });
    on("BTN_RestorePci", [&p] { p.Hardware().RestorePci(); });
    on("BTN_StopNvmeDrv", [&p] { p.StopNvmeDriverAllPorts(); });
    on("BTN_ResumeNvmeDrv", [&p] { p.ResumeNvmeDriverAllPorts(500); });
    on("BTN_PciReload", [&p] { p.Hardware().ReloadBridgeDriver(); });
    on("Button_GetMPS", [&p] { p.ReadPortsMaxPayloadSize(); });
    on("Button_PowerOnOneSlot871", [&p] { p.Button_PowerOnOneSlot871Click(); });
    on("Button_PowerOffOneSlot871", [&p] { p.Button_PowerOffOneSlot871Click(); });
    on("Button_StopNVMeDriver", [&p] { p.Button_StopNVMeDriverClick(); });
    on("Button_ResumeNVMe", [&p] { p.Button_ResumeNVMeClick(); });
    // the endless power test loops; the stop box is seen while their waits handle events
    on("Button_TestTester", [&p] { p.Button_TestTesterClick(); });
    on("Button_TestRDTPowerOnOff", [&p] { p.Button_TestRDTPowerOnOffClick(); });
    on("BTN_FixPort", [this] { BTN_FixPortClick(); });
    on("Button_ShowBarcodeInput", [this] { form_.Button_ShowBarcodeInputClick(); });
    // the customer production page's run and tester power
    on("Button_QORStart", [this] { Button_QORStartClick(); });
    on("Button_QORPowerOn", [this] { Button_QORPowerOnClick(); });
    on("Button_QORPowerOff", [this] { Button_QORPowerOffClick(); });
    on("Button_QORRestart", [this] { Button_QORRestartClick(); });
    on("Button_QORStop", [this] { Button_QORStopClick(); });
    // the form binds the erase box to the inbox-driver box's handler: it applies
    // that box's state again and rescans
    if (w_.eraseWholeCard)
        connect(w_.eraseWholeCard, &QAbstractButton::toggled, this, [this] { CheckBox_SupportInboxDiverClick(); });
    if (w_.supportInboxDriver)
        connect(w_.supportInboxDriver, &QAbstractButton::toggled, this, [this] { CheckBox_SupportInboxDiverClick(); });
    if (w_.clearSmart) connect(w_.clearSmart, &QAbstractButton::toggled, this, [this] { CheckBox_ClearSmartClick(); });
    // This box is connected to clicked, which setChecked does not emit, so presetting it by code
    // neither sets the run flag nor writes System.ini. The neighbouring boxes use toggled and
    // react to changes made by code as well; TickClearSmart and the mutual unticking of the
    // options depend on that.
    if (w_.doNotPowerOff) connect(w_.doNotPowerOff, &QAbstractButton::clicked, this, [this] { CB_DoNotPowerOffClick(); });
    if (w_.eraseSystemBlock)
        connect(w_.eraseSystemBlock, &QAbstractButton::toggled, this, [this] { CheckBox_EraseSysBlockClick(); });
    if (w_.onlyCheckSameGrade)
        connect(w_.onlyCheckSameGrade, &QAbstractButton::toggled, this, [this] { CheckBox_OnlyCheckIfSameGradeClick(); });
    if (w_.dumpSystemBlock)
        connect(w_.dumpSystemBlock, &QAbstractButton::toggled, this, [this] { CB_DumpSystemBlockClick(); });
    if (auto* stop = form_.Ctl<QAbstractButton>("CheckBox_StopTestTester"))
        connect(stop, &QAbstractButton::toggled, this, [&p](bool checked) { p.CheckBox_StopTestTesterClick(checked); });
    p.showRdtResult = [this] {
        // The hook is tested when it is called, so it may be set after the panel has been
        // constructed.
        if (form_.Hooks.showRDTResult) form_.Hooks.showRDTResult();
    };
    p.powerOnRdtPage = [this] { Button_PowerOnRDTPageClick(); };
    // the burn-in result page's tester power buttons
    if (RdtResultPage* burnIn = form_.RdtResult) {
        burnIn->powerOffClicked = [this, &p] {
            // Power Off is disabled before the sequence starts and Power On is enabled only after
            // it returns, so the operator cannot start the opposite sequence halfway. The port
            // list is cleared last, once the power-off has returned.
            SetBurnInPowerOffEnabled(false);
            p.BTN_PowerOffClick();
            SetBurnInPowerOnEnabled(true);
            if (form_.RdtResult) form_.RdtResult->ClearPortList();
        };
        burnIn->powerOnClicked = [this] { Button_PowerOnRDTPageClick(); };
    }
    if (auto* repeat = form_.Ctl<QAbstractButton>("CheckBox_RepeatMP"))
        connect(repeat, &QAbstractButton::toggled, this, [this](bool on) { runFlags_.RepeatRunFlag = on ? 1 : 0; });
}

// Gathers the texts the operator entered, this port's scanned barcodes and its device label into
// one record, then lets BuildPortCardParameters fill the controller's record for the port from it.
// An absent page contributes empty texts. The port number indexes the scan tables without a check
// here, so the caller must pass a valid port.
bool RunPanel::BuildPort(int port) {
    PortCardTexts t;
    SerialPage* serial = form_.Serial;
    // The port's number reserved by the run start; the page's begin for the
    // rules that do not count (it is not advanced here).
    t.snStart = controller_->Serials().SerialFor(port);
    if (t.snStart.isEmpty() && serial) t.snStart = serial->BeginText();
    t.snMask = serial ? serial->MaskText() : QString();
    t.psid = form_.Psid ? form_.Psid->PsidText() : QString();
    t.msid = form_.Psid ? form_.Psid->MsidText() : QString();
    t.fwRevision = form_.Parameter().FirmwareRevisionText();
    if (auto* l = form_.Ctl<QLabel>(QStringLiteral("LB_Device%1").arg(port + 1))) t.deviceLabel = l->text();
    t.flashListText = form_.Parameter().FlashPartName();
    const BarcodeScans& scans = controller_->Barcodes();
    t.barcodeAccepted = scans.BarcodeAccepted != 0;
    // The explicit size copies the whole fixed-length table entry, including any zero bytes after
    // the text. The receiver therefore gets an array of constant length and must not take its size
    // as the length of the barcode.
    t.barcodeSerial = QByteArray(scans.BarcodeSNTable[port], sizeof scans.BarcodeSNTable[port]);
    t.barcodePsid = QByteArray(scans.BarcodePSIDTable[port], sizeof scans.BarcodePSIDTable[port]);
    t.barcodePpid = QByteArray(scans.BarcodePPIDTable[port], sizeof scans.BarcodePPIDTable[port]);
    return BuildPortCardParameters(controller_->PortRecord(port), controller_->FirmwareImages(), TestProcedure,
                                   SystemIni, t);
}

// Brings the tester power back from the burn-in result page in one of two ways. When the page's
// read had left the tester powered off, power returns through the power-on or the stop handler and
// the page is usually made ready right here. Otherwise a plain power-on is started and
// RdtPowerOnPending leaves the page's part to the end of that power-on. Power On is disabled first
// in both cases.
void RunPanel::Button_PowerOnRDTPageClick() {
    SetBurnInPowerOnEnabled(false);
    if (power_->Settings().ReadRDTThenPowerOff && runFlags_.RdtPoweredOff) {
        bool deviceSetChanged = false;
        if (SystemIni.UseInboxDriver) {
            power_->BTN_PowerOnClick();
        } else {
            controller_->BTN_StopClick();
            // The flag is read straight after the stop because it tells which case follows: if it
            // is set, the page's buttons must not be released yet, and the method returns early
            // below.
            deviceSetChanged = runFlags_.DeviceChangeStop != 0;
        }
        // Cleared once the power has been brought back, so that the next click takes the plain
        // power-on path unless the tester is powered off this way again.
        runFlags_.RdtPoweredOff = 0;
        if (deviceSetChanged) {  // the stop cycled the power itself; the power-on's end gives the page back
            power_->RdtPowerOnPending = 1;
            return;
        }
        SetBurnInPowerOffEnabled(true);
        SetShowBurnInResultEnabled(true);
        if (power_->Hardware().BridgePresent()) EnablePortPanel();
        ResetBurnInPowerOnCaption();
        RdtPageInit();
        return;
    }
    power_->BTN_PowerOnClick();
    power_->RdtPowerOnPending = 1;
}

// May be called more than once: automaticRun_ is set before the start is queued, so later calls
// return at once and only one automatic run is started.
void RunPanel::AutoStart() {
    if (!AutoStartFlag || automaticRun_) return;
    automaticRun_ = true;
    // After the show has ended: the run start processes window messages.
    QTimer::singleShot(0, this, [this] { StartAutomaticRun(); });
}

void RunPanel::StartAutomaticRun() {
    // With no port selected there is nothing to run, so the message is shown, the configuration
    // name in the system file is set back to Default.ini, and the program closes. When the run
    // does start, this method just returns and does not wait for its end.
    if (station_->SelectedPortMask.load() != 0) {
        controller_->BTN_MultiDeviceStart2Click();
        if (!controller_->Running()) CloseApplication();  // the start gave up (its message was shown): nothing runs any more
        return;
    }
    ShowError("There is no device!It will close AP!");
    WriteIniNameToSystemIni(QStringLiteral("Default.ini"));
    CloseApplication();
}

// The result is 0 only if at least one run has finished, the last one had no failed port and at
// least one passed port, and its results were saved. Three passes with one failure give 2, and so
// does a run that never finished or finished with no port counted.
int RunPanel::AutomaticRunExitCode() const {
    // A finish that could not save what it must keep is no success either.
    return controller_->FinishedRuns() > 0 && controller_->LastRunFailed() == 0 && controller_->LastRunPassed() > 0 &&
                   !controller_->LastFinishSaveFailed()
               ? 0
               : 2;
}

// ---------------------------------------------------------------- RunWindow

void RunPanel::BindWidgets() {
    // The window must have created its controls before this runs. The lookup happens once and the
    // pointers are kept, so a control that is replaced later would leave an old pointer in w_.
    Widgets& w = w_;
    const TMainForm& f = form_;
    Bind(f, w.start, "BTN_MultiDeviceStart2");
    Bind(f, w.restart, "BTN_Restart");
    Bind(f, w.stop, "BTN_Stop");
    Bind(f, w.fixPort, "BTN_FixPort");
    Bind(f, w.firmwareUpdate, "Button_FFU");
    Bind(f, w.customerStart, "Button_QORStart");
    Bind(f, w.customerRestart, "Button_QORRestart");
    Bind(f, w.customerStop, "Button_QORStop");
    Bind(f, w.customerPowerGroup, "GroupBox_QORTesterPower");
    Bind(f, w.customerPowerOn, "Button_QORPowerOn");
    Bind(f, w.customerPowerOff, "Button_QORPowerOff");
    Bind(f, w.qc, "Button_QC");
    Bind(f, w.testerPowerGroup, "GroupBox_PCIeTesterPower");
    Bind(f, w.powerOn, "BTN_PowerOn");
    Bind(f, w.powerOff, "BTN_PowerOff");
    Bind(f, w.oneSlotPowerGroup, "GroupBox_OneSlotPower");
    Bind(f, w.oneSlotPowerOn, "Button_OneSlot871PowerOn");
    Bind(f, w.oneSlotPowerOff, "Button_OneSlot871PowerOff");
    Bind(f, w.boardPowerOn, "Button_PowerOnOneSlot871");
    Bind(f, w.boardPowerOff, "Button_PowerOffOneSlot871");
    Bind(f, w.stopNvmeDriver, "Button_StopNVMeDriver");
    Bind(f, w.resumeNvme, "Button_ResumeNVMe");
    Bind(f, w.testTester, "Button_TestTester");
    Bind(f, w.testBurnInPower, "Button_TestRDTPowerOnOff");
    Bind(f, w.testerDebug, "GroupBox_TesterDebugSection");
    Bind(f, w.status1, "LB_Status1");
    Bind(f, w.status2, "LB_Status2");
    Bind(f, w.passFailCount, "LB_Status_PassFailCount");
    Bind(f, w.driveCountMismatch, "Label_DriveCountMismatch");
    Bind(f, w.maxPayloadSize, "Label_MPS");
    Bind(f, w.runTime, "Edit_InitialCardTime");
    Bind(f, w.noResetCpu, "CB_MpNoResetCPU");
    Bind(f, w.eraseWholeCard, "CB_EraseWholeCard");
    Bind(f, w.clearSmart, "CheckBox_ClearSmart");
    Bind(f, w.eraseSystemBlock, "CheckBox_EraseSysBlock");
    Bind(f, w.onlyCheckSameGrade, "CheckBox_OnlyCheckIfSameGrade");
    Bind(f, w.supportInboxDriver, "CheckBox_SupportInboxDiver");
    Bind(f, w.doNotPowerOff, "CB_DoNotPowerOff");
    Bind(f, w.dumpSystemBlock, "CB_DumpSystemBlock");
}

void RunPanel::SetStartShown(bool shown) { Show(w_.start, shown); }
void RunPanel::SetStartEnabled(bool enabled) { Enable(w_.start, enabled); }
void RunPanel::SetRestartShown(bool shown) { Show(w_.restart, shown); }
void RunPanel::SetStopShown(bool shown) { Show(w_.stop, shown); }
// Reuses the Stop button under another caption and moves it from x 134 to 112, keeping its height
// on the page. The click still goes to the controller's BTN_StopClick, and nothing in this method
// puts the old caption or position back.
void RunPanel::ShowStopAsPowerOn() {
    if (!w_.stop) return;
    w_.stop->setText(QStringLiteral("Power On."));
    w_.stop->move(112, w_.stop->y());
    Show(w_.stop, true);
}
void RunPanel::SetFixPortShown(bool shown) { Show(w_.fixPort, shown); }
void RunPanel::SetFirmwareUpdateShown(bool shown) { Show(w_.firmwareUpdate, shown); }
void RunPanel::ShowCustomerStart() {
    Show(w_.customerStart, true);
    Show(w_.customerPowerGroup, true);
}
void RunPanel::ShowClearSmartAlwaysOn() {
    if (!w_.clearSmart) return;
    Show(w_.clearSmart, true);
    Enable(w_.clearSmart, false);
    // setChecked works on a disabled box too. If the box was unticked, its toggled handler runs,
    // so the station setting follows and the options that exclude clear-SMART are unticked.
    w_.clearSmart->setChecked(true);
}
void RunPanel::ShowQcButtonInPlaceOfStart() {
    if (w_.qc) w_.qc->move(5, 583);
    Show(w_.qc, true);
    Show(w_.start, false);
}

// ---- the customer production page

void RunPanel::Button_QORStartClick() {
    // Hidden before the start because the start handles window messages: a second click could
    // otherwise arrive while the first one is still inside it. The power buttons go as well, so
    // power cannot be switched from this page during the run.
    Show(w_.customerStart, false);
    Show(w_.customerPowerGroup, false);
    controller_->BTN_MultiDeviceStart2Click();
    // A start that returned before it began (no port chosen, barcode entry
    // cancelled) gives the operator the page's Start back.
    if (!controller_->Running()) ShowCustomerStart();
}
void RunPanel::Button_QORPowerOnClick() {
    // The two power buttons take turns. The one clicked is disabled before its sequence and the
    // other is enabled only after it returns, so in normal use neither can be clicked while the
    // power changes. The layout starts with Power On disabled, as if the tester were already
    // powered.
    Enable(w_.customerPowerOn, false);
    power_->BTN_PowerOnClick();
    Enable(w_.customerPowerOff, true);
}
void RunPanel::Button_QORPowerOffClick() {
    Enable(w_.customerPowerOff, false);
    power_->BTN_PowerOffClick();
    Enable(w_.customerPowerOn, true);
}
// The QC and firmware-update buttons clear the station's clear-SMART, erase
// and dump words (in memory only, so the later starts keep them cleared), then
// start their run.
void RunPanel::Button_QCClick() {
    ClearRunModeWords();
    controller_->Button_QCClick();
}
void RunPanel::Button_FFUClick() {
    ClearRunModeWords();
    controller_->Button_FFUClick();
}
void RunPanel::ClearRunModeWords() {
    // Only the words in memory change. The tick boxes keep their state and their handlers do not
    // run, so after this a ticked clear-SMART box can stand beside a zero word, a case
    // TickClearSmart handles.
    SystemIni.DoClearSmart = 0;
    SystemIni.DoEraseSysBlock = 0;
    SystemIni.DoDumpSysBlock = 0;
}
void RunPanel::Button_QORRestartClick() {
    // Both buttons are hidden before the controller is called, so a second click cannot arrive
    // while the restart is being handled. They appear again through ShowCustomerRestartAndStop.
    Show(w_.customerRestart, false);
    Show(w_.customerStop, false);
    controller_->BTN_RestartClick();
}
void RunPanel::Button_QORStopClick() {
    Show(w_.customerRestart, false);
    Show(w_.customerStop, false);
    controller_->BTN_StopClick();
    // Start is offered again only after the stop handler has returned.
    ShowCustomerStart();
}

// ---- run options that keep station settings

namespace {

// Option controls below the pages that a production page shows by station option.
struct PageOption {
    form::ControlName control;
    bool (*shown)(const __SYSTEM_INI&);
};
// Pairs a control with the test of the station settings that decides whether it is shown. The
// lambdas capture nothing and so convert to plain function pointers. Barcode input is shown if
// either of its two settings is on. HideRunOptions and ShowRunOptions both walk this table, so a
// new row is covered by both.
const PageOption kPageOptions[] = {
    {"CB_DoNotPowerOff", [](const __SYSTEM_INI& s) { return s.ShowDoNotPowerOff != 0; }},
    {"Button_ShowBarcodeInput", [](const __SYSTEM_INI& s) { return s.ENABLEBARCODE || s.AutoBarCode; }},
    {"CheckBox_RepeatMP", [](const __SYSTEM_INI& s) { return s.ShowRepeatMP != 0; }},
    {"CheckBox_ClearSmart", [](const __SYSTEM_INI& s) { return s.ENABLECLEARSMARTFEATURE != 0; }},
    {"CheckBox_SupportInboxDiver", [](const __SYSTEM_INI& s) { return s.ShowUseInboxDriver != 0; }},
    {"CheckBox_EraseSysBlock", [](const __SYSTEM_INI& s) { return s.ShowEraseSystemBlock != 0; }},
    {"CheckBox_OnlyCheckIfSameGrade", [](const __SYSTEM_INI& s) { return s.ShowOnlyCheckB1xMix != 0; }},
};

}  // namespace

void RunPanel::HideRunOptions() {
    for (const PageOption& o : kPageOptions) Show(form_.Ctl(o.control), false);
}

// Only shows controls and does not hide one whose setting is off. When the page changes,
// HideRunOptions has to run first, or options of the previous page stay visible.
void RunPanel::ShowRunOptions(const __SYSTEM_INI& s) {
    for (const PageOption& o : kPageOptions)
        if (o.shown(s)) Show(form_.Ctl(o.control), true);
}

// This box has no row in kPageOptions, so HideRunOptions does not hide it again;
// SetStationOptionShown can.
void RunPanel::ShowNoResetCpu() { Show(w_.noResetCpu, true); }

void RunPanel::SetTesterDebugShown(bool shown) { Show(w_.testerDebug, shown); }

// Also runs when the whole-card erase box is toggled, although only the inbox-driver box is read
// here. The new setting is in place before the ports are rescanned, and it is written back after
// the rescan.
void RunPanel::CheckBox_SupportInboxDiverClick() {
    SetUseInboxDriver(IsChecked(w_.supportInboxDriver));
    if (form_.Hooks.rescanPorts) form_.Hooks.rescanPorts();
    WriteBackUseInboxDriver();
}

void RunPanel::CheckBox_ClearSmartClick() {
    const bool on = IsChecked(w_.clearSmart);
    ChangeDoClearSmart(on);
    if (on) {
        // Unticking a box runs its own toggled handler, which turns that setting off and, as its
        // box is now unticked, returns before touching further boxes. The chain therefore ends
        // after one step and the handlers cannot call each other endlessly.
        page::SetChecked(w_.eraseSystemBlock, false);
        page::SetChecked(w_.onlyCheckSameGrade, false);
    }
}

void RunPanel::TickClearSmart() {
    // The box's own reaction sets DoClearSmart and writes it back (the box may be
    // hidden or disabled in this edition, so it is ticked by code).
    if (!w_.clearSmart) return;
    w_.clearSmart->setChecked(true);
    // Ticking a box that is already ticked emits no toggled signal. If the word was set to 0
    // behind the box's back, for example by ClearRunModeWords, the handler has to be called
    // directly to set it again.
    if (SystemIni.DoClearSmart == 0) CheckBox_ClearSmartClick();
}

void RunPanel::CB_DoNotPowerOffClick() {
    const bool on = IsChecked(w_.doNotPowerOff);
    // The flag for the current session changes whether or not the file exists. The choice is
    // stored only in a System.ini that is already there, so a missing file is not created by a
    // click.
    runFlags_.DoNotPowerOffFlag = on ? 1 : 0;
    const QString ini = GetProgramFolder() + QStringLiteral("System.ini");
    if (plat::FileExists(ini)) {
        plat::IniFile file(ini);
        file.WriteBool(QStringLiteral("FUNCTION"), QStringLiteral("DoNotPowerOff"), on);
    }
}

void RunPanel::CheckBox_EraseSysBlockClick() {
    const bool on = IsChecked(w_.eraseSystemBlock);
    // The change call stands first in the condition so that it runs for unticking as well as
    // ticking. The other options are unticked only if it reports success and this box is now on;
    // after a refusal they keep their state.
    if (!ChangeDoEraseSysBlock(on) || !on) return;
    for (QAbstractButton* b : {w_.clearSmart, w_.onlyCheckSameGrade, w_.dumpSystemBlock}) page::SetChecked(b, false);
}

void RunPanel::CheckBox_OnlyCheckIfSameGradeClick() {
    const bool on = IsChecked(w_.onlyCheckSameGrade);
    // Same pattern as the erase box: the setting is changed in both directions, and only a
    // successful tick clears the options that cannot go with it.
    if (!ChangeOnlyCheckB1xSameGrade(on) || !on) return;
    for (QAbstractButton* b : {w_.clearSmart, w_.eraseSystemBlock}) page::SetChecked(b, false);
}

void RunPanel::CB_DumpSystemBlockClick() {
    const bool on = IsChecked(w_.dumpSystemBlock);
    if (!ChangeDoDumpSysBlock(on) || !on) return;
    // Each of these boxes turns its own setting off in its own handler, so the settings follow the
    // ticks without being changed here.
    for (QAbstractButton* b : {w_.clearSmart, w_.onlyCheckSameGrade, w_.eraseSystemBlock}) page::SetChecked(b, false);
}

namespace {

// The controls of each station option of the panel (unused slots name no control).
struct StationOptionControls {
    RunPanel::StationOption option;
    // All names of a row are shown or hidden together, but PresetStationOption ticks only the
    // first one. In a row with several controls the tick box must therefore come first, as the
    // stop box does for the tester tests.
    form::ControlName controls[3];
};
using RunOption = RunPanel::StationOption;
// clang-format off
const StationOptionControls kStationOptions[] = {
    {RunOption::TesterDebug, {"GroupBox_TesterDebugSection"}},
    {RunOption::OneSlotTesterDebug, {"GroupBox_OneSlot871Tester"}},
    {RunOption::DoNotPowerOff, {"CB_DoNotPowerOff"}},
    {RunOption::BarcodeInput, {"Button_ShowBarcodeInput"}},
    {RunOption::RepeatRun, {"CheckBox_RepeatMP"}},
    {RunOption::TesterTests, {"CheckBox_StopTestTester", "Button_TestTester", "Button_TestRDTPowerOnOff"}},
    {RunOption::ClearSmart, {"CheckBox_ClearSmart"}},
    {RunOption::InboxDriver, {"CheckBox_SupportInboxDiver"}},
    {RunOption::FirmwareUpdate, {"Button_FFU"}},
    {RunOption::NoResetCpu, {"CB_MpNoResetCPU"}},
    {RunOption::EraseSystemBlock, {"CheckBox_EraseSysBlock"}},
    {RunOption::EraseWholeCard, {"CB_EraseWholeCard"}},
    {RunOption::DumpSystemBlock, {"CB_DumpSystemBlock"}},
    {RunOption::SameGrade, {"CheckBox_OnlyCheckIfSameGrade"}},
    {RunOption::FixPort, {"BTN_FixPort"}},
};
// clang-format on

const StationOptionControls* FindStationOption(RunPanel::StationOption option) {
    for (const StationOptionControls& row : kStationOptions)
        if (row.option == option) return &row;
    // An option without a row gives null, which both callers treat as nothing to do.
    return nullptr;
}

}  // namespace

void RunPanel::SetStationOptionShown(StationOption option, bool shown) {
    if (const StationOptionControls* row = FindStationOption(option))
        for (form::ControlName n : row->controls)
            if (n) Show(form_.Ctl(n), shown);
}

// Returns true only when the box had to be changed; an option without a row, a missing control or
// a box already in the wanted state gives false. Changing a box connected to toggled runs its
// handler at once, so presetting the inbox driver also rescans the ports, while presetting Do Not
// Power Off changes only the tick.
bool RunPanel::PresetStationOption(StationOption option, bool on) {
    const StationOptionControls* row = FindStationOption(option);
    auto* box = row ? form_.Ctl<QAbstractButton>(row->controls[0]) : nullptr;
    if (!box || box->isChecked() == on) return false;
    box->setChecked(on);
    return true;
}

void RunPanel::BTN_FixPortClick() {
    // the file cannot be made: no rescan
    if (!station_->WriteFixedUsbPortFile(form_.Ports)) return;
    // Uses the same handler as the Rescan button of the debug strip, so the ports are read again
    // with the new file in place.
    power_->BTN_InitSystemHddClick();
}

void RunPanel::ShowCustomerRestartAndStop() {
    Show(w_.customerRestart, true);
    Show(w_.customerStop, true);
}
void RunPanel::SetTesterPowerShown(bool shown) {
    Show(w_.powerOn, shown);
    Show(w_.powerOff, shown);
    Show(w_.testerPowerGroup, shown);
}
void RunPanel::SetTesterPowerCaption(const QString& caption) {
    // The group is bound as a plain widget, so its title can be set only after a cast; if the
    // control is missing, nothing happens.
    if (auto* g = qobject_cast<QGroupBox*>(w_.testerPowerGroup)) g->setTitle(caption);
}
void RunPanel::ShowTesterPowerButtons() {
    // A braced list needs one element type, so the two buttons are cast to QWidget to stand beside
    // the group.
    for (QWidget* w : {w_.testerPowerGroup, static_cast<QWidget*>(w_.powerOn), static_cast<QWidget*>(w_.powerOff)}) Show(w, true);
}
void RunPanel::SetPowerOnEnabled(bool enabled) { Enable(w_.powerOn, enabled); }
void RunPanel::SetPowerOffEnabled(bool enabled) { Enable(w_.powerOff, enabled); }
void RunPanel::SetCustomerPowerOffEnabled(bool enabled) { Enable(w_.customerPowerOff, enabled); }
void RunPanel::SetOneSlotPowerShown(bool shown) { Show(w_.oneSlotPowerGroup, shown); }
void RunPanel::SetOneSlotPowerOnEnabled(bool enabled) { Enable(w_.oneSlotPowerOn, enabled); }
void RunPanel::SetOneSlotPowerOffEnabled(bool enabled) { Enable(w_.oneSlotPowerOff, enabled); }
void RunPanel::SetOneSlotBoardPowerOnEnabled(bool enabled) { Enable(w_.boardPowerOn, enabled); }
void RunPanel::SetOneSlotBoardPowerOffEnabled(bool enabled) { Enable(w_.boardPowerOff, enabled); }
void RunPanel::SetStopNvmeDriverEnabled(bool enabled) { Enable(w_.stopNvmeDriver, enabled); }
void RunPanel::SetResumeNvmeEnabled(bool enabled) { Enable(w_.resumeNvme, enabled); }
void RunPanel::SetPowerTestsEnabled(bool enabled) {
    Enable(w_.testTester, enabled);
    Enable(w_.testBurnInPower, enabled);
}
// the burn-in result page's buttons are the page's
void RunPanel::SetBurnInPowerOnEnabled(bool enabled) {
    if (form_.RdtResult) form_.RdtResult->SetPowerOnEnabled(enabled);
}
void RunPanel::SetBurnInPowerOffEnabled(bool enabled) {
    if (form_.RdtResult) form_.RdtResult->SetPowerOffEnabled(enabled);
}
void RunPanel::ResetBurnInPowerOnCaption() {
    if (form_.RdtResult) form_.RdtResult->ResetPowerOnCaption();
}
void RunPanel::SetShowBurnInResultEnabled(bool enabled) {
    if (form_.RdtResult) form_.RdtResult->SetShowResultEnabled(enabled);
}
void RunPanel::SetSaveBurnInResultEnabled(bool enabled) {
    if (form_.RdtResult) form_.RdtResult->SetSaveResultEnabled(enabled);
}
void RunPanel::ShowOneButtonBurnInReady() {
    if (form_.RdtResult) form_.RdtResult->ShowOneButtonReady();
}
void RunPanel::ShowStatus(const QString& text) { SetLabelText(w_.status1, text); }
void RunPanel::ShowStatus2(const QString& text) { SetLabelText(w_.status2, text); }
void RunPanel::ShowPassFailCount(const QString& text) { SetLabelText(w_.passFailCount, text); }
void RunPanel::ShowRunTime(const QString& text) {
    if (w_.runTime) w_.runTime->setText(text);
}
void RunPanel::SetDriveCountMismatchText(const QString& text) { SetLabelText(w_.driveCountMismatch, text); }
void RunPanel::SetDriveCountMismatchShown(bool shown) { Show(w_.driveCountMismatch, shown); }
void RunPanel::ShowMaxPayloadSize(const QString& text) { SetLabelText(w_.maxPayloadSize, text); }

// Returns a snapshot by value: a box changed after this call does not alter the options already
// handed out. Clear-SMART is read from its box and not from the station word, and the two can
// differ after a QC or firmware-update click. Missing pages or boxes give empty texts and false.
RunOptions RunPanel::ChosenRunOptions() const {
    const ParameterPage& page = form_.Parameter();
    RunOptions o;
    o.flashPartName = page.FlashPartName();
    o.configurationName = form_.ConfigList ? form_.ConfigList->ChosenName() : QString();
    o.noResetCpu = IsChecked(w_.noResetCpu);
    o.eraseWholeCard = IsChecked(w_.eraseWholeCard);
    o.clearSmart = IsChecked(w_.clearSmart);
    o.format = page.FormatOption();
    o.fileSystem = page.FileSystemChoice();
    o.formatLabel = page.FormatLabel();
    o.testWritePerformance = page.TestWritePerformanceOption();
    o.downloadEfuseKey = page.DownloadEfuseKeyOption();
    o.programEfuseKey = page.ProgramEfuseKeyOption();
    o.programProductionKey = page.ProgramProductionKeyOption();
    o.magTableFile = page.MagTableFileOption();
    o.magTableFileName = page.MagTableFile();
    o.psidSet = form_.Psid && form_.Psid->PsidChecked();
    o.setPsidButtonShown = form_.Psid && form_.Psid->SetPsidButtonShown();
    o.msid = form_.Psid ? form_.Psid->MsidText() : QString();
    o.oemSecurityIndex = page.OemSecurityIndex();
    o.slcNsPercentage = page.SlcNsPercentageChecked();
    o.slcNsPercentageText = page.SlcNsPercentageText();
    return o;
}

// Click handlers and timers can run inside this call, so the caller must expect flags and controls
// to have changed when it returns.
void RunPanel::ProcessEvents() { form::ProcessMessages(); }
void RunPanel::LockMainForm() { form_.LockMainForm(); }
void RunPanel::UnlockMainForm() { form_.UnlockMainForm(); }
void RunPanel::StartClearStatusTimer() { TM_ClearStatus->start(); }
void RunPanel::StopClearStatusTimer() { TM_ClearStatus->stop(); }
// Unlike the status timer this one repeats, every 250 ms, until it is stopped with false. Starting
// it while it runs restarts the current interval.
void RunPanel::SetTesterPowerOnTimer(bool running) {
    if (running) TM_TesterPowerOn->start();
    else TM_TesterPowerOn->stop();
}
// Repeats every 500 ms until it is stopped, so the power-on's finish check goes on polling until
// someone calls this with false.
void RunPanel::SetRdtPowerOnFinishTimer(bool running) {
    if (running) TM_RDTTesterPowerOnFinish->start();
    else TM_RDTTesterPowerOnFinish->stop();
}
void RunPanel::RdtPageInit() {
    // The hook is optional; without it a page init does nothing.
    if (controller_->burnIn.pageInit) controller_->burnIn.pageInit();
}
// Gives null for a port outside 0 to kPortCount - 1, so callers must test the result. The adapter
// stays owned by the panel.
PortControls* RunPanel::Port(int port) { return port >= 0 && port < kPortCount ? ports_[port].get() : nullptr; }
void RunPanel::ResetPortPanels() {
    if (form_.Ports) form_.Ports->ResetPortPanels();
}
void RunPanel::RefreshPortPanels() {
    if (form_.Ports) form_.Ports->RefreshPortPanels();
}
void RunPanel::ResetPortButtons() {
    if (form_.Ports) form_.Ports->ResetPortButtons();
}
void RunPanel::EnablePortPanel() {
    if (form_.Ports) form_.Ports->EnablePortPanel();
}
void RunPanel::DiskArrayInit() { form_.DiskArrayInit(); }
// Without a serial page this answers true, the same as a nonzero result from the page.
bool RunPanel::CheckSNOverFlow() { return !form_.Serial || form_.Serial->CheckSNOverFlow() != 0; }

SerialRange RunPanel::SerialNumberRange() const {
    // Begin, end and mask stay empty when there is no serial page. The length and the sn16 flag do
    // not depend on the page: they come from the loaded test procedure and the station settings.
    SerialRange r;
    if (const SerialPage* serial = form_.Serial) {
        r.begin = serial->BeginText();
        r.end = serial->EndText();
        r.mask = serial->MaskText();
    }
    r.length = SerialLengthOf(TestProcedure);
    r.sn16 = SystemIni.SN16 != 0;
    return r;
}

void RunPanel::ShowNextSerial(const QString& begin) {
    // The page's begin text is also where the position is read from: SerialNumberRange takes it
    // from there, and BuildPort falls back on it when no number was reserved for the port.
    if (form_.Serial) form_.Serial->SetBeginText(begin);
}
void RunPanel::ReloadConfiguration() {
    // The list is loaded before the parameter page is updated, so the page is redrawn after any
    // change that the load makes.
    if (form_.ConfigList) form_.ConfigList->LoadConfigList();
    form_.Parameter().UpdateParameterPageUI();
}
bool RunPanel::FlashListChange() { return form_.Parameter().LookupChosenFlashPart(); }

bool RunPanel::SaveFileForLinuxBin(FirmwareImageBuffers& images) {
    LinuxExportRequest request;
    request.load.partName = form_.Parameter().FlashPartName();
    request.load.downloadEfuseKey = form_.Parameter().DownloadEfuseKeyOption().checked;
    request.load.regenerateOptionTable = [this] {
        // Tells the export whether its option table is usable. Without a light-switch page there
        // is nothing to regenerate and the answer is true. With one, the binary is updated only
        // after the CSV file has loaded; a failed load leaves it as it was and reports false.
        if (!form_.LightSwitch) return true;
        if (!form_.LightSwitch->LoadLightSwitchCsv()) return false;
        form_.LightSwitch->UpdateLightSwitchBinary();
        return true;
    };
    // The same template the Linux-file button exports: what every drive of
    // the run is flashed with.
    request.templateSteps = form_.Parameter().TemplateSteps();
    // The leading :: selects the free function; without it the name would be looked up as this
    // method itself.
    return ::SaveFileForLinuxBin(request, images);
}

bool RunPanel::ShowBarcodeInput(BarcodeScans& scans) { return form_.ShowBarcodeInput(scans); }

void RunPanel::ReadParameterPageToConfig() { form_.Parameter().ReadParameterPageToConfig(); }

bool RunPanel::ShowFinishPrompt() {
    // The operator dialogs are created on first need, so the first prompt also sets them up. They
    // get the window's device-change timer, through which the answer takes effect.
    if (!FM_Barcode || !FM_MPFinishPopChangeDevice) CreateOperatorDialogs(form_.TM_DeviceChangeDialog);
    // exec returns only when the prompt has closed, and messages and timers go on being handled
    // meanwhile. The answer is taken from the dialog's stop flag and not from the value exec
    // returns; true means the operator chose to stop.
    FM_MPFinishPopChangeDevice->exec();
    return FM_MPFinishPopChangeDevice->GetStopFlag() == 1;
}

void RunPanel::CloseApplication() {
    // Queued so that the caller can unwind before the window closes. The form is the context
    // object: if it is destroyed first, the call is dropped, and the panel used inside is its
    // child and lives until then.
    QTimer::singleShot(0, &form_, [this] {
        form_.close();
        // exit acts only on a running event loop, hence the test. It makes the loop return the
        // code for the automatic run, which is worked out at this moment and not when closing was
        // requested.
        if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(AutomaticRunExitCode());
    });
}

bool RunPanel::SerialLinkOpen() const { return form_.LineHost && form_.LineHost->SerialOpen(); }
void RunPanel::SetLineHostResult(int port, uint8_t code) {
    if (form_.LineHost) form_.LineHost->Session().SetPortResult(port, code);
}
void RunPanel::SendResultLineRS232() {
    if (form_.LineHost) form_.LineHost->SendResultLineRS232();
}

// ---------------------------------------------------------------- RunPorts

PortMapEntry* RunPanel::ReadyEntry(int port) {
    // The tests build on each other: the range is checked before the table is indexed, and the
    // device pointer before the device is asked whether it is attached. The result points into the
    // station's own port map and is no copy, so it should be used at once and not kept across a
    // rebuild of the map.
    if (port < 0 || port >= kPortCount) return nullptr;
    PortMapEntry& e = station_->PortMap[port];
    if (!e.Device || e.CardMode == kCardModeNoCard || !e.Device->IsDeviceAttached()) return nullptr;
    return &e;
}
int RunPanel::CountWithDevice() { return station_->CountPortsWithDevice(); }
uint32_t RunPanel::SelectedMask() const { return station_->SelectedPortMask.load(); }

bool RunPanel::MountedVolume(int port) {
    PortMapEntry* e = ReadyEntry(port);
    if (!e) return false;
    char name[64] = {};
    e->Device->GetDeviceName(name, sizeof name);
    // A drive letter name such as "E:" has the colon at index 1, while a device path such as
    // "\\.\PhysicalDrive1" has a backslash there. The buffer starts zeroed, so a name that is not
    // filled in compares as not mounted.
    return name[1] == ':';
}

void RunPanel::ClearBootSectors(int port) {
    if (PortMapEntry* e = ReadyEntry(port)) {
        // The buffer covers two sectors of 512 bytes, LBA 0 and 1, where the MBR and the primary
        // GPT header are kept, so the drive's partitioning is lost. A port without a ready device
        // is skipped, and the result of the write is not passed on to the caller.
        uint8_t zeros[1024] = {};
        e->Device->WriteLbaSectors(0, 2, zeros, sizeof zeros);
    }
}

uint32_t RunPanel::SlotsPerBoard() { return uint32_t(GetSlotsPerBoard(0)); }

bool RunPanel::ReadFlashId(int port, uint8_t* buffer4096) {
    PortMapEntry* e = ReadyEntry(port);
    // The vendor command reports success as 0, which is turned into true here. The caller's buffer
    // must hold at least 4096 bytes, because that length is passed on without a check.
    return e && e->Device->VendorReadFlashId(buffer4096, 4096, 0) == 0;
}

bool RunPanel::IdentifyController(int port, uint8_t* buffer4096) {
    PortMapEntry* e = ReadyEntry(port);
    // NvmeIdentify's result is already true for success, unlike the flash ID call above, so it is
    // passed on as it is. An NVMe identify structure is 4096 bytes long, which is the least the
    // buffer must hold.
    return e && e->Device->NvmeIdentify(buffer4096, 0, true);
}
