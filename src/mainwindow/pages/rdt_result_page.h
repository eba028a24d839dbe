#pragma once
// The burn-in result page TS_RDT ("RDTResult"): shows a drive's burn-in
// result block (summary, settings list, bad-count table, detail memo), saves
// it as text, and reads the blocks either through a read-burn-in run over the
// selected ports (station option ReadRDTThenPowerOff) or directly from the
// selected port's drive through the pretest library.
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <span>

#include "mainwindow/form_builder.h"

#include "mainwindow/control_name.h"
#include "production/port_context.h"
#include "production/rdt_read_back.h"

class TMainForm;
class QAbstractButton;
class QLineEdit;
class QPlainTextEdit;
class QTreeWidget;
class QWidget;

class RdtResultPage : public QObject, public RdtReadRunWindow {
    Q_OBJECT
public:
    // Adds the page's controls to TS_RDT, binds its reactions and the window's
    // burn-in hooks, and takes the end of read-burn-in runs.
    explicit RdtResultPage(TMainForm& form);
    // The page's controls built from a table (the lists, the result fields, the
    // buttons and the tester power group): built with the window (TMainForm::BuildWindow).
    static std::span<const form::Spec> Layout();
    ~RdtResultPage() override;

    // What the page needs of the run and the tester (set by the window; each may stay empty).
    std::function<void(QObject* sender)> startRun;        // BTN_MultiDeviceStart2Click
    std::function<bool()> bridgePresent;                  // IsBridgePresent
    std::function<void()> stopNvmeDriverAllPorts;
    std::function<void()> testerPowerOffSequence;
    std::function<void()> testerPowerOffNoUpdateDeviceList;
    std::function<void()> resetPortButtons;
    std::function<void()> normalStopButton;               // tester power on, driver restore, rescan
    // The page's tester power buttons (the run panel's handlers).
    std::function<void()> powerOnClicked;                 // Button_PowerOnRDTPage
    std::function<void()> powerOffClicked;                // Button_PowerOffRDTPage

    // ---- what the run shows on the page's buttons
    void SetPowerOnEnabled(bool enabled);
    void SetPowerOffEnabled(bool enabled);
    // The power-on button's caption back to "Power On" (after "Power On." of a read that left the tester off).
    void ResetPowerOnCaption();
    // The page's tester power group's title ("PCIe Tester Power" ...).
    void SetPowerCaption(const QString& caption);
    void SetShowResultEnabled(bool enabled);
    void SetSaveResultEnabled(bool enabled);
    // The one-button read may start: its button enabled, the power group with Power On shown.
    void ShowOneButtonReady();

    // ---- the station's options on the page (the window's option gating says which)
    // The "All Port Save" box shown or hidden.
    void SetSaveAllShown(bool shown);
    // The one-button page: the one button shown in place of the power group,
    // "All Port Save", "Save File" and "Show Result".
    void ShowOneButtonInPlaceOfSaveAndShow();
    void SetOneButtonShown(bool shown);

    // ---- handlers
    void RefreshRDTResultPage();
    void Button_ShowRDTResultClick(QObject* sender = nullptr);
    void Button_SaveRDTResultClick(QObject* sender = nullptr);
    void Button_OneButtonRDTResultClick(QObject* sender = nullptr);
    void ComboBox_RDTDiskIndexChange(QObject* sender = nullptr);
    void ComboBox_RDTDiskIndexKeyDown(int key);
    // The sort list's choice: the selected port's bad blocks sorted and shown.
    void CMB_RdtSortTypeChange(QObject* sender = nullptr);
    void SaveUIResultOfRDTResultToTxt();
    void ScanNoDriveReadRDTErrorHandiling(QObject* sender = nullptr);

    // ---- display
    void RDTPageInit();
    void RDTFillPortList();
    void RDTBindBadCountEdits();
    void RDTPageClear();
    void ShowRDTResultOfSelectedPort();
    void ShowRDTResultBuffer(const uint8_t* block, const RdtReadInfo& info, int port);
    void ShowRDTSettingOfResult(const uint8_t* block);
    void ShowRDTSummary(const uint8_t* block);
    void ShowRDTDetail(const uint8_t* block, int port);
    void SaveRDTResultText();

    // RdtReadRunWindow
    void ReadRunFinished() override;
    void ReadRunFoundNoDrive() override;

    // The port named by the selected item of the port list; -1 when none.
    int SelectedPort() const;
    // The port list emptied (the testers were powered off).
    void ClearPortList();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Build();
    void SetResultText(const QString& text, uint32_t colour);

    TMainForm& form_;
    // the page's buttons, bound once when the page is built
    QAbstractButton* showResult_ = nullptr;  // Button_ShowRDTResult
    QAbstractButton* saveResult_ = nullptr;  // Button_SaveRDTResult
    QAbstractButton* oneButton_ = nullptr;   // Button_OneButtonRDTResult
    QWidget* powerGroup_ = nullptr;          // GroupBox_PCIeTesterPowerRDTPage
    QAbstractButton* powerOn_ = nullptr;     // Button_PowerOnRDTPage
    QAbstractButton* powerOff_ = nullptr;    // Button_PowerOffRDTPage
    QLineEdit* badCount_[4][4] = {};  // RdtBadCountEdits, [CH][CE]
    QTreeWidget* settings_ = nullptr;
    QPlainTextEdit* memo_ = nullptr;
};
