#pragma once
// The line-host links of the main window: the RS232 link of the customer
// production page (GroupBox_RS232Option) and the TCP/IP client of the main page
// (GroupBox_TCPIP). The protocol lives in production/line_host_protocol.h; this
// class owns the port, the socket and the controls' reactions.
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "mainwindow/form_builder.h"
#include "production/line_host_protocol.h"

class TMainForm;
namespace plat {
class SerialLink;
}
namespace linehost {
class TcpLineHostLink;
}

// The run the line host drives, as the main window offers it today. The run
// start and finish are not part of the window yet: until they are, the
// selection mask is kept here and StartRun/StopRun/IsRunning go to the
// functions below when set (the run controller plugs itself in there).
class MainFormLineHostControl : public linehost::LineHostRunControl {
public:
    explicit MainFormLineHostControl(TMainForm& form) : form_(form) {}
    uint32_t SelectedPortMask() const override;
    void SetSelectedPortMask(uint32_t mask) override;
    void Rescan() override;
    void StartRun() override;
    bool IsRunning() const override;
    void StopRun() override;
    void CloseProgram() override;

    // BTN_MultiDeviceStart2Click, the Stop button, the run state and the port
    // selection of the run controller (empty: not built yet).
    std::function<void()> startRun;
    std::function<void()> stopRun;
    std::function<bool()> isRunning;
    std::function<uint32_t()> selectedPortMask;
    std::function<void(uint32_t)> setSelectedPortMask;

private:
    TMainForm& form_;
    uint32_t mask_ = 0xFFF;
};

class LineHostPanel : public QObject {
    Q_OBJECT
public:
    // The two groups and their controls: built with the window (TMainForm::BuildWindow).
    static std::span<const form::Spec> Layout();
    // Binds the reactions of the groups' controls. The panel is a child of the window.
    explicit LineHostPanel(TMainForm& form);
    ~LineHostPanel() override;

    MainFormLineHostControl& Control() { return *control_; }
    linehost::LineHostSession& Session() { return *session_; }

    // ---- RS232 ----
    void CheckBox_EnableRS232Click();
    void ComboBox_COMPortChange();
    // The parity chosen by the operator, written to System.ini (only when that
    // file exists); the record keeps its value.
    void ComboBox_RS232ParityChange();
    bool SerialOpen() const;
    // The customer production page's serial-link settings shown: the port and
    // parity lists filled and set from System.ini, and the link opened (its box
    // ticked) when System.ini enables it.
    void ShowSerialLinkSettings();
    // Writes the text (no terminator); false when the port is closed or the write failed.
    bool UARTSendCommand(const QByteArray& text);
    void RS232RelatedHandleFree();
    // Called by the run finish in the customer production mode with the link open.
    void SendResultLineRS232();
    // Handles one chunk as the reader hands it over (tests call it directly).
    void HandleReceviceRS232(const QByteArray& chunk);
    // The window's close has begun: commands that arrive while it powers the
    // testers and frees what it holds (the port stays open until its turn) are
    // not acted on, so no run starts in a closing program and a line host's
    // next "SCAN" is answered only by the next start of the program.
    void StopTakingCommands() { closing_ = true; }

    // ---- TCP/IP ----
    void Button_ConnectTCPIPClick();
    // The host's address and port from System.ini into the group's edits.
    void ShowTcpAddress();
    // The TCP/IP group shown or hidden (the station's network option).
    void SetTcpGroupShown(bool shown);
    bool TcpActive() const;

private:
    void BindReactions();

    TMainForm& form_;
    std::unique_ptr<MainFormLineHostControl> control_;
    std::unique_ptr<linehost::LineHostSession> session_;
    plat::SerialLink* serial_ = nullptr;
    linehost::TcpLineHostLink* tcp_ = nullptr;
    bool closing_ = false;
};
