/*
 * Switches the tester slots off and on in a fixed order between bridge and boards, then counts the
 * switch ports that came up. Most step results are dropped, so a failed step does not stop the
 * ones after it. The power-on routine calls the power-off routine when it has to cycle the slots
 * again.
 */
#include "hardware/tester_power_sequence.h"

#include "hardware/bridge_driver.h"
#include "hardware/file_helpers.h"
#include "hardware/msg_box.h"
#include "hardware/tester_boards.h"
#include "hardware/text_helpers.h"

#include <vector>

namespace {

// Tries the step; when it fails, up to attempts - 1 more tries, each after the pause.
template <typename F>
bool Retry(int attempts, uint32_t pauseMs, F step) {
    for (int i = 0; i < attempts; ++i) {
        // The pause falls only between tries: six attempts at 250 ms wait at most 1250 ms.
        if (i > 0 && pauseMs) Delay(pauseMs);
        if (step()) return true;
    }
    return false;
}

}  // namespace

void TesterPowerOffSequence() {
    if (!Retry(powerseq::kPresenceChecks, 0, IsBridgePresent)) return;
    Retry(powerseq::kPowerOffAttempts, 0, BridgeBeforePowerOff);
    Delay(500);
    Retry(powerseq::kPowerOffAttempts, 0, PowerOffAllTesterSlots);
    Delay(500);
}

int TesterPowerOnSequence() {
    Retry(powerseq::kPowerOnAttempts, powerseq::kPowerOnRetryMs, PowerOnAllTesterSlots);
    Delay(500);
    Retry(powerseq::kPowerOnAttempts, powerseq::kPowerOnRetryMs, BridgeAfterPowerOn);
    Delay(100);
    int drives = 0;
    for (int r = 0; r < 3; ++r) drives += CountBits(ReadBoardPortStatus(r), true);
    // An empty tester returns here with its slots still powered.
    if (drives == 0) return 0;

    std::vector<uint8_t> info(powerseq::kInfoBytes, 0);
    int found = 0;
    for (int attempt = 1; attempt <= 2 && found == 0; ++attempt) {
        if (!TesterQueryInfo(info.data(), uint32_t(info.size()))) ShowError("TesterQueryInfo Fail");
        found = CountBits(BridgeWord(info.data(), info.size(), BridgeInfoBlock::kPortMaskOffset), true) +
                CountBits(BridgeWord(info.data(), info.size(),
                                     BridgeInfoBlock::kRecordBytes + BridgeInfoBlock::kPortMaskOffset),
                          true);
        if (found == 0) {
            // Without a bridge this returns early, and the slots stay on.
            TesterPowerOffSequence();
            Delay(250);
            PowerOnAllTesterSlots();
            // Waits 250 ms on the first pass and 500 ms on the second.
            Delay(uint32_t(attempt) * 250);
            BridgeAfterPowerOn();
            Delay(250);
        }
    }
    return found;
}
