#include "hardware/storage_device.h"

#include "platform/byte_order.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

void CopyTerminated(char* dst, size_t dstSize, const char* src, size_t srcLength) {
    const size_t n = src ? std::min(dstSize - 1, srcLength) : 0;
    if (n) std::memcpy(dst, src, n);
    std::memset(dst + n, 0, dstSize - n);
}

}  // namespace

StorageDevice::StorageDevice() : osVersion_(plat::GetOsVersion()) {}

// ------------------------------------------------------------------ open policy

plat::DeviceHandle StorageDevice::OpenPath() {
    if (!path_[0]) return plat::kInvalidDeviceHandle;
    return plat::OpenDevice(path_, plat::kAccessReadWrite);
}

bool StorageDevice::OpenForCommand(bool tolerateLockFailure) {
    if (IsOpen()) return true;  // never lose a handle that is already open
    handle_ = OpenPath();
    if (!IsOpen()) return false;
    if (!(flags_ & devflag::kDriveLetter)) return true;
    if (LockVolume() || tolerateLockFailure) return true;
    plat::CloseDevice(handle_);
    handle_ = plat::kInvalidDeviceHandle;
    return false;
}

void StorageDevice::CloseAfterCommand() {
    if (!IsOpen()) return;
    if (flags_ & devflag::kDriveLetter) UnlockVolume();
    plat::CloseDevice(handle_);
    handle_ = plat::kInvalidDeviceHandle;
}

plat::DeviceHandle StorageDevice::OpenPhysicalDrive(int number) {
    std::snprintf(path_, sizeof path_, "\\\\.\\PHYSICALDRIVE%d", number);
    std::snprintf(displayName_, sizeof displayName_, "PHYSICALDRIVE%d", number);
    if (IsOpen()) plat::CloseDevice(handle_);
    handle_ = OpenPath();
    return handle_;
}

plat::DeviceHandle StorageDevice::OpenDriveLetter(char letter) {
    std::snprintf(path_, sizeof path_, "\\\\.\\%c:", letter);
    std::snprintf(displayName_, sizeof displayName_, "%c:", letter);
    if (IsOpen()) plat::CloseDevice(handle_);
    handle_ = OpenPath();
    return handle_;
}

plat::DeviceHandle StorageDevice::OpenScsiPort(int port) const {
    char path[kPathLength];
    std::snprintf(path, sizeof path, "%s%d:", "\\\\.\\Scsi", port);
    return plat::OpenDevice(path, plat::kAccessReadWrite);
}

bool StorageDevice::OpenScsiPortHandle() {
    if (IsOpen()) return true;
    handle_ = OpenScsiPort(int(scsiPort_));
    return IsOpen();
}

bool StorageDevice::LockVolume() {
    if (!IoControl(plat::ioctl::kFsctlLockVolume, nullptr, 0, nullptr, 0)) return false;
    if (osVersion_.major < 6) {
        flags_ |= devflag::kVolumeLocked;
        return true;
    }
    if (IoControl(plat::ioctl::kFsctlDismountVolume, nullptr, 0, nullptr, 0)) {
        flags_ |= devflag::kVolumeLocked;
        return true;
    }
    IoControl(plat::ioctl::kFsctlUnlockVolume, nullptr, 0, nullptr, 0);
    return false;
}

void StorageDevice::UnlockVolume() {
    if (IoControl(plat::ioctl::kFsctlUnlockVolume, nullptr, 0, nullptr, 0) && osVersion_.major >= 6)
        IoControl(plat::ioctl::kFsctlIsVolumeMounted, nullptr, 0, nullptr, 0);
    flags_ &= ~devflag::kVolumeLocked;
}

void StorageDevice::CloseStorageDevice() {
    CloseAfterCommand();
    flags_ = 0;
    scsiPort_ = kNoScsiPort;
}

bool StorageDevice::IoControl(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                              uint32_t* bytesReturned) {
    return plat::DeviceIoControl(handle_, code, in, inLength, out, outLength, bytesReturned);
}

// ------------------------------------------------------------------ accessors

void StorageDevice::GetLocationRecord(UsbLocationRecord* out) const {
    if (out) *out = usbLocation_;
}

void StorageDevice::SetLocationRecord(const UsbLocationRecord& record) { usbLocation_ = record; }

uint32_t StorageDevice::GetPackedScsiAddress() const {
    return (scsiPort_ & 0xFF) << 16 | (scsiTarget_ & 0xFF) << 8 | (scsiLun_ & 0xFF);
}

void StorageDevice::SetScsiAddress(uint32_t port, uint32_t target, uint32_t lun) {
    if (scsiPort_ != kNoScsiPort) return;
    scsiPort_ = port;
    scsiTarget_ = target;
    scsiLun_ = lun;
}

void StorageDevice::GetDisplayName(char* out, size_t size) const {
    if (out && size) CopyTerminated(out, size, displayName_, std::strlen(displayName_));
}

void StorageDevice::SetDisplayName(const char* name) {
    CopyTerminated(displayName_, sizeof displayName_, name, name ? std::strlen(name) : 0);
}

uint32_t StorageDevice::SetCommandTimeout(uint32_t seconds) {
    commandTimeout_ = seconds ? seconds : kDefaultCommandTimeout;
    return commandTimeout_;
}

void StorageDevice::ClearIdentifyTexts() {
    std::memset(serial_, 0, sizeof serial_);
    std::memset(model_, 0, sizeof model_);
    std::memset(firmware_, 0, sizeof firmware_);
}

void StorageDevice::SetIdentifyTexts(const char* serial, size_t serialLength, const char* model, size_t modelLength,
                                     const char* firmware, size_t firmwareLength) {
    CopyTerminated(serial_, sizeof serial_, serial, serialLength);
    CopyTerminated(model_, sizeof model_, model, modelLength);
    CopyTerminated(firmware_, sizeof firmware_, firmware, firmwareLength);
}

// ------------------------------------------------------------------ SCSI transport

void StorageDevice::ExecuteScsi(ScsiRequestBlock& request, bool tolerateLockFailure) {
    // A device found only as a SCSI adapter has no path to send SCSI commands to; its kept
    // path (if any) is not opened for them.
    if (request.requestKind == scsi::kExecuteScsi && !IsOpenedByPath()) {
        request.requestStatus = scsi::kStatusNoDevice;
        return;
    }
    DeviceCommandScope scope(*this, tolerateLockFailure);
    if (!scope.IsOpen()) {
        request.requestStatus = scsi::kStatusFailed;
        return;
    }
    switch (request.requestKind) {
    case scsi::kExecuteScsi:
        RunScsiCommand(request);
        break;
    case 0:
    case 3:
        request.requestStatus = scsi::kStatusDone;
        break;
    default:
        request.requestStatus = scsi::kStatusFailed;
        break;
    }
}

void StorageDevice::RunScsiCommand(ScsiRequestBlock& request) {
    // A request that would overrun its own CDB or sense area, or that names data without a
    // buffer, is refused without being sent.
    if (request.cdbLength == 0 || request.cdbLength > sizeof request.cdb || request.senseLength > scsi::kSenseLength ||
        (request.dataLength && !request.data)) {
        request.requestStatus = scsi::kStatusFailed;
        return;
    }
    plat::ScsiPassThroughDirectWithSense s;
    plat::ScsiPassThroughDirect& d = s.sptd;
    d.length = 44;
    d.pathId = 0;
    d.targetId = request.target;
    d.lun = request.lun;
    d.cdbLength = request.cdbLength;
    d.senseInfoLength = request.senseLength;
    d.dataIn = (request.directionFlags & scsi::kDirIn) ? 1 : 0;
    d.dataTransferLength = request.dataLength;
    d.dataBuffer = request.data;
    d.timeOutValue = commandTimeout_;
    d.senseInfoOffset = 48;
    std::memcpy(d.cdb, request.cdb, request.cdbLength);

    uint32_t returned = 0;
    if (!IoControl(plat::ioctl::kScsiPassThroughDirect, &s, sizeof s, &s, sizeof s, &returned)) {
        const uint32_t error = plat::GetLastError();
        std::memset(request.sense, 0, request.senseLength);
        const uint8_t key = error == plat::err::kInvalidParameter ? 5 : 4;
        if (request.senseLength > 0) request.sense[0] = 0x70;
        if (request.senseLength > 2) request.sense[2] = key;
        request.requestStatus = error == plat::err::kInvalidParameter ? scsi::kStatusInvalid : scsi::kStatusFailed;
        return;
    }
    request.targetStatus = d.scsiStatus;
    request.adapterStatus = 0;
    if (d.scsiStatus == 0) {
        request.requestStatus = scsi::kStatusDone;
    } else if (d.scsiStatus == 2) {
        std::memcpy(request.sense, s.sense, request.senseLength);
        // An ATA status return descriptor without the error bit: an ATA pass-through that
        // asked for its registers back.
        const bool ataOk = request.sense[8] == 9 && !(request.sense[21] & 1);
        request.requestStatus = ataOk ? scsi::kStatusDone : scsi::kStatusFailed;
    } else {
        request.requestStatus = scsi::kStatusFailed;
    }
}

ScsiRequestBlock StorageDevice::NewRequest(uint8_t cdbLength) const {
    return MakeScsiRequest(uint8_t(scsiPort_), uint8_t(scsiTarget_), uint8_t(scsiLun_), cdbLength);
}

bool StorageDevice::RunRequest(ScsiRequestBlock& request, bool tolerateLockFailure) {
    ExecuteScsi(request, tolerateLockFailure);
    return request.requestStatus == scsi::kStatusDone;
}

// ------------------------------------------------------------------ SCSI commands

bool StorageDevice::ReadCapacity16(uint64_t* lbaCount, uint32_t* blockLength) {
    uint8_t answer[32] = {};
    ScsiRequestBlock r = NewRequest(16);
    r.cdb[0] = 0x9E;
    r.cdb[1] = 0x10;
    r.cdb[13] = 0x20;
    r.directionFlags = scsi::kDirIn;
    r.dataLength = sizeof answer;
    r.data = answer;
    uint64_t count = 0;
    uint32_t length = 0;
    if (RunRequest(r, true)) {
        const uint64_t last = plat::LoadBe64(answer);
        count = int64_t(last) > 0 ? last + 1 : last;
        length = plat::LoadBe32(answer + 8);
    }
    if (lbaCount) *lbaCount = count;
    if (blockLength) {
        *blockLength = length;
        // A block shorter than 512 bytes still counts as one unit, never as zero.
        blockFactor_ = std::max<uint32_t>(1, length / 512);
    }
    return r.requestStatus == scsi::kStatusDone;
}

bool StorageDevice::Inquiry(uint8_t* data56) {
    uint8_t answer[56] = {};
    ScsiRequestBlock r = NewRequest(6);
    const uint8_t cdb[6] = {0x12, 0x00, 0x00, 0x00, 0x38, 0x00};
    std::memcpy(r.cdb, cdb, sizeof cdb);
    r.directionFlags = scsi::kDirIn;
    r.dataLength = sizeof answer;
    r.data = answer;
    if (!RunRequest(r, true)) return false;
    if (data56) std::memcpy(data56, answer, 56);
    return true;
}

bool StorageDevice::InquiryLong(uint8_t* data46) {
    uint8_t answer[56] = {};
    ScsiRequestBlock r = NewRequest(6);
    const uint8_t cdb[6] = {0x12, 0x00, 0x00, 0x55, 0x2E, 0x00};
    std::memcpy(r.cdb, cdb, sizeof cdb);
    r.directionFlags = scsi::kDirIn;
    r.dataLength = sizeof answer;
    r.data = answer;
    if (!RunRequest(r, true)) return false;
    if (data46) std::memcpy(data46, answer, 46);
    return true;
}

bool StorageDevice::InquiryFields(int* type, int* removable, char* vendor9, char* product17, char* revision5) {
    uint8_t answer[56] = {};
    const bool ok = Inquiry(answer);
    if (!ok) {
        if (type) *type = -1;
        if (removable) *removable = 0;
        if (vendor9) vendor9[0] = 0;
        return false;
    }
    if (type) *type = answer[0] & 0x1F;
    if (removable) *removable = (answer[1] & 0x80) ? 1 : 0;
    if (vendor9) CopyTerminated(vendor9, 9, reinterpret_cast<const char*>(answer + 8), 8);
    if (product17) CopyTerminated(product17, 17, reinterpret_cast<const char*>(answer + 16), 16);
    if (revision5) CopyTerminated(revision5, 5, reinterpret_cast<const char*>(answer + 32), 4);
    return true;
}

bool StorageDevice::Read10(uint32_t lba, uint16_t count, uint8_t* buffer, size_t bufferBytes) {
    const uint64_t bytes = uint64_t(count) * blockFactor_ * 512;
    if (!buffer || bytes > bufferBytes || bytes > 0xFFFFFFFFu) return false;
    std::memset(buffer, 0, size_t(bytes));
    ScsiRequestBlock r = NewRequest(10);
    r.cdb[0] = 0x28;
    r.cdb[1] = 0x04;
    plat::StoreBe32(r.cdb + 2, lba);
    plat::StoreBe16(r.cdb + 7, count);
    r.directionFlags = scsi::kDirIn;
    r.dataLength = uint32_t(bytes);
    r.data = buffer;
    return RunRequest(r, true);
}

bool StorageDevice::Write10(uint32_t lba, uint16_t count, const uint8_t* buffer, size_t bufferBytes) {
    const uint64_t bytes = uint64_t(count) * blockFactor_ * 512;
    if (!buffer || bytes > bufferBytes || bytes > 0xFFFFFFFFu) return false;
    ScsiRequestBlock r = NewRequest(10);
    r.cdb[0] = 0x2A;
    r.cdb[1] = uint8_t(scsiLun_ * 32 + 4);
    plat::StoreBe32(r.cdb + 2, lba);
    plat::StoreBe16(r.cdb + 7, count);
    r.directionFlags = scsi::kDirOut;
    r.dataLength = uint32_t(bytes);
    r.data = const_cast<uint8_t*>(buffer);  // data to the device: never written
    return RunRequest(r, false);
}

bool StorageDevice::ReadBuffer(uint8_t mode, uint8_t bufferId, uint32_t units, uint8_t* buffer, size_t bufferBytes) {
    const uint64_t bytes = uint64_t(units) * 512;
    if (bytes > 0xFFFFFF || (bytes && (!buffer || bytes > bufferBytes))) return false;
    if (bytes) std::memset(buffer, 0, size_t(bytes));
    ScsiRequestBlock r = NewRequest(10);
    r.cdb[0] = 0x3C;
    r.cdb[1] = mode;
    r.cdb[2] = bufferId;
    plat::StoreBe24(r.cdb + 6, uint32_t(bytes));
    r.directionFlags = scsi::kDirIn;
    r.dataLength = uint32_t(bytes);
    r.data = buffer;
    return RunRequest(r, true);
}

bool StorageDevice::WriteBuffer(uint8_t mode, uint8_t bufferId, uint32_t units, const uint8_t* buffer,
                                size_t bufferBytes) {
    const uint64_t bytes = uint64_t(units) * 512;
    if (bytes > 0xFFFFFF || (bytes && (!buffer || bytes > bufferBytes))) return false;
    ScsiRequestBlock r = NewRequest(10);
    r.cdb[0] = 0x3B;
    r.cdb[1] = mode;
    r.cdb[2] = bufferId;
    plat::StoreBe24(r.cdb + 6, uint32_t(bytes));
    r.directionFlags = scsi::kDirOut;
    r.dataLength = uint32_t(bytes);
    r.data = const_cast<uint8_t*>(buffer);  // data to the device: never written
    return RunRequest(r, false);
}
