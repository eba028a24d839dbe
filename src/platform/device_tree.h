#pragma once
// The device tree of the machine as the device-installation interface and the
// configuration manager show it: present device interfaces with their paths,
// device nodes with instance identifiers, parents and registry properties, the
// logical drive mask and re-enumeration. A backend (the simulated station, or a
// test's own) answers; the system reads it only through these functions.
// Header-only interface so that the station can implement it without linking
// the system.
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// A device node (the configuration manager's device instance); 0 is none.
using DevNode = uint32_t;
inline constexpr DevNode kNoDevNode = 0;

enum class DeviceInterfaceClass {
    Disk,  // GUID_DEVINTERFACE_DISK {53F56307-B6BF-11D0-94F2-00A0C91EFB8B}
};

// Registry properties of a device node (SPDRP_* / CM_DRP_*).
enum class DeviceProperty {
    DeviceDesc,           // text
    HardwareId,           // first text of the list
    FriendlyName,         // text
    LocationInformation,  // text, e.g. "PCI bus 3, device 0, function 0" or "Port_#0002.Hub_#0003"
    Address,              // number
    LocationPaths,        // text, the first location path of a disk (DEVPKEY_Device_LocationPaths),
                          // e.g. "PCIROOT(0)#PCI(0300)#PCI(0000)#NVME(P00T00L00)": it stays with
                          // the disk's place whatever number the disk has
};

struct DeviceInterfaceEntry {
    std::string devicePath;  // opens through the device I/O layer
    DevNode node = kNoDevNode;
};

class DeviceTreeBackend {
public:
    virtual ~DeviceTreeBackend() = default;
    // Present devices exposing an interface of the class, in the platform's
    // order. False when the set cannot be made.
    virtual bool PresentInterfaces(DeviceInterfaceClass cls, std::vector<DeviceInterfaceEntry>* out) = 0;
    // Present device nodes of an enumerator ("PCI", "USB", "USBSTOR", "SCSI";
    // empty: every present node). False when the list cannot be made.
    virtual bool PresentDevices(const std::string& enumerator, std::vector<DevNode>* out) = 0;
    virtual bool InstanceId(DevNode node, std::string* out) = 0;
    virtual bool Parent(DevNode node, DevNode* parent) = 0;
    virtual bool TextProperty(DevNode node, DeviceProperty property, std::string* out) = 0;
    virtual bool NumberProperty(DevNode node, DeviceProperty property, uint32_t* out) = 0;
    // Bit n set: drive letter 'A' + n exists.
    virtual uint32_t LogicalDriveMask() = 0;
    // Asks the platform to re-enumerate the tree below its root.
    virtual bool Reenumerate() = 0;
};

// The backend in use: the installed one, else the default (the simulated station).
DeviceTreeBackend& DeviceTree();
// Installs a backend (nullptr restores the default). The caller keeps ownership.
void SetDeviceTreeBackend(DeviceTreeBackend* backend);
// Defined by the one place that picks the default backend.
DeviceTreeBackend& DefaultDeviceTreeBackend();

class ScopedDeviceTreeBackend {
public:
    explicit ScopedDeviceTreeBackend(DeviceTreeBackend* backend);
    ~ScopedDeviceTreeBackend();
    ScopedDeviceTreeBackend(const ScopedDeviceTreeBackend&) = delete;
    ScopedDeviceTreeBackend& operator=(const ScopedDeviceTreeBackend&) = delete;

private:
    DeviceTreeBackend* previous_;
};

// Reads a text property the way the platform does into a buffer of
// bufferBytes: false when the property is missing or does not fit (with its
// terminator).
bool ReadDeviceText(DevNode node, DeviceProperty property, size_t bufferBytes, std::string* out);
// The node's instance identifier into a buffer of bufferBytes (same rule).
bool ReadInstanceId(DevNode node, size_t bufferBytes, std::string* out);

// Enables a privilege of the process token by name; true when the platform
// reports no error. Here every privilege the program asks for is held.
bool EnablePrivilege(const std::string& name);

}  // namespace plat
