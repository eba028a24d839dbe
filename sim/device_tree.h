#pragma once
// The station's device tree: one disk node per present drive with a disk
// number, opened by its interface path, with its instance identifier and its
// parent (the PCI controller of an NVMe or SATA disk, the USB device of a USB
// disk) and their registry properties. A drive without a node of its own gets
// one made from its configuration the first time the tree is asked.
#include "platform/device_tree.h"
#include "sim/device.h"
#include "sim/nvme_drive.h"

#include <memory>
#include <string>

namespace sim {

class Station;

struct DiskNodeInfo {
    std::string instanceId;           // "SCSI\DISK&VEN_NVME&PROD_...\5&...", "USBSTOR\DISK&...\<serial>&0"
    std::string friendlyName;
    std::string parentInstanceId;     // "PCI\VEN_...", "USB\VID_...\<serial>"
    std::string parentDescription;    // empty: the property cannot be read
    std::string parentLocation;       // "PCI bus 3, device 0, function 0" or "Port_#0002.Hub_#0003"
    std::string parentHardwareId;     // "PCI\VEN_1E4B&DEV_5520&..." or "USB\VID_1E4E&PID_0301&REV_0100"
    std::string locationPath;         // the disk's location path; empty: made from its place
    bool hasAddress = false;          // SPDRP_ADDRESS of the disk
    uint32_t address = 0;
    bool instanceIdFails = false;     // reading the instance identifier fails
};

// The node description a drive gets from its configuration alone.
DiskNodeInfo DefaultDiskNodeInfo(const DriveConfig& config);
// "PCI bus %u, device %u, function %u" of a location word (bus << 16 | device << 3 | function).
std::string PciLocationText(uint32_t locationWord);

class DiskNode : public Device {
public:
    DiskNode(std::shared_ptr<NvmeDrive> drive, DiskNodeInfo info);

    const std::shared_ptr<NvmeDrive>& Drive() const { return drive_; }
    DiskNodeInfo& Info() { return info_; }
    std::string InterfacePath() const;
    plat::DevNode Node() const { return node_; }
    plat::DevNode ParentNode() const { return node_ + 1; }

    // The interface path opens the drive's disk face.
    bool Resolve(const std::string& key, int* face) const override;
    uint32_t Open(int face, plat::DeviceHandle handle) override;
    uint32_t IoControl(IoRequest& request) override;
    void Close(int face, plat::DeviceHandle handle) override;

private:
    std::shared_ptr<NvmeDrive> drive_;
    DiskNodeInfo info_;
    plat::DevNode node_;
};

// A disk's location path: the node's own, else one made from its place (the
// PCI function of its controller, from the location word; for a USB disk its
// USB port). It does not change when the disk takes another number.
std::string DiskLocationPath(const DriveConfig& config, const DiskNodeInfo& info);

// The present drive whose disk has the location path (compared without
// regard to case); null when none has.
NvmeDrive* DriveByLocationPath(Station& station, const std::string& locationPath);

// Adds a disk node for the drive to the station (replacing the one made from its configuration).
std::shared_ptr<DiskNode> AddDiskNode(Station& station, const std::shared_ptr<NvmeDrive>& drive,
                                      const DiskNodeInfo& info);

// The device-tree backend of the current station.
plat::DeviceTreeBackend& StationDeviceTree();

}  // namespace sim
