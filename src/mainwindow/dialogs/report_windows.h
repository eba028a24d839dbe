#pragma once
// The two windows that explain results: the report status window of one port
// (opened by a right click on the port's panel) and the error-code reference
// (Help, "Error Code Define"). Both are created once and live until the
// program frees its dialogs.
#include <QDialog>
#include <QHash>
#include <cstdint>
#include <functional>

class QLineEdit;
class QPlainTextEdit;
class QTreeWidget;
struct PortResultRecord;

class TFM_ReportStatus : public QDialog {
    Q_OBJECT
public:
    explicit TFM_ReportStatus(QWidget* parent = nullptr);

    static constexpr int kClientWidth = 554;
    static constexpr int kClientHeight = 529;

    void SetReportPort(uint32_t port) { port_ = port; }
    uint32_t ReportPort() const { return port_; }

    // The text of the port's status label on the main window (by default the
    // main window's "LB_DeviceStatus" + (port + 1)).
    std::function<QString(uint32_t port)> StatusLabelText;
    // The port's result record (port 0..11; by default the main window's run
    // controller's); null: none to show.
    std::function<const PortResultRecord*(uint32_t port)> ResultRecordOf;

    // Fills the window from the port's result record.
    void FormShow();

    // Read-only; two rows, so a two-line status label shows whole.
    QPlainTextEdit* Edit_Status = nullptr;
    QPlainTextEdit* Memo_Information = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    uint32_t port_ = 0;
    QHash<QString, QWidget*> controls_;
};

class TFM_ErrorCodeDefine : public QDialog {
    Q_OBJECT
public:
    explicit TFM_ErrorCodeDefine(QWidget* parent = nullptr);

    static constexpr int kClientWidth = 517;
    static constexpr int kClientHeight = 536;
    static constexpr int kRows = 256;

    void ErrorCodeDefineFormUIClear();
    void Button_ShowMajorErrorCodeClick();
    void Button_ShowSubErrorCodeClick();
    void Button_ShowDLLAPIClick();

    QLineEdit* Edit_ErrorCodeClass = nullptr;
    QTreeWidget* ListView_ErrorCodeDefine = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QHash<QString, QWidget*> controls_;
};

// Null until created.
extern TFM_ReportStatus* FM_ReportStatus;
extern TFM_ErrorCodeDefine* FM_ErrorCodeDefine;

// Creates what does not exist yet (program start); FreeReportWindows destroys both.
void CreateReportWindows(QWidget* owner);
void FreeReportWindows();
// Shows the report status window for the port modally (creating the windows when missing).
int ExecuteReportStatus(int port);
// Shows the error-code reference modally (creating the windows when missing).
int ExecuteErrorCodeDefine();
