#pragma once
// The system's list of drives: up to 32 StorageDevice slots that
// EnumerateDevices fills from the present disks, the drive letters, the
// physical drives and (on request) the SCSI adapters, each probed with the
// commands that a word of probe flags chooses.
#include "hardware/storage_device.h"
#include "hardware/usb_location_record.h"
#include "hardware/usb_tree.h"
#include "platform/device_tree.h"

#include <cstdint>
#include <vector>

// Probe flags of EnumerateDevices.
namespace probe {
inline constexpr uint32_t kInquiry = 0x0001;        // INQUIRY of a device no earlier probe marked (bit 2)
inline constexpr uint32_t kAtaCheck = 0x0002;       // ATA check over ATA PASS-THROUGH(16) (bits 28, 31)
inline constexpr uint32_t kAtaBus = 0x0010;         // ATAPI, SATA or RAID bus: ATA device (bit 31)
inline constexpr uint32_t kMiniport = 0x0100;       // Identify through the maker's miniport (bit 30), adapter pass
inline constexpr uint32_t kInbox = 0x0200;          // Identify through the inbox driver (bit 29)
inline constexpr uint32_t kBridgeTester = 0x0400;   // USB bridge tester GPIO probe (bit 4)
inline constexpr uint32_t kGenesys = 0x1000;        // Genesys bridge test (bits 24, 28, 31)
inline constexpr uint32_t kTesterControl = 0x2000;  // the maker's PCIe tester control device (bit 25)
inline constexpr uint32_t kPowerBoard = 0x4000;     // the maker's USB power board (bit 27)
inline constexpr uint32_t kBridgeChip = 0x8000;     // the maker's bridge chip (bit 20)
// Any of these makes a USB device answer INQUIRY first.
inline constexpr uint32_t kUsbInquiryMask = 0xF402;
}  // namespace probe

class AspiLib {
public:
    static constexpr int kSlotCount = 32;
    static constexpr int kDiskTableSize = 32;  // disk numbers 0 to 31
    static constexpr int kPhysicalDriveLimit = 128;
    static constexpr int kScsiPortLimit = 255;
    static constexpr uint32_t kMiniportResumeCode = 0xE0001C14;
    static constexpr uint32_t kMiniportResumeWaitMs = 1000;

    AspiLib();
    ~AspiLib();
    AspiLib(const AspiLib&) = delete;
    AspiLib& operator=(const AspiLib&) = delete;

    // Fills the list; a probe time-out of 0 keeps the devices' time-outs.
    // Callers run CloseAllStorageDevices first.
    void EnumerateDevices(uint32_t probeFlags, uint32_t probeTimeoutSeconds);
    void CloseAllStorageDevices();
    int GetStorageDeviceCount() const { return deviceCount_; }
    // No range check; callers stay below the count (and below 32).
    StorageDevice* GetStorageDevice(int index) { return devices_[index]; }

    // Probe one candidate into a free slot; true when it is to be listed.
    bool ProbePhysicalDrive(StorageDevice& device, int number, uint32_t probeFlags);
    bool ProbeDriveLetter(StorageDevice& device, char letter, int* diskNumber, uint32_t probeFlags);
    bool ProbeScsiPort(StorageDevice& device, int port, uint32_t probeFlags);

    static void ReadBusTypeAndAddress(StorageDevice& device);
    static bool QueryBusType(StorageDevice& device, uint32_t* busType);
    static int GetDiskNumber(const std::vector<plat::DeviceInterfaceEntry>& set, int index);
    static int GetParentPciLocation(plat::DevNode node);
    static uint32_t ParsePciLocation(const char* text);
    static void GetParentUsbLocation(plat::DevNode node, char* vid8, char* pid10, uint32_t* port, uint32_t* hub);
    // The USB serial of a USB mass-storage instance identifier, into a 30-byte field.
    static void ExtractUsbSerial(const char* instanceId, char* serial30);
    static bool EnablePrivilege(const char* name);

    const UsbNodeTable& UsbNodes() const { return usb_; }

private:
    enum class Candidate { PhysicalDrive, DriveLetter };
    bool ProbeCandidate(StorageDevice& device, Candidate kind, int number, char letter, int* diskNumber,
                        uint32_t probeFlags);
    void ProbeUsbDevice(StorageDevice& device, uint32_t probeFlags);
    void AtaCheck(StorageDevice& device);
    void FillFromTables(StorageDevice& device, int disk, const int* pciTable, UsbLocationRecord* usbTable);

    int deviceCount_ = 0;
    UsbNodeTable usb_;
    StorageDevice* devices_[kSlotCount] = {};
};

// The main window's drive list and the tester discovery's list.
extern AspiLib DeviceEnumerator;
extern AspiLib TesterDriveList;
