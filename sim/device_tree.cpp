/*
 * Shows the station's drives as the system's device tree. Each DiskNode stands for two tree nodes,
 * the disk and the controller or USB device above it, and forwards opens, requests and closes to
 * its drive. StationTree answers the queries by going through Nodes(), which creates a node for a
 * numbered drive that has none, so the answers follow the current station at each call. The free
 * functions build the identifiers and location paths, find a drive by such a path and replace a
 * drive's node.
 */
#include "sim/device_tree.h"

#include "platform/storage_layouts.h"
#include "sim/station.h"
#include "sim/tree_events.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <mutex>

namespace sim {
namespace {

std::atomic<plat::DevNode> g_nextNode{0x100};
constexpr const char* kDiskInterfaceClass = "#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";

// Instance identifiers carry no blanks; everything outside letters and digits becomes "_".
std::string IdText(const std::string& text, size_t limit) {
    std::string out;
    for (char c : text.substr(0, limit)) {
        const unsigned char u = static_cast<unsigned char>(c);
        out.push_back(std::isalnum(u) ? char(std::toupper(u)) : '_');
    }
    return out;
}

// digits is a minimum width: 3 with 4 digits gives "0003", while a longer value is written in
// full.
std::string Hex(uint32_t v, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, unsigned(v));
    return text;
}

class StationTree final : public plat::DeviceTreeBackend {
public:
    bool PresentInterfaces(plat::DeviceInterfaceClass cls, std::vector<plat::DeviceInterfaceEntry>* out) override {
        // False means that the class is not supported; a station without listed disks gives true
        // and an empty list.
        if (cls != plat::DeviceInterfaceClass::Disk || !out) return false;
        out->clear();
        for (const auto& n : Nodes())
            if (DriveListed(CurrentStation(), *n->Drive())) out->push_back({n->InterfacePath(), n->Node()});
        return true;
    }

    bool PresentDevices(const std::string& enumerator, std::vector<plat::DevNode>* out) override {
        if (!out) return false;
        out->clear();
        // The trailing backslash makes the enumerator match as a whole, so "USB" does not also
        // select "USBSTOR\..." identifiers. An empty enumerator gives an empty prefix, which
        // matches every identifier.
        const std::string prefix = enumerator.empty() ? "" : Station::NormalisePath(enumerator + "\\");
        auto matches = [&](const std::string& id) { return Station::NormalisePath(id).rfind(prefix, 0) == 0; };
        for (const auto& n : Nodes()) {
            if (!DriveListed(CurrentStation(), *n->Drive())) continue;
            // The parent and the disk are tested separately, since they usually belong to
            // different enumerators: with the default identifiers of an NVMe drive, "PCI" lists
            // the controller and "SCSI" the disk.
            if (!n->Info().parentInstanceId.empty() && matches(n->Info().parentInstanceId))
                out->push_back(n->ParentNode());
            if (matches(n->Info().instanceId)) out->push_back(n->Node());
        }
        return true;
    }

    bool InstanceId(plat::DevNode node, std::string* out) override {
        bool parent = false;
        auto n = Find(node, &parent);
        if (!n) return false;
        if (parent) {
            if (n->Info().parentInstanceId.empty()) return false;
            *out = n->Info().parentInstanceId;
            return true;
        }
        // Lets a station make this lookup fail for a disk whose node is otherwise present; the
        // parent's identifier is not affected.
        if (n->Info().instanceIdFails) return false;
        *out = n->Info().instanceId;
        return true;
    }

    bool Parent(plat::DevNode node, plat::DevNode* parent) override {
        bool isParent = false;
        auto n = Find(node, &isParent);
        // The tree has two levels, so a parent node has no parent of its own.
        if (!n || isParent) return false;
        *parent = n->ParentNode();
        return true;
    }

    // A property with an empty value is reported as absent, and *out is then left unchanged.
    bool TextProperty(plat::DevNode node, plat::DeviceProperty property, std::string* out) override {
        bool parent = false;
        auto n = Find(node, &parent);
        if (!n) return false;
        const DiskNodeInfo& info = n->Info();
        std::string value;
        using P = plat::DeviceProperty;
        if (parent) {
            switch (property) {
            case P::DeviceDesc: value = info.parentDescription; break;
            case P::FriendlyName: value = info.parentDescription; break;
            case P::LocationInformation: value = info.parentLocation; break;
            case P::HardwareId: value = info.parentHardwareId; break;
            default: return false;
            }
        } else {
            switch (property) {
            case P::DeviceDesc: value = "Disk drive"; break;
            case P::FriendlyName: value = info.friendlyName; break;
            case P::HardwareId: {
                // The hardware identifier is the instance identifier without its last part:
                // "SCSI\DISK&VEN_X\5&0" gives "SCSI\DISK&VEN_X". Without a backslash the whole
                // text is kept.
                const size_t cut = info.instanceId.find_last_of('\\');
                value = info.instanceId.substr(0, cut);
                break;
            }
            case P::LocationInformation: value = "Bus Number 0, Target Id 0, LUN 0"; break;
            case P::LocationPaths: value = DiskLocationPath(n->Drive()->Config(), info); break;
            default: return false;
            }
        }
        if (value.empty()) return false;
        *out = value;
        return true;
    }

    bool NumberProperty(plat::DevNode node, plat::DeviceProperty property, uint32_t* out) override {
        bool parent = false;
        auto n = Find(node, &parent);
        // hasAddress tells a real address 0 from no address; the default information sets it for
        // USB disks only.
        if (!n || parent || property != plat::DeviceProperty::Address || !n->Info().hasAddress) return false;
        *out = n->Info().address;
        return true;
    }

    uint32_t LogicalDriveMask() override {
        uint32_t mask = 0;
        for (const auto& d : CurrentStation().Drives()) {
            if (!DriveListed(CurrentStation(), *d)) continue;
            for (char c : d->Config().letters) {
                // Letters of either case map to bits from A upwards: "C" gives index 2 and so bit
                // value 4. Other characters are skipped.
                const int i = std::tolower(static_cast<unsigned char>(c)) - 'a';
                if (i >= 0 && i < 26) mask |= 1u << i;
            }
        }
        return mask;
    }

    bool Reenumerate() override {
        RescanDeviceTree(CurrentStation());
        return true;
    }

private:
    // The disk nodes of the current station's drives, in drive order; a drive
    // with a disk number and no node of its own gets one from its configuration.
    std::vector<std::shared_ptr<DiskNode>> Nodes() {
        // Looking for a drive's node and adding it is one step: two threads
        // listing disks at once must not each give one drive a node of its own.
        std::lock_guard lock(nodesMutex_);
        Station& station = CurrentStation();
        std::vector<std::shared_ptr<DiskNode>> existing;
        for (const auto& dev : station.Devices())
            if (auto n = std::dynamic_pointer_cast<DiskNode>(dev)) existing.push_back(n);
        std::vector<std::shared_ptr<DiskNode>> nodes;
        for (const auto& drive : station.Drives()) {
            // A negative disk number means that the drive is not shown as a disk, so it gets no
            // node.
            if (drive->Config().diskNumber < 0) continue;
            // The match is by drive object, so a node that AddDiskNode placed with its own
            // information is used in preference to a default one.
            auto it = std::find_if(existing.begin(), existing.end(),
                                   [&](const auto& n) { return n->Drive() == drive; });
            if (it != existing.end()) {
                nodes.push_back(*it);
                continue;
            }
            auto node = std::make_shared<DiskNode>(drive, DefaultDiskNodeInfo(drive->Config()));
            station.AddDevice(node);
            nodes.push_back(node);
        }
        return nodes;
    }

    // Tells through *parent which of the node's two numbers matched; when nothing matches, *parent
    // is left unchanged. The returned pointer keeps the node alive even if the station removes it
    // meanwhile.
    std::shared_ptr<DiskNode> Find(plat::DevNode node, bool* parent) {
        for (const auto& n : Nodes()) {
            if (n->Node() == node) {
                *parent = false;
                return n;
            }
            if (n->ParentNode() == node) {
                *parent = true;
                return n;
            }
        }
        return nullptr;
    }

    std::mutex nodesMutex_;
};

}  // namespace

// The word holds the bus in bits 16 to 23, the device in bits 3 to 7 and the function in bits 0 to
// 2: 0x00030008 is bus 3, device 1, function 0.
std::string PciLocationText(uint32_t locationWord) {
    char text[64];
    std::snprintf(text, sizeof text, "PCI bus %u, device %u, function %u", unsigned((locationWord >> 16) & 0xFF),
                  unsigned((locationWord >> 3) & 0x1F), unsigned(locationWord & 7));
    return text;
}

// The identifiers must differ between drives of the same model. NVMe and SATA disks carry the disk
// number for this, so disk 1 on NVMe ends in "5&2B1A0001&0&000000"; USB disks carry the serial
// instead.
DiskNodeInfo DefaultDiskNodeInfo(const DriveConfig& config) {
    DiskNodeInfo info;
    const std::string disk = Hex(uint32_t(config.diskNumber), 4);
    const std::string product = IdText(config.model, 16);
    switch (config.busType) {
    case plat::bustype::kUsb:
        info.instanceId = "USBSTOR\\DISK&VEN_ZEL&PROD_" + product + "&REV_1.00\\" + IdText(config.serial, 64) + "&0";
        info.friendlyName = config.model + " USB Device";
        info.parentInstanceId = "USB\\VID_1E4E&PID_0301\\" + IdText(config.serial, 64);
        info.parentDescription = "USB Mass Storage Device";
        info.parentLocation = "Port_#0001.Hub_#0001";
        info.parentHardwareId = "USB\\VID_1E4E&PID_0301&REV_0100";
        info.hasAddress = true;
        info.address = 1;
        break;
    case plat::bustype::kNvme:
        info.instanceId = "SCSI\\DISK&VEN_NVME&PROD_" + product + "\\5&2B1A" + disk + "&0&000000";
        info.friendlyName = "NVMe " + config.model;
        // The location word is part of the controller's identifier, so drives in different slots
        // have different parents.
        info.parentInstanceId = "PCI\\VEN_7A5D&DEV_5520&SUBSYS_55207A5D&REV_01\\4&" + Hex(config.locationWord, 8) + "&0&0008";
        info.parentDescription = "Standard NVM Express Controller";
        info.parentLocation = PciLocationText(config.locationWord);
        info.parentHardwareId = "PCI\\VEN_7A5D&DEV_5520&SUBSYS_55207A5D&REV_01";
        break;
    default:
        info.instanceId = "SCSI\\DISK&VEN_&PROD_" + product + "\\4&1C0A" + disk + "&0&000000";
        info.friendlyName = config.model;
        info.parentInstanceId = "PCI\\VEN_8086&DEV_A352&SUBSYS_00000000&REV_10\\3&11583659&0&B8";
        info.parentDescription = "Standard SATA AHCI Controller";
        info.parentLocation = "PCI bus 0, device 23, function 0";
        info.parentHardwareId = "PCI\\VEN_8086&DEV_A352&SUBSYS_00000000&REV_10";
        break;
    }
    return info;
}

// Numbers advance by two, for example 0x100 and then 0x102, which leaves a free number after each
// disk node.
DiskNode::DiskNode(std::shared_ptr<NvmeDrive> drive, DiskNodeInfo info)
    : drive_(std::move(drive)), info_(std::move(info)), node_(g_nextNode.fetch_add(2)) {}

// Turns the instance identifier into an openable path by replacing each backslash with "#" and
// lowering the case: "SCSI\DISK\5&0" becomes "\\?\scsi#disk\#5&0" without that last backslash,
// followed by the disk interface class.
std::string DiskNode::InterfacePath() const {
    std::string path = "\\\\?\\";
    for (char c : info_.instanceId) path.push_back(c == '\\' ? '#' : char(std::tolower(static_cast<unsigned char>(c))));
    return path + kDiskInterfaceClass;
}

bool DiskNode::Resolve(const std::string& key, int* face) const {
    // Both sides go through the same normalisation, and the face is set only on a match.
    if (key != Station::NormalisePath(InterfacePath())) return false;
    *face = NvmeDrive::kDiskFace;
    return true;
}

// Handles opened by the interface path go to the drive itself, so they act on the same drive state
// as handles opened by its other names.
uint32_t DiskNode::Open(int face, plat::DeviceHandle handle) { return drive_->Open(face, handle); }

uint32_t DiskNode::IoControl(IoRequest& request) { return drive_->IoControl(request); }

void DiskNode::Close(int face, plat::DeviceHandle handle) { drive_->Close(face, handle); }

// A path given in the node information wins; otherwise one is built by bus type.
std::string DiskLocationPath(const DriveConfig& config, const DiskNodeInfo& info) {
    if (!info.locationPath.empty()) return info.locationPath;
    // The USB path depends only on the parent's location, which is the same in all default
    // information. Two listed USB disks with default nodes thus share a path, and
    // DriveByLocationPath finds neither.
    if (config.busType == plat::bustype::kUsb)
        return "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(" + IdText(info.parentLocation, 64) + ")#USBMSC(0)";
    if (config.busType != plat::bustype::kNvme) return "PCIROOT(0)#PCI(1700)#ATA(" + IdText(info.instanceId, 64) + ")";
    // For 0x00030008 the two middle parts are "PCI(0300)" and "PCI(0100)": the bus number in the
    // first, then device 1 and function 0 in hexadecimal.
    const uint32_t w = config.locationWord;
    char path[80];
    std::snprintf(path, sizeof path, "PCIROOT(0)#PCI(%02X00)#PCI(%02X%02X)#NVME(P00T00L00)", unsigned((w >> 16) & 0xFF),
                  unsigned((w >> 3) & 0x1F), unsigned(w & 7));
    return path;
}

NvmeDrive* DriveByLocationPath(Station& station, const std::string& locationPath) {
    auto lower = [](std::string t) {
        std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return t;
    };
    const std::string wanted = lower(locationPath);
    // An empty path is refused at once and never compared.
    if (wanted.empty()) return nullptr;
    NvmeDrive* found = nullptr;
    for (const auto& drive : station.Drives()) {
        if (drive->Config().diskNumber < 0 || !DriveListed(station, *drive)) continue;
        // Starts from the default path and replaces it when the drive has a node with its own
        // information. Unlike Nodes(), this search adds no node to the station.
        std::string path = DiskLocationPath(drive->Config(), DefaultDiskNodeInfo(drive->Config()));
        for (const auto& dev : station.Devices())
            if (auto n = std::dynamic_pointer_cast<DiskNode>(dev); n && n->Drive() == drive)
                path = DiskLocationPath(drive->Config(), n->Info());
        if (lower(path) != wanted) continue;
        if (found) return nullptr;  // a path that names two disks names none
        // The search goes on after a match, because a second one must still turn the result into
        // null. The pointer does not own the drive.
        found = drive.get();
    }
    return found;
}

// Replaces any node the drive already has, since Nodes() would otherwise keep using the first one
// it finds. The new node has new numbers, so numbers handed out for the old one are no longer
// found.
std::shared_ptr<DiskNode> AddDiskNode(Station& station, const std::shared_ptr<NvmeDrive>& drive,
                                      const DiskNodeInfo& info) {
    for (const auto& dev : station.Devices())
        if (auto n = std::dynamic_pointer_cast<DiskNode>(dev); n && n->Drive() == drive) station.RemoveDevice(n.get());
    auto node = std::make_shared<DiskNode>(drive, info);
    station.AddDevice(node);
    return node;
}

// One tree serves the whole process; it keeps no station of its own and asks for the current one
// on each call.
plat::DeviceTreeBackend& StationDeviceTree() {
    static StationTree tree;
    return tree;
}

}  // namespace sim
