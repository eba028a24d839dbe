#pragma once
// The station's USB tree: host controllers "\\.\HCD<n>" with their root hubs,
// hubs opened by their names, and devices on hub ports with their descriptors
// and serial strings. One Device answers every controller and hub path with
// the hub driver's requests (root hub name, node information, connection
// information and name, string descriptors).
#include "sim/device.h"
#include "sim/faults.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

struct UsbNode {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::u16string serial;     // serial-number string; empty: the descriptor names none
    uint16_t languageId = 0x0409;
    bool stringsFail = false;  // string descriptor requests fail
    bool hub = false;
    std::string hubName;       // name the hub is opened by (hubs only)
    uint32_t hubNumber = 0;    // the platform's "Hub_#" of a hub
    bool openFails = false;    // the hub cannot be opened
    std::vector<std::shared_ptr<UsbNode>> ports;  // hubs: index 0 is port 1; null is an empty port

    // Hubs: puts a device on a port (from 1) and returns it.
    std::shared_ptr<UsbNode> Attach(uint32_t port, std::shared_ptr<UsbNode> node);
};

std::shared_ptr<UsbNode> MakeUsbHub(uint16_t vendorId, uint16_t productId, uint32_t portCount);
std::shared_ptr<UsbNode> MakeUsbDevice(uint16_t vendorId, uint16_t productId, const std::string& serial);

class UsbBus : public Device {
public:
    // Adds host controller "\\.\HCD<index>" with a root hub of portCount ports; returns the root hub.
    std::shared_ptr<UsbNode> AddController(int index, uint32_t portCount);
    // The controller's root hub name request fails with this error (0: answers).
    void SetControllerFailure(int index, uint32_t error);
    FaultList& Faults() { return faults_; }

    bool Resolve(const std::string& key, int* face) const override;
    uint32_t Open(int face, plat::DeviceHandle handle) override;
    uint32_t IoControl(IoRequest& request) override;

private:
    struct Controller {
        int index = 0;
        std::shared_ptr<UsbNode> rootHub;
        uint32_t failure = 0;
    };
    static constexpr int kControllerFace = 0x10000;
    std::shared_ptr<UsbNode> HubByFace(int face) const;
    void CollectHubs(const std::shared_ptr<UsbNode>& hub, std::vector<std::shared_ptr<UsbNode>>* out) const;
    std::vector<std::shared_ptr<UsbNode>> Hubs() const;
    uint32_t HubRequest(UsbNode& hub, IoRequest& rq);

    mutable std::recursive_mutex mutex_;
    std::vector<Controller> controllers_;
    FaultList faults_;
    int nextHubNumber_ = 1;
};

}  // namespace sim
