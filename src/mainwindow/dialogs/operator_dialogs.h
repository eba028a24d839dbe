#pragma once
// The operator's dialogs during production: the barcode entry TFM_Barcode
// (serial number, and PPID and PSID when the station asks for them, per port)
// and the finish prompt TFM_MPFinishPopChangeDevice (swap the drives, then
// restart or stop).
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

inline constexpr int kBarcodePorts = 12;
inline constexpr int kBarcodeSnLength = 20;    // characters of a serial-number entry
inline constexpr int kBarcodeIdLength = 32;    // characters of a PPID or PSID entry

class TFM_Barcode : public QDialog {
    Q_OBJECT
public:
    explicit TFM_Barcode(QWidget* parent = nullptr);

    // ---- what the caller sets and reads ----
    void GetDeviceList(uint32_t portMask) { portMask_ = portMask; }
    uint32_t GetInputFinish() const { return inputFinished_; }
    // 12 entries each, blanks where nothing was stored
    std::array<QString, kBarcodePorts> GetSNList() const;
    std::array<QString, kBarcodePorts> GetPPIDList() const;
    std::array<QString, kBarcodePorts> GetPSIDList() const;

    // Whether a port has a drive to label (false for a USB-bridge port whose
    // drive reports no capacity). Empty: every port in the mask is present.
    std::function<bool(int port)> portPresent;
    // Tester slots per board (12: rows are captioned from 1).
    std::function<int()> slotsPerBoard;
    // Runs when a PSID was stored (ticks the main window's CB_PsidSet).
    std::function<void()> psidStored;

    // ---- reactions ----
    void FormShow();
    void OptionInit();
    void UpdateStringToListView();
    void Button_InputFinishClick();
    void Button_CancelClick();
    void Edit_BarcodeInputKeyUp(int key);
    int exec() override;

    // Column flags kept for the whole program run (bit 0 SN, 1 PPID, 2 PSID).
    static uint32_t ColumnFlags();
    static void ResetProgramRunState();

    QLabel* Label_SN = nullptr;
    QLineEdit* Edit_BarcodeInput = nullptr;
    QLabel* LB_BarcodeInputLen = nullptr;
    QComboBox* ComboBox_ChangeOption = nullptr;
    QTreeWidget* ListView_Barcode = nullptr;
    QPushButton* Button_InputFinish = nullptr;
    QPushButton* Button_Cancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int ColumnCount() const;
    int ListColumnOf(int column) const;  // list column of the current value column
    void FollowColumn(bool updating);

    uint32_t portMask_ = 0;
    uint32_t nextRow_ = 0;
    uint32_t inputFinished_ = 0;
    std::array<QString, kBarcodePorts> sn_;
    std::array<QString, kBarcodePorts> ppid_;
    std::array<QString, kBarcodePorts> psid_;
};

class TFM_MPFinishPopChangeDevice : public QDialog {
    Q_OBJECT
public:
    // deviceChangeTimer: the main window's TM_DeviceChangeDialog, enabled by both answers.
    explicit TFM_MPFinishPopChangeDevice(QTimer* deviceChangeTimer, QWidget* parent = nullptr);

    uint32_t GetStopFlag() const { return stop_; }
    uint32_t GetRestartFlag() const { return restart_; }
    // The timer both answers enable (the main window's TM_DeviceChangeDialog).
    void SetDeviceChangeTimer(QTimer* timer) { timer_ = timer; }

    void FormShow();
    void Button_RestartClick();
    void StopClick();
    int exec() override;

    QPushButton* Button_Restart = nullptr;
    QPushButton* Stop = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPointer<QTimer> timer_;
    uint32_t restart_ = 0;
    uint32_t stop_ = 0;
};

// Without a screen nobody can answer the two dialogs: when set, showing one
// answers it at once, as Cancel (barcode) and Stop (finish prompt) do, and says
// so on standard error, so an unattended run ends instead of waiting.
void SetOperatorDialogsUnattended(bool unattended);
bool OperatorDialogsUnattended();

// Made once at program start and reused at every showing (null until then).
extern TFM_Barcode* FM_Barcode;
extern TFM_MPFinishPopChangeDevice* FM_MPFinishPopChangeDevice;
// Makes the two dialogs that are still missing (without owner); the finish
// prompt enables deviceChangeTimer. FreeOperatorDialogs destroys both.
void CreateOperatorDialogs(QTimer* deviceChangeTimer);
void FreeOperatorDialogs();
