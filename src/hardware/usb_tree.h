#pragma once
// Walk of the machine's USB tree through the host-controller and hub controls:
// every connected device is recorded with its ids, serial string, hub port and
// whether its hub is one of the tester hubs; USB drives are then matched
// against these records.
#include <cstdint>

#include "platform/device_io_backend.h"
#include "platform/usb_hub_requests.h"

struct UsbLocationRecord;

struct UsbNodeRecord {
    uint8_t testerHubFlag;     // 1: the hub the device hangs on is a tester hub
    uint8_t spare[3];
    uint32_t testerHubIndex;   // 1-based tester hub number in walk order, 0 for none
    uint32_t hubPortCount;     // downstream ports of that hub
    uint32_t portNumber;       // connection index on that hub, from 1
    uint32_t hubNumber;        // hub count when the walk entered that hub
    char vidText[8];           // "%04X"
    char pidText[8];           // "%04X"
    char serialText[32];       // serial string, low byte of each UTF-16 unit, terminated
};
static_assert(sizeof(UsbNodeRecord) == 68);

inline constexpr int kUsbNodeCapacity = 128;
inline constexpr int kUsbHostControllerCount = 10;

// The node table and counters that a drive list keeps of its last walk.
struct UsbNodeTable {
    uint32_t testerHubCount = 0;
    uint32_t hubCount = 0;
    uint32_t nodeCount = 0;
    UsbNodeRecord nodes[kUsbNodeCapacity] = {};
};

// True for the hub makes that testers carry (vendor id and masked product id).
bool IsTesterHub(uint16_t vendorId, uint16_t productId);

// Clears the table and walks the root hubs of host controllers HCD0 to HCD9.
void ScanUsbTree(UsbNodeTable& list);
// Walks one controller's root hub: 0, or the platform error of the failed step.
uint32_t ScanRootHub(UsbNodeTable& list, plat::DeviceHandle hostController);
void ScanHubPorts(UsbNodeTable& list, plat::DeviceHandle hub, uint32_t portCount, int level, uint8_t testerHubFlag,
                  uint32_t testerHubIndex, uint32_t hubNumber);
// Appends one record (nothing when the table is full); returns the language id
// for the next string request.
uint16_t RecordUsbNode(UsbNodeTable& list, plat::DeviceHandle hub, uint32_t port, uint16_t languageId,
                       const usbhub::DeviceDescriptor& descriptor, int level, uint32_t portCount,
                       uint8_t testerHubFlag, uint32_t testerHubIndex, uint32_t hubNumber);
// Reads a string descriptor as text (low bytes, at most textBytes - 1
// characters, terminated) when text is given. Returns the language id used,
// 0 when the request failed.
uint16_t ReadUsbStringDescriptor(plat::DeviceHandle hub, uint32_t port, uint16_t languageId, uint8_t stringIndex,
                                 char* text, size_t textBytes);
// Completes a drive's location record from the first matching node.
bool MatchUsbNode(const UsbNodeTable& list, UsbLocationRecord& record);
