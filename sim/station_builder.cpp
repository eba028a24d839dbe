/*
 * Assembles simulated drives, USB hubs and bridge boards into a station, so that every layer
 * describes the same hardware. The PCIe and SATA makers fill a drive configuration and add it to
 * the station. The USB makers build on one shared bus: a controller or hub comes first, then a
 * disk is attached to one of its ports, which sets the drive's port word, its inquiry text and its
 * platform device names together. The bridge variants start from that plain USB disk and add their
 * own behaviour afterwards.
 */
#include "sim/station_builder.h"

#include "platform/storage_layouts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sim {
namespace {

// AddDrive returns a reference, but UsbDisk and its disk node need shared ownership, so the owning
// pointer is looked up by address. Null when the station does not hold the drive.
std::shared_ptr<NvmeDrive> Shared(Station& station, NvmeDrive& drive) {
    for (const auto& d : station.Drives())
        if (d.get() == &drive) return d;
    return nullptr;
}

// Fields have a fixed width, are padded with spaces and have no terminator: "TESTER" in 16 bytes
// is followed by 10 spaces, and longer text is cut. The range from at to at + width must lie
// inside the inquiry data.
void SetInquiryText(NvmeDrive& drive, size_t at, size_t width, const std::string& text) {
    auto& q = drive.InquiryData();
    std::memset(&q[at], ' ', width);
    std::memcpy(&q[at], text.data(), std::min(width, text.size()));
}

// The hub chips of the bridge tester boards.
bool TesterHubChip(const UsbNode& hub) {
    // The mask drops the last hex digit, so 0x0610 to 0x061F all match.
    if (hub.vendorId == 0x05E3) return (hub.productId & 0xFFF0) == 0x0610;
    // Here and in the next test the mask drops the first hex digit instead: 0x2817 and 0x0817 both
    // match.
    if (hub.vendorId == 0x2109) return (hub.productId & 0x0FFF) == 0x0817;
    if (hub.vendorId == 0x174C) return (hub.productId & 0x0FFF) == 0x0074;
    return false;
}

}  // namespace

namespace {

// The miniport and inbox drives differ only in the stack given here. Fields not set, such as model
// and block count, keep the defaults of DriveConfig.
DriveConfig PcieNvmeConfig(DriveStack stack, int disk, int scsiPort, uint32_t pciLocation, const std::string& serial,
                           const std::string& letters) {
    DriveConfig c;
    c.diskNumber = disk;
    c.scsiPort = scsiPort;
    c.letters = letters;
    c.stack = stack;
    c.busType = plat::bustype::kNvme;
    c.serial = serial;
    c.locationWord = pciLocation;
    return c;
}

}  // namespace

NvmeDrive& StationBuilder::MiniportNvme(int disk, int scsiPort, uint32_t pciLocation, const std::string& serial,
                                        const std::string& letters) {
    return station_.AddDrive(PcieNvmeConfig(DriveStack::Miniport, disk, scsiPort, pciLocation, serial, letters));
}

NvmeDrive& StationBuilder::InboxNvme(int disk, int scsiPort, uint32_t pciLocation, const std::string& serial,
                                     const std::string& letters) {
    return station_.AddDrive(PcieNvmeConfig(DriveStack::InboxNvme, disk, scsiPort, pciLocation, serial, letters));
}

NvmeDrive& StationBuilder::MiniportAdapter(int scsiPort, const std::string& serial) {
    DriveConfig c;
    // No disk number and no blocks: the adapter is present on its SCSI port without a disk behind
    // it.
    c.diskNumber = -1;
    c.scsiPort = scsiPort;
    c.stack = DriveStack::Miniport;
    c.busType = plat::bustype::kNvme;
    c.serial = serial;
    c.blockCount = 0;
    return station_.AddDrive(c);
}

NvmeDrive& StationBuilder::SataDisk(int disk, int scsiPort, const std::string& letters, const std::string& serial,
                                    const std::string& model) {
    DriveConfig c;
    c.diskNumber = disk;
    c.scsiPort = scsiPort;
    c.letters = letters;
    c.stack = DriveStack::Sata;
    c.busType = plat::bustype::kSata;
    c.serial = serial;
    c.model = model;
    c.firmware = "SATA01";
    c.blockCount = 976773168;
    NvmeDrive& d = station_.AddDrive(c);
    // Pass-through is attached to the drive already in the station, so it acts on the same object
    // the caller gets back.
    AttachAtaPassThrough(d);
    return d;
}

std::shared_ptr<UsbNode> StationBuilder::UsbController(int index, uint32_t ports) {
    // The bus is made with the first controller and added to the station once; later controllers
    // join it.
    if (!bus_) {
        bus_ = std::make_shared<UsbBus>();
        station_.AddDevice(bus_);
    }
    auto root = bus_->AddController(index, ports);
    // Root hubs and external hubs draw from one counter, so hub numbers are unique within this
    // builder and follow the order of the calls.
    root->hubNumber = ++hubCount_;
    return root;
}

std::shared_ptr<UsbNode> StationBuilder::Hub(const std::shared_ptr<UsbNode>& parent, uint32_t port, uint16_t vendorId,
                                             uint16_t productId, uint32_t ports) {
    auto hub = MakeUsbHub(vendorId, productId, ports);
    hub->hubNumber = ++hubCount_;
    return parent->Attach(port, hub);
}

// A missing hub has number 0.
uint32_t StationBuilder::HubNumber(const std::shared_ptr<UsbNode>& hub) { return hub ? hub->hubNumber : 0; }

// The hub must not be null, and it needs its number before this call, because that number goes
// into the port word, the location text and, for a disk without a serial, the instance name.
UsbDisk StationBuilder::UsbMassStorage(const std::shared_ptr<UsbNode>& hub, uint32_t port, const UsbDiskSpec& spec) {
    DriveConfig c;
    c.diskNumber = spec.diskNumber;
    c.scsiPort = -1;
    c.letters = spec.letters;
    c.stack = DriveStack::UsbBridge;
    c.busType = plat::bustype::kUsb;
    c.serial = spec.driveSerial;
    c.model = spec.model;
    c.blockCount = spec.blockCount;
    // Lowest byte first: port, port count of the hub, hub number, then a marker. Port 3 on hub 2
    // with 4 ports gives 0xFF020403, or 0x80020403 on a tester hub, where the low seven bits of
    // the top byte stay free for BridgeTester to fill.
    c.usbPortWord = (port & 0xFF) | uint32_t(hub->ports.size() & 0xFF) << 8 | (HubNumber(hub) & 0xFF) << 16 |
                    (TesterHubChip(*hub) ? 0x80000000u : 0xFF000000u);
    NvmeDrive& drive = station_.AddDrive(c);
    // Offsets 8, 16 and 32 are the vendor, product and revision fields of standard SCSI inquiry
    // data.
    SetInquiryText(drive, 8, 8, spec.inquiryVendor);
    SetInquiryText(drive, 16, 16, spec.inquiryProduct);
    SetInquiryText(drive, 32, 4, spec.inquiryRevision);

    UsbDisk out;
    out.drive = &drive;
    out.drivePtr = Shared(station_, drive);
    out.node = hub->Attach(port, MakeUsbDevice(spec.vendorId, spec.productId, spec.usbSerial));

    char ids[96];
    DiskNodeInfo info;
    std::snprintf(ids, sizeof ids, "USB\\VID_%04X&PID_%04X", unsigned(spec.vendorId), unsigned(spec.productId));
    // The platform names a USB disk after its device's serial string, or after its place without one.
    std::string instanceSerial = spec.usbSerial;
    if (instanceSerial.empty()) {
        char place[32];
        // Port 3 on hub 2 becomes 7&1A2B0002&0&3, so two disks without serials get different names
        // as long as their hub or port differs.
        std::snprintf(place, sizeof place, "7&%X&0&%u", 0x1A2B0000u + HubNumber(hub), unsigned(port));
        instanceSerial = place;
    }
    info.instanceId = "USBSTOR\\DISK&VEN_ZEL&PROD_USB_NVME&REV_1.00\\" + instanceSerial + "&0";
    info.friendlyName = spec.model + " USB Device";
    // The same instance serial ends the parent's id and stands in the disk's own id, which ties
    // the two together.
    info.parentInstanceId = std::string(ids) + "\\" + instanceSerial;
    info.parentDescription = "USB Mass Storage Device";
    info.parentHardwareId = std::string(ids) + "&REV_0100";
    char location[48];
    std::snprintf(location, sizeof location, "Port_#%04u.Hub_#%04u", unsigned(port), unsigned(HubNumber(hub)));
    info.parentLocation = location;
    info.hasAddress = true;
    info.address = port;
    // With a negative disk number the drive and its USB node still exist, but no disk node is made
    // and diskNode stays as UsbDisk starts it.
    if (spec.diskNumber >= 0) out.diskNode = AddDiskNode(station_, out.drivePtr, info);
    return out;
}

BridgeTesterPort StationBuilder::BridgeTester(const std::shared_ptr<UsbNode>& hub, uint32_t port,
                                              const UsbDiskSpec& spec, const BridgeTesterConfig& config) {
    BridgeTesterPort out;
    out.disk = UsbMassStorage(hub, port, spec);
    out.firmware = UsbBridgeTester::Attach(*out.disk.drive, config);
    // On a tester hub the board names its port (GPIO board information, byte 4).
    if (TesterHubChip(*hub))
        out.disk.drive->Config().usbPortWord |= (config.boardWord & 0x7F) << 24;
    return out;
}

// An ordinary USB disk with fixed identity texts and no blocks. A negative disk number leaves out
// the disk node.
UsbDisk StationBuilder::TesterControlBoard(const std::shared_ptr<UsbNode>& hub, uint32_t port, int disk) {
    UsbDiskSpec spec;
    spec.diskNumber = disk;
    spec.vendorId = 0x7A5D;
    spec.productId = 0x8748;
    spec.usbSerial = "ZELPCIE0001";
    spec.inquiryVendor = "ZELPCIE";
    spec.inquiryProduct = "TESTER";
    spec.driveSerial = "TESTERBOARD";
    spec.model = "PCIe Tester";
    spec.blockCount = 0;
    return UsbMassStorage(hub, port, spec);
}

UsbDisk StationBuilder::SatBridge(const std::shared_ptr<UsbNode>& hub, uint32_t port, const UsbDiskSpec& spec,
                                  char genesysRevision) {
    UsbDiskSpec s = spec;
    // A zero character keeps the vendor and revision from the spec. Otherwise 'B' gives the
    // revision "B000", which exactly fills the four-byte field. The change is made on a copy, so
    // the caller's spec can be used again.
    if (genesysRevision) {
        s.inquiryVendor = "Genesys";
        s.inquiryRevision = std::string(1, genesysRevision) + "000";
    }
    UsbDisk out = UsbMassStorage(hub, port, s);
    // Comes last because the translation is attached to a drive that must already exist.
    AttachSatTranslation(*out.drive);
    return out;
}

}  // namespace sim
