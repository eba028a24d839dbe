#pragma once
// Request layouts of the USB host-controller and hub controls. They are
// pointer-free, so they travel as byte-exact little-endian blocks; the sizes
// and offsets are the ones the hub driver expects.
#include <cstddef>
#include <cstdint>

namespace usbhub {

// Control codes (METHOD_BUFFERED on the USB device type).
constexpr uint32_t kIoctlGetRootHubName = 0x220424;
constexpr uint32_t kIoctlGetNodeInformation = 0x220408;
constexpr uint32_t kIoctlGetNodeConnectionInformation = 0x22040C;
constexpr uint32_t kIoctlGetNodeConnectionName = 0x220414;
constexpr uint32_t kIoctlGetDescriptorFromNodeConnection = 0x220410;

#pragma pack(push, 1)

// Standard USB device descriptor (18 bytes).
struct DeviceDescriptor {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint16_t bcdUSB;
    uint8_t bDeviceClass;
    uint8_t bDeviceSubClass;
    uint8_t bDeviceProtocol;
    uint8_t bMaxPacketSize0;
    uint16_t idVendor;
    uint16_t idProduct;
    uint16_t bcdDevice;
    uint8_t iManufacturer;
    uint8_t iProduct;
    uint8_t iSerialNumber;
    uint8_t bNumConfigurations;
};
static_assert(sizeof(DeviceDescriptor) == 18);
static_assert(offsetof(DeviceDescriptor, idVendor) == 8);
static_assert(offsetof(DeviceDescriptor, idProduct) == 10);
static_assert(offsetof(DeviceDescriptor, iSerialNumber) == 16);

// Root hub name answer of a host controller: 516 bytes in and out.
struct RootHubName {
    uint32_t actualLength;  // bytes of the whole answer
    uint16_t name[256];     // wide characters, terminated when shorter
};
static_assert(sizeof(RootHubName) == 516);
static_assert(offsetof(RootHubName, name) == 4);

// Hub descriptor as the hub driver reports it (71 bytes).
struct HubDescriptor {
    uint8_t bDescriptorLength;
    uint8_t bDescriptorType;
    uint8_t bNumberOfPorts;
    uint16_t wHubCharacteristics;
    uint8_t bPowerOnToPowerGood;
    uint8_t bHubControlCurrent;
    uint8_t bRemoveAndPowerMask[64];
};
static_assert(sizeof(HubDescriptor) == 71);

// Node information of a hub: 76 bytes in and out; the port count at byte 6.
struct NodeInformation {
    uint32_t nodeType;  // 0 hub, 1 composite parent
    HubDescriptor hubDescriptor;
    uint8_t hubIsBusPowered;
};
static_assert(sizeof(NodeInformation) == 76);
static_assert(offsetof(NodeInformation, hubDescriptor) + offsetof(HubDescriptor, bNumberOfPorts) == 6);

struct PipeInfo {
    uint8_t endpointDescriptor[7];
    uint32_t scheduleOffset;
};
static_assert(sizeof(PipeInfo) == 11);

// Connection information of one hub port: 388 bytes in and out.
struct NodeConnectionInformation {
    uint32_t connectionIndex;  // port, from 1 (in)
    DeviceDescriptor deviceDescriptor;
    uint8_t currentConfigurationValue;
    uint8_t lowSpeed;
    uint8_t deviceIsHub;
    uint16_t deviceAddress;
    uint32_t numberOfOpenPipes;
    uint32_t connectionStatus;  // 1 device connected
    PipeInfo pipeList[32];
    uint8_t spare;
};
static_assert(sizeof(NodeConnectionInformation) == 388);
static_assert(offsetof(NodeConnectionInformation, deviceDescriptor) == 4);
static_assert(offsetof(NodeConnectionInformation, deviceIsHub) == 24);
static_assert(offsetof(NodeConnectionInformation, connectionStatus) == 31);

constexpr uint32_t kDeviceConnected = 1;

// Name of the hub that hangs on a port: 520 bytes in and out.
struct NodeConnectionName {
    uint32_t connectionIndex;  // in
    uint32_t actualLength;     // bytes of the whole answer
    uint16_t nodeName[256];
};
static_assert(sizeof(NodeConnectionName) == 520);
static_assert(offsetof(NodeConnectionName, actualLength) == 4);
static_assert(offsetof(NodeConnectionName, nodeName) == 8);

struct SetupPacket {
    uint8_t bmRequest;
    uint8_t bRequest;
    uint16_t wValue;
    uint16_t wIndex;
    uint16_t wLength;
};
static_assert(sizeof(SetupPacket) == 8);

// Descriptor request to a device on a hub port: 12-byte request followed by
// 2048 bytes of descriptor, 2060 bytes in and out.
struct DescriptorRequest {
    uint32_t connectionIndex;
    SetupPacket setupPacket;
    uint8_t data[2048];
};
static_assert(sizeof(DescriptorRequest) == 2060);
static_assert(offsetof(DescriptorRequest, setupPacket) == 4);
static_assert(offsetof(DescriptorRequest, data) == 12);

#pragma pack(pop)

constexpr uint8_t kRequestTypeDeviceToHost = 0x80;
constexpr uint8_t kRequestGetDescriptor = 6;
constexpr uint16_t kStringDescriptorType = 0x0300;

}  // namespace usbhub
