/*
 * Turns each chunk from the line host into at most one command and applies it to the run behind
 * LineHostRunControl. HandleReceived bounds the text, finds the command and branches on it. A
 * START_TEST passes through ApplyStartTest, which narrows the port selection and fills the request
 * table; SetPortResult later adds the codes and SendResultLine renders the same table. That table
 * has to last from the start until the result line is sent, so it is cleared only while no run is
 * going.
 */
#include "production/line_host_protocol.h"

#include "platform/debug_output.h"

namespace linehost {

QByteArray BoundedText(const QByteArray& received) {
    QByteArray text = received.left(kReceiveBufferSize - 1);
    const int nul = text.indexOf('\0');
    if (nul >= 0) text.truncate(nul);
    return text;
}

Command FindCommand(const QByteArray& text) {
    if (text.contains("SCAN")) return Command::Scan;
    if (text.contains("START_TEST")) return Command::StartTest;
    if (text.contains("CLOSE_AP")) return Command::CloseAp;
    return Command::None;
}

// A '1' never adds a port to the selection. With mask binary 101 and the ports "110", port 0 is
// requested, port 1 is left out because it was not selected, and port 2 is deselected, so binary
// 001 is returned. Ports beyond the last character keep their selection and are not requested.
uint32_t ApplyStartTest(const QByteArray& text, uint32_t selectedPortMask, PortRequests& requests) {
    const int blank = text.indexOf(' ');  // -1: every character is a port character
    const QByteArray ports = text.mid(blank + 1);
    const int count = std::min<int>(static_cast<int>(ports.size()), kPortCount);
    requests.portCount = static_cast<uint32_t>(count);
    for (int i = 0; i < count; ++i) {
        const uint32_t bit = 1u << i;
        if (ports[i] != '1') {
            selectedPortMask &= ~bit;
        } else if (selectedPortMask & bit) {
            requests.requested[i] = 1;
        }
    }
    return selectedPortMask;
}

QByteArray ResultLine(const PortRequests& requests) {
    QByteArray line = "00 ";
    const uint32_t count = std::min<uint32_t>(requests.portCount, kPortCount);
    for (uint32_t i = 0; i < count; ++i) {
        // Two port characters, with port 0 requested and its result 0xE1, give "00 E1 FF "
        // including the last blank. A requested port whose result was not set reads 00.
        const unsigned code = requests.requested[i] ? requests.result[i] : 0xFFu;
        line += QByteArray::number(code, 16).toUpper().rightJustified(2, '0');
        line += ' ';
    }
    return line;
}

Command LineHostSession::HandleReceived(const QByteArray& chunk) {
    const QByteArray text = BoundedText(chunk);
    if (closed_) {
        plat::OutputDebugText(QStringLiteral("[MainForm RS232]Closing, not acted on:%1").arg(QString::fromLatin1(text)));
        return Command::None;
    }
    const bool runGoing = starting_ || control_.IsRunning();
    // This happens for every message outside a run, even one without a command. The codes of the
    // last run are gone after it, and SendResultLine would then send just "00 ".
    if (!runGoing) requests_.Clear();
    lastText_ = QString::fromLatin1(text);
    plat::OutputDebugText(QStringLiteral("[MainForm RS232]Receive:%1, Size:%2").arg(lastText_).arg(chunk.size()));
    if (onText) onText(lastText_);
    const Command command = FindCommand(text);
    switch (command) {
    case Command::Scan:
        if (runGoing) {
            plat::OutputDebugText(QStringLiteral("[MainForm RS232]SCAN while a run is going: no rescan"));
        } else {
            control_.Rescan();
        }
        if (send_) send_("SCAN_READY");
        break;
    case Command::StartTest:
        if (runGoing) {
            // The ports it asks for, by today's selection, without changing it.
            PortRequests refused;
            (void)ApplyStartTest(text, control_.SelectedPortMask(), refused);
            for (int i = 0; i < kPortCount; ++i)
                if (refused.requested[i]) refused.result[i] = code::kRunGoing;
            plat::OutputDebugText(QStringLiteral("[MainForm RS232]START_TEST while a run is going: nothing started"));
            if (send_) send_(ResultLine(refused));
            break;
        }
        control_.SetSelectedPortMask(ApplyStartTest(text, control_.SelectedPortMask(), requests_));
        // Covers the time inside StartRun in which IsRunning may not answer true yet: a chunk
        // handled during that call is then treated as arriving in a run and leaves requests_
        // alone.
        starting_ = true;
        control_.StartRun();
        starting_ = false;
        break;
    case Command::CloseAp:
        // Nothing received after it is acted on, not even the rest of this delivery.
        closed_ = true;
        // A run still going ends as the Stop button ends it before the program closes.
        if (control_.IsRunning()) control_.StopRun();
        control_.CloseProgram();
        break;
    case Command::None:
        break;
    }
    return command;
}

bool LineHostSession::SendResultLine() {
    return send_ ? send_(ResultLine(requests_)) : false;
}

void LineHostSession::SetPortResult(int port, uint8_t code) {
    if (port >= 0 && port < kPortCount) requests_.result[port] = code;
}

}  // namespace linehost
