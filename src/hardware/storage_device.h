#pragma once
// One drive, drive letter or SCSI adapter found by the enumeration, and the
// SCSI transport on it. The handle is open only while a command (or a
// caller's group of commands) runs: every command opens the device by its
// path, locks a drive-letter volume, sends its request and closes again.
#include "hardware/scsi_request_block.h"
#include "hardware/usb_location_record.h"
#include "platform/device_io.h"
#include "platform/os_version.h"

#include <cstddef>
#include <cstdint>

// Capability flags of a StorageDevice.
namespace devflag {
inline constexpr uint32_t kPhysicalDrive = 0x00000001;
inline constexpr uint32_t kDriveLetter = 0x00000002;
inline constexpr uint32_t kInquiryAnswered = 0x00000004;
inline constexpr uint32_t kScsiAdapterPass = 0x00000008;
inline constexpr uint32_t kUsbBridgeTester = 0x00000010;
inline constexpr uint32_t kMakerBridgeChip = 0x00100000;
inline constexpr uint32_t kGenesysBridge = 0x01000000;
inline constexpr uint32_t kPcieTesterControl = 0x02000000;
inline constexpr uint32_t kVolumeLocked = 0x04000000;
inline constexpr uint32_t kUsbPowerBoard = 0x08000000;
inline constexpr uint32_t kAtaOverScsi = 0x10000000;
inline constexpr uint32_t kInboxNvme = 0x20000000;
inline constexpr uint32_t kNvmeMiniport = 0x40000000;
inline constexpr uint32_t kAtaDevice = 0x80000000;
}  // namespace devflag

class StorageDevice {
public:
    static constexpr uint32_t kNoScsiPort = 255;
    static constexpr uint32_t kDefaultCommandTimeout = 0x10000;
    static constexpr size_t kPathLength = 50;

    StorageDevice();
    // Does not close the handle (a listed device is closed between commands).
    ~StorageDevice() = default;

    // ---- Open policy
    bool OpenForCommand(bool tolerateLockFailure);
    void CloseAfterCommand();
    bool IsOpen() const { return handle_ != plat::kInvalidDeviceHandle; }
    bool IsOpenedByPath() const { return (flags_ & (devflag::kPhysicalDrive | devflag::kDriveLetter)) != 0; }
    // Set path and display name and open without a lock (enumeration); return the handle.
    plat::DeviceHandle OpenPhysicalDrive(int number);
    plat::DeviceHandle OpenDriveLetter(char letter);
    // Opens "\\.\Scsi<port>:"; the path is not kept and the handle is the caller's.
    plat::DeviceHandle OpenScsiPort(int port) const;
    // The same for the device's own SCSI port, into the device's handle.
    bool OpenScsiPortHandle();
    // Takes a handle that the caller opened (an adapter handle of the enumeration).
    void AdoptHandle(plat::DeviceHandle handle) { handle_ = handle; }
    plat::DeviceHandle GetHandle() const { return handle_; }
    bool LockVolume();
    void UnlockVolume();
    // CloseAfterCommand, then flags 0 and no SCSI address: the slot is free.
    void CloseStorageDevice();

    // A control request on the open handle.
    bool IoControl(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                   uint32_t* bytesReturned = nullptr);

    // ---- Accessors
    uint32_t GetFlags() const { return flags_; }
    void SetFlags(uint32_t flags) { flags_ = flags; }
    uint32_t GetLocationWord() const { return locationWord_; }
    void SetLocationWord(uint32_t word) { locationWord_ = word; }
    void GetLocationRecord(UsbLocationRecord* out) const;
    void SetLocationRecord(const UsbLocationRecord& record);
    uint32_t GetScsiPort() const { return scsiPort_; }
    uint32_t GetScsiTarget() const { return scsiTarget_; }
    uint32_t GetScsiLun() const { return scsiLun_; }
    uint32_t GetPackedScsiAddress() const;
    // Changes nothing when the device already has a SCSI address.
    void SetScsiAddress(uint32_t port, uint32_t target, uint32_t lun);
    const char* GetPath() const { return path_; }
    const char* GetDisplayName() const { return displayName_; }
    void GetDisplayName(char* out, size_t size) const;
    void SetDisplayName(const char* name);
    int GetStorageDeviceNumber() const { return deviceNumber_; }
    void SetStorageDeviceNumber(int number) { deviceNumber_ = number; }
    uint32_t GetBusType() const { return busType_; }
    void SetBusType(uint32_t busType) { busType_ = busType; }
    uint64_t GetLbaCount() const { return lbaCount_; }
    void SetLbaCount(uint64_t count) { lbaCount_ = count; }
    uint32_t GetBlockFactor() const { return blockFactor_; }
    // 0 selects the default 0x10000 seconds; returns the value set.
    uint32_t SetCommandTimeout(uint32_t seconds);
    uint32_t GetCommandTimeout() const { return commandTimeout_; }
    const plat::OsVersionInfo& GetOsVersion() const { return osVersion_; }

    // Identify texts (serial 20, model 40, firmware 8 characters, each terminated).
    const char* GetSerialText() const { return serial_; }
    const char* GetModelText() const { return model_; }
    const char* GetFirmwareText() const { return firmware_; }
    void ClearIdentifyTexts();
    // Copies at most the field width from each source (no terminator needed in the sources).
    void SetIdentifyTexts(const char* serial, size_t serialLength, const char* model, size_t modelLength,
                          const char* firmware, size_t firmwareLength);

    // ---- SCSI transport
    void ExecuteScsi(ScsiRequestBlock& request, bool tolerateLockFailure);

    // ---- SCSI commands (true when the request ends with status 1). Buffers are given with
    // their size; a transfer that would not fit is refused without being sent.
    bool ReadCapacity16(uint64_t* lbaCount, uint32_t* blockLength);
    bool Inquiry(uint8_t* data56);
    bool InquiryLong(uint8_t* data46);
    bool InquiryFields(int* type, int* removable, char* vendor9, char* product17, char* revision5);
    bool Read10(uint32_t lba, uint16_t count, uint8_t* buffer, size_t bufferBytes);
    bool Write10(uint32_t lba, uint16_t count, const uint8_t* buffer, size_t bufferBytes);
    bool ReadBuffer(uint8_t mode, uint8_t bufferId, uint32_t units, uint8_t* buffer, size_t bufferBytes);
    bool WriteBuffer(uint8_t mode, uint8_t bufferId, uint32_t units, const uint8_t* buffer, size_t bufferBytes);

private:
    void RunScsiCommand(ScsiRequestBlock& request);
    ScsiRequestBlock NewRequest(uint8_t cdbLength) const;
    bool RunRequest(ScsiRequestBlock& request, bool tolerateLockFailure);
    // INQUIRY with the given allocation field into a 56-byte answer; the first outBytes go to out.
    static constexpr size_t kInquiryAnswerBytes = 56;
    bool RunInquiry(uint16_t allocationField, uint8_t* out, size_t outBytes);
    plat::DeviceHandle OpenPath();

    uint32_t scsiPort_ = kNoScsiPort;
    uint32_t scsiTarget_ = 0;
    uint32_t scsiLun_ = 0;
    uint32_t locationWord_ = 0;
    uint32_t flags_ = 0;
    uint32_t blockFactor_ = 1;
    plat::DeviceHandle handle_ = plat::kInvalidDeviceHandle;
    UsbLocationRecord usbLocation_{};
    char path_[kPathLength] = {};
    char displayName_[kPathLength] = {};
    int deviceNumber_ = 0;
    uint32_t busType_ = 0;
    uint64_t lbaCount_ = 0;
    plat::OsVersionInfo osVersion_;
    uint32_t commandTimeout_ = kDefaultCommandTimeout;
    char serial_[21] = {};
    char model_[41] = {};
    char firmware_[9] = {};
};

// Opens the device for one command when it is closed and closes it again at
// the end; a device that the caller holds open stays open.
class DeviceCommandScope {
public:
    DeviceCommandScope(StorageDevice& device, bool tolerateLockFailure) : device_(device) {
        if (!device_.IsOpen()) openedHere_ = device_.OpenForCommand(tolerateLockFailure);
    }
    ~DeviceCommandScope() {
        if (openedHere_) device_.CloseAfterCommand();
    }
    DeviceCommandScope(const DeviceCommandScope&) = delete;
    DeviceCommandScope& operator=(const DeviceCommandScope&) = delete;
    bool IsOpen() const { return device_.IsOpen(); }

private:
    StorageDevice& device_;
    bool openedHere_ = false;
};
