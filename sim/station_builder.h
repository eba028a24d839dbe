#pragma once
// Builds stations in code: PCIe NVMe drives on the maker's miniport or the
// inbox driver, SATA disks, and the USB side (host controllers, hubs, bridge
// tester ports with their firmware, tester control boards, SAT and Genesys
// bridges), keeping the drives, the device tree and the USB tree consistent.
#include "sim/ata_device.h"
#include "sim/device_tree.h"
#include "sim/station.h"
#include "sim/usb_bridge_tester.h"
#include "sim/usb_bus.h"

#include <memory>
#include <string>

namespace sim {

// Where a USB disk hangs and what its USB device says about itself.
struct UsbDiskSpec {
    int diskNumber = -1;
    std::string letters;
    uint16_t vendorId = 0x1E4E;
    uint16_t productId = 0x0301;
    std::string usbSerial;     // serial string of the USB device (empty: none)
    std::string inquiryVendor = "QVBRIDGE";
    std::string inquiryProduct = "USB3 NVMe Bridge";
    std::string inquiryRevision = "1.00";
    std::string driveSerial = "SIMUSB000001";
    std::string model = "QV5520 NVMe SSD";
    uint64_t blockCount = 250069680;
};

struct UsbDisk {
    NvmeDrive* drive = nullptr;
    std::shared_ptr<NvmeDrive> drivePtr;
    std::shared_ptr<UsbNode> node;
    std::shared_ptr<DiskNode> diskNode;
};

struct BridgeTesterPort {
    UsbDisk disk;
    std::shared_ptr<UsbBridgeTester> firmware;
};

class StationBuilder {
public:
    explicit StationBuilder(Station& station) : station_(station) {}
    Station& station() { return station_; }

    NvmeDrive& MiniportNvme(int disk, int scsiPort, uint32_t pciLocation, const std::string& serial,
                            const std::string& letters = "");
    NvmeDrive& InboxNvme(int disk, int scsiPort, uint32_t pciLocation, const std::string& serial,
                         const std::string& letters = "");
    // A miniport adapter whose drive has no namespace, so no disk.
    NvmeDrive& MiniportAdapter(int scsiPort, const std::string& serial);
    // A SATA disk answering ATA pass-through direct.
    NvmeDrive& SataDisk(int disk, int scsiPort, const std::string& letters, const std::string& serial,
                        const std::string& model);

    // Host controller "\\.\HCD<index>"; returns its root hub.
    std::shared_ptr<UsbNode> UsbController(int index, uint32_t ports);
    std::shared_ptr<UsbNode> Hub(const std::shared_ptr<UsbNode>& parent, uint32_t port, uint16_t vendorId,
                                 uint16_t productId, uint32_t ports);
    // A plain USB mass-storage disk on a hub port.
    UsbDisk UsbMassStorage(const std::shared_ptr<UsbNode>& hub, uint32_t port, const UsbDiskSpec& spec);
    // A bridge tester port: USB disk plus the bridge firmware.
    BridgeTesterPort BridgeTester(const std::shared_ptr<UsbNode>& hub, uint32_t port, const UsbDiskSpec& spec,
                                  const BridgeTesterConfig& config);
    // The maker's PCIe tester control device (INQUIRY "ZELPCIE" / "TESTER").
    UsbDisk TesterControlBoard(const std::shared_ptr<UsbNode>& hub, uint32_t port, int disk);
    // A SAT bridge; with genesysRevision the INQUIRY vendor is "Genesys" and byte 32 that character.
    UsbDisk SatBridge(const std::shared_ptr<UsbNode>& hub, uint32_t port, const UsbDiskSpec& spec,
                      char genesysRevision = 0);

private:
    uint32_t HubNumber(const std::shared_ptr<UsbNode>& hub);

    Station& station_;
    std::shared_ptr<UsbBus> bus_;
    uint32_t hubCount_ = 0;
};

}  // namespace sim
