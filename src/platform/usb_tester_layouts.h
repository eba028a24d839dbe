#pragma once
// Byte-exact blocks of the USB bridge tester protocol, shared by the system
// and the simulated bridge firmware. NVMe and GPIO commands ride on SCSI READ
// BUFFER / WRITE BUFFER in vendor mode 0xFF: buffer 0 carries the command
// block, buffer 1 the data (or the GPIO block), buffer 2 the NVMe status.
#include <cstddef>
#include <cstdint>

namespace usbtester {

inline constexpr uint8_t kBufferMode = 0xFF;
inline constexpr uint8_t kCommandBufferId = 0;
inline constexpr uint8_t kDataBufferId = 1;
inline constexpr uint8_t kStatusBufferId = 2;
inline constexpr uint32_t kUnitBytes = 512;
inline constexpr uint32_t kBlockBytes = 1024;
inline constexpr uint32_t kBlockUnits = kBlockBytes / kUnitBytes;

// Byte 68 of the command block: the queue of an NVMe command ...
inline constexpr uint8_t kAdminQueue = 0;
inline constexpr uint8_t kIoQueue = 1;
// ... or the GPIO sub-command.
inline constexpr uint8_t kGpioSlotPower = 2;     // write: 1 on, 0 off
inline constexpr uint8_t kGpioProbe = 4;         // read: a valid reply marks a bridge tester
inline constexpr uint8_t kGpioPrePowerOff = 5;   // write 0 before power off
inline constexpr uint8_t kGpioBoardInfo = 6;     // read 512: board word, "PORT", port number
inline constexpr uint8_t kGpioText = 7;          // read 1024: 30-character text at 13

inline constexpr char kStatusTag[4] = {'N', 'V', 'M', 'e'};
inline constexpr char kGpioTag[4] = {'G', 'P', 'I', 'O'};
inline constexpr char kPortTag[4] = {'P', 'O', 'R', 'T'};
inline constexpr uint8_t kStatusValid = 0x01;

// GPIO reply fields (buffer 1).
inline constexpr size_t kReplyWord = 4;
inline constexpr size_t kReplyPortTag = 8;
inline constexpr size_t kReplyPortNumber = 12;
inline constexpr size_t kReplyText = 13;
inline constexpr size_t kReplyTextLength = 30;

#pragma pack(push, 1)

// Command block, buffer 0.
struct CommandBlock {
    uint8_t submission[64];     // NVMe submission entry; zero for a GPIO command
    uint32_t timeoutSeconds;    // the device's command time-out
    uint8_t queueOrSubCommand;  // queue of an NVMe command, or the GPIO sub-command
    uint8_t zero[955];
};
static_assert(sizeof(CommandBlock) == kBlockBytes);
static_assert(offsetof(CommandBlock, timeoutSeconds) == 64);
static_assert(offsetof(CommandBlock, queueOrSubCommand) == 68);

// Status block, buffer 2.
struct StatusBlock {
    char tag[4];              // "NVMe"
    uint8_t flags;            // bit 0: the completion entry is valid
    uint8_t notRead[3];
    uint32_t completion[4];   // NVMe completion dwords 0 to 3
    uint8_t rest[1000];
};
static_assert(sizeof(StatusBlock) == kBlockBytes);
static_assert(offsetof(StatusBlock, flags) == 4);
static_assert(offsetof(StatusBlock, completion) == 8);

// GPIO data block of a GPIO write, buffer 1.
struct GpioDataBlock {
    char tag[4];      // "GPIO"
    uint16_t value;   // little-endian
    uint8_t zero[1018];
};
static_assert(sizeof(GpioDataBlock) == kBlockBytes);
static_assert(offsetof(GpioDataBlock, value) == 4);

#pragma pack(pop)

}  // namespace usbtester

// The system's name for the command block.
using UsbTesterCommandBlock = usbtester::CommandBlock;
