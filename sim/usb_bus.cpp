/*
 * Maps controller and hub paths to face numbers and answers requests by face. A controller's face
 * is kControllerFace combined with its index; a hub's is its position in the depth-first list that
 * Hubs rebuilds on each call. IoControl gives out a controller's root hub name and leaves hub
 * requests to HubRequest, so a client walks from controller to root hub, then port by port into
 * child hubs. Hub faces hold only while the tree keeps its shape, because adding a hub shifts
 * those listed after it.
 */
#include "sim/usb_bus.h"

#include "platform/byte_order.h"
#include "platform/usb_hub_requests.h"
#include "sim/station.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace sim {
namespace {

using namespace plat;

// Names are how hubs are opened, so the serial keeps two hubs with equal vendor and product
// identifiers apart.
std::atomic<int> g_hubSerial{1};
constexpr const char* kHubInterface = "#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";

std::string Lower(std::string s) { return Station::NormalisePath(s); }

std::string HubName(uint16_t vendorId, uint16_t productId) {
    char text[96];
    std::snprintf(text, sizeof text, "USB#VID_%04X&PID_%04X#5&%x&0&%d", unsigned(vendorId), unsigned(productId),
                  0x2A1000u + unsigned(g_hubSerial.load()), g_hubSerial.fetch_add(1));
    return std::string(text) + kHubInterface;
}

// Writes a name as wide characters; returns the bytes the name takes with its terminator.
uint32_t StoreWideName(uint16_t* dst, size_t capacity, const std::string& name) {
    // Longer names are cut to fit with their terminator, but the returned size is that of the full
    // name: 5 characters give 12. The cast through uint8_t keeps bytes above 0x7F from being
    // sign-extended.
    size_t n = std::min(name.size(), capacity - 1);
    for (size_t i = 0; i < n; ++i) dst[i] = uint8_t(name[i]);
    dst[n] = 0;
    return uint32_t((name.size() + 1) * 2);
}

}  // namespace

// A port out of range leaves the node unattached yet still returned; an occupied port gets the new
// node in place of the old.
std::shared_ptr<UsbNode> UsbNode::Attach(uint32_t port, std::shared_ptr<UsbNode> node) {
    if (port >= 1 && port <= ports.size()) ports[port - 1] = node;
    return node;
}

std::shared_ptr<UsbNode> MakeUsbHub(uint16_t vendorId, uint16_t productId, uint32_t portCount) {
    auto hub = std::make_shared<UsbNode>();
    hub->vendorId = vendorId;
    hub->productId = productId;
    hub->hub = true;
    hub->hubName = HubName(vendorId, productId);
    hub->ports.resize(portCount);
    return hub;
}

std::shared_ptr<UsbNode> MakeUsbDevice(uint16_t vendorId, uint16_t productId, const std::string& serial) {
    auto node = std::make_shared<UsbNode>();
    node->vendorId = vendorId;
    node->productId = productId;
    node->serial.assign(serial.begin(), serial.end());
    return node;
}

// The index must fit in 16 bits, since a controller's face carries it below the kControllerFace
// bit. It also makes the root hub's name distinct: index 2 gives 4&1c2d0002.
std::shared_ptr<UsbNode> UsbBus::AddController(int index, uint32_t portCount) {
    std::lock_guard l(mutex_);
    Controller c;
    c.index = index;
    c.rootHub = std::make_shared<UsbNode>();
    c.rootHub->hub = true;
    char name[96];
    std::snprintf(name, sizeof name, "USB#ROOT_HUB30#4&%x&0&0", 0x1C2D0000u + unsigned(index));
    c.rootHub->hubName = std::string(name) + kHubInterface;
    c.rootHub->ports.resize(portCount);
    controllers_.push_back(c);
    return c.rootHub;
}

void UsbBus::SetControllerFailure(int index, uint32_t error) {
    std::lock_guard l(mutex_);
    for (auto& c : controllers_)
        if (c.index == index) c.failure = error;
}

// Lists a hub before the hubs below it, ports in ascending order, which fixes the face numbers.
// The recursion needs a tree without cycles.
void UsbBus::CollectHubs(const std::shared_ptr<UsbNode>& hub, std::vector<std::shared_ptr<UsbNode>>* out) const {
    out->push_back(hub);
    for (const auto& p : hub->ports)
        if (p && p->hub) CollectHubs(p, out);
}

std::vector<std::shared_ptr<UsbNode>> UsbBus::Hubs() const {
    std::vector<std::shared_ptr<UsbNode>> hubs;
    for (const auto& c : controllers_) CollectHubs(c.rootHub, &hubs);
    return hubs;
}

std::shared_ptr<UsbNode> UsbBus::HubByFace(int face) const {
    auto hubs = Hubs();
    return face >= 0 && size_t(face) < hubs.size() ? hubs[size_t(face)] : nullptr;
}

// The key must already be normalised: it is compared as it stands with lower-case text. Controller
// 2 resolves to 0x10002, while hubs count up from 0.
bool UsbBus::Resolve(const std::string& key, int* face) const {
    std::lock_guard l(mutex_);
    for (const auto& c : controllers_) {
        if (key == "\\\\.\\hcd" + std::to_string(c.index)) {
            *face = kControllerFace | c.index;
            return true;
        }
    }
    auto hubs = Hubs();
    for (size_t i = 0; i < hubs.size(); ++i) {
        if (key == Lower("\\\\.\\" + hubs[i]->hubName)) {
            *face = int(i);
            return true;
        }
    }
    return false;
}

uint32_t UsbBus::Open(int face, plat::DeviceHandle) {
    std::lock_guard l(mutex_);
    if (face & kControllerFace) return err::kSuccess;
    auto hub = HubByFace(face);
    if (!hub || hub->openFails) return err::kFileNotFound;
    return err::kSuccess;
}

uint32_t UsbBus::IoControl(IoRequest& rq) {
    std::lock_guard l(mutex_);
    // Fault rules are tried before the face is looked at, so one can fail a controller's or a
    // hub's request; actions other than Fail are ignored here.
    if (auto f = faults_.Match(rq.code, -1); f && f->action == FaultRule::Action::Fail) return f->error;
    if (rq.face & kControllerFace) {
        const int index = rq.face & 0xFFFF;
        auto it = std::find_if(controllers_.begin(), controllers_.end(), [&](const Controller& c) { return c.index == index; });
        if (it == controllers_.end()) return err::kInvalidHandle;
        if (rq.code != usbhub::kIoctlGetRootHubName) return err::kInvalidFunction;
        if (it->failure) return it->failure;
        if (rq.outLength < sizeof(usbhub::RootHubName)) return err::kInsufficientBuffer;
        usbhub::RootHubName answer{};
        StoreWideName(answer.name, std::size(answer.name), it->rootHub->hubName);
        // Counts the 4-byte length field and the full name with its terminator, even if the name
        // was cut: 68 characters give 4 + 69 * 2 = 142.
        answer.actualLength = uint32_t(4 + (it->rootHub->hubName.size() + 1) * 2);
        StoreStruct(rq.out, answer);
        rq.returned = sizeof answer;
        return err::kSuccess;
    }
    auto hub = HubByFace(rq.face);
    if (!hub) return err::kInvalidHandle;
    return HubRequest(*hub, rq);
}

uint32_t UsbBus::HubRequest(UsbNode& hub, IoRequest& rq) {
    // Keeps two cases apart: a port number out of range sets an error, while an empty port gives
    // null with error 0, which each request handles in its own way.
    auto portNode = [&](uint32_t port, uint32_t* error) -> std::shared_ptr<UsbNode> {
        if (port == 0 || port > hub.ports.size()) {
            *error = err::kInvalidParameter;
            return nullptr;
        }
        *error = 0;
        return hub.ports[port - 1];
    };
    uint32_t error = 0;
    switch (rq.code) {
    case usbhub::kIoctlGetNodeInformation: {
        if (rq.inLength < sizeof(usbhub::NodeInformation) || rq.outLength < sizeof(usbhub::NodeInformation))
            return err::kInsufficientBuffer;
        usbhub::NodeInformation info{};
        info.nodeType = 0;
        info.hubDescriptor.bDescriptorLength = 9;
        info.hubDescriptor.bDescriptorType = 0x29;
        info.hubDescriptor.bNumberOfPorts = uint8_t(hub.ports.size());
        StoreStruct(rq.out, info);
        rq.returned = sizeof info;
        return err::kSuccess;
    }
    case usbhub::kIoctlGetNodeConnectionInformation: {
        if (rq.inLength < sizeof(usbhub::NodeConnectionInformation) ||
            rq.outLength < sizeof(usbhub::NodeConnectionInformation))
            return err::kInsufficientBuffer;
        auto in = LoadStruct<usbhub::NodeConnectionInformation>(rq.in);
        auto node = portNode(in.connectionIndex, &error);
        if (error) return error;
        usbhub::NodeConnectionInformation info{};
        info.connectionIndex = in.connectionIndex;
        // An empty port still succeeds; its zeroed status and descriptor tell the client that
        // nothing is connected.
        if (node) {
            auto& d = info.deviceDescriptor;
            d.bLength = 18;
            d.bDescriptorType = 1;
            d.bcdUSB = 0x0300;
            d.bDeviceClass = node->hub ? 9 : 0;
            // For USB 3 this is an exponent: 2 to the 9th is 512 bytes.
            d.bMaxPacketSize0 = 9;
            d.idVendor = node->vendorId;
            d.idProduct = node->productId;
            d.bcdDevice = 0x0100;
            d.iManufacturer = 1;
            d.iProduct = 2;
            // Index 0 says there is no serial string; 3 must match the index that the string
            // request below answers.
            d.iSerialNumber = node->serial.empty() ? 0 : 3;
            d.bNumConfigurations = 1;
            info.deviceIsHub = node->hub ? 1 : 0;
            info.deviceAddress = uint16_t(in.connectionIndex + 1);
            info.connectionStatus = usbhub::kDeviceConnected;
        }
        StoreStruct(rq.out, info);
        rq.returned = sizeof info;
        return err::kSuccess;
    }
    case usbhub::kIoctlGetNodeConnectionName: {
        if (rq.inLength < 8 || rq.outLength < 8) return err::kInsufficientBuffer;
        auto node = portNode(LoadLe32(rq.in), &error);
        if (error) return error;
        usbhub::NodeConnectionName answer{};
        answer.connectionIndex = LoadLe32(rq.in);
        if (node && node->hub) {
            answer.actualLength = 8 + StoreWideName(answer.nodeName, std::size(answer.nodeName), node->hubName);
        } else {
            answer.actualLength = 10;  // no name: an empty text
        }
        // A short buffer gets what fits while actualLength keeps the full size, so a client can
        // ask with 8 bytes, then again with enough room.
        const uint32_t n = std::min<uint32_t>(rq.outLength, sizeof answer);
        std::memcpy(rq.out, &answer, n);
        rq.returned = n;
        return err::kSuccess;
    }
    case usbhub::kIoctlGetDescriptorFromNodeConnection: {
        constexpr uint32_t kHeader = offsetof(usbhub::DescriptorRequest, data);
        if (rq.inLength < kHeader || rq.outLength < kHeader) return err::kInsufficientBuffer;
        usbhub::DescriptorRequest request{};
        std::memcpy(&request, rq.in, kHeader);
        auto node = portNode(request.connectionIndex, &error);
        if (error) return error;
        if (!node) return err::kGenFailure;
        const auto& s = request.setupPacket;
        // Only a standard device-to-host (0x80) GET_DESCRIPTOR (6) for strings (3 in the high
        // byte) is served; wValue 0x0303 asks for string 3.
        if (s.bmRequest != 0x80 || s.bRequest != 6 || (s.wValue >> 8) != 3) return err::kInvalidParameter;
        if (node->stringsFail) return err::kGenFailure;
        std::vector<uint8_t> descriptor;
        const uint8_t index = uint8_t(s.wValue & 0xFF);
        if (index == 0) {
            // String 0 lists the supported languages: 0x0409 yields the bytes 4, 3, 9, 4.
            descriptor = {4, 3, uint8_t(node->languageId), uint8_t(node->languageId >> 8)};
        } else if (index == 3 && !node->serial.empty()) {
            // A string descriptor holds at most 126 UTF-16 units (its length is one byte).
            const size_t units = std::min<size_t>(node->serial.size(), 126);
            // 126 units give 254; 127 would give 256, which wraps to 0 in a byte.
            descriptor.push_back(uint8_t(2 + units * 2));
            descriptor.push_back(3);
            for (size_t i = 0; i < units; ++i) {
                descriptor.push_back(uint8_t(node->serial[i]));
                descriptor.push_back(uint8_t(node->serial[i] >> 8));
            }
        } else {
            return err::kGenFailure;  // the device stalls the request
        }
        const uint32_t room = rq.outLength - kHeader;
        // A 12-character serial makes 26 bytes, but wLength 2 returns just its length and type,
        // enough to learn the size for a second request.
        const uint32_t n = std::min<uint32_t>({uint32_t(descriptor.size()), s.wLength, room});
        std::memcpy(rq.out, &request, kHeader);
        std::memcpy(rq.out + kHeader, descriptor.data(), n);
        rq.returned = kHeader + n;
        return err::kSuccess;
    }
    default:
        return err::kInvalidFunction;
    }
}

}  // namespace sim
