#pragma once
// The floating "PSID  Set" panel of the main window and its save into [PSID]
// of the current configuration. The PSID and MSID edits show their text
// masked; the panel's "Show" box reveals it. The panel owns its controls
// (bound once when the window is built) and their reactions; the rest of the
// window and the run read the PSID choice through it.
#include <QObject>
#include <QString>

class TMainForm;
class QAbstractButton;
class QLabel;
class QLineEdit;
class QWidget;

class PsidPanel : public QObject {
public:
    explicit PsidPanel(TMainForm& form);

    void BTN_SetPSIDClick();
    void CB_PsidSetClick();
    void EDT_PsidSetChange();
    void EDT_MsidSetChange();
    void BTN_PsidSetClick();
    void BTN_PsidSetCloseClick();
    // The panel's values into the record and Config\<name>.ini [PSID].
    bool SavePSIDtoCnfg(const QString& name);
    // Shows the PSID and MSID in the clear (reveal) or masked.
    void CB_PsidShowClick();

    // ---- what the run reads
    bool PsidChecked() const;          // the panel's "PSID enable"
    // "PSID enable" ticked or not (the barcode entry ticks it when it stored the drives' PSIDs).
    void SetPsidEnabled(bool on);
    bool SetPsidButtonShown() const;   // the parameter page's "PSID set" button shows
    QString PsidText() const;
    QString MsidText() const;

private:
    TMainForm& form_;
    QWidget* panel_ = nullptr;                 // PL_PsidSet
    QAbstractButton* setPsidButton_ = nullptr;  // BTN_SetPSID, on the parameter page
    QAbstractButton* enable_ = nullptr;         // CB_PsidSet
    QAbstractButton* fromFile_ = nullptr;       // CB_PsidFromFile
    QAbstractButton* show_ = nullptr;           // CB_PsidShow
    QAbstractButton* save_ = nullptr;           // BTN_PsidSet
    QAbstractButton* close_ = nullptr;          // BTN_PsidSetClose
    QLineEdit* psid_ = nullptr;                 // EDT_PsidSet
    QLineEdit* msid_ = nullptr;                 // EDT_MsidSet
    QWidget* psidCaption_ = nullptr;            // LB_PsidSet
    QLabel* psidLength_ = nullptr;              // LB_PsidSet2
    QWidget* msidCaption_ = nullptr;            // LB_MsidSet
    QLabel* msidLength_ = nullptr;              // LB_MsidSet2
};
