#pragma once
// The line-host protocol of the customer production mode: the commands a line
// host sends over the serial link ("SCAN", "START_TEST <port characters>",
// "CLOSE_AP"), the request table they leave, and the result line sent when the
// run ends. No widgets and no port: the serial link hands each received chunk
// to LineHostSession::HandleReceived on the GUI thread.
//
// Commands are found by substring, first match wins in the order SCAN,
// START_TEST, CLOSE_AP. Line hosts in the field send a command with or without
// framing characters around it and rely on that, so a text that merely
// contains "SCAN" is a SCAN, and one that holds both "SCAN" and "START_TEST"
// is a SCAN too.
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>

namespace linehost {

inline constexpr int kPortCount = 12;
// Received text is copied into a buffer of this many characters (the rest is dropped).
inline constexpr int kReceiveBufferSize = 256;
// A received chunk is at most this many bytes (one read of the reader).
inline constexpr int kChunkSize = 64;

enum class Command { None, Scan, StartTest, CloseAp };

// The received bytes as the handler sees them: at most kReceiveBufferSize - 1
// bytes, cut at the first NUL (the reader terminates each chunk).
QByteArray BoundedText(const QByteArray& received);

// The command a text carries (substring match, see above).
Command FindCommand(const QByteArray& text);

// What the last received message asked for.
struct PortRequests {
    std::array<uint32_t, kPortCount> requested{};  // 1: asked for and selected
    std::array<uint8_t, kPortCount> result{};      // written by the run finish
    // Port characters of the last "START_TEST", at most kPortCount (characters
    // beyond the twelfth name no port: they change nothing and get no code).
    uint32_t portCount = 0;
    void Clear() { *this = PortRequests{}; }
};

// "START_TEST": the port characters follow the first blank (with no blank,
// every character of the text is a port character). A character other than
// '1' deselects its port; '1' requests its port when the port is selected.
// Line-end characters after the port characters are port characters too.
// Returns the narrowed selection mask and fills the request table.
uint32_t ApplyStartTest(const QByteArray& text, uint32_t selectedPortMask, PortRequests& requests);

// The result line: "00 " then "%.2X " per port character, the port's result
// code when it was requested, FF otherwise. No line end.
QByteArray ResultLine(const PortRequests& requests);

// The run the line host drives. The main window implements it with its run
// start, rescan and close.
class LineHostRunControl {
public:
    virtual ~LineHostRunControl() = default;
    virtual uint32_t SelectedPortMask() const = 0;
    virtual void SetSelectedPortMask(uint32_t mask) = 0;
    virtual void Rescan() = 0;          // SBT_ScanDevice
    virtual void StartRun() = 0;        // BTN_MultiDeviceStart2 with the current selection
    virtual bool IsRunning() const = 0;
    virtual void StopRun() = 0;         // as the Stop button: workers cancelled, report lines written
    virtual void CloseProgram() = 0;    // ends the application
};

// The command handler of the serial link. Lives on the GUI thread.
class LineHostSession {
public:
    using Sender = std::function<bool(const QByteArray&)>;
    LineHostSession(LineHostRunControl& control, Sender send) : control_(control), send_(std::move(send)) {}

    // One received chunk (HandleReceviceRS232). Returns the command it carried.
    // The shown text (bounded) is left in LastText().
    Command HandleReceived(const QByteArray& chunk);
    // Sends the result line of the last START_TEST (SendResultLineRS232).
    bool SendResultLine();
    // The run finish records each port's result code here.
    void SetPortResult(int port, uint8_t code);

    PortRequests& Requests() { return requests_; }
    const PortRequests& Requests() const { return requests_; }
    QString LastText() const { return lastText_; }
    // Called after the text is known and before the command acts (the window
    // shows it in Edit_RS232RcvString there).
    std::function<void(const QString&)> onText;

private:
    LineHostRunControl& control_;
    Sender send_;
    PortRequests requests_;
    QString lastText_;
};

}  // namespace linehost
