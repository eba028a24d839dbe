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

// The codes the station answers in a result line besides the ports' own step
// codes. Each requested port of a START_TEST carries one of them when it did
// not get a run of its own; the others of the line stay FF.
namespace code {
inline constexpr uint8_t kNoPortSelected = 0xE0;    // the start found no selected port
inline constexpr uint8_t kPortNotReady = 0xE1;      // the port's drive was gone at the start
inline constexpr uint8_t kPortParameters = 0xE2;    // the port's images or identity could not be built
inline constexpr uint8_t kPortDeviceLost = 0xE3;    // the pretest library does not know the port's drive
inline constexpr uint8_t kSerialSetting = 0xE4;     // the serial-number setting refused (length, overflow)
inline constexpr uint8_t kFlashPart = 0xE5;         // no flash part chosen, none in the database, or the configuration did not load
inline constexpr uint8_t kImages = 0xE6;            // the firmware images and tables could not be loaded or exported
inline constexpr uint8_t kLibraryScan = 0xE7;       // the pretest library found no drive (or lost them on re-open)
inline constexpr uint8_t kBarcodeCancelled = 0xE8;  // the barcode entry was not accepted
inline constexpr uint8_t kStartCancelled = 0xE9;    // Stop, the window's close or CLOSE_AP ended the start first
inline constexpr uint8_t kSerialRangeEnd = 0xEC;    // the port's serial number would pass the end of the range
inline constexpr uint8_t kSerialNotSaved = 0xED;    // the serial numbers of the run could not be reserved
inline constexpr uint8_t kRunGoing = 0xEE;          // START_TEST while a run is going: nothing started
inline constexpr uint8_t kTestersOff = 0xEF;        // the testers are off after the last run
}  // namespace code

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
    // A run is starting, running or being finished: the line host's messages
    // change nothing of it.
    virtual bool IsRunning() const = 0;
    virtual void StopRun() = 0;         // as the Stop button: workers cancelled, report lines written
    virtual void CloseProgram() = 0;    // ends the application
};

// The command handler of the serial link. Lives on the GUI thread.
class LineHostSession {
public:
    using Sender = std::function<bool(const QByteArray&)>;
    LineHostSession(LineHostRunControl& control, Sender send) : control_(control), send_(std::move(send)) {}

    // One received chunk (HandleReceviceRS232). Returns the command it carried
    // (None for every chunk after a CLOSE_AP: nothing more is acted on).
    // The shown text (bounded) is left in LastText().
    //
    // While a run is going (IsRunning, or a START_TEST of this session still
    // in its start) a message changes nothing of that run: the request table
    // stays; a SCAN is answered "SCAN_READY" at once without a rescan (the
    // run's ports are not touched); a START_TEST starts nothing and is
    // answered with a result line of its own, code::kRunGoing for each port
    // it asks for.
    Command HandleReceived(const QByteArray& chunk);
    // A CLOSE_AP was received: nothing after it is acted on.
    bool Closed() const { return closed_; }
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
    bool starting_ = false;
    bool closed_ = false;
};

}  // namespace linehost
