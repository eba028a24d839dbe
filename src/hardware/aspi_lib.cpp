/*
 * Finds the storage devices of a Windows machine and fills a fixed set of slots with the ones that
 * answer. EnumerateDevices first maps present disks to PCI and USB locations in tables indexed by
 * disk number, then probes drive letters, physical drives and, if asked, SCSI adapters. A probe
 * opens a candidate in the next free slot, records what it learns as flag bits, and the slot
 * counts as listed only when deviceCount_ moves past it. Probes refuse a slot whose flags are not
 * 0, so slots used by an earlier run must be released before enumerating again.
 */
#include "hardware/aspi_lib.h"

#include "hardware/ata_pass_through.h"
#include "hardware/nvme_pass_through.h"
#include "hardware/usb_bridge_transport.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/storage_layouts.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

// Two independent lists: each object owns its own slots and count, so enumerating with one does
// not change the other.
AspiLib DeviceEnumerator;
AspiLib TesterDriveList;

namespace {

constexpr uint32_t kDeviceDescriptorAnswer = 1060;
constexpr size_t kPropertyBuffer = 512;
constexpr size_t kInstanceIdBuffer = 1024;
constexpr size_t kPageBytes = 4096;
// Tag bits that keep a USB device in the list after its INQUIRY.
constexpr uint32_t kUsbKeepMask = devflag::kUsbBridgeTester | devflag::kGenesysBridge | devflag::kPcieTesterControl |
                                  devflag::kUsbPowerBoard;
// Bits that an earlier probe set; the plain INQUIRY probe skips such a device.
constexpr uint32_t kProbedMask = devflag::kGenesysBridge | devflag::kPcieTesterControl | devflag::kAtaOverScsi |
                                 devflag::kInboxNvme | devflag::kNvmeMiniport | devflag::kAtaDevice;

// None means that no known text was found. OneSlotTester sets no flag in ProbeUsbDevice, but like
// the other tags it keeps the device away from the bridge tester probe there, which runs for None
// only.
enum class UsbTag { None, TesterControl, PowerBoard, OneSlotTester, BridgeChip };

// Compares only the length of text, so a longer field that starts with it also matches. There is
// no bounds check: area must hold at least at plus that length, which the 512-byte INQUIRY areas
// do.
bool BytesEqual(const uint8_t* area, size_t at, const char* text) {
    return std::memcmp(area + at, text, std::strlen(text)) == 0;
}

UsbTag FindUsbTag(const uint8_t* inquiry) {
    if (BytesEqual(inquiry, 8, "ZELPCIE") && BytesEqual(inquiry, 16, "TESTER")) return UsbTag::TesterControl;
    if (BytesEqual(inquiry, 8, "ZEL")) {
        if (BytesEqual(inquiry, 16, "QVPWR87")) return UsbTag::PowerBoard;
        if (BytesEqual(inquiry, 16, "QV871")) return UsbTag::OneSlotTester;
        if (BytesEqual(inquiry, 35, "AZELC")) return UsbTag::BridgeChip;
    }
    return UsbTag::None;
}

// Guards both the table index and the shift of the listed bit mask; the -1 that stands for an
// unknown disk fails here too.
bool DiskInTable(int disk) { return disk >= 0 && disk < AspiLib::kDiskTableSize; }

// Runs one probe of a slot with the probe time-out, and restores the default after it.
template <class Probe>
bool WithProbeTimeout(StorageDevice& slot, uint32_t timeoutSeconds, Probe probe) {
    // A time-out of 0 means the slot's setting is touched neither before nor after the probe.
    if (timeoutSeconds) slot.SetCommandTimeout(timeoutSeconds);
    const bool listed = probe();
    if (timeoutSeconds) slot.SetCommandTimeout(0);
    return listed;
}

}  // namespace

AspiLib::AspiLib() {
    // All slots are allocated once and reused by later enumerations. Those at index deviceCount_
    // and above are free.
    for (auto& d : devices_) d = new StorageDevice;
    deviceCount_ = 0;
}

AspiLib::~AspiLib() {
    for (auto& d : devices_) {
        delete d;
        d = nullptr;
    }
}

void AspiLib::CloseAllStorageDevices() {
    // Only listed slots are closed. The objects stay allocated and deviceCount_ keeps its value.
    for (int i = 0; i < deviceCount_ && i < kSlotCount; ++i) devices_[i]->CloseStorageDevice();
}

bool AspiLib::EnablePrivilege(const char* name) { return name && plat::EnablePrivilege(name); }

// ------------------------------------------------------------------ device tree helpers

int AspiLib::GetDiskNumber(const std::vector<plat::DeviceInterfaceEntry>& set, int index) {
    if (index < 0 || size_t(index) >= set.size()) return -1;
    plat::DeviceHandle h = plat::OpenDevice(set[size_t(index)].devicePath, plat::kAccessRead);
    if (h == plat::kInvalidDeviceHandle) return -1;
    plat::StorageDeviceNumber number{};
    uint32_t returned = 0;
    const bool ok = plat::DeviceIoControl(h, plat::ioctl::kStorageGetDeviceNumber, nullptr, 0, &number,
                                          sizeof number, &returned);
    plat::CloseDevice(h);
    if (!ok || returned < sizeof number || number.deviceNumber > 0x7FFFFFFF) return -1;
    return int(number.deviceNumber);
}

// Both texts must be readable or the result is -1, although only the location is parsed. A
// location that does not start with "PCI" gives 0 instead, the same value as bus 0, device 0,
// function 0.
int AspiLib::GetParentPciLocation(plat::DevNode node) {
    plat::DevNode parent = plat::kNoDevNode;
    if (!plat::DeviceTree().Parent(node, &parent)) return -1;
    std::string description, location;
    if (!plat::ReadDeviceText(parent, plat::DeviceProperty::DeviceDesc, kPropertyBuffer, &description) ||
        !plat::ReadDeviceText(parent, plat::DeviceProperty::LocationInformation, kPropertyBuffer, &location))
        return -1;
    return int(ParsePciLocation(location.c_str()));
}

// Collects the first three digit runs as bus, device and function and packs them as bus << 16 |
// device << 3 | function. "PCI bus 3, device 2, function 1" gives 0x30000 | 0x10 | 1 = 0x30011.
// Missing runs count as 0.
uint32_t AspiLib::ParsePciLocation(const char* text) {
    if (!text || std::strncmp(text, "PCI", 3) != 0) return 0;
    uint32_t values[3] = {0, 0, 0};
    int run = 0;
    for (const char* p = text + 3; *p && run < 3;) {
        if (!std::isdigit(static_cast<unsigned char>(*p))) {
            ++p;
            continue;
        }
        if (run == 2) {  // the first digit of the third run is the function
            const uint32_t f = uint32_t(*p - '0');
            // Only one digit is taken, so "10" would give 1, and 8 or 9 becomes 0 because a PCI
            // function lies in 0 to 7.
            values[2] = f > 7 ? 0 : f;
            break;
        }
        uint32_t v = 0;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            v = v * 10 + uint32_t(*p - '0');
            if (v > 0xFFFFFF) v = 0xFFFFFF;  // an absurd run cannot overflow
            ++p;
        }
        values[run++] = v;
    }
    // The masks keep each part inside its own bits: 8 for the bus, 5 for the device, 3 for the
    // function.
    return (values[0] & 0xFF) << 16 | ((values[1] << 3) & 0xF8) | (values[2] & 7);
}

// Takes the ids and the position from the parent node, since the disk node itself does not carry
// them in this form. The id texts are cleared first and get at most 4 characters, so they stay
// terminated. port and hub may be null and are written only when their text is found; otherwise
// the caller's values stay.
void AspiLib::GetParentUsbLocation(plat::DevNode node, char* vid8, char* pid10, uint32_t* port, uint32_t* hub) {
    std::memset(vid8, 0, 8);
    std::memset(pid10, 0, 10);
    plat::DevNode parent = plat::kNoDevNode;
    if (!plat::DeviceTree().Parent(node, &parent)) return;
    std::string hardwareId;
    if (plat::ReadDeviceText(parent, plat::DeviceProperty::HardwareId, kPropertyBuffer, &hardwareId) &&
        hardwareId.rfind("USB\\VID_", 0) == 0) {
        // "USB\VID_" is 8 characters long, so the vendor id starts at offset 8; the min guards
        // against a text that ends early.
        std::memcpy(vid8, hardwareId.c_str() + 8, std::min<size_t>(4, hardwareId.size() - 8));
        const size_t pidAt = hardwareId.find("PID_");
        if (pidAt != std::string::npos)
            std::memcpy(pid10, hardwareId.c_str() + pidAt + 4, std::min<size_t>(4, hardwareId.size() - pidAt - 4));
    }
    std::string location;
    if (plat::ReadDeviceText(parent, plat::DeviceProperty::LocationInformation, kPropertyBuffer, &location) &&
        location.rfind("Port_#", 0) == 0) {
        // Reads up to four decimal digits and stops at the first other character.
        // "Port_#0002.Hub_#0003" gives port 2 from offset 6 and hub 3 from just behind "Hub_#".
        auto fourDigits = [&location](size_t at) {
            uint32_t v = 0;
            for (size_t i = at; i < at + 4 && i < location.size() && std::isdigit(static_cast<unsigned char>(location[i])); ++i)
                v = v * 10 + uint32_t(location[i] - '0');
            return v;
        };
        if (port) *port = fourDigits(6);
        const size_t hubAt = location.find("Hub_#");
        if (hub && hubAt != std::string::npos) *hub = fourDigits(hubAt + 5);
    }
}

// Takes the part behind the last backslash and cuts it at the last "&": "USBSTOR\DISK\12AB&0"
// gives "12AB". The area is cleared first, so a shorter serial is zero-padded, while one of 30
// characters or more fills it with no terminator.
void AspiLib::ExtractUsbSerial(const char* instanceId, char* serial30) {
    std::memset(serial30, 0, 30);
    if (!instanceId) return;
    const std::string id = instanceId;
    const size_t slash = id.find_last_of("\\/");
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    // Only the last "&" ends the serial, so "7&1A2B&0" keeps its inner one and gives "7&1A2B".
    size_t end = id.find_last_of("&/");
    // Without "&" behind the last backslash the serial runs to the end of the text.
    if (end == std::string::npos || end < start) end = id.size();
    const size_t length = std::min<size_t>(end - start, 30);
    std::memcpy(serial30, id.data() + start, length);
}

// ------------------------------------------------------------------ bus type and address

bool AspiLib::QueryBusType(StorageDevice& device, uint32_t* busType) {
    uint8_t query[12] = {};  // PropertyId 0 (device property), QueryType 0 (standard)
    std::unique_ptr<uint8_t[]> answer(new (std::nothrow) uint8_t[kDeviceDescriptorAnswer]());
    if (!answer) return false;
    uint32_t returned = 0;
    if (!device.IoControl(plat::ioctl::kStorageQueryProperty, query, sizeof query, answer.get(),
                          kDeviceDescriptorAnswer, &returned) ||
        returned < offsetof(plat::StorageDeviceDescriptorHeader, busType) + 4)
        return false;
    *busType = plat::LoadLe32(answer.get() + offsetof(plat::StorageDeviceDescriptorHeader, busType));
    return true;
}

// A failed query leaves the bus type the device already had. USB devices return before the address
// query, so their SCSI address is not set here.
void AspiLib::ReadBusTypeAndAddress(StorageDevice& device) {
    uint32_t bus = 0;
    if (QueryBusType(device, &bus)) device.SetBusType(bus);
    if (device.GetBusType() == plat::bustype::kUsb) return;
    plat::ScsiAddress address{};
    uint32_t returned = 0;
    if (device.IoControl(plat::ioctl::kScsiGetAddress, nullptr, 0, &address, sizeof address, &returned) &&
        returned >= sizeof address)
        device.SetScsiAddress(address.portNumber, address.targetId, address.lun);
}

// ------------------------------------------------------------------ probes

void AspiLib::AtaCheck(StorageDevice& device) {
    uint8_t identify[512] = {};
    if (!AtaIdentifyOverScsi(device, identify)) return;
    // Word 2 holds one of the specific-configuration values, whose bytes are complements.
    if (identify[4] != uint8_t(~identify[5])) return;
    constexpr uint32_t kAtaBits = devflag::kAtaOverScsi | devflag::kAtaDevice;
    // The bits are set before the trial read, so that it runs on a device already marked as ATA
    // over SCSI; if it fails, both are taken back.
    device.SetFlags(device.GetFlags() | kAtaBits);
    uint8_t sector[512];
    if (!AtaReadSectors(device, 0, 1, sector, sizeof sector, true)) device.SetFlags(device.GetFlags() & ~kAtaBits);
}

// Runs the USB probes selected by probeFlags after one INQUIRY that all of them depend on; a
// device that does not answer it gets no flag here.
void AspiLib::ProbeUsbDevice(StorageDevice& device, uint32_t probeFlags) {
    uint8_t area[512] = {};
    if (!device.Inquiry(area)) return;
    device.SetFlags(device.GetFlags() | devflag::kInquiryAnswered);

    // The tag is taken now because area is cleared or refilled further down.
    const UsbTag tag = FindUsbTag(area);
    if ((probeFlags & probe::kTesterControl) && tag == UsbTag::TesterControl)
        device.SetFlags(device.GetFlags() | devflag::kPcieTesterControl);
    if ((probeFlags & probe::kPowerBoard) && tag == UsbTag::PowerBoard)
        device.SetFlags(device.GetFlags() | devflag::kUsbPowerBoard);
    if ((probeFlags & probe::kBridgeChip) && tag == UsbTag::BridgeChip)
        device.SetFlags(device.GetFlags() | devflag::kMakerBridgeChip);

    // The low four bits of byte 3 are the response data format of the INQUIRY answer; only 2 and
    // above go on to the ATA check.
    if ((probeFlags & probe::kAtaCheck) && (area[3] & 0x0F) >= 2) {
        std::memset(area, 0, sizeof area);
        AtaCheck(device);
    }
    if (probeFlags & probe::kGenesys) {
        device.InquiryLong(area);
        if (BytesEqual(area, 8, "Genesys") && area[32] >= 'N' && area[32] <= 'Z')
            device.SetFlags(device.GetFlags() | devflag::kGenesysBridge | devflag::kAtaOverScsi |
                            devflag::kAtaDevice);
    }
    // A recognised tag rules this probe out even when the probe bit for that tag was not
    // requested.
    if ((probeFlags & probe::kBridgeTester) && tag == UsbTag::None) {
        uint64_t lbaCount = 0;
        uint32_t blockLength = 0;
        device.ReadCapacity16(&lbaCount, &blockLength);
        // One block of LBA 0 into a page-aligned 4096-byte area; the result does not matter.
        std::unique_ptr<uint8_t[]> storage(new (std::nothrow) uint8_t[2 * kPageBytes]);
        if (storage) {
            const auto at = reinterpret_cast<uintptr_t>(storage.get());
            // Rounds up to the next page boundary. With low address bits 0x010 the offset is 4080,
            // and 4080 + 4096 = 8176 still fits the 8192 bytes; the outer mask turns the offset
            // 4096 of an already aligned address into 0.
            uint8_t* page = storage.get() + ((kPageBytes - (at & (kPageBytes - 1))) & (kPageBytes - 1));
            device.Read10(0, 1, page, kPageBytes);
        }
        // Set on trial before the GPIO read and withdrawn when that read fails.
        device.SetFlags(device.GetFlags() | devflag::kUsbBridgeTester);
        uint32_t word = 0;
        if (!UsbTesterGpioReadWord(device, usbtester::kGpioProbe, &word))
            device.SetFlags(device.GetFlags() & ~devflag::kUsbBridgeTester);
    }
    // Without a bit of the keep mask, the answered INQUIRY alone must not list the device, so its
    // bit is dropped. The plain INQUIRY probe in ProbeCandidate can still set it again if
    // requested.
    if (!(device.GetFlags() & kUsbKeepMask)) device.SetFlags(device.GetFlags() & ~devflag::kInquiryAnswered);
}

// Works in numbered steps whose order matters: the bus type selects the later probes, and the last
// step judges the flags gathered so far. True means the slot is filled and may be counted; the
// caller does the counting. *diskNumber is written for drive letters only.
bool AspiLib::ProbeCandidate(StorageDevice& device, Candidate kind, int number, char letter, int* diskNumber,
                             uint32_t probeFlags) {
    // Flags other than 0 mean that the slot is in use.
    if (device.GetFlags() != 0) return false;
    const uint32_t ownBit = kind == Candidate::PhysicalDrive ? devflag::kPhysicalDrive : devflag::kDriveLetter;

    // 1. Open the candidate.
    if (kind == Candidate::PhysicalDrive) {
        if (device.OpenPhysicalDrive(number) == plat::kInvalidDeviceHandle) return false;
    } else {
        if (device.OpenDriveLetter(letter) == plat::kInvalidDeviceHandle) return false;
        plat::VolumeDiskExtents extents{};
        uint32_t returned = 0;
        // A letter does not tell its disk, so the number comes from the volume's extent. The
        // caller needs it to spot two letters on one disk.
        if (!device.IoControl(plat::ioctl::kVolumeGetVolumeDiskExtents, nullptr, 0, &extents, sizeof extents,
                              &returned) ||
            returned < offsetof(plat::VolumeDiskExtents, diskNumber) + 4) {
            device.CloseAfterCommand();
            return false;
        }
        const int disk = extents.diskNumber > 0x7FFFFFFF ? -1 : int(extents.diskNumber);
        if (diskNumber) *diskNumber = disk;
        device.SetStorageDeviceNumber(disk);
    }

    // 2. Bus type and SCSI address; the bus-driven probes.
    ReadBusTypeAndAddress(device);
    const uint32_t bus = device.GetBusType();
    // A RAID bus can hide either kind of drive, so it gets the ATA bit here and also the NVMe
    // trial below.
    if ((probeFlags & probe::kAtaBus) &&
        (bus == plat::bustype::kAtapi || bus == plat::bustype::kSata || bus == plat::bustype::kRaid))
        device.SetFlags(device.GetFlags() | devflag::kAtaDevice);
    if ((probeFlags & probe::kInbox) && (bus == plat::bustype::kNvme || bus == plat::bustype::kRaid)) {
        // The bit is present while IDENTIFY runs and stays only if IDENTIFY succeeds; a failed
        // allocation removes it as well.
        device.SetFlags(device.GetFlags() | devflag::kInboxNvme);
        std::unique_ptr<uint8_t[]> id(new (std::nothrow) uint8_t[4096]);
        if (!id || !ReadNvmeIdentify(device, id.get(), 0, true))
            device.SetFlags(device.GetFlags() & ~devflag::kInboxNvme);
    }
    // The candidate's handle is given up before step 3 puts an adapter handle into the same device
    // object.
    device.CloseAfterCommand();

    // 3. The maker's miniport on the drive's adapter.
    if ((probeFlags & probe::kMiniport) && bus == plat::bustype::kNvme && !(device.GetFlags() & devflag::kInboxNvme)) {
        device.AdoptHandle(device.OpenScsiPort(int(device.GetScsiPort())));
        if (device.IsOpen()) {
            std::unique_ptr<uint8_t[]> id(new (std::nothrow) uint8_t[4096]);
            bool ok = id && ReadNvmeIdentify(device, id.get(), 0, true);
            // A physical drive's miniport may wait for its resume code: send it and ask once more.
            if (!ok && id && kind == Candidate::PhysicalDrive && SendMiniportControlCode(device, kMiniportResumeCode)) {
                plat::clock().Sleep(kMiniportResumeWaitMs);
                ok = ReadNvmeIdentify(device, id.get(), 0, true);
            }
            if (ok) device.SetFlags(device.GetFlags() | devflag::kNvmeMiniport);
            device.CloseAfterCommand();
        }
    }

    // 4. The candidate's own bit; SCSI commands open it by path from here on.
    device.SetFlags(device.GetFlags() | ownBit);
    if (kind == Candidate::PhysicalDrive) device.SetStorageDeviceNumber(number);

    if (bus == plat::bustype::kUsb && (probeFlags & probe::kUsbInquiryMask)) ProbeUsbDevice(device, probeFlags);

    // Reached by USB devices too when the probes above left none of the masked bits.
    if ((probeFlags & probe::kInquiry) && !(device.GetFlags() & kProbedMask)) {
        uint8_t area[512] = {};
        if (device.Inquiry(area)) {
            device.SetFlags(device.GetFlags() | devflag::kInquiryAnswered);
            // A drive letter is asked twice; the format check below uses what area holds after the
            // second call.
            if (kind == Candidate::DriveLetter) device.Inquiry(area);
            if ((probeFlags & probe::kAtaCheck) && (area[3] & 0x0F) >= 2) AtaCheck(device);
        }
    }

    // 5. Nothing but the own bit: not listed, the slot stays free.
    if ((device.GetFlags() & ~ownBit) == 0) {
        device.CloseStorageDevice();
        return false;
    }
    ReadIdentifyTexts(device);
    // Starts at 0, so a capacity call that writes nothing leaves a count of 0 and the device is
    // still listed.
    uint64_t lbaCount = 0;
    uint32_t blockLength = 0;
    device.ReadCapacity16(&lbaCount, &blockLength);
    device.SetLbaCount(lbaCount);
    return true;
}

bool AspiLib::ProbePhysicalDrive(StorageDevice& device, int number, uint32_t probeFlags) {
    return ProbeCandidate(device, Candidate::PhysicalDrive, number, 0, nullptr, probeFlags);
}

bool AspiLib::ProbeDriveLetter(StorageDevice& device, char letter, int* diskNumber, uint32_t probeFlags) {
    return ProbeCandidate(device, Candidate::DriveLetter, -1, letter, diskNumber, probeFlags);
}

// Finds an NVMe drive that is reachable only through its adapter. Each failing path sets the flags
// to 0, so the same slot can take the next port.
bool AspiLib::ProbeScsiPort(StorageDevice& device, int port, uint32_t probeFlags) {
    if (device.GetFlags() != 0 || !(probeFlags & probe::kMiniport)) {
        device.SetFlags(0);
        return false;
    }
    device.AdoptHandle(device.OpenScsiPort(port));
    if (!device.IsOpen()) {
        device.SetFlags(0);
        return false;
    }
    std::unique_ptr<uint8_t[]> id(new (std::nothrow) uint8_t[4096]);
    if (id && ReadNvmeIdentify(device, id.get(), 0, true)) {
        // Set only after IDENTIFY has answered, so the test of kNvmeMiniport near the end stands
        // for that success.
        device.SetFlags(device.GetFlags() | devflag::kNvmeMiniport | devflag::kScsiAdapterPass);
        char name[StorageDevice::kPathLength];
        std::snprintf(name, sizeof name, "SCSI %d:", port);
        device.SetDisplayName(name);
    }
    device.CloseAfterCommand();
    // For such a device the number is that of the port, not of a disk.
    device.SetStorageDeviceNumber(port);
    // READ CAPACITY(16) cannot reach a device found only as an adapter: the count stays 0.
    uint64_t lbaCount = 0;
    device.ReadCapacity16(&lbaCount, nullptr);
    device.SetLbaCount(lbaCount);
    if (device.GetFlags() & devflag::kNvmeMiniport) return true;
    device.SetFlags(0);
    return false;
}

// ------------------------------------------------------------------ enumeration

void AspiLib::FillFromTables(StorageDevice& device, int disk, const int* pciTable, UsbLocationRecord* usbTable) {
    device.SetLocationWord(uint32_t(pciTable[disk]));
    UsbLocationRecord& record = usbTable[disk];
    // No serial came from the instance id in phase 1, so the bridge is asked for it and the USB
    // node is matched with the result. The table entry itself is updated.
    if (record.usbSerial[0] == 0) {
        ReadBridgeSerialText(device, record.usbSerial);
        MatchUsbNode(usb_, record);
    }
    device.SetLocationRecord(record);
}

// Rebuilds the list in four phases. Letters come before physical drives, so a disk with a usable
// letter is listed through that letter and skipped later. A failed candidate leaves deviceCount_
// alone, and the next one reuses its slot.
void AspiLib::EnumerateDevices(uint32_t probeFlags, uint32_t probeTimeoutSeconds) {
    // Phase 1: the present disks.
    EnablePrivilege("SeLoadDriverPrivilege");
    std::vector<plat::DeviceInterfaceEntry> disks;
    if (!plat::DeviceTree().PresentInterfaces(plat::DeviceInterfaceClass::Disk, &disks)) return;

    int pciTable[kDiskTableSize];
    UsbLocationRecord usbTable[kDiskTableSize];
    for (int& p : pciTable) p = -1;
    std::memset(usbTable, 0, sizeof usbTable);
    // Must precede the loop, because MatchUsbNode looks records up in the tree scanned here.
    ScanUsbTree(usb_);

    int diskCount = 0;
    for (size_t i = 0; i < disks.size(); ++i) {
        const plat::DevNode node = disks[i].node;
        const int n = GetDiskNumber(disks, int(i));
        // The tables hold disks 0 to 31; a disk numbered beyond them takes no part.
        const bool inTable = DiskInTable(n);
        if (inTable) {
            pciTable[n] = GetParentPciLocation(node);
            UsbLocationRecord& record = usbTable[n];
            GetParentUsbLocation(node, record.vid, record.pid, &record.portNumber, &record.hubNumber);
            // Counts the disks that phase 3 has to account for before it may stop early.
            ++diskCount;
        }
        std::string instanceId;
        if (!plat::ReadInstanceId(node, kInstanceIdBuffer, &instanceId)) break;
        if (inTable && instanceId.rfind("USBSTOR", 0) == 0) {
            UsbLocationRecord& record = usbTable[n];
            ExtractUsbSerial(instanceId.c_str(), record.usbSerial);
            uint32_t address = 0;
            // When available, the low byte of the address property replaces the port number parsed
            // from the parent's location text.
            if (plat::DeviceTree().NumberProperty(node, plat::DeviceProperty::Address, &address))
                record.portNumber = address & 0xFF;
            MatchUsbNode(usb_, record);
        }
    }

    // Phase 2: the drive letters, c: upward.
    deviceCount_ = 0;
    uint32_t listed = 0;  // bit n: disk n is listed
    const uint32_t letters = plat::DeviceTree().LogicalDriveMask();
    // Starts at bit 2, leaving out a: and b:, and ends once no higher letter is left. For mask
    // 0x14 it probes c: and e:, skips d:, and stops at index 5.
    for (int index = 2; index < 26 && (letters >> index) != 0; ++index) {
        if (!(letters & (1u << index))) continue;
        if (deviceCount_ >= kSlotCount) break;
        StorageDevice& slot = *devices_[deviceCount_];
        int n = -1;
        WithProbeTimeout(slot, probeTimeoutSeconds, [&] {
            if (!ProbeDriveLetter(slot, char('a' + index), &n, probeFlags)) return false;
            // A second letter on a listed disk, or a disk outside the tables, has passed its probe
            // by now, so the slot must be closed to become free again.
            if (!DiskInTable(n) || (listed & (1u << n))) {
                slot.CloseStorageDevice();
                return false;
            }
            FillFromTables(slot, n, pciTable, usbTable);
            ++deviceCount_;
            listed |= 1u << n;
            return true;
        });
    }

    // Phase 3: the physical drives, until every disk of phase 1 was seen.
    int seen = 0;
    // Gaps in the numbering are fine: with disks 0 and 2 present, drive 1 fails without being
    // counted and the loop goes on to 2. A present disk that is refused is not counted either, so
    // the loop then runs to its limit.
    for (int i = 0; i < kPhysicalDriveLimit && seen < diskCount; ++i) {
        if (!DiskInTable(i)) break;
        if (listed & (1u << i)) {
            ++seen;
            continue;
        }
        if (deviceCount_ >= kSlotCount) break;
        StorageDevice& slot = *devices_[deviceCount_];
        WithProbeTimeout(slot, probeTimeoutSeconds, [&] {
            if (!ProbePhysicalDrive(slot, i, probeFlags)) return false;
            FillFromTables(slot, i, pciTable, usbTable);
            ++deviceCount_;
            ++seen;
            listed |= 1u << i;
            return true;
        });
    }

    // Phase 4: the SCSI adapters.
    if (probeFlags & probe::kMiniport) {
        for (int port = 0; port < kScsiPortLimit; ++port) {
            bool known = false;
            // An adapter whose port belongs to a listed device is skipped, so that its drive does
            // not appear twice.
            for (int k = 0; k < deviceCount_ && !known; ++k) known = devices_[k]->GetScsiPort() == uint32_t(port);
            if (known) continue;
            if (deviceCount_ >= kSlotCount) break;
            StorageDevice& slot = *devices_[deviceCount_];
            WithProbeTimeout(slot, probeTimeoutSeconds, [&] {
                if (!ProbeScsiPort(slot, port, probeFlags)) return false;
                // The list index serves as target id, read before the count goes up: the fourth
                // device gets 3.
                slot.SetScsiAddress(uint32_t(port), uint32_t(deviceCount_), 0);
                ++deviceCount_;
                return true;
            });
        }
    }
}
