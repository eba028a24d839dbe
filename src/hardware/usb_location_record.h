#pragma once
// Where a drive sits on the USB tree (17 words), kept in every StorageDevice.
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct UsbLocationRecord {
    char usbSerial[30];       // USB mass-storage serial or the bridge tester's text
    char vid[8];              // 4 hexadecimal digits of the parent's vendor id
    char pid[10];             // 4 hexadecimal digits of the parent's product id
    uint32_t portNumber;      // USB port on its hub
    uint32_t hubPortCount;    // ports of the hub the device hangs on
    uint32_t testerHubIndex;  // 1-based tester hub index, 0 when none
    uint32_t hubNumber;       // the parent's "Hub_#" number
    uint8_t testerHubFlag;    // 1 when the device hangs on a tester hub
    uint8_t spare[3];
};
#pragma pack(pop)
static_assert(sizeof(UsbLocationRecord) == 17 * 4);
static_assert(offsetof(UsbLocationRecord, portNumber) == 48);
static_assert(offsetof(UsbLocationRecord, testerHubFlag) == 64);
