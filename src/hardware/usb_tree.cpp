/*
 * Walks the USB tree depth first from the host controllers down, writes one flat record per
 * connected device into a UsbNodeTable, and later completes a drive's location record from that
 * table. ScanUsbTree opens the controllers, ScanRootHub the root hub of one controller, and
 * ScanHubPorts calls itself for the hubs below, handing down the hub number and tester state that
 * RecordUsbNode stores. Each function closes the handles it opened. MatchUsbNode sees only what
 * the last scan left in the table.
 */
#include "hardware/usb_tree.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "hardware/usb_location_record.h"
#include "platform/byte_order.h"
#include "platform/device_io.h"

namespace {

// Root hub and hub names are converted into a 252-byte buffer behind "\\.\".
constexpr size_t kHubNameBytes = 252;
constexpr size_t kStringTextLimit = 64;

// Wide name to an ANSI path "\\.\name"; at most units wide characters, stops
// at the terminator, keeps at most 251 characters of the name.
std::string HubPath(const uint16_t* name, size_t units) {
    std::string path = "\\\\.\\";
    // path.size() - 4 is the number of name characters added so far, since the prefix takes 4.
    for (size_t i = 0; i < units && path.size() - 4 < kHubNameBytes - 1; ++i) {
        uint16_t c = name[i];
        if (c == 0) break;
        // Each unit from 0x80 up becomes a single '?', so only plain ASCII names come through
        // unchanged.
        path.push_back(c < 0x80 ? char(c) : '?');
    }
    return path;
}

bool GetNodeInformation(plat::DeviceHandle hub, uint32_t* portCount) {
    usbhub::NodeInformation info{};
    uint32_t returned = 0;
    if (!plat::DeviceIoControl(hub, usbhub::kIoctlGetNodeInformation, &info, sizeof info, &info, sizeof info,
                               &returned))
        return false;
    *portCount = info.hubDescriptor.bNumberOfPorts;
    return true;
}

plat::DeviceHandle OpenUsbNode(const std::string& path) {
    return plat::OpenDevice(path, plat::kAccessWrite);
}

}  // namespace

// The masks accept ranges of products. For 0x05E3 the last digit is free, so 0x0610 to 0x061F
// pass; for the other two the first digit is free, so 0x2817 & 0x0FFF = 0x0817 passes for 0x2109.
bool IsTesterHub(uint16_t vendorId, uint16_t productId) {
    if (vendorId == 0x05E3) return (productId & 0xFFF0) == 0x0610;
    if (vendorId == 0x2109) return (productId & 0x0FFF) == 0x0817;
    if (vendorId == 0x174C) return (productId & 0x0FFF) == 0x0074;
    return false;
}

void ScanUsbTree(UsbNodeTable& list) {
    list.testerHubCount = 0;
    list.hubCount = 0;
    list.nodeCount = 0;
    std::memset(list.nodes, 0, sizeof list.nodes);

    uint32_t walkError = 0;
    for (int n = 0; n < kUsbHostControllerCount; ++n) {
        plat::DeviceHandle hc = OpenUsbNode("\\\\.\\HCD" + std::to_string(n));
        if (hc == plat::kInvalidDeviceHandle) continue;
        // Once a root hub scan has returned an error, the remaining controllers are opened and
        // closed but not walked. Records made before that stay in the table.
        if (walkError == 0) walkError = ScanRootHub(list, hc);
        plat::CloseDevice(hc);
    }
}

uint32_t ScanRootHub(UsbNodeTable& list, plat::DeviceHandle hostController) {
    usbhub::RootHubName name{};
    uint32_t returned = 0;
    if (!plat::DeviceIoControl(hostController, usbhub::kIoctlGetRootHubName, &name, sizeof name, &name,
                               sizeof name, &returned))
        return plat::GetLastError();

    // The length is in bytes and the name in 16-bit units, hence the halving. The cap keeps
    // HubPath inside the array when the reported length is larger than the buffer; a terminator
    // ends the name earlier.
    size_t units = std::min<size_t>(name.actualLength / 2, std::size(name.name));
    plat::DeviceHandle hub = OpenUsbNode(HubPath(name.name, units));
    if (hub == plat::kInvalidDeviceHandle) return plat::GetLastError();

    uint32_t portCount = 0;
    if (!GetNodeInformation(hub, &portCount)) {
        // The error is saved before the handle is closed, because closing may replace the last
        // error.
        uint32_t error = plat::GetLastError();
        plat::CloseDevice(hub);
        return error;
    }
    // A root hub does not raise hubCount. Devices directly on the first controller's root hub
    // therefore get hub number 0, and those on a later root hub the count reached so far.
    ScanHubPorts(list, hub, portCount, 0, 0, list.testerHubCount, list.hubCount);
    plat::CloseDevice(hub);
    return 0;
}

void ScanHubPorts(UsbNodeTable& list, plat::DeviceHandle hub, uint32_t portCount, int level, uint8_t testerHubFlag,
                  uint32_t testerHubIndex, uint32_t hubNumber) {
    // Connection indexes start at 1. A port whose query fails or that has no working device is
    // skipped, and so is the subtree of a hub that cannot be opened; the walk goes on with the
    // next port.
    for (uint32_t port = 1; port <= portCount; ++port) {
        usbhub::NodeConnectionInformation info{};
        info.connectionIndex = port;
        uint32_t returned = 0;
        if (!plat::DeviceIoControl(hub, usbhub::kIoctlGetNodeConnectionInformation, &info, sizeof info, &info,
                                   sizeof info, &returned))
            continue;
        if (info.connectionStatus != usbhub::kDeviceConnected) continue;

        // A hub is recorded like any other device, and before its children, so the table is in
        // depth-first order. Language id 0 makes the serial string read ask this device for its
        // own language.
        RecordUsbNode(list, hub, port, 0, info.deviceDescriptor, level, portCount, testerHubFlag, testerHubIndex,
                      hubNumber);
        if (!info.deviceIsHub) continue;

        usbhub::NodeConnectionName name{};
        name.connectionIndex = port;
        if (!plat::DeviceIoControl(hub, usbhub::kIoctlGetNodeConnectionName, &name, sizeof name, &name, sizeof name,
                                   &returned))
            continue;
        size_t units = std::min<size_t>(name.actualLength / 2, std::size(name.nodeName));
        plat::DeviceHandle child = OpenUsbNode(HubPath(name.nodeName, units));
        if (child == plat::kInvalidDeviceHandle) continue;
        uint32_t childPorts = 0;
        if (!GetNodeInformation(child, &childPorts)) {
            plat::CloseDevice(child);
            continue;
        }
        // Counted before the descent, so the child's number includes itself. The numbers travel by
        // value: if this hub is number 1 and a hub below it becomes number 2, devices on this
        // hub's later ports are still recorded with 1.
        ++list.hubCount;
        if (IsTesterHub(info.deviceDescriptor.idVendor, info.deviceDescriptor.idProduct)) {
            ++list.testerHubCount;
            ScanHubPorts(list, child, childPorts, level + 1, 1, list.testerHubCount, list.hubCount);
        } else {
            // Tester state is not inherited: a plain hub plugged into a tester hub passes 0 and 0,
            // so only devices directly on the tester hub carry its flag and index.
            ScanHubPorts(list, child, childPorts, level + 1, 0, 0, list.hubCount);
        }
        plat::CloseDevice(child);
    }
}

uint16_t RecordUsbNode(UsbNodeTable& list, plat::DeviceHandle hub, uint32_t port, uint16_t languageId,
                       const usbhub::DeviceDescriptor& descriptor, int level, uint32_t portCount,
                       uint8_t testerHubFlag, uint32_t testerHubIndex, uint32_t hubNumber) {
    (void)level;
    // The table holds 128 records; devices beyond them are not recorded.
    if (list.nodeCount >= uint32_t(kUsbNodeCapacity)) return languageId;
    UsbNodeRecord& r = list.nodes[list.nodeCount];
    std::memset(&r, 0, sizeof r);
    // Index 0 means by the USB standard that the device has no such string; serialText then stays
    // empty from the memset.
    if (descriptor.iSerialNumber != 0)
        languageId = ReadUsbStringDescriptor(hub, port, languageId, descriptor.iSerialNumber, r.serialText,
                                             sizeof r.serialText);
    r.testerHubFlag = testerHubFlag;
    r.testerHubIndex = testerHubIndex;
    r.hubPortCount = portCount;
    r.portNumber = port;
    r.hubNumber = hubNumber;
    std::snprintf(r.vidText, sizeof r.vidText, "%04X", unsigned(descriptor.idVendor));
    std::snprintf(r.pidText, sizeof r.pidText, "%04X", unsigned(descriptor.idProduct));
    ++list.nodeCount;
    return languageId;
}

uint16_t ReadUsbStringDescriptor(plat::DeviceHandle hub, uint32_t port, uint16_t languageId, uint8_t stringIndex,
                                 char* text, size_t textBytes) {
    usbhub::DescriptorRequest request{};
    uint32_t returned = 0;
    // String descriptor 0 lists the supported languages. Four bytes are enough for its two header
    // bytes and the first language id, which is read at offset 2. If this request fails, the
    // string is still requested with language 0.
    if (languageId == 0) {
        request.connectionIndex = port;
        request.setupPacket = {usbhub::kRequestTypeDeviceToHost, usbhub::kRequestGetDescriptor,
                               usbhub::kStringDescriptorType, 0, 4};
        if (plat::DeviceIoControl(hub, usbhub::kIoctlGetDescriptorFromNodeConnection, &request, sizeof request,
                                  &request, sizeof request, &returned))
            languageId = plat::LoadLe16(request.data + 2);
    }

    // The first request's reply was written into the same structure, so it is cleared before
    // reuse.
    std::memset(&request, 0, sizeof request);
    request.connectionIndex = port;
    request.setupPacket = {usbhub::kRequestTypeDeviceToHost, usbhub::kRequestGetDescriptor,
                           uint16_t(usbhub::kStringDescriptorType | stringIndex), languageId, 255};
    returned = 0;
    if (!plat::DeviceIoControl(hub, usbhub::kIoctlGetDescriptorFromNodeConnection, &request, sizeof request,
                               &request, sizeof request, &returned))
        return 0;

    if (text && textBytes > 0) {
        // The descriptor's own length bounds the units, and so do the bytes
        // that came back and the caller's field.
        constexpr size_t kRequestBytes = offsetof(usbhub::DescriptorRequest, data);
        // data[0] is the descriptor's length including its two header bytes. With data[0] = 26 and
        // all 26 bytes returned, (26 - 2) / 2 gives 12 characters; a reply without descriptor data
        // gives an empty text.
        size_t descriptorBytes = returned >= kRequestBytes ? std::min<size_t>(request.data[0], returned - kRequestBytes) : 0;
        size_t units = descriptorBytes >= 2 ? (descriptorBytes - 2) / 2 : 0;
        // One byte is kept for the terminator, so the 32-byte serialText takes at most 31
        // characters.
        units = std::min({units, kStringTextLimit, textBytes - 1});
        size_t i = 0;
        for (; i < units; ++i) text[i] = char(request.data[2 + 2 * i]);
        text[i] = 0;
    }
    return languageId;
}

// A node matches when its id and serial texts begin the record's texts and the port number is
// equal. A node without a serial is therefore matched by ids and port alone. The first match in
// walk order wins, and without a match the record is unchanged.
bool MatchUsbNode(const UsbNodeTable& list, UsbLocationRecord& record) {
    auto beginsWith = [](const char* text, size_t width, const char* prefix, size_t prefixLength) {
        for (size_t i = 0; i < prefixLength; ++i) {
            // A full field has no terminator, so positions past its width read as 0 instead of
            // running into the next field. This would also reject a 31-character node serial
            // against the 30-byte field, which is why the serial length is cut to 30 before the
            // compare.
            char c = i < width ? text[i] : 0;
            if (c != prefix[i]) return false;
        }
        return true;
    };
    const size_t serialLength = strnlen(record.usbSerial, sizeof record.usbSerial);
    for (uint32_t i = 0; i < list.nodeCount && i < uint32_t(kUsbNodeCapacity); ++i) {
        const UsbNodeRecord& node = list.nodes[i];
        size_t vid = strnlen(node.vidText, sizeof node.vidText);
        size_t pid = strnlen(node.pidText, sizeof node.pidText);
        size_t serial = strnlen(node.serialText, sizeof node.serialText);
        // Both texts cut at their field widths: they agree over what was kept.
        if (serialLength == sizeof record.usbSerial && serial > serialLength) serial = serialLength;
        if (!beginsWith(record.vid, sizeof record.vid, node.vidText, vid)) continue;
        if (!beginsWith(record.pid, sizeof record.pid, node.pidText, pid)) continue;
        if (!beginsWith(record.usbSerial, sizeof record.usbSerial, node.serialText, serial)) continue;
        if (record.portNumber != node.portNumber) continue;
        record.hubPortCount = node.hubPortCount;
        record.testerHubIndex = node.testerHubIndex;
        record.testerHubFlag = node.testerHubFlag;
        return true;
    }
    return false;
}
