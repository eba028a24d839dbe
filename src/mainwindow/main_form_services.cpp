// Services of the main window that the other subsystems call: the window's
// editions (customer production, clear-SMART, QC and tester-power tools: the
// pages, each through its own page object), the line host's address and the
// barcode entry.
#include <QAbstractButton>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QLineEdit>
#include <QTabWidget>
#include <algorithm>
#include <cstdio>
#include <vector>
#include <utility>

#include "mainwindow/pages/page_access.h"
#include "config/system_ini.h"
#include "hardware/tester_boards.h"
#include "mainwindow/dialogs/operator_dialogs.h"
#include "mainwindow/main_form.h"
#include "mainwindow/pages/line_host_panel.h"
#include "mainwindow/pages/parameter_page.h"
#include "mainwindow/pages/port_panels.h"
#include "mainwindow/pages/psid_panel.h"
#include "mainwindow/run_panel.h"
#include "config/flash_database.h"
#include "production/port_map.h"

void TMainForm::QORMPModePageInit(QObject*) {
    QWidget* qor = Ctl("TS_KestraQOR");
    if (!qor || !pageControl_) return;
    const int from = pageControl_->indexOf(qor);
    // Position 0 needs no move and -1 means the page has no tab. removeTab does not delete the
    // page, so the same widget goes back in; its caption is read first because it leaves with the
    // tab.
    if (from > 0) {
        const QString caption = pageControl_->tabText(from);
        pageControl_->removeTab(from);
        pageControl_->insertTab(0, qor, caption);
    }
    // Made current before the Multi Device sheet is hidden, so the sheet that disappears is not
    // the one on show.
    pageControl_->setCurrentWidget(qor);
    SetTabSheetVisible("TS_MultiDevice", false);
    // Looked up again because the move changed the index: a page that stood at 3 is now at 0.
    const int index = pageControl_->indexOf(qor);
    if (index >= 0) pageControl_->setTabText(index, QStringLiteral("Main"));
    if (Ports) Ports->HideQORDeviceControls();
    if (LineHost) LineHost->ShowSerialLinkSettings();
    SetTabSheetVisible("TS_KestraQOR", true);
}

void TMainForm::ClearSmartToolInit(QObject*) {
    for (form::ControlName sheet : form::ControlNames{"TS_Parameter", "TS_RDT", "TS_IDTable"}) SetTabSheetVisible(sheet, false);
    ShowConfigurationChoice(false);
    if (Run) Run->ShowClearSmartAlwaysOn();
    form::ProcessMessages();
}

// Unlike the clear-SMART and tester-power editions, this one keeps TS_Parameter, renamed and
// reduced to the QC settings, so only two sheets are hidden below.
void TMainForm::IndependentQCToolInit(QObject*) {
    if (Run) Run->ShowQcButtonInPlaceOfStart();
    if (pageControl_) {
        for (auto [sheet, caption] : {std::pair{form::ControlName("TS_MultiDevice"), "QC"}, std::pair{form::ControlName("TS_Parameter"), "QC Setting"}}) {
            const int index = pageControl_->indexOf(Ctl(sheet));
            // indexOf gives -1 for a sheet that is not in the tab widget, and the rename is then
            // skipped.
            if (index >= 0) pageControl_->setTabText(index, QLatin1String(caption));
        }
    }
    Parameter().ShowQcToolSettingsOnly();
    for (form::ControlName sheet : form::ControlNames{"TS_RDT", "TS_IDTable"}) SetTabSheetVisible(sheet, false);
    form::ProcessMessages();
}

// Hides the same sheets and configuration choice as ClearSmartToolInit, but takes the start button
// away as well.
void TMainForm::TesterPowerOnOffToolInit(QObject*) {
    for (form::ControlName sheet : form::ControlNames{"TS_Parameter", "TS_RDT", "TS_IDTable"}) SetTabSheetVisible(sheet, false);
    ShowConfigurationChoice(false);
    if (Run) Run->SetStartShown(false);
    form::ProcessMessages();
}

// The configuration choice at the top of the window (list, log box, run time).
void TMainForm::ShowConfigurationChoice(bool shown) {
    for (form::ControlName n : form::ControlNames{"Label_ConfigList", "CMB_ConfigList", "CB_EnableLog", "Edit_InitialCardTime"})
        page::SetVisible(Ctl(n), shown);
}

// ---- barcode entry and the fixed USB port order ----

bool TMainForm::Button_ShowBarcodeInputClick(QObject*) {
    // The Run test must come first: the barcode tables belong to its controller, and
    // ShowBarcodeInput uses Run without testing it.
    return Run && ShowBarcodeInput(Run->Controller().Barcodes());
}

// Returns true only after a finished entry has been copied into the three tables. An unfinished
// one sets BarcodeAccepted to 0 and leaves the tables as they were.
bool TMainForm::ShowBarcodeInput(BarcodeScans& scans) {
    if (!FM_Barcode || !FM_MPFinishPopChangeDevice) CreateOperatorDialogs(TM_DeviceChangeDialog);
    TFM_Barcode& dialog = *FM_Barcode;
    StationPorts& station = Run->Station();
    dialog.GetDeviceList(station.SelectedPortMask.load());
    dialog.slotsPerBoard = [] { return GetSlotsPerBoard(0); };
    // a USB bridge port whose drive reports no capacity has nothing to label
    dialog.portPresent = [&station](int port) {
        // Without the USB bridge each port counts as present, and the device is not asked.
        if (!station.UsbBridgeMode) return true;
        // The range test guards the PortMap index; a port outside 0 to kPortCount - 1 gets a null
        // device and so counts as absent.
        QV5520RN* device = port >= 0 && port < kPortCount ? station.PortMap[port].Device : nullptr;
        return device && device->GetLbaCount() != 0;
    };
    dialog.psidStored = [this] { if (Psid) Psid->SetPsidEnabled(true); };
    // exec returns only when the dialog closes, so the device list and the callbacks have to be
    // set before it.
    dialog.exec();
    scans.BarcodeAccepted = dialog.GetInputFinish() ? 1 : 0;
    if (!scans.BarcodeAccepted) return false;
    // The loop reads entries 0 to kPortCount - 1 without a size check, so each list must hold at
    // least kPortCount entries.
    const auto sn = dialog.GetSNList(), ppid = dialog.GetPPIDList(), psid = dialog.GetPSIDList();
    for (int p = 0; p < kPortCount; ++p) {
        // snprintf cuts the text to the row and ends it with a zero: a 20-byte row would keep 19
        // characters. The "%s" keeps a percent sign in a scanned code from being read as a format.
        std::snprintf(scans.BarcodeSNTable[p], sizeof scans.BarcodeSNTable[p], "%s", sn[size_t(p)].toLatin1().constData());
        std::snprintf(scans.BarcodePPIDTable[p], sizeof scans.BarcodePPIDTable[p], "%s",
                      ppid[size_t(p)].toLatin1().constData());
        std::snprintf(scans.BarcodePSIDTable[p], sizeof scans.BarcodePSIDTable[p], "%s",
                      psid[size_t(p)].toLatin1().constData());
    }
    return true;
}

void TMainForm::TCPIPInit(QObject*) {
    if (LineHost) LineHost->ShowTcpAddress();
}
