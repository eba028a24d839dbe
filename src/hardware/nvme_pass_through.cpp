/*
 * Carries one NVMe command block to a drive by whichever path its driver offers. The device flags,
 * the opcode and the queue select a transport; that transport translates the block into its own
 * request, runs one device control call and, where the path returns data, copies it back into the
 * block. The inbox-driver paths build a separate zeroed request, while the miniport path sends the
 * block itself. The return value reports delivery only, so callers that care about the drive's
 * verdict must also read the completion status in the block.
 */
#include "hardware/nvme_pass_through.h"

#include "hardware/usb_bridge_transport.h"
#include "platform/byte_order.h"

#include <nvme/types.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

namespace {

using namespace plat;

constexpr uint32_t kInboxVendorAdmin = 0xC0;
constexpr uint32_t kInboxVendorIo = 0x80;

// The two lowest opcode bits give the transfer direction by NVMe convention: 0xC1 sends data, 0xC2
// and Identify (0x06) receive it, 0xC0 has none. An opcode with both bits set also passes the two
// single tests, so the transports reject that case before using them.
bool DataToDevice(uint8_t opcode) { return opcode & 1; }
bool DataFromDevice(uint8_t opcode) { return opcode & 2; }
bool Bidirectional(uint8_t opcode) { return (opcode & 3) == 3; }

// A block must hold what the caller says it carries; a transfer that would run past the
// block is refused.
bool Fits(const NvmePassThroughBlock& block, uint32_t dataLength, uint32_t metadataLength) {
    // The sum is formed in 64 bits because two large 32-bit lengths could wrap to a small value
    // and pass the check.
    return block.IsValid() && uint64_t(dataLength) + metadataLength <= block.DataCapacity();
}

// The parentheses zero the bytes, and a failed allocation gives a null pointer instead of an
// exception.
std::unique_ptr<uint8_t[]> ZeroedBuffer(size_t size) { return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size]()); }

// The start that the inbox-driver transports share: the block must carry the data, the
// device must open for the command, and the request (data length + the request's own
// bytes, zeroed) must fit its 32-bit length and the memory. Ready() tells whether all did.
class InboxRequest {
public:
    // Each early return leaves the buffer pointer null, which is what Ready() tests. Callers must
    // check it before using Bytes(), since the reason for a refusal is not kept.
    InboxRequest(StorageDevice& device, const NvmePassThroughBlock& block, uint32_t dataLength, uint32_t overhead,
                 bool tolerateLockFailure) {
        if (!Fits(block, dataLength, 0)) return;
        scope_.emplace(device, tolerateLockFailure);
        if (!scope_->IsOpen()) return;
        const uint64_t size = uint64_t(dataLength) + overhead;
        // The device control call takes a 32-bit size, so a sum that needs more bits is refused
        // before the casts below could cut it.
        if (size > 0xFFFFFFFFu) return;
        bytes_ = ZeroedBuffer(size_t(size));
        if (bytes_) size_ = uint32_t(size);
    }
    bool Ready() const { return bytes_ != nullptr; }
    uint8_t* Bytes() { return bytes_.get(); }
    uint32_t Size() const { return size_; }

private:
    // Held as a member so that the device scope lasts as long as the request and covers the
    // control call made with its buffer. It is optional because a block that does not fit must not
    // open the device at all.
    std::optional<DeviceCommandScope> scope_;
    std::unique_ptr<uint8_t[]> bytes_;
    uint32_t size_ = 0;
};

}  // namespace

// ------------------------------------------------------------------ transport choice

NvmeTransport ChooseNvmeTransport(uint32_t flags, uint8_t opcode, bool admin) {
    // Tested first, so a device that carries this flag never reaches the bridge or miniport
    // choice, whatever other flags it has.
    if (flags & devflag::kInboxNvme) {
        // The vendor range starts at a different opcode for each queue: 0x80 goes out as a
        // protocol command on the I/O queue, but on the admin queue it is below 0xC0 and falls to
        // the switch.
        if (opcode >= (admin ? kInboxVendorAdmin : kInboxVendorIo)) return NvmeTransport::ProtocolCommand;
        // Below the vendor range only admin commands have a path through the inbox driver;
        // an I/O opcode such as 0x02 (Read) is not a log page request.
        if (!admin) return NvmeTransport::Refused;
        switch (opcode) {
        case nvme_admin_fw_commit: return NvmeTransport::FirmwareActivate;
        case nvme_admin_fw_download: return NvmeTransport::FirmwareDownload;
        case nvme_admin_get_log_page:
        case nvme_admin_identify: return NvmeTransport::QueryProtocolData;
        // Other standard admin commands end here, for example Format NVM (0x80) and Namespace
        // Management (0x0D).
        default: return NvmeTransport::Refused;
        }
    }
    if (flags & devflag::kUsbBridgeTester) return NvmeTransport::BridgeTester;
    if (!(flags & (devflag::kAtaOverScsi | devflag::kAtaDevice))) return NvmeTransport::Miniport;
    return NvmeTransport::Refused;
}

bool NvmePassThrough(StorageDevice& device, NvmePassThroughBlock& block, uint32_t dataLength, uint32_t metadataLength,
                     bool admin, bool tolerateLockFailure) {
    // The metadata is counted here for every transport; the inbox-driver functions ignore the
    // metadata length and check the data length alone.
    if (!Fits(block, dataLength, metadataLength)) return false;
    switch (ChooseNvmeTransport(device.GetFlags(), block.Opcode(), admin)) {
    case NvmeTransport::ProtocolCommand:
        return NvmeProtocolCommand(device, block, dataLength, metadataLength, admin, tolerateLockFailure);
    case NvmeTransport::FirmwareActivate:
        return InboxFirmwareActivate(device, block, dataLength, metadataLength, admin, tolerateLockFailure);
    case NvmeTransport::FirmwareDownload:
        return InboxFirmwareDownload(device, block, dataLength, metadataLength, admin, tolerateLockFailure);
    case NvmeTransport::QueryProtocolData:
        return NvmeQueryProtocolData(device, block, dataLength, metadataLength, admin, tolerateLockFailure);
    case NvmeTransport::BridgeTester:
        return NvmeOverBridgeTester(device, block, dataLength, metadataLength, admin, tolerateLockFailure);
    case NvmeTransport::Miniport:
        return NvmeMiniportCommand(device, block, dataLength, metadataLength, admin, tolerateLockFailure);
    case NvmeTransport::Refused:
        break;
    }
    return false;
}

// ------------------------------------------------------------------ inbox driver

bool NvmeProtocolCommand(StorageDevice& device, NvmePassThroughBlock& block, uint32_t dataLength, uint32_t,
                         bool admin, bool tolerateLockFailure) {
    using namespace protocolcmd;
    // Validity comes first because the opcode is read from the block. An opcode with both
    // direction bits is refused since the header below is filled for one direction only.
    if (!block.IsValid() || Bidirectional(block.Opcode())) return false;
    const uint8_t opcode = block.Opcode();
    InboxRequest request(device, block, dataLength, kOverhead, tolerateLockFailure);
    if (!request.Ready()) return false;
    uint8_t* buffer = request.Bytes();

    StorageProtocolCommandHeader h{};
    h.version = kVersion;
    h.length = kStructLength;
    h.protocolType = kProtocolNvme;
    h.flags = kFlagAdapterRequest;
    h.commandLength = kCommandLength;
    h.errorInfoLength = kErrorInfoLength;
    h.timeOutValue = device.GetCommandTimeout();
    h.errorInfoOffset = kErrorInfo;
    h.commandSpecific = admin ? kCommandSpecificAdmin : kCommandSpecificIo;
    // The header describes one data area at kData, used for sending or receiving. A command
    // without a direction leaves both lengths and offsets zero, even if the caller passed a data
    // length.
    if (DataToDevice(opcode)) {
        h.dataToDeviceTransferLength = dataLength;
        h.dataToDeviceBufferOffset = kData;
        std::memcpy(buffer + kData, block.Data(), dataLength);
    } else if (DataFromDevice(opcode)) {
        h.dataFromDeviceTransferLength = dataLength;
        h.dataFromDeviceBufferOffset = kData;
    }
    StoreStruct(buffer, h);
    std::memcpy(buffer + kCommand, block.Command(), kCommandLength);

    const bool ok = device.IoControl(ioctl::kStorageProtocolCommand, buffer, request.Size(), buffer, request.Size());
    // Data and completion are copied back whether or not the call succeeded, so the block's
    // contents mean something only together with the return value.
    if (DataFromDevice(opcode)) std::memcpy(block.Data(), buffer + kData, dataLength);
    // The driver's error information area is stored as the block's completion, which lets callers
    // read the status from the block after this path too.
    std::memcpy(block.Completion(), buffer + kErrorInfo, sizeof(NvmeMiniportHeader::completion));
    return ok;
}

// Nothing is taken from the block: the activation names slot 1, the same slot the download below
// uses. The completion is not written either, so the return value is the only outcome.
bool InboxFirmwareActivate(StorageDevice& device, NvmePassThroughBlock&, uint32_t, uint32_t, bool,
                           bool tolerateLockFailure) {
    DeviceCommandScope scope(device, tolerateLockFailure);
    if (!scope.IsOpen()) return false;
    StorageHwFirmwareActivate a{};
    a.version = firmware::kActivateVersion;
    a.size = sizeof a;
    a.flags = firmware::kFlagController;
    a.slot = 1;
    return device.IoControl(ioctl::kStorageFirmwareActivate, &a, sizeof a, &a, sizeof a);
}

bool InboxFirmwareDownload(StorageDevice& device, NvmePassThroughBlock& block, uint32_t dataLength, uint32_t, bool,
                           bool tolerateLockFailure) {
    InboxRequest request(device, block, dataLength, firmware::kDownloadOverhead, tolerateLockFailure);
    if (!request.Ready()) return false;
    StorageHwFirmwareInfoQuery q{};
    q.version = firmware::kInfoQueryVersion;
    q.size = sizeof q;
    q.flags = firmware::kFlagController;
    uint8_t info[firmware::kInfoAnswerLength] = {};
    // The query acts as a gate: if the driver cannot answer it, no image data is sent.
    if (!device.IoControl(ioctl::kStorageFirmwareGetInfo, &q, sizeof q, info, sizeof info)) return false;

    uint8_t* buffer = request.Bytes();
    StorageHwFirmwareDownloadHeader h{};
    h.version = firmware::kDownloadVersion;
    h.size = request.Size();
    h.flags = firmware::kFlagController;
    h.slot = 1;
    // Widened before the multiplication, because a Dword 11 of 0x40000000 or more would wrap in 32
    // bits. A value of 0x400 gives byte offset 4096.
    h.offset = uint64_t(block.CommandDword(11)) * 4;  // the NVMe offset counts dwords
    h.bufferSize = dataLength;
    StoreStruct(buffer, h);
    std::memcpy(buffer + firmware::kDownloadData, block.Data(), dataLength);
    return device.IoControl(ioctl::kStorageFirmwareDownload, buffer, request.Size(), buffer, request.Size());
}

bool NvmeQueryProtocolData(StorageDevice& device, NvmePassThroughBlock& block, uint32_t dataLength, uint32_t, bool,
                           bool tolerateLockFailure) {
    using namespace propquery;
    if (!block.IsValid()) return false;
    const uint8_t opcode = block.Opcode();
    if (opcode != nvme_admin_identify && opcode != nvme_admin_get_log_page) return false;
    InboxRequest request(device, block, dataLength, kOverhead, tolerateLockFailure);
    if (!request.Ready()) return false;
    uint8_t* buffer = request.Bytes();

    StorageProtocolQuery q{};
    q.queryType = kStandardQuery;
    q.specific.protocolType = protocolcmd::kProtocolNvme;
    q.specific.protocolDataOffset = kProtocolDataOffset;
    q.specific.protocolDataLength = dataLength;
    if (opcode == nvme_admin_identify) {
        // A namespace identifier selects the device property; zero, as in Identify Controller,
        // selects the adapter property.
        q.propertyId = block.Nsid() != 0 ? kDeviceProtocolSpecific : kAdapterProtocolSpecific;
        q.specific.dataType = kDataTypeIdentify;
        q.specific.protocolDataRequestValue = block.CommandDword(10);
        q.specific.protocolDataRequestSubValue = block.Nsid();
    } else {
        q.propertyId = kAdapterProtocolSpecific;
        q.specific.dataType = kDataTypeLogPage;
        // Only the low byte is the log identifier; the bits above it hold other fields such as the
        // dword count. Dword 10 = 0x007F0002 therefore requests log 0x02, and its size travels in
        // protocolDataLength instead.
        q.specific.protocolDataRequestValue = block.CommandDword(10) & 0xFF;
        q.specific.protocolDataRequestSubValue = block.CommandDword(12);
    }
    StoreStruct(buffer, q);
    const bool ok = device.IoControl(ioctl::kStorageQueryProperty, buffer, request.Size(), buffer, request.Size());
    // As with the protocol command, the copy happens even on failure. The completion in the block
    // is left as it was, because this query gives none to store.
    std::memcpy(block.Data(), buffer + kData, dataLength);
    return ok;
}

// ------------------------------------------------------------------ miniport

bool NvmeMiniportCommand(StorageDevice& device, NvmePassThroughBlock& block, uint32_t dataLength,
                         uint32_t metadataLength, bool admin, bool) {
    if (!Fits(block, dataLength, metadataLength)) return false;
    // A block sent before carries the NVMe command code already: it is still an NVMe command.
    const bool control = block.ControlCode() != 0 && block.ControlCode() != nvmeblock::kNvmeCommandControlCode;
    const uint8_t opcode = block.Opcode();
    // A control request is exempt from the direction test, as its meaning lies in the control code
    // and not in the opcode.
    if (!control && Bidirectional(opcode)) return false;

    bool openedHere = false;
    // The handle is opened only when the caller has none open, and only such a handle is closed
    // after the call. A caller that opened the device for a group of commands keeps it.
    if (!device.IsOpen()) {
        if (!device.OpenScsiPortHandle()) return false;
        openedHere = true;
    }
    const uint32_t payload = dataLength + metadataLength;
    const uint32_t full = nvmeblock::kMinimumRequest + payload;
    block.SetHeaderLength(nvmeblock::kHeaderLength);
    block.SetLength(payload + nvmeblock::kLengthOverhead);
    // Both sizes start at the bare request, and only the side that carries data grows to the full
    // size. An Identify of 4096 bytes sends kMinimumRequest bytes and allows 4096 more to return.
    uint32_t sent = nvmeblock::kMinimumRequest;
    uint32_t returned = nvmeblock::kMinimumRequest;
    uint32_t direction = nvmeblock::kDirectionNone;
    if (!control) {
        // Signature and control code are set for NVMe commands only; a control request keeps the
        // ones its builder stored.
        block.SetSignature(nvmeblock::kNvmeSignature);
        block.SetControlCode(nvmeblock::kNvmeCommandControlCode);
        if (DataToDevice(opcode)) {
            direction = nvmeblock::kDirectionToDevice;
            sent = full;
        } else if (DataFromDevice(opcode)) {
            direction = nvmeblock::kDirectionFromDevice;
            returned = full;
        }
    } else {
        direction = nvmeblock::kDirectionBoth;
        // The direction of a control request is not known here, so the payload is allowed for both
        // ways.
        sent = returned = full;
    }
    block.SetDirection(direction);
    block.SetQueueId(admin ? 0 : 1);
    block.SetDataBufferLength(payload);
    block.SetMetadataLength(metadataLength);
    block.SetReturnBufferLength(returned);
    block.SetTimeout(device.GetCommandTimeout());

    uint32_t got = 0;
    const bool ok = device.IoControl(ioctl::kScsiMiniport, block.Bytes(), sent, block.Bytes(), returned, &got);
    if (openedHere) device.CloseAfterCommand();
    // The miniport returns the header and the data that came: a drive that
    // delivered less than asked shows in the count.
    if (ok && direction == nvmeblock::kDirectionFromDevice)
        block.SetDataDelivered(got > nvmeblock::kData ? std::min(got - nvmeblock::kData, dataLength) : 0);
    return ok;
}

// ------------------------------------------------------------------ small operations

bool ReadNvmeIdentify(StorageDevice& device, uint8_t* out4096, uint32_t nsid, bool controller) {
    if (!out4096) return false;
    NvmePassThroughBlock block(4096);
    if (!block.IsValid()) return false;
    block.SetOpcode(nvme_admin_identify);
    // Identify Controller concerns no namespace, so the caller's nsid is dropped. The zero also
    // makes the inbox-driver path query the adapter property.
    block.SetNsid(controller ? 0 : nsid);
    block.SetCommandDword(10, controller ? NVME_IDENTIFY_CNS_CTRL : NVME_IDENTIFY_CNS_NS);
    if (!NvmePassThrough(device, block, 4096, 0, true, true)) return false;
    // Data that came with an error status is not Identify data.
    if (block.StatusCode() != 0 || block.StatusCodeType() != 0) return false;
    // Reached only after delivery and a clean status, so the caller's buffer is untouched on every
    // failure.
    std::memcpy(out4096, block.Data(), 4096);
    return true;
}

bool SendMiniportControlCode(StorageDevice& device, uint32_t controlCode) {
    if (controlCode == 0) return false;  // 0 would make the block an NVMe command
    NvmePassThroughBlock block(0);
    if (!block.IsValid()) return false;
    // The signature must be set here because the miniport path fills it in only for NVMe commands.
    // With a payload of zero, the sent and returned sizes are both the bare request.
    block.SetSignature(nvmeblock::kControlSignature);
    block.SetControlCode(controlCode);
    return NvmePassThrough(device, block, 0, 0, true, true);
}
