#pragma once
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "mainwindow/control_name.h"

class QTabWidget;
class QTimer;
class FlashPartList;
class ControlEvents;
class SystemIniUiEffects;
class LightSwitchPage;
class LineHostPanel;
class RdtResultPage;
class EightPortRdtPage;
class RunPanel;
class PortPanels;
class IdTablePage;
class ParameterPage;
class PsidPanel;
class ConfigListPage;
class EditGate;
class WindowGating;
class SerialPage;
class WindowTools;
struct BarcodeScans;
namespace plat {
class NamedMutex;
}

// Picks the constructor of the program's own main window (see TMainForm).
struct ProgramStartTag {
    explicit ProgramStartTag() = default;
};
inline constexpr ProgramStartTag ProgramStart{};

// The caption the window is designed with: the product title, blanks and the
// tool version text (characters 20 to 25).
inline constexpr char kDesignedCaption[] = "QV5520RN Forge     D0905I";
// The tool version text taken from the designed caption (6 characters).
extern QString ToolVersionText;
// The version text the pretest library reported at start (up to 16 characters;
// empty in firmware-pretest mode).
extern QString LibraryVersionText;

// What the main window reaches in other parts of the program that are plugged in
// after it is built (dialogs, the burn-in result page, the port scan). The program
// sets every hook when it builds the window (a test checks it); tests may put
// their own in place.
struct MainFormHooks {
    // settings dialogs opened modally from the parameter page
    std::function<void()> openManualDriving;     // TFM_ManualDriving
    std::function<void()> openFWAuthentication;  // TFM_FWAuthentication
    std::function<void()> openVDTSetting;        // TFM_VDTSetting
    std::function<void()> openErrorCodeDefine;   // TFM_ErrorCodeDefine
    // serial-number rules of the page
    std::function<void()> updateSNByMask;                 // UpdateSNByMask
    std::function<void(QObject* sender)> snLengthChange;  // ComboBox_SNLengthChange
    // rescans the ports after the driver choice changed
    std::function<void()> rescanPorts;
    // burn-in result page
    std::function<void()> showRDTResult;                                 // Button_ShowRDTResultClick
    std::function<const uint8_t*(int port)> rdtResultCopy;               // RdtResultCopies[port] or null
    std::function<void(uint8_t* buffer, int count, int key)> sortRDTBadBlocks;  // SortRDTBadBlocks
    std::function<void(uint8_t* buffer, int port)> showRDTDetail;        // ShowRDTDetail
    std::function<void(int flag)> saveRDTResultText;                     // SaveRDTResultText
    std::function<int()> slotsPerBoard;                                  // GetSlotsPerBoard(0)
    std::function<void()> refreshRDTResultPage;                          // RefreshRDTResultPage (TS_RDT shown)
};

// What the close does, in its order; FormClose decides which steps run. Each
// is bound to the window's own operation when the window is built (tests watch
// them).
struct MainFormCloseSteps {
    std::function<bool()> runGoing;              // the run controller polls its workers
    std::function<void()> endRun;                // ends that run as the line host's CLOSE_AP does
    std::function<void()> powerOn;               // BTN_PowerOnClick
    std::function<void()> stop;                  // BTN_StopClick
    std::function<void()> freePretestLibraries;  // FreePretestLibraries
    std::function<void()> freeRdtResultCopies;   // the stored burn-in result blocks
    std::function<void()> freeSerialLink;        // RS232RelatedHandleFree
    std::function<void()> closeSocket;           // ClientSocketTCPIP, when it is active
    std::function<void()> freeImageBuffers;      // the firmware image buffers
    std::function<void()> destroyThermalDialog;  // TFM_ThermalThrottlingSet
};

class TMainForm : public QMainWindow, public form::ControlLookups<TMainForm> {
    Q_OBJECT
public:
    // The window alone: controls, reactions and the dialogs it owns. Tests of the
    // parts of the program build this one.
    explicit TMainForm(QWidget* parent = nullptr);
    // The program's main window: the window, then the rest of the constructor's
    // start-up (station settings, log folders, command line) and FormCreate (the
    // pretest libraries, the title, the parameter page and the option gating).
    // arguments: the command line without the program's own name.
    TMainForm(ProgramStartTag, const QStringList& arguments, QWidget* parent = nullptr);
    ~TMainForm() override;

    static constexpr int kClientWidth = 1192;
    // 742 for the pages, 46 for the port strip, 8 for the status panels on the status bar
    static constexpr int kClientHeight = 796;
    static constexpr int kStatusBarHeight = 30;  // SB_Status; the status panels lie 8 below its top
    static constexpr int kRdtResultCopySize = 163840;

    // ---- controls by their names in the window layout ----
    // A name that names no control is a programming error: it is logged and
    // recorded (MissingControlLookups), and the tests of the windows fail on it.
    QWidget* Control(const QString& name) const;
    // The names looked up and not found since the last clear (any window).
    static QStringList MissingControlLookups();
    static void ClearMissingControlLookups();
    // A name written in the code is checked against the layout tables when it
    // is compiled (form::ControlName); a name made at run time (a stem and a
    // port number) is a QString.
    using form::ControlLookups<TMainForm>::Ctl;
    ControlEvents& Events() const { return *events_; }
    // The flash part list CMB_FlashList as the flash database search fills it.
    FlashPartList& FlashList() const { return *flashList_; }

    // ---- page control ----
    QTabWidget* PageControl() const { return pageControl_; }
    void SetTabSheetVisible(form::ControlName sheet, bool visible);
    bool TabSheetVisible(form::ControlName sheet) const;
    void SetActivePage(form::ControlName sheet);
    QString ActivePageName() const;

    MainFormHooks Hooks;

    // ---- life cycle ----
    void FormCreate();
    // Runs at every show (not for a window restored by the system).
    void FormShow();
    // False while the close must be refused.
    bool FormCloseQuery();
    void FormClose();
    void TM_SystemInitTimer();
    void PC_MainChange(QObject* sender = nullptr);
    void ChangeMPTitleDependOnOption();
    // Help, About: the About dialog, modally.
    void MI_AboutClick(QObject* sender = nullptr);
    // The command line named a configuration that Config lacks: the program ends
    // (its message was shown).
    bool CommandLineRefused() const { return commandLineRefused_; }

    bool LibraryLoadFailed = false;
    bool FirstShowDone = false;
    QTimer* TM_SystemInit = nullptr;
    // Enabled by the finish prompt's answer (250 ms, one shot): Restart or Stop.
    QTimer* TM_DeviceChangeDialog = nullptr;
    void TM_DeviceChangeDialogTimer();
    MainFormCloseSteps CloseSteps;
    // The light-switch page built on TS_LightSwitch.
    LightSwitchPage* LightSwitch = nullptr;
    // The RS232 and TCP/IP line-host links (GroupBox_RS232Option, GroupBox_TCPIP).
    LineHostPanel* LineHost = nullptr;
    // The burn-in result page (TS_RDT) and the 8-port burn-in read page (TS_8PortRdtInfo).
    RdtResultPage* RdtResult = nullptr;
    EightPortRdtPage* EightPortRdt = nullptr;
    PortPanels* Ports = nullptr;
    // The run: Start, Restart, Stop, the tester power groups and the run poll.
    RunPanel* Run = nullptr;
    // The edit gate of the parameter page ("Edit Config" and the page's locking).
    EditGate* Gate = nullptr;
    // What the station settings show, hide and preset on the window.
    WindowGating* Gating = nullptr;
    // The configuration list with its Save, Save As and "Load Config From".
    ConfigListPage* ConfigList = nullptr;
    // The serial-number controls of the parameter page.
    SerialPage* Serial = nullptr;
    // The floating PSID panel of the parameter page.
    PsidPanel* Psid = nullptr;
    // The ID-table page built on TS_IDTable.
    IdTablePage* IdTable = nullptr;
    // The small operator tools (report switch, companion tool, disk format, clear SMART ...).
    WindowTools* Tools = nullptr;
    // The thermal-throttling dialog TFM_ThermalThrottlingSet (its controls are found by name).
    QPointer<QWidget> ThermalThrottlingForm;
    QTimer* TM_WarningTimer = nullptr;

    // ---- window services used by every subsystem ----
    void LockMainForm();
    void UnlockMainForm();
    void QORMPModePageInit(QObject* sender = nullptr);
    void ClearSmartToolInit(QObject* sender = nullptr);
    // The QC tool layout of the window: the QC button shown, the tabs renamed,
    // the production-only controls hidden. A published operation: nothing in
    // the program calls it; it is the only way to the QC button.
    void IndependentQCToolInit(QObject* sender = nullptr);
    // A further layout of the window (tester power only); nothing calls it today.
    void TesterPowerOnOffToolInit(QObject* sender = nullptr);
    void TCPIPInit(QObject* sender = nullptr);
    // PL_Status1..3 lie 8 pixels below the top of the status bar SB_Status.
    void PlaceStatusPanels();
    // The port lists of the burn-in and ID-table pages (RDTFillPortList, ShowIDTableInit).
    void DiskArrayInit();
    // The barcode dialog for the selected ports; true when the entry was accepted
    // (its texts are then in the run controller's barcode scans).
    bool Button_ShowBarcodeInputClick(QObject* sender = nullptr);
    // The same into scans (the run start hands the run controller's).
    bool ShowBarcodeInput(BarcodeScans& scans);
    // (the run panel owns the customer production page's run buttons, the fixed
    // port order's button and the run options: RunPanel)

    // ---- the page objects ----
    // The parameter page with its floating panels (lists, record, options, copy-compare).
    ParameterPage& Parameter() const { return *parameter_; }
    // TM_WarningTimer's handler (the page's key-programming warning).
    void TM_WarningTimerTimer();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildWindow();
    void BuildLightSwitchPage();
    void ReleaseLightSwitchHooks();
    void CloseAndTerminate();
    void ConnectSettingsDialogs();
    void ConnectBurnInPagesToRun();
    // The configuration choice at the top (list, log box, run time) shown or hidden.
    void ShowConfigurationChoice(bool shown);
    void BindCloseSteps();
    void ShowTesterPowerWithoutBridge();
    void ConnectToolsToRun();

    QHash<QString, QWidget*> controls_;
    QTabWidget* pageControl_ = nullptr;
    ControlEvents* events_ = nullptr;
    ParameterPage* parameter_ = nullptr;
    std::unique_ptr<SystemIniUiEffects> uiEffects_;
    std::unique_ptr<FlashPartList> flashList_;
    bool ownsThermalDialog_ = false;
    bool commandLineRefused_ = false;
    bool closed_ = false;
    // The run after which the ID-table page bound the port objects again.
    int idTableBoundAfterRun_ = 0;
    // "ThreadMap", "ThreadLed" and "ThreadFormat", made at the first show
    std::vector<std::unique_ptr<plat::NamedMutex>> threadMutexes_;
};

// The one main window of the program (created first, lives until the end).
extern TMainForm* MainForm;
