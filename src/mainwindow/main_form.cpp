#include "mainwindow/main_form.h"

#include <QAbstractButton>
#include <QAction>
#include <QEvent>
#include <QComboBox>
#include <QFont>
#include <QMenuBar>
#include <QMutex>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>

#include "hardware/file_helpers.h"
#include "hardware/program_folder.h"
#include "mainwindow/form_builder.h"
#include "mainwindow/dialogs/about_dialog.h"
#include "mainwindow/dialogs/report_windows.h"
#include "mainwindow/main_form_keys.h"
#include "mainwindow/pages/port_panels.h"
#include "mainwindow/parameter_page_builder.h"
#include "mainwindow/pages/eight_port_rdt_page.h"
#include "mainwindow/pages/line_host_panel.h"
#include "mainwindow/pages/rdt_result_page.h"
#include "mainwindow/pages/window_tools.h"
#include "production/tester_power.h"
#include "production/run_controller.h"
#include "production/rdt_read_back.h"
#include "info/port_controllers.h"
#include "mainwindow/run_panel.h"
#include "mainwindow/pages/id_table_page.h"
#include "info/device_info_dialogs.h"
#include "mainwindow/dialogs/settings_dialogs.h"
#include "mainwindow/dialogs/thermal_throttling.h"
#include "mainwindow/pages/parameter_page.h"
#include "mainwindow/pages/config_list_page.h"
#include "mainwindow/pages/edit_gate.h"
#include "mainwindow/pages/window_gating.h"
#include "mainwindow/pages/psid_panel.h"
#include "mainwindow/pages/serial_page.h"
#include "config/flash_database.h"
#include "config/config_list.h"
#include "config/station_files.h"
#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "mainwindow/control_events.h"
#include "platform/files.h"
#include "platform/named_mutex.h"


TMainForm* MainForm = nullptr;

namespace {

using form::Kind;
using form::Spec;
constexpr uint32_t H = form::Hidden;
constexpr uint32_t RO = form::ReadOnly;
constexpr uint32_t BOLD = form::Bold;
constexpr uint32_t R = form::AlignRight;
constexpr uint32_t FRAMED = form::Framed;
// The base panel: everything above the status bar.
constexpr int kBaseHeight = TMainForm::kClientHeight - TMainForm::kStatusBarHeight;

// clang-format off
const Spec kMainWindow[] = {
    {"", Kind::Panel, "PL_FormBase", "", 0, 0, TMainForm::kClientWidth, kBaseHeight},
    {"PL_FormBase", Kind::Label, "LB_WarningSecurityKeyProgram", "Warning:Prodution/eFuse key program active", 8, 3, 560, 17, H | BOLD},
    {"PL_FormBase", Kind::Label, "Label_DoNotCheckB1xMix", "Warning: B1x will not check same grade", 8, 3, 560, 17, H | BOLD},
    {"PL_FormBase", Kind::Panel, "PL_ConfigList", "", 640, 0, 550, 23},
    {"PL_ConfigList", Kind::Label, "Label_ConfigList", "Config List", 0, 1, 70, 21, R},
    {"PL_ConfigList", Kind::List, "CMB_ConfigList", "", 74, 1, 230, 21},
    {"PL_ConfigList", Kind::Check, "CB_EnableLog", "Enable Log", 316, 3, 90, 17},
    {"PL_ConfigList", Kind::Edit, "Edit_InitialCardTime", "", 412, 1, 134, 21, RO},
    {"PL_FormBase", Kind::Edit, "EDT_DecDigital", "100", 0, 0, 40, 21, H, "100,1", 3},
    {"PL_FormBase", Kind::Pages, "PC_Main", "", 2, 24, TMainForm::kClientWidth - 4, kBaseHeight - 24 - 26},
    {"PC_Main", Kind::Sheet, "TS_MultiDevice", "Multi Device", 0, 0, 0},
    {"PC_Main", Kind::Sheet, "TS_Parameter", "Parameter", 0, 0, 0},
    {"PC_Main", Kind::Sheet, "TS_RDT", "RDTResult", 0, 0, 0},
    {"PC_Main", Kind::Sheet, "TS_IDTable", "ID Table", 0, 0, 0},
    {"PC_Main", Kind::Sheet, "TS_LightSwitch", "LightSwitch(CID)", 0, 0, 0},
    {"PC_Main", Kind::Sheet, "TS_KestraQOR", "Kestra QOR", 0, 0, 0},
    {"PC_Main", Kind::Sheet, "TS_8PortRdtInfo", "8P RDT Result", 0, 0, 0},
    // the status bar and the three status panels that lie on it (placed at the show)
    {"", Kind::Panel, "SB_Status", "", 0, kBaseHeight, TMainForm::kClientWidth, TMainForm::kStatusBarHeight, FRAMED},
    // the second panel takes a port's step text on one line (its two lines joined)
    // (the small label Label3 lies at 1005, the tester type label from 1028)
    {"SB_Status", Kind::Panel, "PL_Status1", "", 4, 8, 236, 20, FRAMED},
    {"PL_Status1", Kind::Label, "LB_Status1", "", 4, 2, 228, 16},
    {"SB_Status", Kind::Panel, "PL_Status2", "", 244, 8, 540, 20, FRAMED},
    {"PL_Status2", Kind::Label, "LB_Status2", "", 4, 2, 532, 16},
    {"SB_Status", Kind::Panel, "PL_Status3", "", 788, 8, 212, 20, FRAMED},
    {"PL_Status3", Kind::Label, "LB_Status_PassFailCount", "", 4, 2, 204, 16},
};
// clang-format on

// Keeps the base panel and the status bar as wide as the client area: the client
// widens for the tester debug strip beside the pages (1330 instead of 1192).
class ClientWidthFollower : public QObject {
public:
    ClientWidthFollower(QWidget* client, std::initializer_list<QWidget*> widgets) : QObject(client) {
        for (QWidget* w : widgets)
            if (w) widgets_.push_back(w);
        client->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize)
            for (QWidget* w : widgets_) w->resize(static_cast<QWidget*>(watched)->width(), w->height());
        return false;
    }

private:
    std::vector<QWidget*> widgets_;
};

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("MainForm"));
    events_ = new ControlEvents(this);
    BuildWindow();
    parameter_ = new ParameterPage(*this);
    connect(TM_WarningTimer, &QTimer::timeout, this, &TMainForm::TM_WarningTimerTimer);
    ConnectSettingsDialogs();
    Gate = new EditGate(*this);
    Gating = new WindowGating(*this);
    ConfigList = new ConfigListPage(*this);
    Serial = new SerialPage(*this);
    Psid = new PsidPanel(*this);
    uiEffects_ = parameter_->MakeIniEffects();
    flashList_ = parameter_->MakeFlashPartList();
    SetSystemIniUiEffects(uiEffects_.get());
    ProgramFolderPath = plat::ExecutableFolder();
    CreateLogFolders();
    TM_WarningTimer->start();
    if (!MainForm) MainForm = this;
    BuildLightSwitchPage();
    LineHost = new LineHostPanel(*this);
    RdtResult = new RdtResultPage(*this);
    EightPortRdt = new EightPortRdtPage(*this, *RdtResult);
    Run = new RunPanel(*this);
    ConnectBurnInPagesToRun();
    Tools = new WindowTools(*this);
    ConnectToolsToRun();
    IdTable = new IdTablePage(*this);
    // A run that ends while the ID Table page is in front leaves its views
    // bound to the drives as they were before the run reset them: the page's
    // own reaction binds them again, as on entering the page after a run.
    Run->Controller().runFinished = [this] {
        if (ActivePageName() == QLatin1String("TS_IDTable") && !Run->Controller().Running()) PC_MainChange(nullptr);
    };
    const auto openDeviceInformation = [this](int port) {
        if (!FM_DeviceInfomation) return;
        FM_DeviceInfomation->PortDevice = [this](int p) { return info::PortController(Run->Station(), p); };
        FM_DeviceInfomation->SetDeviceInfoPort(port);
        FM_DeviceInfomation->exec();
    };
    IdTable->OpenDeviceInformation = openDeviceInformation;
    BindCloseSteps();
    Ports->OpenReportStatus = [](int port) { ExecuteReportStatus(port); };
    Ports->OpenDeviceInformation = openDeviceInformation;  // a port's device label
    Hooks.openErrorCodeDefine = [] { ExecuteErrorCodeDefine(); };
}

// The burn-in pages start read-back runs and power the testers through the run
// controller; the run start and finish reach the pages through its hooks.
void TMainForm::ConnectBurnInPagesToRun() {
    if (!Run || !RdtResult) return;
    RunController& run = Run->Controller();
    TesterPower& power = Run->Power();
    RdtResult->startRun = [&run](QObject*) { run.StartBurnInReadRun(); };
    RdtResult->bridgePresent = [&power] { return power.Hardware().BridgePresent(); };
    RdtResult->stopNvmeDriverAllPorts = [&power] { power.StopNvmeDriverAllPorts(); };
    RdtResult->testerPowerOffSequence = [&power] { power.Hardware().PowerOffSequence(); };
    RdtResult->testerPowerOffNoUpdateDeviceList = [&power] { power.TesterPowerOffNoUpdateDeviceList(); };
    RdtResult->resetPortButtons = [this] { Run->ResetPortButtons(); };
    RdtResult->normalStopButton = [&run] { run.NormalStopButton(); };
    run.burnIn.fillPortList = [this] { RdtResult->RDTFillPortList(); };
    run.burnIn.scanNoDriveErrorHandling = [] { RdtReadRunFoundNoDrive(); };
    run.burnIn.pageInit = [this] { RdtResult->RDTPageInit(); };
    if (EightPortRdt) EightPortRdt->runActive = [&run] { return run.Running(); };
}

// The tools start runs, power the testers and rescan through the run panel.
void TMainForm::ConnectToolsToRun() {
    if (!Run || !Tools) return;
    RunController& run = Run->Controller();
    TesterPower& power = Run->Power();
    Tools->startRun = [&run] { run.BTN_MultiDeviceStart2Click(); };
    Tools->restartRun = [&run] { run.BTN_RestartClick(); };
    Tools->runGoing = [&run] { return run.Running(); };
    Tools->powerOn = [&power] { power.BTN_PowerOnClick(); };
    Tools->powerOff = [&power] { power.BTN_PowerOffClick(); };
    Tools->rescan = [&power] { power.BTN_InitSystemHddClick(); };
    // "SCAN" of the line host, the 8-port page's scan and the driver choice rescan the ports.
    Hooks.rescanPorts = [&power] { power.BTN_InitSystemHddClick(); };
}

TMainForm::TMainForm(ProgramStartTag, const QStringList& arguments, QWidget* parent) : TMainForm(parent) {
    ReadSystemIni();
    ReadSettingSet();
    ResetRunState();
    // The stored burn-in results exist from the start when the burn-in power-off option is on.
    if (SystemIni.ReadRDTThenPowerOff && Run) Run->Controller().RdtResults().EnsureRdtResultCopies();
    // (log folders: made by the window above)
    commandLineRefused_ = GetCommandLineParameter(arguments) == CommandLineResult::Quit;
    // (the start day of the report file: FormCreate names the day's file)
    if (!commandLineRefused_) FormCreate();
}

TMainForm::~TMainForm() {
    TM_WarningTimer->stop();
    TM_SystemInit->stop();
    TM_DeviceChangeDialog->stop();
    ReleaseLightSwitchHooks();
    if (ownsThermalDialog_ && ThermalThrottlingForm) delete ThermalThrottlingForm.data();
    if (&CurrentSystemIniUiEffects() == uiEffects_.get()) SetSystemIniUiEffects(nullptr);
    ResetConfigHooks();
    if (MainForm == this) MainForm = nullptr;
}

void TMainForm::BuildWindow() {
    QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                               {QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("Courier New"),
                               {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono")});
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("MainClient"));

    setCentralWidget(client);

    auto* help = menuBar()->addMenu(QStringLiteral("&Help"));
    auto* errorCodes = help->addAction(QStringLiteral("Error Code Define"));
    errorCodes->setObjectName(QStringLiteral("MI_ErrorCodeDefine"));
    auto* about = help->addAction(QStringLiteral("About"));
    about->setObjectName(QStringLiteral("MI_About"));
    connect(about, &QAction::triggered, this, [this] { MI_AboutClick(nullptr); });
    auto* version = menuBar()->addAction(QString());
    version->setObjectName(QStringLiteral("MI_Version"));

    form::Build(client, kMainWindow, controls_);
    form::Build(client, ParameterPageLayout(), controls_);
    form::Build(client, FloatingPanelLayout(), controls_);
    pageControl_ = Ctl<QTabWidget>("PC_Main");
    Ports = new PortPanels(*this);
    // The tables of the pages made later are built with the window too, after the
    // port panels (the order of the rows is the order in which siblings stack).
    for (std::span<const form::Spec> rows : {LineHostPanel::Layout(), RdtResultPage::Layout(), RunPanel::Layout()})
        form::Build(client, rows, controls_);
    new MainFormKeys(*this);

    // (the parameter page raises its floating panels over the base panel)
    form::SetFontColor(Ctl("LB_WarningSecurityKeyProgram"), form::ColorFromBgr(0x0000FF));
    form::SetFontColor(Ctl("Label_DoNotCheckB1xMix"), form::ColorFromBgr(0x0000FF));

    TM_WarningTimer = new QTimer(this);
    TM_WarningTimer->setObjectName(QStringLiteral("TM_WarningTimer"));
    TM_WarningTimer->setInterval(1000);
    TM_SystemInit = new QTimer(this);
    TM_SystemInit->setObjectName(QStringLiteral("TM_SystemInit"));
    TM_SystemInit->setInterval(100);
    TM_SystemInit->setSingleShot(true);
    connect(TM_SystemInit, &QTimer::timeout, this, &TMainForm::TM_SystemInitTimer);
    TM_DeviceChangeDialog = new QTimer(this);
    TM_DeviceChangeDialog->setObjectName(QStringLiteral("TM_DeviceChangeDialog"));
    TM_DeviceChangeDialog->setInterval(250);
    TM_DeviceChangeDialog->setSingleShot(true);
    connect(TM_DeviceChangeDialog, &QTimer::timeout, this, &TMainForm::TM_DeviceChangeDialogTimer);
    connect(pageControl_, &QTabWidget::currentChanged, this, [this] { PC_MainChange(pageControl_); });
    setWindowTitle(QString::fromLatin1(kDesignedCaption));

    new ClientWidthFollower(client, {Ctl("PL_FormBase"), Ctl("SB_Status")});
    client->setMinimumSize(kClientWidth, kClientHeight);
    resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
}

namespace {
QMutex g_missingMutex;
QStringList g_missingLookups;
}  // namespace

QWidget* TMainForm::Control(const QString& name) const {
    if (QWidget* w = controls_.value(name)) return w;
    if (QWidget* w = findChild<QWidget*>(name)) return w;
    qCritical("TMainForm: no control named \"%s\"", qPrintable(name));
    QMutexLocker lock(&g_missingMutex);
    if (!g_missingLookups.contains(name)) g_missingLookups << name;
    return nullptr;
}

QStringList TMainForm::MissingControlLookups() {
    QMutexLocker lock(&g_missingMutex);
    return g_missingLookups;
}

void TMainForm::ClearMissingControlLookups() {
    QMutexLocker lock(&g_missingMutex);
    g_missingLookups.clear();
}

void TMainForm::SetTabSheetVisible(form::ControlName sheet, bool visible) {
    QWidget* page = Ctl(sheet);
    int index = page && pageControl_ ? pageControl_->indexOf(page) : -1;
    if (index >= 0) pageControl_->setTabVisible(index, visible);
}

bool TMainForm::TabSheetVisible(form::ControlName sheet) const {
    QWidget* page = Ctl(sheet);
    int index = page && pageControl_ ? pageControl_->indexOf(page) : -1;
    return index >= 0 && pageControl_->isTabVisible(index);
}

void TMainForm::SetActivePage(form::ControlName sheet) {
    if (QWidget* page = Ctl(sheet); page && pageControl_) pageControl_->setCurrentWidget(page);
}

QString TMainForm::ActivePageName() const {
    return pageControl_ && pageControl_->currentWidget() ? pageControl_->currentWidget()->objectName() : QString();
}

void TMainForm::LockMainForm() {
    if (QWidget* base = Ctl("PL_FormBase")) base->setEnabled(false);
}

void TMainForm::UnlockMainForm() {
    if (QWidget* base = Ctl("PL_FormBase")) base->setEnabled(true);
}

void TMainForm::TM_WarningTimerTimer() { parameter_->TM_WarningTimerTimer(); }

void TMainForm::ConnectSettingsDialogs() {
    // the window creates the thermal-throttling dialog (without owner: its control names repeat
    // the page's) and frees it; the other dialogs are created at program start
    ownsThermalDialog_ = FM_ThermalThrottlingSet == nullptr;
    CreateThermalThrottlingDialog(nullptr);
    ThermalThrottlingForm = FM_ThermalThrottlingSet;
    Hooks.openManualDriving = [] { ExecuteManualDriving(); };
    Hooks.openFWAuthentication = [] { ExecuteFWAuthentication(); };
    Hooks.openVDTSetting = [] { ExecuteVDTSetting(); };
    parameter_->ConnectSettingsDialogButtons();
}
