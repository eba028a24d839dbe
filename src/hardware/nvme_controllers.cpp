/*
 * Sends NVMe admin, vendor and driver-control commands to one linked storage device and keeps the
 * outcome of the last one. A command method fills a pass-through block and hands it to a funnel or
 * to SendStandardCommand; both end in SendNvmeCommand, which does the transfer and stores status
 * and dword 0 in members. The callers differ in which status they accept and copy data back only
 * afterwards. commandMutex_ is held from the send until the status has been judged, and it is
 * locked again further down on the same thread, so it must be a recursive mutex. Without a linked
 * device, queries return neutral values and commands fail.
 */
#include "hardware/nvme_controllers.h"

#include "hardware/usb_bridge_transport.h"
#include "platform/byte_order.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {


// The low two opcode bits give the transfer direction in NVMe: firmware download, 0x11, sends
// data, while get log page, 0x02, receives it. An opcode with both bits set passes both tests.
bool DataToDevice(uint8_t opcode) { return opcode & 1; }
bool DataFromDevice(uint8_t opcode) { return opcode & 2; }

// The vendor and admin funnels take 0/0 and the vendor-specific 7/0xC0 as success.
bool FunnelAccepts(uint16_t sc, uint16_t sct) { return (sc == 0 && sct == 0) || (sct == 7 && sc == 0xC0); }

}  // namespace

QV5520RN PortDevices[kPortDeviceCount];

NVMeSsdHba::NVMeSsdHba() { attached_ = false; }

// ------------------------------------------------------------------ binding and identity

void NVMeSsdHba::DetachDevice() {
    // Only the link is dropped: the device is neither closed nor destroyed here, and the kept name
    // and identify texts stay readable.
    attached_ = false;
    device_ = nullptr;
}

uint32_t NVMeSsdHba::GetStorageDeviceFlags() const { return device_ ? device_->GetFlags() : 0; }

int NVMeSsdHba::GetStorageDeviceNumber() const { return device_ ? device_->GetStorageDeviceNumber() : -1; }

// Returns the name stored by KeepDeviceName, which still works after the device is detached;
// GetDeviceName asks the linked device instead.
void NVMeSsdHba::GetAttachedDeviceName(char* out, size_t size) const {
    if (!out || !size) return;
    std::snprintf(out, size, "%s", deviceName_);
}

void NVMeSsdHba::GetDeviceName(char* out, size_t size) const {
    if (!out || !size) return;
    if (device_)
        device_->GetDisplayName(out, size);
    else
        out[0] = '\0';
}

// Copies raw bytes without adding a terminator, and never more than kSerialBytes; the rest of a
// larger buffer is left as it was.
void NVMeSsdHba::CopySerialNumber(void* out, size_t n) const {
    if (out) std::memcpy(out, serial_, std::min(n, kSerialBytes));
}

void NVMeSsdHba::CopyModelNumber(char* out, size_t n) const {
    if (!out || !n) return;
    // One byte is set aside for the terminator, so n = 10 copies at most 9 characters. The zero
    // test above keeps the subtraction from wrapping.
    const size_t k = std::min(n, kModelBytes) - 1;
    std::memcpy(out, model_, k);
    out[k] = '\0';
}

void NVMeSsdHba::CopyFirmwareRevision(void* out, size_t n) const {
    if (out) std::memcpy(out, firmware_, std::min(n, kFirmwareBytes));
}

uint64_t NVMeSsdHba::GetLbaCount() const { return device_ ? device_->GetLbaCount() : 0; }

void NVMeSsdHba::SetCommandTimeout(uint32_t seconds) {
    if (device_) device_->SetCommandTimeout(seconds);
}

void NVMeSsdHba::ClearIdentifyTexts() {
    std::memset(serial_, 0, sizeof serial_);
    std::memset(model_, 0, sizeof model_);
    std::memset(firmware_, 0, sizeof firmware_);
}

void NVMeSsdHba::KeepDeviceName() {
    std::memset(deviceName_, 0, sizeof deviceName_);
    if (device_) device_->GetDisplayName(deviceName_, sizeof deviceName_);
}

// Reports through openedHere whether this call opened the device. A device that was already open
// gives true with openedHere false, so passing the flag to CloseLinkedDevice leaves another user's
// handle open.
bool NVMeSsdHba::OpenLinkedDevice(bool* openedHere) {
    *openedHere = false;
    if (!device_) return false;
    if (device_->IsOpen()) return true;
    // Devices on the inbox driver or the bridge tester are opened for commands directly; others go
    // through their SCSI port handle.
    const bool byPath = device_->GetFlags() & (devflag::kInboxNvme | devflag::kUsbBridgeTester);
    const bool open = byPath ? device_->OpenForCommand(true) : device_->OpenScsiPortHandle();
    *openedHere = open;
    return open;
}

void NVMeSsdHba::CloseLinkedDevice(bool openedHere) {
    if (openedHere && device_) device_->CloseAfterCommand();
}

int NVMeSsdHba::WriteLbaSectors(uint32_t lba, uint16_t count, const uint8_t* buffer, size_t bufferBytes) {
    if (!device_) return nvmeresult::kOpenFailed;
    // A device that is already open is used as it is and left open; only a handle opened below is
    // closed again.
    if (device_->IsOpen()) return device_->Write10(lba, count, buffer, bufferBytes) ? 0 : nvmeresult::kCommandFailed;
    if (!device_->OpenForCommand(true)) return nvmeresult::kOpenFailed;
    const bool ok = device_->Write10(lba, count, buffer, bufferBytes);
    device_->CloseAfterCommand();
    return ok ? 0 : nvmeresult::kCommandFailed;
}

uint32_t NVMeSsdHba::ReadPortLocation() {
    uint8_t word[4] = {};
    const int result = SendDriverControlCode(word, sizeof word, miniportcode::kLocation);
    const uint32_t value = plat::LoadLe32(word);
    // The bridge tester's word is returned whole, because its upper bytes carry the hub number and
    // tester marks that the packing below would drop or move.
    if (GetStorageDeviceFlags() & devflag::kUsbBridgeTester) return value;
    if (result != 0) return 0;
    // Packs byte 0 and byte 2 into 16 bits and drops bytes 1 and 3: 0x00020005 becomes 0x0205.
    return (value & 0xFF) + ((value >> 8) & 0xFF00);
}

// Builds the word from port number (byte 0), hub port count (byte 1), hub number (byte 2) and a
// mark in the top byte. Port 3 on hub 2 with 4 ports and no tester flag gives 0xFF020403.
bool NVMeSsdHba::ReadUsbPortLocation(uint32_t* word) {
    if (!word) return false;
    *word = 0;
    if (!device_) return false;
    UsbLocationRecord record{};
    device_->GetLocationRecord(&record);
    uint32_t w = (record.portNumber & 0xFF) | (record.hubPortCount & 0xFF) << 8 | (record.hubNumber & 0xFF) << 16;
    if (record.testerHubFlag) {
        // Bit 31 marks a tester hub. The seven bits below it come from the board's reply and stay
        // zero when the query fails or the reply lacks the tag, so a reply byte of 0x05 makes the
        // top byte 0x85.
        w |= 0x80000000u;
        uint8_t reply[512] = {};
        if (UsbTesterGpioQuery(*device_, usbtester::kGpioBoardInfo, reply) &&
            std::memcmp(reply, usbtester::kGpioTag, 4) == 0)
            w |= uint32_t(reply[usbtester::kReplyWord] & 0x7F) << 24;
    } else {
        w |= 0xFF000000u;
    }
    *word = w;
    return w != 0;
}

// ------------------------------------------------------------------ command funnels

bool NVMeSsdHba::SendNvmeCommand(NvmePassThroughBlock& block, uint32_t dataLength, uint32_t metadataLength,
                                 bool admin, bool tolerateLockFailure) {
    std::lock_guard hold(commandMutex_);
    const bool delivered =
        device_ && NvmePassThrough(*device_, block, dataLength, metadataLength, admin, tolerateLockFailure);
    if (!delivered) {
        // Nothing came back, so only the status type is set; the code and dword 0 still belong to
        // an earlier command. Test the return value before reading them.
        lastStatusCodeType_ = 7;
        return false;
    }
    const uint32_t dw3 = block.CompletionDword(3);
    // Completion dword 3 holds the status code in bits 17 to 24 and its type in bits 25 to 27:
    // 0x0F800000 gives code 0xC0 and type 7. A true return means the command was delivered, not
    // that it succeeded.
    lastStatusCode_ = uint16_t((dw3 >> 17) & 0xFF);
    lastStatusCodeType_ = uint16_t((dw3 >> 25) & 7);
    lastDword0_ = block.CompletionDword(0);
    return true;
}

int NVMeSsdHba::SendThroughFunnel(void* data, uint32_t length, const NvmeCommandEntry& command, int lastDword,
                                  bool admin) {
    // Held over the whole call so that no other thread's command can replace the status members
    // between the send and the check below.
    std::lock_guard hold(commandMutex_);
    // Data and length must come together: a pointer with length 0 is refused just like a null
    // pointer with a length.
    if ((data == nullptr) != (length == 0)) return nvmeresult::kBadArguments;
    NvmePassThroughBlock block(length);
    if (!block.IsValid()) return nvmeresult::kNoMemory;
    // Dwords 0, 1 and 10 to 15 are taken from the command in any case; lastDword decides about 2
    // to 9. With 1 they are left out, with 15 all sixteen are copied.
    for (int i = 0; i < 16; ++i)
        if (i < 2 || (i >= 10 && i <= 15) || i <= lastDword) block.SetCommandDword(i, command.dw[i]);
    const uint8_t opcode = block.Opcode();
    if (DataToDevice(opcode) && length) std::memcpy(block.Data(), data, length);
    // Cleared before the send so that a failed transfer does not leave the count of an earlier
    // command.
    lastDataDelivered_ = 0;
    if (!SendNvmeCommand(block, length, 0, admin, true)) return nvmeresult::kTransportFailed;
    lastDataDelivered_ = DataFromDevice(opcode) ? block.DataDelivered() : 0;
    // The caller's buffer is written only after this check, so a refused command leaves it
    // unchanged.
    if (!FunnelAccepts(lastStatusCode_, lastStatusCodeType_)) return nvmeresult::kStatusNotAccepted;
    if (DataFromDevice(opcode) && length) std::memcpy(data, block.Data(), length);
    return nvmeresult::kSuccess;
}

int NVMeSsdHba::SendVendorCommand(void* data, uint32_t length, const NvmeCommandEntry& command) {
    // Dwords 2 to 9 stay zero.
    return SendThroughFunnel(data, length, command, 1, true);
}

int NVMeSsdHba::SendAdminCommand(void* data, uint32_t length, const NvmeCommandEntry& command, bool admin) {
    return SendThroughFunnel(data, length, command, 15, admin);
}

// Sends a miniport control request whose data area serves as both input and output. Without a
// linked device the flags are 0, so the request takes the normal route and ends as
// kTransportFailed.
int NVMeSsdHba::SendDriverControlCode(void* data, uint32_t length, uint32_t controlCode) {
    std::lock_guard hold(commandMutex_);
    if (length && !data) return nvmeresult::kBadArguments;
    const uint32_t flags = GetStorageDeviceFlags();
    const bool inbox = flags & devflag::kInboxNvme;
    const bool bridge = flags & devflag::kUsbBridgeTester;
    if (inbox || bridge) {
        // The inbox driver and the bridge tester have no miniport: the location word is
        // answered here, every other request is not sent.
        if (controlCode == miniportcode::kLocation && data) {
            uint32_t word = 0;
            if (inbox)
                word = device_->GetLocationWord();
            else
                ReadUsbPortLocation(&word);
            uint8_t bytes[4];
            plat::StoreLe32(bytes, word);
            // The word is stored as little-endian bytes and cut to the caller's length, so a
            // buffer below four bytes gets only the low ones.
            std::memcpy(data, bytes, std::min<uint32_t>(length, 4));
        }
        return nvmeresult::kSuccess;
    }
    NvmePassThroughBlock block(length);
    if (!block.IsValid()) return nvmeresult::kNoMemory;
    block.SetSignature(plat::nvmeblock::kControlSignature);
    block.SetControlCode(controlCode);
    if (length) std::memcpy(block.Data(), data, length);
    // Only delivery is checked here; the NVMe status is left in the members and does not affect
    // the result.
    if (!SendNvmeCommand(block, length, 0, true, true)) return nvmeresult::kTransportFailed;
    if (length) std::memcpy(data, block.Data(), length);
    return nvmeresult::kSuccess;
}

// ------------------------------------------------------------------ standard admin commands

int NVMeSsdHba::SendStandardCommand(NvmePassThroughBlock& block, uint32_t dataLength) {
    // Keeps the send and the status check together, as in the funnels.
    std::lock_guard hold(commandMutex_);
    if (!SendNvmeCommand(block, dataLength, 0, true, true)) return nvmeresult::kTransportFailed;
    // Unlike the funnels, these accept only a plain success.
    if (lastStatusCode_ != 0 || lastStatusCodeType_ != 0) return nvmeresult::kCommandFailed;
    return nvmeresult::kSuccess;
}

// Reads the 4096-byte controller or namespace structure; the buffer must hold all of it. A
// controller identify also refreshes the serial, model and firmware texts that the Copy methods
// return, while a namespace identify leaves them alone.
bool NVMeSsdHba::NvmeIdentify(uint8_t* buffer4096, uint32_t nsid, bool controller) {
    if (!buffer4096) return false;
    constexpr uint32_t kLength = sizeof(nvme_id_ctrl);
    static_assert(sizeof(nvme_id_ns) == kLength);
    NvmePassThroughBlock block(kLength);
    if (!block.IsValid()) return false;
    block.SetOpcode(nvme_admin_identify);
    block.SetNsid(controller ? 0 : nsid);
    block.SetCommandDword(10, controller ? NVME_IDENTIFY_CNS_CTRL : NVME_IDENTIFY_CNS_NS);
    if (SendStandardCommand(block, kLength) != nvmeresult::kSuccess) return false;
    std::memcpy(buffer4096, block.Data(), kLength);
    if (controller) {
        // Done only after success, so a failed identify keeps the former texts. Clearing first
        // leaves zeros behind fields that are shorter than their buffers.
        ClearIdentifyTexts();
        const auto id = plat::LoadStruct<nvme_id_ctrl>(block.Data());
        static_assert(sizeof id.sn <= kSerialBytes && sizeof id.mn <= kModelBytes && sizeof id.fr <= kFirmwareBytes);
        std::memcpy(serial_, id.sn, sizeof id.sn);
        std::memcpy(model_, id.mn, sizeof id.mn);
        std::memcpy(firmware_, id.fr, sizeof id.fr);
    }
    return true;
}

int NVMeSsdHba::NvmeGetLogPage(void* buffer, uint8_t logId, uint32_t length, uint32_t nsid) {
    return NvmeGetLogPageEx(buffer, logId, 0, length, nsid, 0, 0);
}

int NVMeSsdHba::NvmeGetLogPageEx(void* buffer, uint8_t logId, uint8_t logSpecific, uint32_t length, uint32_t nsid,
                                 uint32_t offsetLow, uint32_t offsetHigh) {
    // A log of less than one dword has no transfer length to express.
    if (!buffer || length < 4) return nvmeresult::kBadArguments;
    NvmePassThroughBlock block(length);
    if (!block.IsValid()) return nvmeresult::kStatusNotAccepted;
    // The dword count is zero-based and split over two dwords: 512 bytes give 127, so log 2 puts
    // 0x007F0002 in dword 10 and 0 in dword 11.
    const uint32_t numd = length / 4 - 1;
    block.SetOpcode(nvme_admin_get_log_page);
    block.SetNsid(nsid);
    block.SetCommandDword(10, (numd & 0xFFFF) << 16 | uint32_t(logSpecific) << 8 | logId);
    block.SetCommandDword(11, numd >> 16);
    block.SetCommandDword(12, offsetLow);
    block.SetCommandDword(13, offsetHigh);
    const int result = SendStandardCommand(block, length);
    if (result == nvmeresult::kSuccess) std::memcpy(buffer, block.Data(), length);
    return result;
}

int NVMeSsdHba::NvmeFirmwareDownload(const void* data, uint32_t length, uint32_t offset) {
    // The command states its offset in dwords, so a byte offset that is not a multiple of 4 cannot
    // be expressed.
    if (!data || !length || offset % 4) return nvmeresult::kBadArguments;
    // The transfer counts whole dwords: a piece whose length is not a multiple of 4 goes
    // with zero bytes after it instead of losing its last bytes.
    const uint64_t padded = (uint64_t(length) + 3) / 4 * 4;
    // The rounding is done in 64 bits because length + 3 could wrap in 32: 0xFFFFFFFD rounds up to
    // 0x100000000 and is refused here.
    if (padded > 0xFFFFFFFFu) return nvmeresult::kBadArguments;
    NvmePassThroughBlock block{uint32_t(padded)};
    if (!block.IsValid()) return nvmeresult::kStatusNotAccepted;
    std::memcpy(block.Data(), data, length);
    block.SetOpcode(nvme_admin_fw_download);
    // Zero-based dword count: a piece of 4097 bytes is padded to 4100 and gives 1024.
    block.SetCommandDword(10, uint32_t(padded / 4 - 1));
    block.SetCommandDword(11, offset / 4);
    return SendStandardCommand(block, uint32_t(padded));
}

int NVMeSsdHba::NvmeFirmwareCommit(uint32_t action, uint32_t slot) {
    // Each value has a three-bit field in dword 10, so a larger slot would spill into the action:
    // slot 2 with action 3 gives 0x1A.
    if (action > 7 || slot > 7) return nvmeresult::kStatusNotAccepted;
    NvmePassThroughBlock block(0);
    if (!block.IsValid()) return nvmeresult::kStatusNotAccepted;
    block.SetOpcode(nvme_admin_fw_commit);
    block.SetCommandDword(10, slot | action << 3);  // boot partition id 0
    return SendStandardCommand(block, 0);
}

// Goes through the admin funnel, so status type 7 with code 0xC0 counts as success too, unlike the
// standard commands above. There is no data phase, hence the null pointer with length 0.
int NVMeSsdHba::NvmeFormat(uint32_t nsid) {
    NvmeCommandEntry command;
    command.dw[0] = nvme_admin_format_nvm;
    command.dw[1] = nsid;  // LBA format 0, no secure erase, no protection information
    return SendAdminCommand(nullptr, 0, command, true);
}
