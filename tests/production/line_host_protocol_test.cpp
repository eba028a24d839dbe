/*
 * Checks how text from a line host turns into run control calls and how port results go back. Free
 * functions find the command, narrow the port selection and format the result line;
 * LineHostSession joins them, acting on a FakeRun and sending through a callback whose output the
 * tests read back. Bit i of the selection belongs to the i-th character after the command's blank,
 * counted from 0.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <vector>

#include "production/line_host_protocol.h"

using namespace linehost;

namespace {

// Records the actions in call order. Mask changes are not recorded, so the tests check mask on its
// own.
struct FakeRun : LineHostRunControl {
    uint32_t mask = 0;
    bool running = false;
    std::vector<std::string> calls;
    uint32_t SelectedPortMask() const override { return mask; }
    void SetSelectedPortMask(uint32_t m) override { mask = m; }
    void Rescan() override { calls.push_back("rescan"); }
    void StartRun() override { calls.push_back("start"); }
    bool IsRunning() const override { return running; }
    void StopRun() override { calls.push_back("stop"); running = false; }
    void CloseProgram() override { calls.push_back("close"); }
};

// run and sent stand before session because session works on both for its whole life: members are
// built in this order and destroyed in reverse.
struct Session : ::testing::Test {
    FakeRun run;
    std::vector<QByteArray> sent;
    LineHostSession session{run, [this](const QByteArray& b) { sent.push_back(b); return true; }};
};

}  // namespace

struct CommandCase {
    const char* text;
    Command command;
};

TEST(LineHostProtocol, CommandsAreFoundBySubstringFirstMatchWins) {
    const CommandCase cases[] = {
        {"SCAN", Command::Scan},
        {"xxSCANyy\r\n", Command::Scan},               // merely contains it
        {"START_TEST 11 SCAN", Command::Scan},         // both: SCAN wins
        {"START_TEST 1111", Command::StartTest},
        {"CLOSE_AP\r\n", Command::CloseAp},
        {"START_", Command::None},                     // first half of a split command
        {"scan", Command::None},                       // case matters
        {"", Command::None},
    };
    for (const auto& c : cases) EXPECT_EQ(FindCommand(c.text), c.command) << c.text;
}

struct StartCase {
    QByteArray text;
    uint32_t selectedBefore;
    uint32_t selectedAfter;
    QByteArray resultLine;  // with every requested port's code 0
};

// Take "START_TEST 11" with CR LF and 0x00F selected: four characters follow the blank, so ports 0
// and 1 stay and ports 2 and 3 are cleared, giving 0x003. The line is a leading 00, then 00 for a
// requested port and FF for an unrequested one. Ports past the last character keep their
// selection. Without a blank the ten characters of the command itself are read as ports, which
// clears bits 0 to 9 and leaves 0xC00.
TEST(LineHostProtocol, StartTestNarrowsTheSelectionAndShapesTheResultLine) {
    const StartCase cases[] = {
        {"START_TEST 1111", 0xFFF, 0xFFF, "00 00 00 00 00 "},
        {"START_TEST 110", 0x003, 0x003, "00 00 00 FF "},
        {"START_TEST 101", 0x005, 0x005, "00 00 FF 00 "},
        {"START_TEST 11", 0x001, 0x001, "00 00 FF "},                 // unselected port stays unrequested
        {"START_TEST 000", 0x007, 0x000, "00 FF FF FF "},             // no port requested
        {"START_TEST 11\r\n", 0x00F, 0x003, "00 00 00 FF FF "},        // line ends are port characters
        {"START_TEST", 0xFFF, 0x000 | (0xFFFu & ~0x3FFu), "00 FF FF FF FF FF FF FF FF FF FF "},  // no blank
        {"START_TEST 11111111111111111", 0xFFF, 0xFFF,                // beyond 12: ignored
         "00 00 00 00 00 00 00 00 00 00 00 00 00 "},
        {"START_TEST 1111111111110000", 0xFFF, 0xFFF, "00 00 00 00 00 00 00 00 00 00 00 00 00 "},
        {"START_TEST ", 0x00F, 0x00F, "00 "},
    };
    for (const auto& c : cases) {
        PortRequests r;
        EXPECT_EQ(ApplyStartTest(c.text, c.selectedBefore, r), c.selectedAfter) << c.text.constData();
        EXPECT_LE(r.portCount, 12u);
        EXPECT_EQ(ResultLine(r), c.resultLine) << c.text.constData();
    }
}

TEST(LineHostProtocol, ResultLineCarriesEachRequestedPortsCode) {
    PortRequests r;
    ApplyStartTest("START_TEST 110", 0x3, r);
    r.result[0] = 0x00;
    r.result[1] = 0x50;
    EXPECT_EQ(ResultLine(r), QByteArray("00 00 50 FF "));
}

TEST(LineHostProtocol, ReceivedTextIsBoundedAndCutAtNul) {
    EXPECT_EQ(BoundedText(QByteArray(1000, 'A')).size(), kReceiveBufferSize - 1);
    // The explicit length 9 keeps the zero byte and the text after it in the array; built from the
    // literal alone it would already end at SCAN.
    EXPECT_EQ(BoundedText(QByteArray("SCAN\0junk", 9)), QByteArray("SCAN"));
}

TEST_F(Session, ScanRescansThenAnswersScanReady) {
    EXPECT_EQ(session.HandleReceived("SCAN"), Command::Scan);
    EXPECT_EQ(run.calls, (std::vector<std::string>{"rescan"}));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], QByteArray("SCAN_READY"));
}

// The command does not have to carry the codes: they are filled in afterwards, and SendResultLine
// formats them when called. Port 2 was not requested and reads FF.
TEST_F(Session, StartTestStartsTheRunWithTheNarrowedMaskAndTheResultLineFollows) {
    run.mask = 0x3;
    session.HandleReceived("START_TEST 110");
    EXPECT_EQ(run.calls, (std::vector<std::string>{"start"}));
    EXPECT_EQ(run.mask, 0x3u);
    session.SetPortResult(0, 0x00);
    session.SetPortResult(1, 0x50);
    session.SetPortResult(99, 0x77);  // out of range: ignored
    ASSERT_TRUE(session.SendResultLine());
    EXPECT_EQ(sent.back(), QByteArray("00 00 50 FF "));
}

// No text is carried over from one call to the next, so the halves are not joined and the
// selection stays as it was.
TEST_F(Session, AChunkBoundaryInsideACommandGivesTwoMessagesEachHandledAlone) {
    run.mask = 0xF;
    EXPECT_EQ(session.HandleReceived("START_"), Command::None);
    EXPECT_EQ(session.HandleReceived("TEST 11"), Command::None);
    EXPECT_TRUE(run.calls.empty());
    EXPECT_EQ(run.mask, 0xFu);
}

TEST_F(Session, EveryMessageClearsTheLastRequest) {
    run.mask = 0x3;
    session.HandleReceived("START_TEST 11");
    session.HandleReceived("hello");
    EXPECT_EQ(session.Requests().portCount, 0u);
    EXPECT_EQ(ResultLine(session.Requests()), QByteArray("00 "));
    EXPECT_EQ(session.LastText(), QStringLiteral("hello"));
}

TEST_F(Session, CloseDuringARunStopsTheRunFirst) {
    run.running = true;
    session.HandleReceived("CLOSE_AP");
    EXPECT_EQ(run.calls, (std::vector<std::string>{"stop", "close"}));
    // Emptied so that the last check on calls covers only what arrives after CLOSE_AP.
    run.calls.clear();
    // after CLOSE_AP nothing received is acted on, a second CLOSE_AP or a START_TEST neither
    for (const char* next : {"CLOSE_AP", "START_TEST 1111", "SCAN"})
        EXPECT_EQ(session.HandleReceived(next), linehost::Command::None) << next;
    EXPECT_TRUE(run.calls.empty());
    EXPECT_EQ(sent.size(), 0u);
}
