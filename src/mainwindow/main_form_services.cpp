// Services of the main window that the other subsystems call: locking, the page set-ups
// of the customer production and clear-SMART editions, the line-host address, the run
// options that write back into System.ini, and the panels that float over the page.
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QTabWidget>

#include "mainwindow/pages/page_access.h"
#include "config/system_ini.h"
#include "mainwindow/main_form.h"
#include "config/flash_database.h"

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
    if (Hooks.qorPageInit) {
        Hooks.qorPageInit();
    } else {
        // the serial-link settings of the page; the link itself opens through its check box
        page::Fill(Ctl<QComboBox>("ComboBox_COMPort"), page::NumberItems("COM %d", 1, 25), 0);
        page::Fill(Ctl<QComboBox>("ComboBox_RS232Parity"),
                   {QStringLiteral("No Parity"), QStringLiteral("Odd Parity"), QStringLiteral("Even Parity")}, 0);
        page::SetVisible(Ctl("GroupBox_RS232Option"), true);
        const int index = pageControl_->indexOf(qor);
        if (index >= 0) pageControl_->setTabText(index, QStringLiteral("Main"));
        page::SelectIndex(Ctl<QComboBox>("ComboBox_COMPort"), SystemIni.ComportIndex);
        page::SelectIndex(Ctl<QComboBox>("ComboBox_RS232Parity"), SystemIni.RS232Parity);
        if (SystemIni.EnableUART) page::SetChecked(Ctl("CheckBox_EnableRS232"), true);
    }
    SetTabSheetVisible("TS_KestraQOR", true);
}

void TMainForm::ClearSmartToolInit(QObject*) {
    for (const char* sheet : {"TS_Parameter", "TS_RDT", "TS_IDTable"}) SetTabSheetVisible(sheet, false);
    for (const char* n : {"Label_ConfigList", "CMB_ConfigList", "CB_EnableLog", "Edit_InitialCardTime"})
        page::SetVisible(Ctl(n), false);
    QWidget* clearSmart = Ctl("CheckBox_ClearSmart");
    page::SetVisible(clearSmart, true);
    page::SetEnabled(clearSmart, false);
    page::SetChecked(clearSmart, true);
    form::ProcessMessages();
}

void TMainForm::TCPIPInit(QObject*) {
    const std::pair<const char*, int32_t> fields[] = {{"Edit_IP1", SystemIni.IPHigh},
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
