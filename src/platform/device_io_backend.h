#pragma once
// The device I/O interface seen from both sides: the system opens devices by
// path, sends control requests by code with input and output byte buffers and
// closes them; a backend (the simulated station, or a test's own) answers.
// Header-only so that the station can implement it without linking the system.
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

using DeviceHandle = intptr_t;
inline constexpr DeviceHandle kInvalidDeviceHandle = -1;

// Access rights of an open (the platform's generic read and write bits).
inline constexpr uint32_t kAccessRead = 0x80000000u;
inline constexpr uint32_t kAccessWrite = 0x40000000u;
inline constexpr uint32_t kAccessReadWrite = kAccessRead | kAccessWrite;

// Platform error numbers that callers test.
namespace err {
inline constexpr uint32_t kSuccess = 0;
inline constexpr uint32_t kInvalidFunction = 1;
inline constexpr uint32_t kFileNotFound = 2;
inline constexpr uint32_t kAccessDenied = 5;
inline constexpr uint32_t kInvalidHandle = 6;
inline constexpr uint32_t kNotEnoughMemory = 8;
inline constexpr uint32_t kNotReady = 21;
inline constexpr uint32_t kGenFailure = 31;
inline constexpr uint32_t kSharingViolation = 32;
inline constexpr uint32_t kLockViolation = 33;
inline constexpr uint32_t kNotSupported = 50;
inline constexpr uint32_t kInvalidParameter = 87;
inline constexpr uint32_t kSemTimeout = 121;
inline constexpr uint32_t kInsufficientBuffer = 122;
inline constexpr uint32_t kNotLocked = 158;
inline constexpr uint32_t kOperationAborted = 995;
inline constexpr uint32_t kIoPending = 997;
inline constexpr uint32_t kServiceAlreadyRunning = 1056;
inline constexpr uint32_t kIoDevice = 1117;
inline constexpr uint32_t kTimeout = 1460;
}  // namespace err

// The status word of a request that answered kIoPending while it has not ended.
inline constexpr uint32_t kStatusPending = 259;

// Control codes of the device layer.
namespace ioctl {
inline constexpr uint32_t kScsiPassThroughDirect = 0x4D014;
inline constexpr uint32_t kScsiMiniport = 0x4D008;
inline constexpr uint32_t kAtaPassThroughDirect = 0x4D030;
inline constexpr uint32_t kScsiGetAddress = 0x41018;
inline constexpr uint32_t kStorageQueryProperty = 0x2D1400;
inline constexpr uint32_t kStorageProtocolCommand = 0x2DD3C0;
inline constexpr uint32_t kStorageFirmwareGetInfo = 0x2D1C00;
inline constexpr uint32_t kStorageFirmwareDownload = 0x2DDC04;
inline constexpr uint32_t kStorageFirmwareActivate = 0x2DDC08;
inline constexpr uint32_t kStorageGetDeviceNumber = 0x2D1080;
inline constexpr uint32_t kVolumeGetVolumeDiskExtents = 0x560000;
inline constexpr uint32_t kFsctlLockVolume = 0x90018;
inline constexpr uint32_t kFsctlUnlockVolume = 0x9001C;
inline constexpr uint32_t kFsctlDismountVolume = 0x90020;
inline constexpr uint32_t kFsctlIsVolumeMounted = 0x90028;
}  // namespace ioctl

// SCSI pass-through direct. On the platform this block holds a pointer to the
// caller's data, so it travels as this struct (input and output are the same
// object, its size the input length); the field values are those of the
// platform block: Length 44, SenseInfoOffset 48.
struct ScsiPassThroughDirect {
    uint16_t length = 44;
    uint8_t scsiStatus = 0;
    uint8_t pathId = 0;
    uint8_t targetId = 0;
    uint8_t lun = 0;
    uint8_t cdbLength = 0;
    uint8_t senseInfoLength = 0;
    uint8_t dataIn = 0;  // 1 data from the device, 0 to the device or none
    uint32_t dataTransferLength = 0;
    uint32_t timeOutValue = 0;
    void* dataBuffer = nullptr;
    uint32_t senseInfoOffset = 48;
    uint8_t cdb[16] = {};
};

// The pass-through block followed by its sense buffer (the platform block is
// 80 bytes: 48 of request, 32 of sense).
struct ScsiPassThroughDirectWithSense {
    ScsiPassThroughDirect sptd;
    uint8_t sense[32] = {};
};

// ATA pass-through direct, likewise carried as a struct (platform Length 40).
struct AtaPassThroughDirect {
    uint16_t length = 40;
    uint16_t ataFlags = 0;
    uint8_t pathId = 0;
    uint8_t targetId = 0;
    uint8_t lun = 0;
    uint8_t reservedAsUchar = 0;
    uint32_t dataTransferLength = 0;
    uint32_t timeOutValue = 0;
    uint32_t reservedAsUlong = 0;
    void* dataBuffer = nullptr;
    uint8_t previousTaskFile[8] = {};
    uint8_t currentTaskFile[8] = {};
};

class DeviceIoBackend {
public:
    virtual ~DeviceIoBackend() = default;
    // Opens the device named by path (an opaque key such as "\\.\PHYSICALDRIVE3",
    // "\\.\e:", "\\.\Scsi2:"). Returns 0 and the handle, or a platform error number.
    virtual uint32_t OpenDevice(const std::string& path, uint32_t access, DeviceHandle* handle) = 0;
    // Runs one control request. in and out may be the same buffer. Returns 0 or an
    // error number; *bytesReturned is set in both cases.
    virtual uint32_t IoControl(DeviceHandle handle, uint32_t code, const void* in, uint32_t inLength,
                               void* out, uint32_t outLength, uint32_t* bytesReturned) = 0;
    virtual uint32_t CloseDevice(DeviceHandle handle) = 0;
    // The status word of the handle's last request that answered kIoPending (the
    // platform's OVERLAPPED status): kStatusPending while it runs, then its final status.
    virtual uint32_t PendingStatus(DeviceHandle handle) {
        (void)handle;
        return 0;
    }
};

}  // namespace plat
