/*
 * Builds SCSI commands for one device, sends them with the pass-through control request and turns
 * the outcome into a request status, a bool and decoded fields. A command method takes a block
 * from NewRequest, fills it and hands it to RunRequest; ExecuteScsi then keeps the device open
 * through a DeviceCommandScope while RunScsiCommand does the exchange. flags_ steers this path:
 * SCSI commands need the physical-drive or drive-letter flag, and the latter also brings in volume
 * locking. Read10 and Write10 size their transfers by blockFactor_, so ReadCapacity16 has to run
 * first, with a blockLength pointer, when blocks are larger than 512 bytes.
 */
#include "hardware/storage_device.h"

#include "platform/byte_order.h"
#include "platform/scsi_cdbs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Copies at most dstSize - 1 bytes and zeroes the rest of dst, so the text is terminated and no
// old characters stay behind it. With dstSize 9 and srcLength 20, 8 bytes are copied and one zero
// follows. A null src gives an empty text. dstSize must be at least 1, because dstSize - 1 would
// wrap at 0.
void CopyTerminated(char* dst, size_t dstSize, const char* src, size_t srcLength) {
    const size_t n = src ? std::min(dstSize - 1, srcLength) : 0;
    if (n) std::memcpy(dst, src, n);
    std::memset(dst + n, 0, dstSize - n);
}

}  // namespace

// The version is read once here; LockVolume and UnlockVolume choose their steps by its major
// number.
StorageDevice::StorageDevice() : osVersion_(plat::GetOsVersion()) {}

// ------------------------------------------------------------------ open policy

plat::DeviceHandle StorageDevice::OpenPath() {
    if (!path_[0]) return plat::kInvalidDeviceHandle;
    return plat::OpenDevice(path_, plat::kAccessReadWrite);
}

// Opens by path and, for a drive letter, takes the volume lock. When the lock fails,
// tolerateLockFailure decides: true keeps the handle without the lock, false closes it again so
// that a failed call leaves no handle open.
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
    // The unlock goes through handle_, so it must come before the close. It is sent for a drive
    // letter even when a failed lock was tolerated.
    if (flags_ & devflag::kDriveLetter) UnlockVolume();
    plat::CloseDevice(handle_);
    handle_ = plat::kInvalidDeviceHandle;
}

plat::DeviceHandle StorageDevice::OpenPhysicalDrive(int number) {
    std::snprintf(path_, sizeof path_, "\\\\.\\PHYSICALDRIVE%d", number);
    std::snprintf(displayName_, sizeof displayName_, "PHYSICALDRIVE%d", number);
    // An earlier handle is closed before handle_ is overwritten, or it would leak. flags_ is not
    // touched here: ExecuteScsi accepts SCSI commands only once kPhysicalDrive or kDriveLetter has
    // been set through SetFlags.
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

// From major version 6 on, the lock counts only together with a dismount. If the dismount fails,
// the lock is given back and the call fails without setting kVolumeLocked. Older systems are done
// after the lock alone.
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
    // The flag is dropped whether or not the unlock request succeeded.
    flags_ &= ~devflag::kVolumeLocked;
}

void StorageDevice::CloseStorageDevice() {
    // This must run before flags_ is cleared, because it reads kDriveLetter to decide on the
    // unlock. Putting scsiPort_ back to kNoScsiPort afterwards lets SetScsiAddress accept a new
    // address.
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
    // Each part is cut to one byte: port 2, target 1, LUN 3 pack to 0x020103. A device without an
    // address shows 0xFF in the port byte.
    return (scsiPort_ & 0xFF) << 16 | (scsiTarget_ & 0xFF) << 8 | (scsiLun_ & 0xFF);
}

void StorageDevice::SetScsiAddress(uint32_t port, uint32_t target, uint32_t lun) {
    if (scsiPort_ != kNoScsiPort) return;
    scsiPort_ = port;
    scsiTarget_ = target;
    scsiLun_ = lun;
}

void StorageDevice::GetDisplayName(char* out, size_t size) const {
    // Size 0 is turned away here because CopyTerminated needs room for the terminator.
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
    // The scope closes the device on each return below, but only if it opened it. When the caller
    // already holds the device open, no lock is attempted and tolerateLockFailure has no effect.
    DeviceCommandScope scope(*this, tolerateLockFailure);
    if (!scope.IsOpen()) {
        request.requestStatus = scsi::kStatusFailed;
        return;
    }
    switch (request.requestKind) {
    case scsi::kExecuteScsi:
        RunScsiCommand(request);
        break;
    // Kinds 0 and 3 send nothing to the device; they report done once it could be opened.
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
    // This length and the sense offset of 48 below are fixed numbers that must agree with the
    // layout of ScsiPassThroughDirectWithSense. The driver uses the offset to place the sense
    // data, which is later read from s.sense.
    d.length = 44;
    d.pathId = 0;
    d.targetId = request.target;
    d.lun = request.lun;
    d.cdbLength = request.cdbLength;
    d.senseInfoLength = request.senseLength;
    // Anything without the in flag, including a command without data, is sent with direction 0.
    d.dataIn = (request.directionFlags & scsi::kDirIn) ? 1 : 0;
    d.dataTransferLength = request.dataLength;
    d.dataBuffer = request.data;
    d.timeOutValue = commandTimeout_;
    d.senseInfoOffset = 48;
    std::memcpy(d.cdb, request.cdb, request.cdbLength);

    uint32_t returned = 0;
    if (!IoControl(plat::ioctl::kScsiPassThroughDirect, &s, sizeof s, &s, sizeof s, &returned)) {
        // The error code is read first, before another call can replace it. As the device returned
        // no sense data, a fixed-format one (0x70) is made up: key 5, illegal request, for an
        // invalid parameter and key 4, hardware error, otherwise. The two length tests keep a
        // short sense area from being overrun. targetStatus and adapterStatus keep their earlier
        // values on this route.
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
        // Status 2 is CHECK CONDITION, which a successful ATA pass-through also gives when it
        // returns registers. The descriptor starts at sense byte 8 with code 9, and its byte 13,
        // sense[21], is the ATA status register with the error flag in bit 0.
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
    // The address parts are narrowed to bytes; an unset port goes in as 255.
    return MakeScsiRequest(uint8_t(scsiPort_), uint8_t(scsiTarget_), uint8_t(scsiLun_), cdbLength);
}

bool StorageDevice::RunRequest(ScsiRequestBlock& request, bool tolerateLockFailure) {
    ExecuteScsi(request, tolerateLockFailure);
    return request.requestStatus == scsi::kStatusDone;
}

// ------------------------------------------------------------------ SCSI commands

bool StorageDevice::ReadCapacity16(uint64_t* lbaCount, uint32_t* blockLength) {
    using namespace scsicdb;
    uint8_t answer[readcap16::kAnswerBytes] = {};
    ScsiRequestBlock r = NewRequest(readcap16::kLength);
    BuildReadCapacity16(r.cdb, sizeof answer);
    r.directionFlags = scsi::kDirIn;
    r.dataLength = sizeof answer;
    r.data = answer;
    // Both results start at 0 and stay there when the command fails, so the caller's variables are
    // written in either case.
    uint64_t count = 0;
    uint32_t length = 0;
    if (RunRequest(r, true)) {
        const uint64_t last = plat::LoadBe64(answer + readcap16::kLastLba);
        // The device reports the address of its last block, so 999 means 1000 blocks. A value of 0
        // or one with the top bit set is passed on unchanged; adding 1 to all ones would wrap to
        // 0.
        count = int64_t(last) > 0 ? last + 1 : last;
        length = plat::LoadBe32(answer + readcap16::kBlockLength);
    }
    if (lbaCount) *lbaCount = count;
    // The factor is renewed only when the caller asks for the block length: 4096 gives 8, 512
    // gives 1, and the 0 of a failed command gives 1.
    if (blockLength) {
        *blockLength = length;
        // A block shorter than 512 bytes still counts as one unit, never as zero.
        blockFactor_ = std::max<uint32_t>(1, length / 512);
    }
    return r.requestStatus == scsi::kStatusDone;
}

// The allocation field only goes into the CDB; the transfer itself is 56 bytes whatever the field
// says. The answer lands in a local buffer first, so out stays unchanged on failure, and a null
// out merely tests whether the device answers.
bool StorageDevice::RunInquiry(uint16_t allocationField, uint8_t* out, size_t outBytes) {
    uint8_t answer[kInquiryAnswerBytes] = {};
    ScsiRequestBlock r = NewRequest(scsicdb::inquiry::kLength);
    scsicdb::BuildInquiry(r.cdb, allocationField);
    r.directionFlags = scsi::kDirIn;
    r.dataLength = sizeof answer;
    r.data = answer;
    if (!RunRequest(r, true)) return false;
    if (out) std::memcpy(out, answer, std::min(outBytes, sizeof answer));
    return true;
}

bool StorageDevice::Inquiry(uint8_t* data56) { return RunInquiry(kInquiryAnswerBytes, data56, kInquiryAnswerBytes); }

// The long form keeps the request's own field value 0x552E (bytes 3 and 4) and its
// first 46 answer bytes.
bool StorageDevice::InquiryLong(uint8_t* data46) { return RunInquiry(0x552E, data46, 46); }

bool StorageDevice::InquiryFields(int* type, int* removable, char* vendor9, char* product17, char* revision5) {
    uint8_t answer[56] = {};
    const bool ok = Inquiry(answer);
    if (!ok) {
        if (type) *type = -1;
        if (removable) *removable = 0;
        if (vendor9) vendor9[0] = 0;
        return false;
    }
    using namespace scsicdb::inquiry;
    // The low five bits are the device type; the upper three hold the peripheral qualifier and are
    // masked off. Removable is bit 7 of its byte.
    if (type) *type = answer[kDeviceType] & 0x1F;
    if (removable) *removable = (answer[kRemovable] & 0x80) ? 1 : 0;
    // INQUIRY texts carry no terminator, so each output needs one byte more than its field.
    // Padding blanks are kept.
    if (vendor9) CopyTerminated(vendor9, kVendorBytes + 1, reinterpret_cast<const char*>(answer + kVendor), kVendorBytes);
    if (product17)
        CopyTerminated(product17, kProductBytes + 1, reinterpret_cast<const char*>(answer + kProduct), kProductBytes);
    if (revision5)
        CopyTerminated(revision5, kRevisionBytes + 1, reinterpret_cast<const char*>(answer + kRevision), kRevisionBytes);
    return true;
}

bool StorageDevice::Read10(uint32_t lba, uint16_t count, uint8_t* buffer, size_t bufferBytes) {
    // The product is formed in 64 bits so that it cannot wrap before the checks: count 8 with
    // factor 8 gives 32768 bytes. It must fit both the buffer and the 32-bit transfer length.
    const uint64_t bytes = uint64_t(count) * blockFactor_ * 512;
    if (!buffer || bytes > bufferBytes || bytes > 0xFFFFFFFFu) return false;
    std::memset(buffer, 0, size_t(bytes));
    ScsiRequestBlock r = NewRequest(scsicdb::rw10::kLength);
    scsicdb::BuildRw10(r.cdb, scsicdb::kRead10, 0x04, lba, count);
    r.directionFlags = scsi::kDirIn;
    r.dataLength = uint32_t(bytes);
    r.data = buffer;
    return RunRequest(r, true);
}

bool StorageDevice::Write10(uint32_t lba, uint16_t count, const uint8_t* buffer, size_t bufferBytes) {
    const uint64_t bytes = uint64_t(count) * blockFactor_ * 512;
    if (!buffer || bytes > bufferBytes || bytes > 0xFFFFFFFFu) return false;
    ScsiRequestBlock r = NewRequest(scsicdb::rw10::kLength);
    // The LUN goes into the top three bits of this byte, so LUN 1 gives 0x24.
    scsicdb::BuildRw10(r.cdb, scsicdb::kWrite10, uint8_t(scsiLun_ * 32 + 4), lba, count);
    r.directionFlags = scsi::kDirOut;
    r.dataLength = uint32_t(bytes);
    r.data = const_cast<uint8_t*>(buffer);  // data to the device: never written
    // Unlike the reads, a write to a drive letter is not sent when the volume cannot be locked.
    return RunRequest(r, false);
}

bool StorageDevice::ReadBuffer(uint8_t mode, uint8_t bufferId, uint32_t units, uint8_t* buffer, size_t bufferBytes) {
    const uint64_t bytes = uint64_t(units) * 512;
    // The CDB has a 24-bit length field: 32767 units (16776704 bytes) pass, 32768 do not. With 0
    // units a null buffer is accepted and no data is transferred.
    if (bytes > 0xFFFFFF || (bytes && (!buffer || bytes > bufferBytes))) return false;
    if (bytes) std::memset(buffer, 0, size_t(bytes));
    ScsiRequestBlock r = NewRequest(scsicdb::buffer10::kLength);
    scsicdb::BuildBuffer10(r.cdb, scsicdb::kReadBuffer, mode, bufferId, uint32_t(bytes));
    r.directionFlags = scsi::kDirIn;
    r.dataLength = uint32_t(bytes);
    r.data = buffer;
    return RunRequest(r, true);
}

bool StorageDevice::WriteBuffer(uint8_t mode, uint8_t bufferId, uint32_t units, const uint8_t* buffer,
                                size_t bufferBytes) {
    const uint64_t bytes = uint64_t(units) * 512;
    // The limits are those of ReadBuffer, but the request below insists on the volume lock, as
    // Write10 does.
    if (bytes > 0xFFFFFF || (bytes && (!buffer || bytes > bufferBytes))) return false;
    ScsiRequestBlock r = NewRequest(scsicdb::buffer10::kLength);
    scsicdb::BuildBuffer10(r.cdb, scsicdb::kWriteBuffer, mode, bufferId, uint32_t(bytes));
    r.directionFlags = scsi::kDirOut;
    r.dataLength = uint32_t(bytes);
    r.data = const_cast<uint8_t*>(buffer);  // data to the device: never written
    return RunRequest(r, false);
}
