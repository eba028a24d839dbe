#pragma once
// One port of the port map: where the port sits on its tester, the drive
// found there and the controller object bound to that drive. The port map
// fills it at discovery; a run reaches the port's drive through it.
#include <cstdint>

class QV5520RN;

inline constexpr int kPortCount = 12;

struct PortMapEntry {
    uint8_t BoardPosition = 0;     // the port's position within its tester board
    uint8_t TesterSlot = 0;
    uint32_t DriveNumber = 0;
    char PortIdText[20] = {};      // the port identifier as hexadecimal digits
    uint8_t CardMode = 0;
    uint32_t PortId = 0;
    QV5520RN* Device = nullptr;    // the port's controller object
};
