// Services of the main window that the other subsystems call: locking, the page set-ups
// of the customer production and clear-SMART editions, the line-host address, the run
// options that write back into System.ini, and the panels that float over the page.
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
#include "mainwindow/pages/port_panels.h"
#include "mainwindow/run_panel.h"
#include "config/flash_database.h"
#include "production/port_map.h"

void TMainForm::QORMPModePageInit(QObject*) {
    QWidget* qor = Ctl("TS_KestraQOR");
    if (!qor || !pageControl_) return;
    const int from = pageControl_->indexOf(qor);
    if (from > 0) {
        const QString caption = pageControl_->tabText(from);
        pageControl_->removeTab(from);
        pageControl_->insertTab(0, qor, caption);
    }
    pageControl_->setCurrentWidget(qor);
    SetTabSheetVisible("TS_MultiDevice", false);
    // the serial-link settings of the page; the link itself opens through its check box
    page::Fill(Ctl<QComboBox>("ComboBox_COMPort"), page::NumberItems("COM %d", 1, 25), 0);
    page::Fill(Ctl<QComboBox>("ComboBox_RS232Parity"),
               {QStringLiteral("No Parity"), QStringLiteral("Odd Parity"), QStringLiteral("Even Parity")}, 0);
    page::SetVisible(Ctl("GroupBox_RS232Option"), true);
    const int index = pageControl_->indexOf(qor);
    if (index >= 0) pageControl_->setTabText(index, QStringLiteral("Main"));
    page::SelectIndex(Ctl<QComboBox>("ComboBox_COMPort"), SystemIni.ComportIndex);
    page::SelectIndex(Ctl<QComboBox>("ComboBox_RS232Parity"), SystemIni.RS232Parity);
    if (Ports) Ports->HideQORDeviceControls();
    if (SystemIni.EnableUART) page::SetChecked(Ctl("CheckBox_EnableRS232"), true);
    SetTabSheetVisible("TS_KestraQOR", true);
}

void TMainForm::ClearSmartToolInit(QObject*) {
    for (form::ControlName sheet : form::ControlNames{"TS_Parameter", "TS_RDT", "TS_IDTable"}) SetTabSheetVisible(sheet, false);
    for (form::ControlName n : form::ControlNames{"Label_ConfigList", "CMB_ConfigList", "CB_EnableLog", "Edit_InitialCardTime"})
        page::SetVisible(Ctl(n), false);
    QWidget* clearSmart = Ctl("CheckBox_ClearSmart");
    page::SetVisible(clearSmart, true);
    page::SetEnabled(clearSmart, false);
    page::SetChecked(clearSmart, true);
    form::ProcessMessages();
}

void TMainForm::IndependentQCToolInit(QObject*) {
    QWidget* qc = Ctl("Button_QC");
    if (qc) qc->move(5, 583);
    page::SetVisible(qc, true);
    if (pageControl_) {
        for (auto [sheet, caption] : {std::pair{form::ControlName("TS_MultiDevice"), "QC"}, std::pair{form::ControlName("TS_Parameter"), "QC Setting"}}) {
            const int index = pageControl_->indexOf(Ctl(sheet));
            if (index >= 0) pageControl_->setTabText(index, QLatin1String(caption));
        }
    }
    // The pretest group moves up into the room of the controls hidden below;
    // option controls still shown there move down below the group, in their
    // order, so nothing lies under it.
    if (QWidget* group = Ctl("GroupBox_PretestOption")) {
        const int oldTop = group->y();
        group->move(group->x(), 20);
        QWidget* box = group->parentWidget();
        std::vector<QWidget*> band;
        int bandTop = oldTop;
        for (QObject* child : box ? box->children() : QObjectList()) {
            auto* w = qobject_cast<QWidget*>(child);
            if (!w || w == group || w->isHidden() || w->y() < 20 || w->y() >= oldTop) continue;
            band.push_back(w);
            bandTop = std::min(bandTop, w->y());
        }
        const int shift = group->y() + group->height() + 6 - bandTop;
        for (QWidget* w : band) w->move(w->x(), w->y() + shift);
    }
    for (form::ControlName sheet : form::ControlNames{"TS_RDT", "TS_IDTable"}) SetTabSheetVisible(sheet, false);
    for (form::ControlName n : form::ControlNames{"BTN_MultiDeviceStart2", "Label_FlashSelect", "CMB_FlashList", "BTN_AutoSelectFlash", "Edit_DataBaseVer",
          "Label_FailTimeout", "Edit_FailTimeOut", "Label_FailTimeoutSecs", "GroupBox_GenLinux", "CB_DoPretest",
          "ComboBox_PretestOption", "CB_ChkRDTMode", "CheckBox_TestWritePerformance", "Label_MinSpeed",
          "Edit_WritePerformanceRequire", "Label_MBPerSecond", "CheckBox_EnableE2E", "CB_ManualDriving",
          "Button_SetManualDriving", "CheckBox_KeepRDTResult", "CheckBox_Enable4KChunk", "CheckBox_WholeCardSLC",
          "CB_DownloadSPI", "CB_ProgramIsp", "CB_RDT", "Button_RDTSet", "CheckBox_QC", "CheckBox_DownloadWDMPISP",
          "CheckBox_DoCopyCompare", "CheckBox_CCCleanCopyCompare", "Label_CCPattern", "ComboBox_CCPattern",
          "RadioButton_CCRangeByPercent", "TrackBar_CCRangeByPercent", "Label_CCRangeByPercent",
          "RadioButton_CCRangeByMB", "TrackBar_CCRangeByMB", "Label_CCRangeByMB"})
        page::SetVisible(Ctl(n), false);
    form::ProcessMessages();
}

void TMainForm::InitClearSmartCaption() {
    // two lines ("&&" shows one ampersand) in a small font, so both fit the run option row
    if (auto* box = Ctl<QAbstractButton>("CheckBox_ClearSmart")) {
        box->setText(QStringLiteral("Clear Smart &&\nUnformat"));
        QFont small = box->font();
        small.setPixelSize(8);
        box->setFont(small);
    }
}

void TMainForm::TesterPowerOnOffToolInit(QObject*) {
    for (form::ControlName sheet : form::ControlNames{"TS_Parameter", "TS_RDT", "TS_IDTable"}) SetTabSheetVisible(sheet, false);
    for (form::ControlName n : form::ControlNames{"Label_ConfigList", "CMB_ConfigList", "CB_EnableLog", "Edit_InitialCardTime", "BTN_MultiDeviceStart2"})
        page::SetVisible(Ctl(n), false);
    form::ProcessMessages();
}

// ---- the customer production page ----

void TMainForm::Button_QORStartClick(QObject*) {
    for (form::ControlName n : form::ControlNames{"Button_QORStart", "GroupBox_QORTesterPower"}) page::SetVisible(Ctl(n), false);
    if (Run) Run->Controller().BTN_MultiDeviceStart2Click();
    // A start that returned before it began (no port chosen, barcode entry
    // cancelled) gives the operator the page's Start back.
    if (!Run || !Run->Controller().Running())
        for (form::ControlName n : form::ControlNames{"Button_QORStart", "GroupBox_QORTesterPower"}) page::SetVisible(Ctl(n), true);
}

void TMainForm::Button_QORPowerOnClick(QObject*) {
    page::SetEnabled(Ctl("Button_QORPowerOn"), false);
    if (Run) Run->Power().BTN_PowerOnClick();
    page::SetEnabled(Ctl("Button_QORPowerOff"), true);
}

void TMainForm::Button_QORPowerOffClick(QObject*) {
    page::SetEnabled(Ctl("Button_QORPowerOff"), false);
    if (Run) Run->Power().BTN_PowerOffClick();
    page::SetEnabled(Ctl("Button_QORPowerOn"), true);
}

void TMainForm::Button_QORRestartClick(QObject*) {
    for (form::ControlName n : form::ControlNames{"Button_QORRestart", "Button_QORStop"}) page::SetVisible(Ctl(n), false);
    if (Run) Run->Controller().BTN_RestartClick();
}

void TMainForm::Button_QORStopClick(QObject*) {
    for (form::ControlName n : form::ControlNames{"Button_QORRestart", "Button_QORStop"}) page::SetVisible(Ctl(n), false);
    if (Run) Run->Controller().BTN_StopClick();
    for (form::ControlName n : form::ControlNames{"Button_QORStart", "GroupBox_QORTesterPower"}) page::SetVisible(Ctl(n), true);
}

// ---- barcode entry and the fixed USB port order ----

bool TMainForm::Button_ShowBarcodeInputClick(QObject*) {
    return Run && ShowBarcodeInput(Run->Controller().Barcodes());
}

bool TMainForm::ShowBarcodeInput(BarcodeScans& scans) {
    if (!FM_Barcode || !FM_MPFinishPopChangeDevice) CreateOperatorDialogs(TM_DeviceChangeDialog);
    TFM_Barcode& dialog = *FM_Barcode;
    dialog.GetDeviceList(SelectedPortMask.load());
    dialog.slotsPerBoard = [] { return GetSlotsPerBoard(0); };
    // a USB bridge port whose drive reports no capacity has nothing to label
    dialog.portPresent = [](int port) {
        if (!UsbBridgeMode) return true;
        QV5520RN* device = port >= 0 && port < kPortCount ? PortMap[port].Device : nullptr;
        return device && device->GetLbaCount() != 0;
    };
    dialog.psidStored = [this] { page::SetChecked(Ctl("CB_PsidSet"), true); };
    dialog.exec();
    scans.BarcodeAccepted = dialog.GetInputFinish() ? 1 : 0;
    if (!scans.BarcodeAccepted) return false;
    const auto sn = dialog.GetSNList(), ppid = dialog.GetPPIDList(), psid = dialog.GetPSIDList();
    for (int p = 0; p < kPortCount; ++p) {
        std::snprintf(scans.BarcodeSNTable[p], sizeof scans.BarcodeSNTable[p], "%s", sn[size_t(p)].toLatin1().constData());
        std::snprintf(scans.BarcodePPIDTable[p], sizeof scans.BarcodePPIDTable[p], "%s",
                      ppid[size_t(p)].toLatin1().constData());
        std::snprintf(scans.BarcodePSIDTable[p], sizeof scans.BarcodePSIDTable[p], "%s",
                      psid[size_t(p)].toLatin1().constData());
    }
    return true;
}

void TMainForm::BTN_FixPortClick(QObject*) {
    // the file cannot be made: no rescan
    if (!WriteFixedUsbPortFile(Ports)) return;
    if (Run) Run->Power().BTN_InitSystemHddClick();
}

void TMainForm::BindWindowButtons() {
    const struct {
        form::ControlName name;
        void (TMainForm::*handler)(QObject*);
    } buttons[] = {
        {"Button_QORStart", &TMainForm::Button_QORStartClick},
        {"Button_QORPowerOn", &TMainForm::Button_QORPowerOnClick},
        {"Button_QORPowerOff", &TMainForm::Button_QORPowerOffClick},
        {"Button_QORRestart", &TMainForm::Button_QORRestartClick},
        {"Button_QORStop", &TMainForm::Button_QORStopClick},
        {"BTN_FixPort", &TMainForm::BTN_FixPortClick},
    };
    for (auto [name, handler] : buttons)
        if (auto* b = Ctl<QAbstractButton>(name))
            connect(b, &QAbstractButton::clicked, this, [this, b, handler] { (this->*handler)(b); });
    if (auto* b = Ctl<QAbstractButton>("Button_ShowBarcodeInput"))
        connect(b, &QAbstractButton::clicked, this, [this, b] { Button_ShowBarcodeInputClick(b); });
}

void TMainForm::TCPIPInit(QObject*) {
    const struct {
        form::ControlName name;
        int32_t value;
    } fields[] = {{"Edit_IP1", SystemIni.IPHigh},
                  {"Edit_IP2", SystemIni.IPMid1},
                  {"Edit_IP3", SystemIni.IPMid2},
                  {"Edit_IP4", SystemIni.IPLow},
                  {"Edit_TCPIPPort", SystemIni.Port}};
    for (auto [name, value] : fields)
        if (auto* e = Ctl<QLineEdit>(name)) e->setText(QString::number(value));
}

// ---- what the station settings load sets on the window ----

class MainFormIniEffects : public SystemIniUiEffects {
public:
    explicit MainFormIniEffects(TMainForm* form) : form_(form) {}
    void Show8PortRdtTab(bool visible) override { form_->SetTabSheetVisible("TS_8PortRdtInfo", visible); }
    void ShowThermalThrottlingButton(bool on) override {
        page::SetVisible(form_->Ctl("BTN_ThermalThrotllingSet"), on);
        page::SetVisible(form_->Ctl("PL_ThermalThrotllingSet"), !on);
    }
    void ShowPowerStateClockButton(bool on) override {
        page::SetVisible(form_->Ctl("BTN_PowerStateClock"), on);
        page::SetVisible(form_->Ctl("PL_SetPowerClock"), !on);
    }
    void SetCidGroupCaption(const QString& caption) override {
        if (auto* g = form_->Ctl<QGroupBox>("GroupBox_CID")) g->setTitle(caption);
    }
    void ShowEui64Panel(bool on) override {
        QWidget* panel = form_->Ctl("PL_Eui64ByNvme");
        if (!panel) return;
        // an opaque panel: the IEEE/EUI64 controls beneath it do not show through
        panel->setAutoFillBackground(true);
        if (on) panel->raise();
        else panel->lower();
        panel->setHidden(!on);
    }
    void SetExtIdEditable(bool editable) override {
        auto* e = form_->Ctl<QLineEdit>("EDT_ExtId");
        if (!e) return;
        e->setReadOnly(!editable);
        QPalette p = e->palette();
        p.setColor(QPalette::Base, editable ? QColor(Qt::white) : QPalette().color(QPalette::Button));
        e->setPalette(p);
    }
    void ShowOrrinComponentIdPanel(bool visible) override { page::SetVisible(form_->Ctl("PL_OrrinComponentId"), visible); }
    void ShowBetaLabel(bool visible) override { page::SetVisible(form_->Ctl("Label_Beta"), visible); }
    QString Caption() const override { return form_->windowTitle(); }
    void SetCaption(const QString& caption) override { form_->setWindowTitle(caption); }

private:
    TMainForm* form_;
};

std::unique_ptr<SystemIniUiEffects> MakeMainFormIniEffects(TMainForm* form) {
    return std::make_unique<MainFormIniEffects>(form);
}

// ---- the flash part list as the flash database search sees it ----

class FlashPartComboList : public FlashPartList {
public:
    explicit FlashPartComboList(TMainForm* form) : form_(form) {}
    void Clear() override {
        if (auto* c = form_->Ctl<QComboBox>("CMB_FlashList")) {
            c->clear();
            c->setCurrentIndex(-1);
        }
    }
    void Add(const QString& partName) override {
        if (auto* c = form_->Ctl<QComboBox>("CMB_FlashList")) c->addItem(partName);
    }
    void DropDown() override {
        auto* c = form_->Ctl<QComboBox>("CMB_FlashList");
        if (c && c->isVisible()) c->showPopup();
    }

private:
    TMainForm* form_;
};

std::unique_ptr<FlashPartList> MakeFlashPartList(TMainForm* form) { return std::make_unique<FlashPartComboList>(form); }
