/*
 * Carries NVMe commands and GPIO sub-commands to a USB tester bridge by writing and reading its
 * numbered buffers. Each exchange starts with a command block in the command buffer, followed by a
 * transfer through the data buffer; NVMe commands finish by reading the status buffer. This order
 * must be kept, with the device open throughout. Replies are recognised by a four-byte tag.
 */
#include "hardware/usb_bridge_transport.h"

#include "platform/byte_order.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

namespace ut = usbtester;

constexpr int kGpioOpenTries = 5;

// Rounds up: with 512-byte units, 513 bytes take 2 units and 0 bytes take none.
uint32_t UnitsFor(uint32_t bytes) { return (bytes + ut::kUnitBytes - 1) / ut::kUnitBytes; }

bool SendCommandBlock(StorageDevice& device, const ut::CommandBlock& block) {
    uint8_t bytes[ut::kBlockBytes];
    plat::StoreStruct(bytes, block);
    return device.WriteBuffer(ut::kBufferMode, ut::kCommandBufferId, ut::kBlockUnits, bytes, sizeof bytes);
}

// Zero-initialised, so the NVMe submission area stays empty; the field that selects the queue for
// NVMe holds the sub-command here.
ut::CommandBlock GpioCommandBlock(const StorageDevice& device, uint8_t subCommand) {
    ut::CommandBlock block{};
    block.timeoutSeconds = device.GetCommandTimeout();
    block.queueOrSubCommand = subCommand;
    return block;
}

bool IsGpioReply(const uint8_t* reply) { return std::memcmp(reply, ut::kGpioTag, 4) == 0; }

}  // namespace

bool NvmeOverBridgeTester(StorageDevice& device, NvmePassThroughBlock& block, uint32_t dataLength, uint32_t,
                          bool admin, bool tolerateLockFailure) {
    // The capacity check protects both copies to and from block.Data() below.
    if (!block.IsValid() || dataLength > block.DataCapacity()) return false;
    DeviceCommandScope scope(device, tolerateLockFailure);
    if (!scope.IsOpen()) return false;

    ut::CommandBlock command{};
    std::memcpy(command.submission, block.Command(), sizeof command.submission);
    command.timeoutSeconds = device.GetCommandTimeout();
    command.queueOrSubCommand = admin ? ut::kAdminQueue : ut::kIoQueue;

    const uint8_t opcode = block.Opcode();
    // The low two bits of an NVMe opcode give the data direction: 0x01 sends, 0x02 and 0x06
    // receive, 0x00 moves nothing. When both bits are set, sending wins.
    const bool toDrive = opcode & 1;
    const bool fromDrive = !toDrive && (opcode & 2);
    // Whole 512-byte units: a tail is padded on the way out and trimmed on the way in.
    const uint32_t units = UnitsFor(dataLength);
    const size_t paddedBytes = size_t(units) * ut::kUnitBytes;
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[paddedBytes ? paddedBytes : 1]);
    // A failed allocation matters only when data moves; other commands use the stack buffer below.
    if (!data && (toDrive || fromDrive)) return false;
    if (data) std::memset(data.get(), 0, paddedBytes);

    if (!SendCommandBlock(device, command)) return false;

    if (toDrive) {
        std::memcpy(data.get(), block.Data(), dataLength);
        if (!device.WriteBuffer(ut::kBufferMode, ut::kDataBufferId, units, data.get(), paddedBytes)) return false;
    } else if (fromDrive) {
        if (!device.ReadBuffer(ut::kBufferMode, ut::kDataBufferId, units, data.get(), paddedBytes)) return false;
        std::memcpy(block.Data(), data.get(), dataLength);
    } else {
        // A command without data still reads one block before the status; its content is dropped,
        // but a failed read fails the command.
        uint8_t scratch[ut::kBlockBytes];
        if (!device.ReadBuffer(ut::kBufferMode, ut::kDataBufferId, ut::kBlockUnits, scratch, sizeof scratch))
            return false;
    }

    uint8_t status[ut::kBlockBytes] = {};
    if (!device.ReadBuffer(ut::kBufferMode, ut::kStatusBufferId, ut::kBlockUnits, status, sizeof status)) return false;
    const auto s = plat::LoadStruct<ut::StatusBlock>(status);
    // Without the tag and the valid flag, the caller's completion entry is left untouched.
    if (std::memcmp(s.tag, ut::kStatusTag, 4) != 0 || !(s.flags & ut::kStatusValid)) return false;
    std::memcpy(block.Completion(), status + offsetof(ut::StatusBlock, completion), 16);
    // True means that a completion arrived; whether the drive accepted the command must be read
    // from that entry.
    return true;
}

// True means both transfers went through; no reply is read back.
bool UsbTesterGpioWrite(StorageDevice& device, uint8_t subCommand, uint16_t value) {
    DeviceCommandScope scope(device, true);
    if (!scope.IsOpen()) return false;
    if (!SendCommandBlock(device, GpioCommandBlock(device, subCommand))) return false;
    ut::GpioDataBlock gpio{};
    std::memcpy(gpio.tag, ut::kGpioTag, 4);
    gpio.value = value;
    uint8_t bytes[ut::kBlockBytes];
    plat::StoreStruct(bytes, gpio);
    return device.WriteBuffer(ut::kBufferMode, ut::kDataBufferId, ut::kBlockUnits, bytes, sizeof bytes);
}

// out1024 may be null to test only for a tagged reply; it is written only on success.
bool UsbTesterGpioRead(StorageDevice& device, uint8_t subCommand, uint8_t* out1024) {
    bool openedHere = false;
    if (!device.IsOpen()) {
        // The tries follow each other without a pause.
        for (int i = 0; i < kGpioOpenTries && !device.IsOpen(); ++i) device.OpenForCommand(true);
        if (!device.IsOpen()) return false;
        openedHere = true;
    }
    bool valid = false;
    if (SendCommandBlock(device, GpioCommandBlock(device, subCommand))) {
        uint8_t reply[ut::kBlockBytes] = {};
        if (device.ReadBuffer(ut::kBufferMode, ut::kDataBufferId, ut::kBlockUnits, reply, sizeof reply) &&
            IsGpioReply(reply)) {
            if (out1024) std::memcpy(out1024, reply, sizeof reply);
            valid = true;
        }
    }
    // A device the caller had already opened stays open.
    if (openedHere) device.CloseAfterCommand();
    return valid;
}

bool UsbTesterGpioReadWord(StorageDevice& device, uint8_t subCommand, uint32_t* word) {
    uint8_t reply[ut::kBlockBytes];
    if (!UsbTesterGpioRead(device, subCommand, reply)) return false;
    // The reply word is little-endian, whatever the host's byte order.
    if (word) *word = plat::LoadLe32(reply + ut::kReplyWord);
    return true;
}

bool UsbTesterGpioQuery(StorageDevice& device, uint8_t subCommand, uint8_t* out512) {
    if (!out512) return false;
    DeviceCommandScope scope(device, true);
    if (!scope.IsOpen()) return false;
    if (!SendCommandBlock(device, GpioCommandBlock(device, subCommand))) return false;
    if (!device.ReadBuffer(ut::kBufferMode, ut::kDataBufferId, 1, out512, ut::kUnitBytes)) return false;
    // An untagged reply still counts as success here, unlike in UsbTesterGpioRead; it just leaves
    // the device's location word unchanged.
    if (IsGpioReply(out512)) device.SetLocationWord(plat::LoadLe32(out512 + ut::kReplyWord));
    return true;
}

void ReadBridgeSerialText(StorageDevice& device, char* out30) {
    if (!out30) return;
    // Cleared first, so a device without the bridge flag or a failed read leaves zeros. The later
    // copy has a fixed length and adds no terminator.
    std::memset(out30, 0, ut::kReplyTextLength);
    if (!(device.GetFlags() & devflag::kUsbBridgeTester)) return;
    uint8_t reply[ut::kBlockBytes];
    if (UsbTesterGpioRead(device, ut::kGpioText, reply))
        std::memcpy(out30, reply + ut::kReplyText, ut::kReplyTextLength);
}
