/*
 * Simulates one drive behind the platform's device-control interface. Resolve turns a device path
 * into a face (disk, adapter or volume), Open admits a handle, and IoControl picks the routine for
 * the request code. SCSI commands are looked up in scsi_ by opcode, while NVMe commands from four
 * different request layouts are rebuilt as an NvmeCommand and meet in RunNvme, which hands them to
 * controller_. Fault rules are matched on the way and can fail, delay, hang or shorten a request.
 * IoControl holds mutex_ throughout, but fault waits release it, so state read before a wait may
 * have changed after it.
 */
#include "sim/nvme_drive.h"

#include "platform/byte_order.h"
#include "platform/scsi_cdbs.h"
#include "sim/handler_table.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace sim {
using plat::CopyBytes;
namespace {

using namespace plat;

// This value goes into the SCSI status byte, while the two keys below go into byte 2 of the sense
// data, so the shared value 2 of this and kNotReadyKey has no meaning.
constexpr uint8_t kCheckCondition = 2;
constexpr uint8_t kIllegalRequest = 5;
constexpr uint8_t kNotReadyKey = 2;
// A hung request looks again for its cancellation at this interval of the clock.
constexpr uint32_t kHangStepMs = 100;

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Parses "<prefix><decimal><suffix>" exactly.
bool ParseNumbered(const std::string& key, const char* prefix, const char* suffix, int* number) {
    if (!StartsWith(key, prefix)) return false;
    size_t i = std::strlen(prefix);
    size_t digits = 0;
    int value = 0;
    // The six-digit cap keeps value at 999999 or less, so the int cannot overflow. A seventh digit
    // stays in the tail and makes the suffix comparison fail.
    while (i < key.size() && std::isdigit(static_cast<unsigned char>(key[i])) && digits < 6) {
        value = value * 10 + (key[i] - '0');
        ++i;
        ++digits;
    }
    // The whole tail must equal the suffix: "\\.\scsi2:" with suffix ":" gives 2, and
    // "\\.\scsi2:x" is refused. *number is left untouched on failure, while leading zeros are
    // accepted.
    if (!digits || key.substr(i) != suffix) return false;
    *number = value;
    return true;
}

// Fills a fixed-width field padded with spaces and with no terminator. Longer text is cut: width 4
// turns "ABCDEF" into "ABCD", and "AB" into "AB" plus two spaces.
void CopyText(uint8_t* dst, size_t width, const std::string& text) {
    std::memset(dst, ' ', width);
    CopyBytes(dst, text.data(), std::min(width, text.size()));
}

// The vendor range depends on the queue: opcode 0x90 is vendor-specific on an I/O queue but not on
// the admin queue.
bool IsVendorOpcode(uint8_t opcode, bool admin) { return admin ? opcode >= 0xC0 : opcode >= 0x80; }

}  // namespace

// Builds a check condition with 18 bytes of fixed-format sense data. Byte 7 counts the bytes that
// follow it, so 18 - 8 gives the 10 stored there; the two must change together.
ScsiResult ScsiResult::Check(uint8_t key, uint8_t asc, uint8_t ascq) {
    ScsiResult r;
    r.status = kCheckCondition;
    r.sense.assign(18, 0);
    r.sense[0] = 0x70;
    r.sense[2] = key;
    r.sense[7] = 10;
    r.sense[12] = asc;
    r.sense[13] = ascq;
    return r;
}

NvmeDrive::NvmeDrive(const DriveConfig& config) : config_(config) {
    for (char c : config_.letters) {
        VolumeState v;
        // Letters are kept in lower case because Resolve compares them with the key as it stands
        // and Volume folds its argument the same way.
        v.letter = char(std::tolower(static_cast<unsigned char>(c)));
        volumes_.push_back(v);
    }
    controller_.SetIdentity(config_.serial, config_.model, config_.firmware);
    // A block count of zero adds no namespace here; the capacity, read and write handlers answer
    // not ready when Namespace(1) gives null.
    if (config_.blockCount) controller_.AddNamespace(config_.blockCount, config_.blockSize);
    firmware_ = std::make_unique<DriveFirmware>(controller_, config_.firmwareState);

    // Standard INQUIRY data as the platform's stack reports it.
    inquiry_.fill(0);
    inquiry_[0] = 0x00;
    // The top bit of byte 1 marks removable media, which is reported for USB only.
    // DeviceDescriptor derives its removable flag from the same test, so both answers agree.
    inquiry_[1] = config_.busType == bustype::kUsb ? 0x80 : 0x00;
    inquiry_[2] = 0x06;
    inquiry_[3] = 0x02;
    // The additional length counts the bytes after byte 4, hence the array size less 5.
    inquiry_[4] = uint8_t(inquiry_.size() - 5);
    const bool ata = config_.stack == DriveStack::Sata;
    CopyText(&inquiry_[8], 8, ata ? "ATA" : "NVMe");
    CopyText(&inquiry_[16], 16, config_.model);
    CopyText(&inquiry_[32], 4, config_.firmware);
    // The installed handlers capture this, so the drive must stay at the same address for as long
    // as they can be called.
    InstallScsiHandlers();
    InstallControlHandlers();
}

// present_ must change before the waits are ended. WaitUnlocked takes its token first and tests
// present_ second, so a removal is seen either through the flag or through the stopped token.
void NvmeDrive::SetPresent(bool present) {
    present_ = present;
    if (!present) AbortWaits();
}

void NvmeDrive::AbortWaits() {
    std::stop_source ended;
    {
        std::lock_guard l(abortMutex_);
        // Swapping in a fresh source ends only the waits that hold a token of the old one; later
        // requests get a token that has not been stopped.
        ended = std::exchange(abort_, std::stop_source());
    }
    // The stop is requested after abortMutex_ is released, so whatever it wakes or runs does not
    // find that mutex held.
    ended.request_stop();
}

// Sleeps with the device lock released, so other requests can run meanwhile, and takes it again
// before returning. Gives true only if the full time passed and the drive is still present. The
// caller must treat drive state read earlier as stale.
bool NvmeDrive::WaitUnlocked(IoRequest& rq, uint32_t ms) {
    std::stop_token abort;
    {
        std::lock_guard l(abortMutex_);
        abort = abort_.get_token();
    }
    // Gone before the token was taken: its abort has already been given.
    if (!present_) return false;
    if (rq.deviceLock) rq.deviceLock->unlock();
    const bool ranOut = SleepMs(ms, abort);
    if (rq.deviceLock) rq.deviceLock->lock();
    return ranOut && present_;
}

void NvmeDrive::SetScsiHandler(uint8_t cdbOpcode, ScsiHandler handler) {
    // The table is changed under mutex_, which ScsiPassThrough also holds while it looks up and
    // runs a handler.
    std::lock_guard l(mutex_);
    PutHandler(scsi_, cdbOpcode, std::move(handler));
}

void NvmeDrive::SetControlHandler(uint32_t controlCode, ControlHandler handler) {
    std::lock_guard l(mutex_);
    PutHandler(controls_, controlCode, std::move(handler));
}

void NvmeDrive::SetAtaHandler(std::function<uint32_t(plat::AtaPassThroughDirect&)> handler) {
    std::lock_guard l(mutex_);
    ata_ = std::move(handler);
}

// Looks the letter up in either case and returns a pointer into volumes_, or null when the drive
// has no such volume.
VolumeState* NvmeDrive::Volume(char letter) {
    letter = char(std::tolower(static_cast<unsigned char>(letter)));
    for (auto& v : volumes_)
        if (v.letter == letter) return &v;
    return nullptr;
}

// Matches lower-case device paths only, as the prefixes and stored letters are lower case and the
// key is not folded. A negative disk or port number switches that face off. *face is written only
// on success.
bool NvmeDrive::Resolve(const std::string& key, int* face) const {
    int n = 0;
    if (config_.diskNumber >= 0 && ParseNumbered(key, "\\\\.\\physicaldrive", "", &n) && n == config_.diskNumber) {
        *face = kDiskFace;
        return true;
    }
    if (config_.scsiPort >= 0 && ParseNumbered(key, "\\\\.\\scsi", ":", &n) && n == config_.scsiPort) {
        *face = kAdapterFace;
        return true;
    }
    // A volume path is exactly six characters, such as "\\.\c:", with the letter at index 4 and
    // the colon at index 5.
    if (key.size() == 6 && StartsWith(key, "\\\\.\\") && key[5] == ':') {
        // The low byte of the face holds the kind and the next byte the letter, so 'c' (0x63)
        // gives kVolumeFace | 0x6300. Close and VolumeControl get the letter back with face >> 8,
        // and IoControl masks the kind with 0xFF.
        for (const auto& v : volumes_)
            if (v.letter == key[4]) {
                *face = kVolumeFace | (uint8_t(v.letter) << 8);
                return true;
            }
    }
    return false;
}

uint32_t NvmeDrive::Open(int, plat::DeviceHandle) {
    std::lock_guard l(mutex_);
    if (!present_) return err::kFileNotFound;
    const auto f = faults_.Match(kOpenRequest, -1);
    // Only a Fail rule affects an open; a rule with another action lets it succeed at once,
    // without a wait.
    if (f && f->action == FaultRule::Action::Fail) return f->error;
    return err::kSuccess;
}

void NvmeDrive::Close(int face, plat::DeviceHandle handle) {
    std::lock_guard l(mutex_);
    if ((face & 0xFF) != kVolumeFace) return;
    // Closing the handle that holds a volume lock releases the lock, but does not count as an
    // unlock. A lock held by another handle stays.
    if (VolumeState* v = Volume(char(face >> 8)); v && v->lockOwner == handle) v->lockOwner = kInvalidDeviceHandle;
}

// Carries out the part of a rule that comes before the command. Success means go on; other codes
// end the request. Status and ShortData fall to the default branch because callers apply them
// later. May release and retake the device lock.
uint32_t NvmeDrive::ApplyDelayOrFail(IoRequest& rq, const std::optional<FaultRule>& f, uint32_t timeoutSeconds) {
    if (!f) return err::kSuccess;
    switch (f->action) {
    case FaultRule::Action::Fail:
        return f->error;
    case FaultRule::Action::Delay: {
        // A timeout of 0 means no limit. With a timeout of 2 seconds, a delay of 5000 ms waits
        // 2000 ms and ends in kSemTimeout, while a delay of 1500 ms is waited out and the request
        // goes on. The 64-bit product keeps large timeouts from wrapping.
        const uint64_t limit = uint64_t(timeoutSeconds) * 1000;
        if (timeoutSeconds && f->delayMs > limit) {
            if (!WaitUnlocked(rq, uint32_t(std::min<uint64_t>(limit, 0xFFFFFFFFu)))) return err::kOperationAborted;
            return err::kSemTimeout;
        }
        if (!WaitUnlocked(rq, f->delayMs)) return err::kOperationAborted;
        return err::kSuccess;
    }
    case FaultRule::Action::Hang:
        // The timeout is not applied to a hang: it ends only when WaitUnlocked reports an abort or
        // a missing drive.
        while (WaitUnlocked(rq, kHangStepMs)) {
        }
        return err::kOperationAborted;
    default:
        return err::kSuccess;
    }
}

uint32_t NvmeDrive::IoControl(IoRequest& rq) {
    std::unique_lock l(mutex_);
    // Lets WaitUnlocked release this lock in the middle of a request. It points to a local, so it
    // is valid only until this call returns.
    rq.deviceLock = &l;
    if (!present_) return err::kNotReady;
    const int kind = rq.face & 0xFF;
    // These requests match fault rules themselves, once they have parsed the block, since a rule
    // may depend on the opcode or the wait on a timeout found there. They return from this switch,
    // so the general match below does not apply to them a second time.
    switch (rq.code) {
    case ioctl::kScsiPassThroughDirect:
        return kind == kAdapterFace ? err::kInvalidFunction : ScsiPassThrough(rq);
    case ioctl::kScsiMiniport:
        return Miniport(rq);
    case ioctl::kStorageQueryProperty:
        return kind == kAdapterFace ? err::kInvalidFunction : QueryProperty(rq);
    case ioctl::kStorageProtocolCommand:
        return kind == kAdapterFace ? err::kInvalidFunction : ProtocolCommand(rq);
    case ioctl::kStorageFirmwareGetInfo:
        return kind == kAdapterFace ? err::kInvalidFunction : FirmwareGetInfo(rq);
    case ioctl::kStorageFirmwareDownload:
        return kind == kAdapterFace ? err::kInvalidFunction : FirmwareDownload(rq);
    case ioctl::kStorageFirmwareActivate:
        return kind == kAdapterFace ? err::kInvalidFunction : FirmwareActivate(rq);
    default:
        break;
    }
    // The remaining requests carry no timeout that is used here, so 0 is passed and a delay is
    // waited out in full.
    if (uint32_t e = ApplyDelayOrFail(rq, faults_.Match(rq.code, -1), 0)) return e;
    switch (rq.code) {
    case ioctl::kAtaPassThroughDirect: {
        // ata_ is tested after the fault step, because a delay releases mutex_ and SetAtaHandler
        // may run in that time. Both buffers must have exactly the size of the structure.
        if (kind == kAdapterFace || !ata_ || rq.inLength != sizeof(AtaPassThroughDirect) ||
            rq.outLength != sizeof(AtaPassThroughDirect))
            return err::kInvalidFunction;
        AtaPassThroughDirect a;
        CopyBytes(&a, rq.in, sizeof a);
        const uint32_t e = ata_(a);
        // The structure is copied back whatever code the handler returned, so changes it made
        // reach the caller on an error too.
        CopyBytes(rq.out, &a, sizeof a);
        rq.returned = sizeof a;
        return e;
    }
    case ioctl::kScsiGetAddress: {
        if (config_.scsiPort < 0) return err::kInvalidFunction;
        if (rq.outLength < sizeof(ScsiAddress)) return err::kInsufficientBuffer;
        ScsiAddress a{sizeof(ScsiAddress), uint8_t(config_.scsiPort), 0, config_.target, config_.lun};
        StoreStruct(rq.out, a);
        rq.returned = sizeof a;
        return err::kSuccess;
    }
    case ioctl::kStorageGetDeviceNumber: {
        if (kind == kAdapterFace || config_.diskNumber < 0) return err::kInvalidFunction;
        if (rq.outLength < sizeof(StorageDeviceNumber)) return err::kInsufficientBuffer;
        // The last field is the partition number: 1 for any volume face and 0 for the disk as a
        // whole.
        StorageDeviceNumber n{7, uint32_t(config_.diskNumber), kind == kVolumeFace ? 1u : 0u};
        StoreStruct(rq.out, n);
        rq.returned = sizeof n;
        return err::kSuccess;
    }
    case ioctl::kVolumeGetVolumeDiskExtents: {
        if (kind != kVolumeFace) return err::kInvalidFunction;
        if (rq.outLength < sizeof(VolumeDiskExtents)) return err::kInsufficientBuffer;
        // Each volume of the drive reports the same single extent, whichever letter was opened.
        VolumeDiskExtents x{};
        x.numberOfDiskExtents = 1;
        x.diskNumber = uint32_t(config_.diskNumber);
        x.startingOffset = 1024 * 1024;
        x.extentLength = config_.blockCount * config_.blockSize;
        StoreStruct(rq.out, x);
        rq.returned = sizeof x;
        return err::kSuccess;
    }
    case ioctl::kFsctlLockVolume:
    case ioctl::kFsctlUnlockVolume:
    case ioctl::kFsctlDismountVolume:
    case ioctl::kFsctlIsVolumeMounted:
        return kind == kVolumeFace ? VolumeControl(rq) : err::kInvalidFunction;
    default:
        return err::kInvalidFunction;
    }
}

uint32_t NvmeDrive::VolumeControl(IoRequest& rq) {
    VolumeState* v = Volume(char(rq.face >> 8));
    if (!v) return err::kInvalidFunction;
    switch (rq.code) {
    case ioctl::kFsctlLockVolume:
        // The holder may lock again, which raises the count but adds no nesting: a single unlock
        // frees the volume.
        if (v->lockOwner != kInvalidDeviceHandle && v->lockOwner != rq.handle) return err::kAccessDenied;
        v->lockOwner = rq.handle;
        ++v->locks;
        return err::kSuccess;
    case ioctl::kFsctlUnlockVolume:
        if (v->lockOwner != rq.handle) return err::kNotLocked;
        v->lockOwner = kInvalidDeviceHandle;
        ++v->unlocks;
        return err::kSuccess;
    case ioctl::kFsctlDismountVolume:
        // A dismount needs no lock here, and the volume stays unmounted until the next is-mounted
        // query sets the flag again.
        v->mounted = false;
        ++v->dismounts;
        return err::kSuccess;
    default:  // is-mounted: the platform mounts the volume on this query
        ++v->mountQueries;
        v->mounted = true;
        return err::kSuccess;
    }
}

// ---------------------------------------------------------------- SCSI face

void NvmeDrive::InstallScsiHandlers() {
    using namespace scsicdb;
    scsi_[kTestUnitReady] = [](const ScsiRequest&) { return ScsiResult::Good(0); };
    scsi_[kInquiry] = [this](const ScsiRequest& r) {
        // The handlers answer malformed requests with a check condition, so the device-control
        // call itself still succeeds. Code 0x24 is SCSI's invalid field in the command block.
        if (!r.dataIn || r.cdbLength < inquiry::kLength) return ScsiResult::Check(kIllegalRequest, 0x24);
        if (r.cdb[inquiry::kFlags] & inquiry::kVitalProductData)
            return ScsiResult::Check(kIllegalRequest, 0x24);  // no vital product pages
        const uint32_t alloc = LoadBe16(r.cdb + inquiry::kAllocation);
        // The smallest of the three sizes keeps the copy inside both inquiry_ and the caller's
        // data. An allocation length of 0 is a success with no bytes.
        const uint32_t n = std::min<uint32_t>({alloc, r.length, uint32_t(inquiry_.size())});
        CopyBytes(r.data, inquiry_.data(), n);
        return ScsiResult::Good(n);
    };
    scsi_[kServiceActionIn16] = [this](const ScsiRequest& r) {  // READ CAPACITY(16)
        if (!r.dataIn || r.cdbLength < readcap16::kLength ||
            (r.cdb[readcap16::kServiceAction] & readcap16::kServiceActionMask) != readcap16::kReadCapacity)
            return ScsiResult::Check(kIllegalRequest, 0x24);
        const SimNamespace* ns = controller_.Namespace(1);
        if (!ns) return ScsiResult::Check(kNotReadyKey, 0x3A);
        uint8_t answer[readcap16::kAnswerBytes] = {};
        // The answer holds the last block address, not the count: 1000 blocks give 999. An empty
        // namespace gives 0, since 0 - 1 would wrap to the largest address.
        StoreBe64(answer + readcap16::kLastLba, ns->blockCount ? ns->blockCount - 1 : 0);
        StoreBe32(answer + readcap16::kBlockLength, ns->blockSize);
        const uint32_t n = std::min<uint32_t>({LoadBe32(r.cdb + readcap16::kAllocation), r.length, readcap16::kAnswerBytes});
        CopyBytes(r.data, answer, n);
        return ScsiResult::Good(n);
    };
    // Shared by read and write. r.dataIn == write refuses both wrong pairings: a read without
    // data-in and a write with it.
    auto readWrite = [this](const ScsiRequest& r, bool write) {
        if (r.cdbLength < rw10::kLength || r.dataIn == write) return ScsiResult::Check(kIllegalRequest, 0x24);
        SimNamespace* ns = controller_.Namespace(1);
        if (!ns) return ScsiResult::Check(kNotReadyKey, 0x3A);
        const uint64_t lba = LoadBe32(r.cdb + rw10::kLba);
        const uint32_t count = LoadBe16(r.cdb + rw10::kCount);
        // lba is 64 bits wide but loaded from 32, so the sum cannot wrap. With 1000 blocks,
        // address 998 and count 2 reach exactly 1000 and pass, while count 3 is refused.
        if (lba + count > ns->blockCount) return ScsiResult::Check(kIllegalRequest, 0x21);
        const uint64_t bytes = uint64_t(count) * ns->blockSize;
        // Requiring equality guarantees that the data buffer holds exactly the blocks moved below,
        // and that the byte count fits in 32 bits.
        if (bytes != r.length) return ScsiResult::Check(kIllegalRequest, 0x24);  // transfer does not match
        if (write)
            ns->Write(lba, count, r.data);
        else
            ns->Read(lba, count, r.data);
        return ScsiResult::Good(uint32_t(bytes));
    };
    scsi_[kRead10] = [readWrite](const ScsiRequest& r) { return readWrite(r, false); };
    scsi_[kWrite10] = [readWrite](const ScsiRequest& r) { return readWrite(r, true); };
    scsi_[kWriteBuffer] = [this](const ScsiRequest& r) {  // kept per buffer id
        if (r.dataIn || r.cdbLength < buffer10::kLength) return ScsiResult::Check(kIllegalRequest, 0x24);
        const uint32_t n = std::min(LoadBe24(r.cdb + buffer10::kAllocation), r.length);
        // Each write replaces the whole content kept for that id, so a shorter write also shortens
        // the buffer.
        buffers_[r.cdb[buffer10::kBufferId]].assign(r.data, r.data + n);
        return ScsiResult::Good(n);
    };
    scsi_[kReadBuffer] = [this](const ScsiRequest& r) {
        if (!r.dataIn || r.cdbLength < buffer10::kLength) return ScsiResult::Check(kIllegalRequest, 0x24);
        const uint32_t n = std::min(LoadBe24(r.cdb + buffer10::kAllocation), r.length);
        const auto& b = buffers_[r.cdb[buffer10::kBufferId]];
        // Clearing first makes bytes beyond the stored content read as zero. With 4 bytes stored
        // and 16 requested, the caller gets those 4 and 12 zeros, and 16 are reported. An id with
        // nothing stored reads as all zeros.
        std::memset(r.data, 0, n);
        CopyBytes(r.data, b.data(), std::min<size_t>(n, b.size()));
        return ScsiResult::Good(n);
    };
}

// Runs one SCSI command on a private copy of the block and data. Bad blocks return an error code,
// but a command the drive refuses returns kSuccess with its status and sense in the block, so
// callers must look at scsiStatus.
uint32_t NvmeDrive::ScsiPassThrough(IoRequest& rq) {
    if (rq.inLength != sizeof(ScsiPassThroughDirectWithSense) || rq.outLength != sizeof(ScsiPassThroughDirectWithSense))
        return err::kInvalidParameter;
    ScsiPassThroughDirectWithSense s;
    CopyBytes(&s, rq.in, sizeof s);
    ScsiPassThroughDirect& d = s.sptd;
    if (d.length != 44 || d.cdbLength == 0 || d.cdbLength > 16 || d.senseInfoLength > sizeof s.sense ||
        (d.dataTransferLength && !d.dataBuffer))
        return err::kInvalidParameter;
    // Recorded before the fault step, so requests that a rule fails or aborts leave a record as
    // well.
    if (rq.record) {
        rq.record->cdb.assign(d.cdb, d.cdb + d.cdbLength);
        rq.record->dataIn = d.dataIn != 0;
        rq.record->dataLength = d.dataTransferLength;
        rq.record->timeout = d.timeOutValue;
    }
    const auto f = faults_.Match(rq.code, d.cdb[0]);
    if (uint32_t e = ApplyDelayOrFail(rq, f, d.timeOutValue)) return e;

    // Handlers work on this staging buffer, sized to the transfer length. The caller's memory is
    // written only further down, and only with the delivered bytes.
    std::vector<uint8_t> data(d.dataTransferLength);
    if (!d.dataIn && d.dataTransferLength) CopyBytes(data.data(), d.dataBuffer, d.dataTransferLength);
    ScsiRequest r{d.cdb, d.cdbLength, d.dataIn != 0, data.data(), d.dataTransferLength, d.senseInfoLength};
    auto it = scsi_.find(d.cdb[0]);
    // The handler is called through a copy, so the callable stays alive even if its table entry
    // changes during the call. An opcode without a handler gives 0x20, SCSI's invalid command
    // code.
    ScsiResult res = it == scsi_.end() ? ScsiResult::Check(kIllegalRequest, 0x20) : ScsiHandler(it->second)(r);
    // A handler may report more than the buffer holds, so the count is capped before it is used
    // for copying.
    uint32_t delivered = std::min(res.transferred, d.dataTransferLength);
    // The command has already run in full; the rule cuts only what is delivered and reported. A
    // 4096-byte read with dataBytes 512 copies 512 bytes and reports 512.
    if (f && f->action == FaultRule::Action::ShortData) delivered = std::min(delivered, f->dataBytes);
    if (d.dataIn && delivered) CopyBytes(d.dataBuffer, data.data(), delivered);
    d.scsiStatus = res.status;
    d.dataTransferLength = delivered;
    if (res.status == kCheckCondition) {
        std::memset(s.sense, 0, sizeof s.sense);
        // The sense copy is bounded by what the handler made, what the caller asked for and the
        // room in the block: 18 bytes with senseInfoLength 8 copies the first 8.
        CopyBytes(s.sense, res.sense.data(), std::min<size_t>({res.sense.size(), d.senseInfoLength, sizeof s.sense}));
    }
    CopyBytes(rq.out, &s, sizeof s);
    rq.returned = sizeof s;
    return err::kSuccess;
}

// ---------------------------------------------------------------- NVMe command runner

NvmeResult NvmeDrive::RunNvme(IoRequest& rq, NvmeQueue queue, const NvmeCommand& cmd, uint8_t* data, uint32_t length,
                              uint32_t timeoutSeconds, uint32_t* error) {
    *error = err::kSuccess;
    // Two kinds of failure leave this routine. A nonzero *error means the request itself failed
    // and the returned result must be ignored; otherwise the result holds the drive's own status,
    // which callers have to test separately.
    if (rq.record) {
        rq.record->hasNvme = true;
        rq.record->admin = queue == NvmeQueue::Admin;
        rq.record->nvme = cmd;
        rq.record->dataLength = length;
    }
    // Vendor commands (0xC0 to 0xC2) name their operation in Dword 12's low byte.
    const bool vendor = cmd.Opcode() >= 0xC0 && cmd.Opcode() <= 0xC2;
    // For opcode 0xC1 with Dword 12 at 0x1234, the rule is matched on operation 0x34. Other
    // opcodes pass -1 as having none.
    const auto f = faults_.Match(rq.code, cmd.Opcode(), vendor ? int(cmd.Cdw(12) & 0xFF) : -1);
    if ((*error = ApplyDelayOrFail(rq, f, timeoutSeconds))) return NvmeResult::Error(7, 0xFF);
    // A Status rule replaces the command: the controller does not execute it, so its state stays
    // as it was.
    if (f && f->action == FaultRule::Action::Status) return NvmeResult::Error(f->sct, f->sc);
    NvmeResult r = controller_.Execute(queue, cmd, data, length);
    // Callers copy dataBytes out of a buffer of this length, so the count is capped here for all
    // of them.
    r.dataBytes = std::min(r.dataBytes, length);
    if (f && f->action == FaultRule::Action::ShortData) r.dataBytes = std::min(r.dataBytes, f->dataBytes);
    return r;
}

// ---------------------------------------------------------------- miniport face

void NvmeDrive::InstallControlHandlers() {
    // Control handlers edit the data part of the block in place: d points to it and n is its
    // length. Each checks n before it stores, since the caller chooses the length.
    controls_[0xE0001C00] = [this](uint8_t* d, uint32_t n) {
        if (n < 4) return err::kInvalidParameter;
        StoreLe32(d, config_.locationWord);
        return err::kSuccess;
    };
    // While this flag is set, MiniportNvme answers kNotReady. MiniportControl does not look at it,
    // so the request that clears the flag still gets through.
    controls_[0xE0001C10] = [this](uint8_t*, uint32_t) {
        config_.miniportStopped = true;
        return err::kSuccess;
    };
    controls_[0xE0001C14] = [this](uint8_t*, uint32_t) {
        config_.miniportStopped = false;
        return err::kSuccess;
    };
    controls_[0xE0001C28] = [this](uint8_t* d, uint32_t n) {
        if (n < 8) return err::kInvalidParameter;
        StoreLe32(d, config_.chipId);
        StoreLe32(d + 4, 0);
        return err::kSuccess;
    };
    controls_[0xE0001E44] = [this](uint8_t* d, uint32_t n) {
        if (n < 4) return err::kInvalidParameter;
        StoreLe32(d, config_.maxPayloadSize);
        return err::kSuccess;
    };
}

// Serves both kinds of miniport block, told apart by the 8-byte signature. An NVMe block needs its
// control code to match as well. Both buffers must reach at least to kData before the header is
// read.
uint32_t NvmeDrive::Miniport(IoRequest& rq) {
    if (config_.stack != DriveStack::Miniport) return err::kInvalidFunction;
    if (rq.inLength < nvmeblock::kData || rq.outLength < nvmeblock::kData) return err::kInvalidParameter;
    const auto hdr = LoadStruct<NvmeMiniportHeader>(rq.in);
    if (rq.record) {
        rq.record->controlCode = hdr.controlCode;
        rq.record->direction = hdr.direction;
    }
    if (hdr.headerLength != nvmeblock::kHeaderLength) return err::kInvalidParameter;
    if (std::memcmp(hdr.signature, nvmeblock::kNvmeSignature, 8) == 0 &&
        hdr.controlCode == nvmeblock::kNvmeCommandControlCode)
        return MiniportNvme(rq, hdr);
    if (std::memcmp(hdr.signature, nvmeblock::kControlSignature, 8) == 0) return MiniportControl(rq, hdr);
    return err::kInvalidParameter;
}

uint32_t NvmeDrive::MiniportNvme(IoRequest& rq, const NvmeMiniportHeader& hdr) {
    NvmeCommand cmd;
    for (size_t i = 0; i < 16; ++i) cmd.dw[i] = hdr.command[i];
    const uint32_t dataLength = hdr.dataBufferLength;
    // The two low opcode bits give the direction of the data: firmware download (0x11) gives 1,
    // identify (0x06) gives 2, and an opcode with both bits clear gives 0.
    const uint32_t expected = (cmd.Opcode() & 1 ? 1u : 0u) | (cmd.Opcode() & 2 ? 2u : 0u);
    // The request must be what the block says: its direction, its lengths and room for the data.
    if (hdr.direction != expected || hdr.metadataLength > dataLength ||
        hdr.length != uint64_t(dataLength) + nvmeblock::kLengthOverhead || hdr.queueId > 1)
        return err::kInvalidParameter;
    // Computed in 64 bits, so a data length near 4 GiB cannot wrap to a small number and pass the
    // checks on the buffers.
    const uint64_t needed = uint64_t(nvmeblock::kData) + dataLength;
    if ((expected == nvmeblock::kDirectionToDevice && rq.inLength < needed) ||
        (expected == nvmeblock::kDirectionFromDevice &&
         (rq.outLength < needed || hdr.returnBufferLength > rq.outLength)))
        return err::kInvalidParameter;
    // Tested after validation, so a malformed block gets kInvalidParameter even while stopped. The
    // command does not reach RunNvme and its fault rules.
    if (config_.miniportStopped) return err::kNotReady;

    std::vector<uint8_t> data(dataLength);
    if (expected == nvmeblock::kDirectionToDevice && dataLength) CopyBytes(data.data(), rq.in + nvmeblock::kData, dataLength);
    uint32_t e = 0;
    // The metadata part is left out of the length passed on. The check above that it does not
    // exceed dataLength keeps this subtraction from wrapping.
    const NvmeResult r = RunNvme(rq, hdr.queueId ? NvmeQueue::Io : NvmeQueue::Admin, cmd, data.data(),
                                 dataLength - hdr.metadataLength, hdr.timeout, &e);
    if (e) return e;
    NvmeMiniportHeader out = hdr;
    // The drive's status travels in the completion entry, with returnCode 0 and a kSuccess return
    // even when the command failed. Callers must read completion[3].
    out.completion[0] = r.dw0;
    out.completion[1] = 0;
    out.completion[2] = 0;
    out.completion[3] = r.CompletionDw3();
    out.returnCode = 0;
    StoreStruct(rq.out, out);
    rq.returned = nvmeblock::kData;
    // Data comes back with the completion, also when the drive reports a vendor status with it.
    if (expected == nvmeblock::kDirectionFromDevice && r.dataBytes) {
        CopyBytes(rq.out + nvmeblock::kData, data.data(), r.dataBytes);
        rq.returned += r.dataBytes;
    }
    return err::kSuccess;
}

// Data goes in and comes back in the same block, which is why the direction must be both ways and
// each buffer must hold the header and all the data.
uint32_t NvmeDrive::MiniportControl(IoRequest& rq, const NvmeMiniportHeader& hdr) {
    const uint64_t needed = uint64_t(nvmeblock::kData) + hdr.dataBufferLength;
    if (hdr.direction != nvmeblock::kDirectionBoth || rq.inLength < needed || rq.outLength < needed)
        return err::kInvalidParameter;
    if (uint32_t e = ApplyDelayOrFail(rq, faults_.Match(rq.code, -1), hdr.timeout)) return e;
    auto it = controls_.find(hdr.controlCode);
    if (it == controls_.end()) return err::kInvalidFunction;
    std::vector<uint8_t> data(rq.in + nvmeblock::kData, rq.in + needed);
    ControlHandler h = it->second;
    // On a handler error the output buffer stays untouched, because the edited data is still in
    // the local copy.
    if (uint32_t e = h(data.data(), hdr.dataBufferLength)) return e;
    StoreStruct(rq.out, hdr);
    CopyBytes(rq.out + nvmeblock::kData, data.data(), data.size());
    rq.returned = uint32_t(needed);
    return err::kSuccess;
}

// ---------------------------------------------------------------- inbox driver faces

uint32_t NvmeDrive::DeviceDescriptor(IoRequest& rq) {
    // Starts with room for the header and appends each text with a terminating zero. Offsets count
    // from the start of the buffer: with a header of H bytes, "NVMe" is at H and the model at H +
    // 5.
    std::vector<uint8_t> buf(sizeof(StorageDeviceDescriptorHeader));
    auto addText = [&buf](const std::string& t) {
        const uint32_t off = uint32_t(buf.size());
        buf.insert(buf.end(), t.begin(), t.end());
        buf.push_back(0);
        return off;
    };
    StorageDeviceDescriptorHeader h{};
    h.version = sizeof h;
    h.removableMedia = config_.busType == bustype::kUsb ? 1 : 0;
    h.vendorIdOffset = addText(config_.stack == DriveStack::Sata ? "ATA" : "NVMe");
    h.productIdOffset = addText(config_.model);
    h.productRevisionOffset = addText(config_.firmware);
    h.serialNumberOffset = addText(config_.serial);
    h.busType = config_.busType;
    h.size = uint32_t(buf.size());
    // The header goes in last, as its offsets and total size are known only once all texts are
    // appended.
    StoreStruct(buf.data(), h);
    // The first 8 bytes hold the version and the full size, so a caller can ask with a small
    // buffer, read the size and ask again. A cut answer is a success, not an error.
    if (rq.outLength < 8) return err::kInsufficientBuffer;
    const uint32_t n = std::min<uint32_t>(rq.outLength, uint32_t(buf.size()));
    CopyBytes(rq.out, buf.data(), n);
    rq.returned = n;
    return err::kSuccess;
}

uint32_t NvmeDrive::QueryProperty(IoRequest& rq) {
    if (rq.inLength < 8) return err::kInvalidParameter;
    const uint32_t propertyId = LoadLe32(rq.in);
    const uint32_t queryType = LoadLe32(rq.in + 4);
    if (queryType != propquery::kStandardQuery) return err::kInvalidFunction;
    if (propertyId == propquery::kStorageDeviceProperty) {
        // This branch does not pass through RunNvme, so it has to match the fault rules itself.
        if (uint32_t e = ApplyDelayOrFail(rq, faults_.Match(rq.code, -1), 0)) return e;
        return DeviceDescriptor(rq);
    }
    if (propertyId != propquery::kAdapterProtocolSpecific && propertyId != propquery::kDeviceProtocolSpecific)
        return err::kNotSupported;
    if (config_.stack != DriveStack::InboxNvme) return err::kNotSupported;
    if (rq.inLength < sizeof(StorageProtocolQuery)) return err::kInvalidParameter;
    const auto q = LoadStruct<StorageProtocolQuery>(rq.in);
    const auto& p = q.specific;
    if (p.protocolType != protocolcmd::kProtocolNvme || p.protocolDataOffset < sizeof(StorageProtocolSpecificData))
        return err::kInvalidParameter;
    // The caller's offset counts from the protocol-specific part, not from the start of the
    // output. With that part at byte 8, an offset of 40 puts the data at byte 48.
    const uint64_t dataAt = offsetof(StorageProtocolDataDescriptor, specific) + uint64_t(p.protocolDataOffset);
    if (rq.outLength < dataAt + p.protocolDataLength) return err::kInsufficientBuffer;

    NvmeCommand cmd;
    if (p.dataType == propquery::kDataTypeIdentify) {
        cmd.dw[0] = nvme_admin_identify;
        cmd.dw[1] = p.protocolDataRequestSubValue;
        cmd.dw[10] = p.protocolDataRequestValue;
    } else if (p.dataType == propquery::kDataTypeLogPage) {
        // The log page length is a zero-based count of dwords: 512 bytes give 128 - 1 = 127. A
        // length under 4 gives 0 instead of wrapping.
        const uint32_t numd = p.protocolDataLength / 4 ? p.protocolDataLength / 4 - 1 : 0;
        cmd.dw[0] = nvme_admin_get_log_page;
        cmd.dw[1] = NVME_NSID_ALL;
        // The count is split over two dwords: 0x100000 bytes give 0x3FFFF, so 0xFFFF goes into the
        // upper half of dw[10] and 3 into dw[11].
        cmd.dw[10] = (p.protocolDataRequestValue & 0xFF) | (numd & 0xFFFF) << 16;
        cmd.dw[11] = numd >> 16;
        cmd.dw[12] = p.protocolDataRequestSubValue;
        cmd.dw[13] = p.protocolDataRequestSubValue2;
    } else {
        return err::kNotSupported;
    }
    std::vector<uint8_t> data(p.protocolDataLength);
    uint32_t e = 0;
    const NvmeResult r = RunNvme(rq, NvmeQueue::Admin, cmd, data.data(), p.protocolDataLength, 0, &e);
    if (e) return e;
    // This request has no field for the NVMe status here, so every failed command becomes
    // kIoDevice and no data is returned.
    if (!r.status.Ok()) return err::kIoDevice;
    StorageProtocolDataDescriptor d{};
    d.version = sizeof d;
    d.size = sizeof d;
    d.specific = p;
    d.specific.protocolDataLength = r.dataBytes;
    StoreStruct(rq.out, d);
    CopyBytes(rq.out + dataAt, data.data(), r.dataBytes);
    rq.returned = uint32_t(dataAt + r.dataBytes);
    return err::kSuccess;
}

uint32_t NvmeDrive::ProtocolCommand(IoRequest& rq) {
    if (config_.stack != DriveStack::InboxNvme) return err::kInvalidFunction;
    using namespace protocolcmd;
    if (rq.inLength < kCommand + kCommandLength) return err::kInvalidParameter;
    const auto h = LoadStruct<StorageProtocolCommandHeader>(rq.in);
    if (h.version != kVersion || h.length != kStructLength || h.protocolType != kProtocolNvme ||
        h.commandLength != kCommandLength ||
        (h.commandSpecific != kCommandSpecificAdmin && h.commandSpecific != kCommandSpecificIo))
        return err::kInvalidParameter;
    const bool admin = h.commandSpecific == kCommandSpecificAdmin;
    const NvmeCommand cmd = NvmeCommand::FromBytes(rq.in + kCommand);
    // Recorded ahead of the opcode check, so commands refused as not vendor-specific are visible
    // too. RunNvme later records the same command again and adds the data length.
    if (rq.record) {
        rq.record->hasNvme = true;
        rq.record->admin = admin;
        rq.record->nvme = cmd;
    }
    // The platform's driver passes only vendor-specific commands through this request.
    if (!IsVendorOpcode(cmd.Opcode(), admin)) return err::kNotSupported;
    // The ends are 64-bit sums, so large offsets cannot wrap. Data to the device is checked
    // against the input buffer; error information and data from the device are checked against the
    // output. The 16 bytes are one completion entry.
    const uint64_t errorEnd = uint64_t(h.errorInfoOffset) + 16;
    const uint64_t toEnd = uint64_t(h.dataToDeviceBufferOffset) + h.dataToDeviceTransferLength;
    const uint64_t fromEnd = uint64_t(h.dataFromDeviceBufferOffset) + h.dataFromDeviceTransferLength;
    // A command may move data in one direction only, and the offset of an unused direction is not
    // checked.
    if (h.errorInfoLength < 16 || errorEnd > rq.outLength || (h.dataToDeviceTransferLength && toEnd > rq.inLength) ||
        (h.dataFromDeviceTransferLength && fromEnd > rq.outLength) ||
        (h.dataToDeviceTransferLength && h.dataFromDeviceTransferLength))
        return err::kInvalidParameter;
    const uint32_t length = h.dataToDeviceTransferLength ? h.dataToDeviceTransferLength : h.dataFromDeviceTransferLength;
    std::vector<uint8_t> data(length);
    if (h.dataToDeviceTransferLength) CopyBytes(data.data(), rq.in + h.dataToDeviceBufferOffset, length);
    uint32_t e = 0;
    const NvmeResult r = RunNvme(rq, admin ? NvmeQueue::Admin : NvmeQueue::Io, cmd, data.data(), length, h.timeOutValue, &e);
    if (e) return e;
    // The answer is the request with its status, the completion entry and the data filled in.
    CopyBytes(rq.out, rq.in, std::min(rq.inLength, rq.outLength));
    StorageProtocolCommandHeader o = h;
    // A command that the drive fails still makes the call succeed; the outcome is in returnStatus
    // and the completion entry.
    o.returnStatus = r.status.Ok() ? kStatusSuccess : kStatusError;
    o.fixedProtocolReturnData = r.dw0;
    o.dataFromDeviceTransferLength = h.dataFromDeviceTransferLength ? r.dataBytes : 0;
    StoreStruct(rq.out, o);
    uint8_t* completion = rq.out + h.errorInfoOffset;
    StoreLe32(completion, r.dw0);
    StoreLe32(completion + 4, 0);
    StoreLe32(completion + 8, 0);
    StoreLe32(completion + 12, r.CompletionDw3());
    if (h.dataFromDeviceTransferLength) CopyBytes(rq.out + h.dataFromDeviceBufferOffset, data.data(), r.dataBytes);
    rq.returned = rq.outLength;
    return err::kSuccess;
}

uint32_t NvmeDrive::FirmwareGetInfo(IoRequest& rq) {
    if (config_.stack != DriveStack::InboxNvme) return err::kInvalidFunction;
    if (rq.inLength < sizeof(StorageHwFirmwareInfoQuery)) return err::kInvalidParameter;
    const auto q = LoadStruct<StorageHwFirmwareInfoQuery>(rq.in);
    if (q.version != firmware::kInfoQueryVersion || q.size < sizeof q) return err::kInvalidParameter;
    if (rq.outLength < sizeof(StorageHwFirmwareInfoHeader)) return err::kInsufficientBuffer;
    if (uint32_t e = ApplyDelayOrFail(rq, faults_.Match(rq.code, -1), 0)) return e;
    // Bits 1 to 3 of frmw hold the number of slots and bit 0 marks slot 1 as read-only: 0x07 means
    // three slots with the first one read-only.
    const uint8_t slots = uint8_t((controller_.IdCtrl().frmw >> 1) & 7);
    StorageHwFirmwareInfoHeader h{};
    h.version = sizeof h;
    // The size covers all slots even if the output has room for fewer, so a caller can compare it
    // with the returned count and ask again.
    h.size = uint32_t(sizeof h + slots * sizeof(StorageHwFirmwareSlotInfo));
    h.supportUpgrade = 1;
    h.slotCount = slots;
    h.activeSlot = controller_.ActiveSlot();
    h.imagePayloadAlignment = 4;
    h.imagePayloadMaxSize = 128 * 1024;
    StoreStruct(rq.out, h);
    uint32_t at = sizeof h;
    // Only whole entries that fit are written. Slot numbers start at 1, while the revisions are
    // indexed from 0.
    for (uint8_t i = 0; i < slots && at + sizeof(StorageHwFirmwareSlotInfo) <= rq.outLength; ++i) {
        StorageHwFirmwareSlotInfo s{};
        s.version = sizeof s;
        s.size = sizeof s;
        s.slotNumber = uint8_t(i + 1);
        s.readOnly = (i == 0 && (controller_.IdCtrl().frmw & 1)) ? 1 : 0;
        const std::string& rev = controller_.SlotRevisions()[i];
        // A revision takes at most 8 bytes without a terminator; a shorter one leaves zeros behind
        // it.
        CopyBytes(s.revision, rev.data(), std::min<size_t>(rev.size(), 8));
        StoreStruct(rq.out + at, s);
        at += sizeof s;
    }
    rq.returned = at;
    return err::kSuccess;
}

uint32_t NvmeDrive::FirmwareDownload(IoRequest& rq) {
    if (config_.stack != DriveStack::InboxNvme) return err::kInvalidFunction;
    if (rq.inLength < sizeof(StorageHwFirmwareDownloadHeader)) return err::kInvalidParameter;
    const auto h = LoadStruct<StorageHwFirmwareDownloadHeader>(rq.in);
    // A size of 0 is refused because the zero-based dword count below would wrap. Size and offset
    // must be multiples of 4, and the offset in dwords must fit the 32 bits of dw[11].
    if (h.version != firmware::kDownloadVersion || h.size > rq.inLength ||
        h.bufferSize > rq.inLength - firmware::kDownloadData || h.bufferSize == 0 || h.bufferSize % 4 || h.offset % 4 ||
        h.offset / 4 > 0xFFFFFFFFull)
        return err::kInvalidParameter;
    NvmeCommand cmd;
    cmd.dw[0] = nvme_admin_fw_download;
    // 4096 bytes at offset 8192 become a dword count of 1023 and a dword offset of 2048.
    cmd.dw[10] = uint32_t(h.bufferSize / 4 - 1);
    cmd.dw[11] = uint32_t(h.offset / 4);
    std::vector<uint8_t> data(rq.in + firmware::kDownloadData, rq.in + firmware::kDownloadData + h.bufferSize);
    uint32_t e = 0;
    const NvmeResult r = RunNvme(rq, NvmeQueue::Admin, cmd, data.data(), uint32_t(data.size()), 0, &e);
    if (e) return e;
    if (!r.status.Ok()) return err::kIoDevice;
    // The answer is the request echoed back, cut to the smaller buffer; a short or empty output is
    // not an error.
    CopyBytes(rq.out, rq.in, std::min(rq.inLength, rq.outLength));
    rq.returned = std::min(rq.inLength, rq.outLength);
    return err::kSuccess;
}

uint32_t NvmeDrive::FirmwareActivate(IoRequest& rq) {
    if (config_.stack != DriveStack::InboxNvme) return err::kInvalidFunction;
    if (rq.inLength < sizeof(StorageHwFirmwareActivate)) return err::kInvalidParameter;
    const auto a = LoadStruct<StorageHwFirmwareActivate>(rq.in);
    // The slot takes three bits of the command, so a value above 7 would run into the commit
    // action next to it. Slot 0 is refused, so the caller has to name one.
    if (a.version != firmware::kActivateVersion || a.size < sizeof a || a.slot == 0 || a.slot > 7)
        return err::kInvalidParameter;
    NvmeCommand cmd;
    cmd.dw[0] = nvme_admin_fw_commit;
    // The slot is in bits 0 to 2 and the action starts at bit 3: slot 2 gives 2 | 8 = 10.
    cmd.dw[10] = uint32_t(a.slot) | 1u << 3;  // commit action 1: replace, activate at the next reset
    uint32_t e = 0;
    const NvmeResult r = RunNvme(rq, NvmeQueue::Admin, cmd, nullptr, 0, 0, &e);
    if (e) return e;
    if (!r.status.Ok()) return err::kIoDevice;
    CopyBytes(rq.out, rq.in, std::min(rq.inLength, rq.outLength));
    rq.returned = std::min(rq.inLength, rq.outLength);
    return err::kSuccess;
}

}  // namespace sim
