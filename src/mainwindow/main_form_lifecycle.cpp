// The main window's life cycle: creation, the first show, the title, page
// changes and the close.
#include <QAbstractButton>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QMenuBar>
#include <QShowEvent>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstring>

#include "config/config_list.h"
#include "mainwindow/pages/config_list_page.h"
#include "mainwindow/pages/light_switch_page.h"
#include "mainwindow/pages/eight_port_rdt_page.h"
#include "mainwindow/pages/port_panels.h"
#include "mainwindow/pages/page_access.h"
#include "mainwindow/dialogs/password_dialog.h"
#include "config/system_ini.h"
#include "mainwindow/pages/window_gating.h"
#include "hardware/bridge_driver.h"
#include "config/pretest_settings.h"
#include "hardware/tester_boards.h"
#include "mainwindow/dialogs/about_dialog.h"
#include "mainwindow/form_builder.h"
#include "mainwindow/main_form.h"
#include "production/report_file.h"
#include "mainwindow/run_panel.h"
#include "mainwindow/pages/id_table_page.h"
#include "mainwindow/pages/parameter_page.h"
#include "platform/named_mutex.h"
#include "mainwindow/dialogs/operator_dialogs.h"
#include "mainwindow/pages/line_host_panel.h"
#include "mainwindow/pages/rdt_result_page.h"
#include "production/firmware_images.h"
#include "production/port_map.h"
#include "production/report_file.h"
#include "hardware/pretest_library.h"
#include <QGroupBox>

QString ToolVersionText;
QString LibraryVersionText;

namespace {

constexpr int kTitleLength = 127;            // the title buffer holds 128 characters
constexpr int kLibraryVersionLength = 16;
constexpr int kLibraryAnswerSize = 512;

// printf-style "%s" substitution of the title patterns, cut to the title buffer.
QString Title(const char* pattern, const QString& first, const QString& second = QString()) {
    QString t = QString::fromLatin1(pattern);
    const int a = t.indexOf(QLatin1String("%s"));
    if (a >= 0) t.replace(a, 2, first);
    const int b = t.indexOf(QLatin1String("%s"), a >= 0 ? a + int(first.size()) : 0);
    if (b >= 0) t.replace(b, 2, second);
    return t.left(kTitleLength);
}

// The title of the firmware-pretest mode; empty when no edition row applies.
QString FirmwarePretestTitle(const __SYSTEM_INI& s, const QString& c) {
    if (s.EmberFirmware) return Title(s.ChannelFW2 ? "%s_FW2     FwSieve" : "%s_Ember     FwSieve", c);
    if (s.Halcyon && s.Marlow)
        return Title(s.VendorFirmwareFolderFound ? "%s_FW1     FwSieve" : "%s_Marlow      FwSieve", c);
    return QString();
}

// The title of the library mode from the library's version text v and its whole
// answer.
QString LibraryTitle(const __SYSTEM_INI& s, const QString& c, const QString& v, const QString& answer) {
    if (s.EmberFirmware && !s.ChannelFW2) return Title("%s_Ember     DLL(%s)", c, v);
    if (s.EmberFirmware)
        return Title("%s_FW2       DLL(%s)", c,
                     v.startsWith(QLatin1String("EMBER_")) ? QStringLiteral("FW2_") + v.mid(6) : answer);
    if (s.Halcyon && s.Marlow && s.VendorFirmwareFolderFound)
        return Title("%s_FW1       DLL(%s)", c,
                     v.startsWith(QLatin1String("MAR_LOW_")) ? QStringLiteral("FW1_") + v.mid(8) : answer);
    if (s.Halcyon && s.Marlow) return Title("%s_Marlow      DLL(%s)", c, v);
    if (s.Halcyon && !s.VendorFirmwareFolderFound)
        return Title(s.Halcyon2 ? "%s_Halcyon2    DLL(%s)" : "%s_Halcyon     DLL(%s)", c, v);
    if (FirmwareFolderPath.contains(QLatin1String("Firmware\\TSB")) ||
        FirmwareFolderPath.contains(QLatin1String("Firmware\\WD")))
        return Title("%s FW1  DLL(%s)", c, v);
    return Title("%s  DLL(%s)", c, v);
}

}  // namespace

// ---------------------------------------------------------------- light-switch page

void TMainForm::BuildLightSwitchPage() {
    QWidget* sheet = Ctl("TS_LightSwitch");
    if (!sheet) return;
    LightSwitch = new LightSwitchPage(sheet);
    LightSwitch->EditGate = [this] { return CheckPasswordCorrect(this); };
    LightSwitch->ConfigName = [this] { return page::Text(Ctl<QComboBox>("CMB_ConfigList")); };
    LightSwitch->SaveANewIniFile = [this] { ConfigList->SaveANewIniFile(); };
    // The configuration list reloads and saves the table of the main page.
    ConfigListWindowHooks& hooks = ConfigListHooks();
    hooks.loadLightSwitchCsv = [](const QString&) {
        if (MainLightSwitchPage) MainLightSwitchPage->LoadLightSwitchCsv();
    };
    hooks.saveNewLightSwitchCsv = [] {
        if (MainLightSwitchPage) MainLightSwitchPage->SaveANewLightSwitchCSVFile();
    };
}

void TMainForm::ReleaseLightSwitchHooks() {
    if (!LightSwitch || MainLightSwitchPage != LightSwitch) return;
    ConfigListHooks().loadLightSwitchCsv = nullptr;
    ConfigListHooks().saveNewLightSwitchCsv = nullptr;
}

// ---------------------------------------------------------------- create and show

void TMainForm::FormCreate() {
    // a buffer that cannot be had is noticed at the end of the first show
    if (Run) AllocateImageBuffers(Run->Controller().FirmwareImages());
    FirstShowDone = false;
    SetActivePage("TS_MultiDevice");
    if (!LoadPretestLibraries()) {
        LibraryLoadFailed = true;
        return;
    }
    ChangeMPTitleDependOnOption();
    parameter_->ParameterPageInit();
    if (Run) Run->Controller().Report().MakeDailyLogFileName(StationReportColumns(false));
    Gating->DependSystemIniToUpdateUIorOption();
    Gating->InitPageShowOrHideOption();
    // (the pass/fail count is shown by the run panel when it is built)
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void TMainForm::PlaceStatusPanels() {
    const QWidget* bar = Ctl("SB_Status");
    QWidget* first = Ctl("PL_Status1");
    if (!bar || !first || !bar->parentWidget() || !first->parentWidget()) return;
    // 8 below the bar's top edge, in the coordinates of the panel's parent (the bar itself)
    const QPoint top = first->parentWidget()->mapFrom(bar->parentWidget(), QPoint(0, bar->y() + 8));
    first->move(first->x(), top.y());
    for (form::ControlName name : form::ControlNames{"PL_Status2", "PL_Status3"})
        if (QWidget* w = Ctl(name)) w->move(w->x(), first->y());
}

void TMainForm::DiskArrayInit() {
    if (RdtResult) RdtResult->RDTFillPortList();
    if (IdTable) IdTable->ShowIDTableInit();
}

// The tester power groups as the station has no PCIe bridge, and the one-slot testers.
void TMainForm::ShowTesterPowerWithoutBridge() {
    const __SYSTEM_INI& s = SystemIni;
    // the Multi Device page's tester power group (the run panel's) and the burn-in page's
    auto setPowerOffEnabled = [this](bool enabled) {
        if (Run) Run->SetPowerOffEnabled(enabled);
        if (RdtResult) RdtResult->SetPowerOffEnabled(enabled);
    };
    if (s.ForceShowPowerOnOff) {
        setPowerOffEnabled(true);
    } else {
        const bool usbBridge = Run && Run->Station().UsbBridgeMode;
        const QString caption = usbBridge ? QStringLiteral("USB Bridge Tester Power") : QStringLiteral("PCIe Tester Power");
        if (Run) Run->SetTesterPowerCaption(caption);
        if (RdtResult) RdtResult->SetPowerCaption(caption);
        if (!usbBridge) {
            setPowerOffEnabled(false);
            // nor the customer page's, which would power nothing off either
            if (Run) Run->SetCustomerPowerOffEnabled(false);
        }
    }
    if (Run && Run->Power().ScanOneSlot871Testers()) {
        Run->SetOneSlotPowerShown(true);
        Run->Station().OneSlotTesterPresent = true;
    }
}

void TMainForm::FormShow() {
    if (LibraryLoadFailed) {
        CloseAndTerminate();
        return;
    }
    PlaceStatusPanels();
    if (!FirstShowDone) {
        if (Run) {
            StationPorts& station = Run->Station();
            station.SelectedPortMask = 0;
            station.CurrentPortMask = 0;
            station.OneSlotTesterPresent = false;
        }
        ConfigList->LoadConfigList();
        parameter_->UpdateParameterPageUI();
        TesterUninit();  // the bridge driver goes and comes back; the tester boards are found
        TesterInit();
        if (Ports) Ports->BuildPortMapAndRefresh();
        DiskArrayInit();
        if (!IsBridgePresent()) ShowTesterPowerWithoutBridge();
        // (the run prepares each port's context, its control links and its masks at its start)
        threadMutexes_.clear();
        for (const char* name : {"ThreadMap", "ThreadLed", "ThreadFormat"})
            threadMutexes_.push_back(std::make_unique<plat::NamedMutex>(QString::fromLatin1(name)));
        FirstShowDone = true;
        TM_SystemInit->start();
    }
    UnlockMainForm();
    // the automatic start only when the start-up has what a run needs
    const bool buffersReady = Run && ImageBuffersAllocated(Run->Controller().FirmwareImages());
    if (Run && buffersReady) Run->AutoStart();
    if (!buffersReady) CloseAndTerminate();
}

void TMainForm::TM_SystemInitTimer() {
    TM_SystemInit->stop();
    if (!IsBridgePresent()) TesterUninit();
}

void TMainForm::CloseAndTerminate() {
    QTimer::singleShot(0, this, [this] {
        close();
        // ends the message loop; without a running loop (tests) there is nothing to end
        if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::quit();
    });
}

// ---------------------------------------------------------------- finish prompt

void TMainForm::TM_DeviceChangeDialogTimer() {
    TM_DeviceChangeDialog->stop();
    const bool stop = FM_MPFinishPopChangeDevice && FM_MPFinishPopChangeDevice->GetStopFlag() == 1;
    if (Run) Run->Controller().TM_DeviceChangeDialogTimer(stop);
}

// ---------------------------------------------------------------- close

bool TMainForm::FormCloseQuery() {
    // refused while the 8-port burn-in read runs (its button BTN_8PortReadRdt stays
    // disabled meanwhile)
    const QWidget* read = EightPortRdt ? EightPortRdt->ReadButton() : nullptr;
    return !read || form::OwnEnabled(read);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    QMainWindow::closeEvent(event);
}

void TMainForm::BindCloseSteps() {
    MainFormCloseSteps& c = CloseSteps;
    // A run in its start phase counts: its workers may already exist.
    c.runGoing = [this] { return Run && Run->Controller().Running(); };
    c.endRun = [this] {
        if (Run) Run->Controller().StopRunningRun();
    };
    c.powerOn = [this] {
        if (Run) Run->Power().BTN_PowerOnClick();
    };
    c.stop = [this] {
        if (Run) Run->Controller().BTN_StopClick();
    };
    c.freePretestLibraries = [] { FreePretestLibraries(); };
    c.freeRdtResultCopies = [this] {
        if (Run) Run->Controller().RdtResults().FreeRdtResultCopies();
    };
    c.freeSerialLink = [this] {
        if (LineHost) LineHost->RS232RelatedHandleFree();
    };
    c.closeSocket = [this] {
        if (LineHost && LineHost->TcpActive()) LineHost->Button_ConnectTCPIPClick();
    };
    c.freeImageBuffers = [this] {
        if (Run) FreeImageBuffers(Run->Controller().FirmwareImages());
    };
    c.destroyThermalDialog = [this] {
        if (ownsThermalDialog_ && ThermalThrottlingForm) delete ThermalThrottlingForm.data();
    };
}

void TMainForm::FormClose() {
    if (closed_) return;
    closed_ = true;
    TM_SystemInit->stop();
    TM_DeviceChangeDialog->stop();
    // The steps below process window messages (the power-on waits): a line
    // host's command arriving meanwhile must not start a run in a closing program.
    if (LineHost) LineHost->StopTakingCommands();
    auto run = [](const std::function<void()>& step) {
        if (step) step();
    };
    const __SYSTEM_INI& s = SystemIni;
    // Workers still running would call into the libraries freed below: their run
    // ends first, as a line host's close does.
    if (CloseSteps.runGoing && CloseSteps.runGoing()) run(CloseSteps.endRun);
    // the testers come back on after a run that ended without Stop
    auto powerBackOn = [&] { run(s.UseInboxDriver ? CloseSteps.powerOn : CloseSteps.stop); };
    if (Run && Run->Flags().RunActive && !Run->Flags().RunStopped) powerBackOn();
    if (s.ReadRDTThenPowerOff && Run && Run->Flags().RdtPoweredOff) powerBackOn();
    run(CloseSteps.freePretestLibraries);
    if (s.ReadRDTThenPowerOff) run(CloseSteps.freeRdtResultCopies);
    if (s.QORMPMode) run(CloseSteps.freeSerialLink);
    if (s.ENABLENETCONNECT) run(CloseSteps.closeSocket);
    run(CloseSteps.freeImageBuffers);
    run(CloseSteps.destroyThermalDialog);
}

// ---------------------------------------------------------------- About

void TMainForm::MI_AboutClick(QObject*) {
    if (FM_About) FM_About->exec();
}

// ---------------------------------------------------------------- title

void TMainForm::ChangeMPTitleDependOnOption() {
    const __SYSTEM_INI& s = SystemIni;
    const QString c = windowTitle();
    ToolVersionText = c.mid(19, 6);
    if (s.ENABLECLEARSMARTTOOL) {
        setWindowTitle(QStringLiteral("QV5520RN Clear Smart Tool V1.0"));
        return;
    }
    QString t;
    if (s.EnableFWPretest) {
        t = FirmwarePretestTitle(s, c);
    } else {
        setWindowTitle(QString());
        char answer[kLibraryAnswerSize] = {};
        if (PretestLibraryApi.ZELGetSieveDllVersion && PretestLibraryApi.ZELGetSieveDllVersion(answer, 1) == 1) {
            answer[kLibraryAnswerSize - 1] = 0;
            char version[kLibraryVersionLength + 1] = {};
            std::memcpy(version, answer, kLibraryVersionLength);
            const QString v = QString::fromLatin1(version);
            LibraryVersionText = v;
            t = LibraryTitle(s, c, v, QString::fromLatin1(answer));
        }
    }
    setWindowTitle(t);
    if (auto* version = findChild<QAction*>(QStringLiteral("MI_Version"))) version->setText(ToolVersionText);
    if (s.FixedMPTitle) setWindowTitle(QStringLiteral("QV5520RN Forge"));
    form::ProcessMessages();
}

// ---------------------------------------------------------------- page change

void TMainForm::PC_MainChange(QObject*) {
    for (form::ControlName n : form::ControlNames{"CB_EnableLog", "Edit_InitialCardTime"}) page::SetVisible(Ctl(n), false);
    if (Run) Run->HideRunOptions();
    const QString active = ActivePageName();
    const __SYSTEM_INI& s = SystemIni;
    auto showOptions = [this, &s] {
        if (Run) Run->ShowRunOptions(s);
    };
    if (active == QLatin1String("TS_MultiDevice")) {
        if (Ports) page::SetVisible(Ports->TesterPanel(), true);
        for (form::ControlName n : form::ControlNames{"CB_EnableLog", "Edit_InitialCardTime"}) page::SetVisible(Ctl(n), true);
        showOptions();
        if (s.ReadRDTThenPowerOff) {
            if (Run && Run->Flags().RdtPoweredOff) {
                Run->SetStartEnabled(false);
                Run->SetPowerOffEnabled(false);
            } else if (Run && Run->Station().SelectedPortMask.load() != 0) {
                Run->SetStartEnabled(true);
                if (IsBridgePresent() || s.ForceShowPowerOnOff || Run->Station().UsbBridgeMode) Run->SetPowerOffEnabled(true);
            }
        }
        if (s.MpNoResetCPU && Run) Run->ShowNoResetCpu();
    } else if (active == QLatin1String("TS_Parameter")) {
        // refreshed and locked by the edit gate's own page reaction
        if (QWidget* sheet = Ctl("TS_Parameter")) sheet->setFocus();
    } else if (active == QLatin1String("TS_LightSwitch")) {
        if (LightSwitch) LightSwitch->PageActivated();
    } else if (active == QLatin1String("TS_RDT")) {
        if (Hooks.refreshRDTResultPage) Hooks.refreshRDTResultPage();
    } else if (active == QLatin1String("TS_KestraQOR")) {
        page::SetVisible(Ctl("CB_EnableLog"), true);
        showOptions();
    } else if (active == QLatin1String("TS_IDTable") && IdTable) {
        // The first look after a run: the port objects still address the drives
        // (and keep the identity) as they were before the run reset them, so
        // they are bound to the drives again first (the panels keep the run's
        // results and the result records stay).
        if (Run && !Run->Controller().Running() && Run->Controller().FinishedRuns() != idTableBoundAfterRun_) {
            idTableBoundAfterRun_ = Run->Controller().FinishedRuns();
            Run->Station().BuildPortMap(Ports);
        }
        IdTable->ShowIDTableInit();
    }
    // (not while a burn-in read keeps the testers off)
    if (Ports && !(Run && Run->Flags().RdtPoweredOff) && form::OwnEnabled(Ports->DeviceStrip())) {
        Ports->SetPortButtonGroup();
        Ports->RefreshPortPanels();
    }
}
