#pragma once
// The bridge and board command sequences around a PCIe tester's slot power:
// what is sent, in which order, how often it is retried and how long is waited
// between. The main window's power handling runs them on the GUI thread.
#include <cstdint>

namespace powerseq {
inline constexpr int kPresenceChecks = 4;
inline constexpr int kPowerOffAttempts = 4;
inline constexpr int kPowerOnAttempts = 6;
inline constexpr uint32_t kPowerOnRetryMs = 250;
inline constexpr uint32_t kInfoBytes = 2048;
}  // namespace powerseq

// Bridge told first (0x221818, up to 4 attempts), 500 ms, all slots off (up to 4
// attempts), 500 ms. Nothing happens when no bridge answers 4 presence checks.
void TesterPowerOffSequence();
// All slots on (up to 6 attempts 250 ms apart), 500 ms, bridge told (0x221814, likewise),
// 100 ms; when a slot holds a drive, up to two passes reading the bridge information and
// power-cycling again while no switch port came up. Returns the number of ports up on
// records 0 and 1 (0 when no slot holds a drive).
int TesterPowerOnSequence();
