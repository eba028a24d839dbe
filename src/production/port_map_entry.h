#pragma once
// One port of the port map: where the port sits on its tester, the drive
// found there and the controller object bound to that drive. The port map
// fills it at discovery; a run reaches the port's drive through it.
#include <cstdint>

class QV5520RN;

struct PortMapEntry {
    uint32_t PositionInBoard = 0;  // the port's position within its tester board
    uint32_t TesterSlot = 0;
    int32_t DriveNumber = -1;
    char PortIdText[9] = {};       // the port identifier as 8 hexadecimal digits
    uint32_t PortId = 0;
    uint32_t CardMode = 10;        // card mode of the last refresh; 10 = "No Card"
    QV5520RN* Device = nullptr;    // the port's controller object
};
