/*
 * Plays the tester's side of an exchange carried over two SCSI commands: a command block is
 * written, data moves through a second buffer, and an NVMe command ends with a status read from a
 * third. WriteBuffer and ReadBuffer share one phase that says which transfer must come next; a
 * data write or a read that does not fit it ends the exchange with a sequence error. ExecuteNvme
 * runs the command during the data step and keeps its result for the status read.
 */
#include "sim/usb_bridge_tester.h"

#include "platform/byte_order.h"
#include "platform/scsi_cdbs.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

using namespace plat;
namespace ut = usbtester;

constexpr uint8_t kIllegalRequest = 5;
constexpr uint8_t kInvalidFieldInCdb = 0x24;
constexpr uint8_t kCommandSequenceError = 0x2C;

bool AllZero(const uint8_t* p, size_t n) {
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

}  // namespace

UsbBridgeTester::UsbBridgeTester(NvmeDrive& drive, const BridgeTesterConfig& config)
    : drive_(drive), config_(config) {}

// Both handlers capture the shared pointer, so the tester stays alive while either exists, even if
// the caller drops the returned one. The drive is held by reference and must outlive the tester's
// use of it.
std::shared_ptr<UsbBridgeTester> UsbBridgeTester::Attach(NvmeDrive& drive, const BridgeTesterConfig& config) {
    std::shared_ptr<UsbBridgeTester> t(new UsbBridgeTester(drive, config));
    drive.SetScsiHandler(0x3B, [t](const ScsiRequest& r) { return t->WriteBuffer(r); });
    drive.SetScsiHandler(0x3C, [t](const ScsiRequest& r) { return t->ReadBuffer(r); });
    return t;
}

bool UsbBridgeTester::SlotPowered() const {
    std::lock_guard l(mutex_);
    return config_.slotPowered;
}

void UsbBridgeTester::SetSlotPowered(bool on) {
    std::lock_guard l(mutex_);
    config_.slotPowered = on;
}

void UsbBridgeTester::SetPowerHook(std::function<void(bool on)> hook) {
    std::lock_guard l(mutex_);
    powerHook_ = std::move(hook);
}

void UsbBridgeTester::SetStatusFault(StatusFault fault) {
    std::lock_guard l(mutex_);
    fault_ = fault;
}

UsbBridgeTester::Phase UsbBridgeTester::CurrentPhase() const {
    std::lock_guard l(mutex_);
    return phase_;
}

std::vector<UsbBridgeTester::GpioEvent> UsbBridgeTester::GpioLog() const {
    std::lock_guard l(mutex_);
    return gpioLog_;
}

std::vector<UsbBridgeTester::NvmeEvent> UsbBridgeTester::NvmeLog() const {
    std::lock_guard l(mutex_);
    return nvmeLog_;
}

BridgeTesterConfig UsbBridgeTester::Config() const {
    std::lock_guard l(mutex_);
    return config_;
}

// The caller holds the mutex and has filled current_ from the command block. With the slot off,
// the command is still logged and the phase still moves on, so the host can read a status block.
void UsbBridgeTester::ExecuteNvme(uint8_t* data, uint32_t length) {
    current_.dataLength = length;
    if (config_.slotPowered) {
        result_ = drive_.Controller().Execute(current_.queue ? NvmeQueue::Io : NvmeQueue::Admin, current_.command,
                                              data, length, ut::kUnitBytes);
        current_.executed = true;
    } else {
        result_ = NvmeResult{};
        current_.executed = false;
    }
    nvmeLog_.push_back(current_);
    phase_ = Phase::NvmeStatus;
}

ScsiResult UsbBridgeTester::WriteBuffer(const ScsiRequest& r) {
    if (r.dataIn || r.cdbLength < scsicdb::buffer10::kLength || r.cdb[scsicdb::buffer10::kMode] != ut::kBufferMode)
        return ScsiResult::Check(kIllegalRequest, kInvalidFieldInCdb);
    const uint32_t length = std::min(LoadBe24(r.cdb + scsicdb::buffer10::kAllocation), r.length);
    const uint8_t bufferId = r.cdb[scsicdb::buffer10::kBufferId];
    std::lock_guard l(mutex_);

    if (bufferId == ut::kCommandBufferId) {
        if (length != ut::kBlockBytes) return ScsiResult::Check(kIllegalRequest, kInvalidFieldInCdb);
        const auto block = LoadStruct<ut::CommandBlock>(r.data);
        const uint8_t selector = block.queueOrSubCommand;
        // An all-zero submission entry marks a GPIO request, whose sub-command sits in the field
        // that otherwise names the queue. With a selector below kGpioSlotPower, even an all-zero
        // entry is treated as an NVMe command.
        if (AllZero(block.submission, sizeof block.submission) && selector >= ut::kGpioSlotPower) {
            gpioSubCommand_ = selector;
            switch (selector) {
            case ut::kGpioSlotPower:
            case ut::kGpioPrePowerOff:
                phase_ = Phase::GpioWriteData;
                break;
            case ut::kGpioProbe:
            case ut::kGpioBoardInfo:
            case ut::kGpioText:
                phase_ = Phase::GpioReadReply;
                break;
            default:
                phase_ = Phase::Idle;
                return ScsiResult::Check(kIllegalRequest, kInvalidFieldInCdb);
            }
            return ScsiResult::Good(length);
        }
        if (selector > ut::kIoQueue) return ScsiResult::Check(kIllegalRequest, kInvalidFieldInCdb);
        // A new command block is taken in any phase and replaces an unfinished command; clearing
        // the result keeps an earlier completion out of its status.
        current_ = NvmeEvent{};
        current_.command = NvmeCommand::FromBytes(block.submission);
        current_.queue = selector;
        current_.timeoutSeconds = block.timeoutSeconds;
        result_ = NvmeResult{};
        phase_ = Phase::NvmeData;
        return ScsiResult::Good(length);
    }

    if (bufferId != ut::kDataBufferId) return ScsiResult::Check(kIllegalRequest, kInvalidFieldInCdb);
    if (phase_ == Phase::GpioWriteData) {
        // The step is used up before the block is checked, so after a bad block the host must
        // start again with a command block.
        phase_ = Phase::Idle;
        if (length < offsetof(ut::GpioDataBlock, value) + 2 || std::memcmp(r.data, ut::kGpioTag, 4) != 0)
            return ScsiResult::Check(kIllegalRequest, kInvalidFieldInCdb);
        const uint16_t value = LoadLe16(r.data + offsetof(ut::GpioDataBlock, value));
        gpioLog_.push_back({gpioSubCommand_, true, value});
        if (gpioSubCommand_ == ut::kGpioSlotPower) {
            config_.slotPowered = value != 0;
            // The mutex is not recursive, so a hook that calls one of the tester's locking methods
            // would deadlock. The new power state is already stored here.
            if (powerHook_) powerHook_(config_.slotPowered);
        }
        return ScsiResult::Good(length);
    }
    // Bit 0 of an NVMe opcode means data flows to the drive: Write (0x01) runs here, while Read
    // (0x02) and Flush (0x00) wait for ReadBuffer.
    if (phase_ == Phase::NvmeData && (current_.command.Opcode() & 1)) {
        std::vector<uint8_t> data(r.data, r.data + length);
        ExecuteNvme(data.data(), length);
        return ScsiResult::Good(length);
    }
    phase_ = Phase::Idle;
    return ScsiResult::Check(kIllegalRequest, kCommandSequenceError);
}

ScsiResult UsbBridgeTester::ReadBuffer(const ScsiRequest& r) {
    if (!r.dataIn || r.cdbLength < scsicdb::buffer10::kLength || r.cdb[scsicdb::buffer10::kMode] != ut::kBufferMode)
        return ScsiResult::Check(kIllegalRequest, kInvalidFieldInCdb);
    const uint32_t length = std::min(LoadBe24(r.cdb + scsicdb::buffer10::kAllocation), r.length);
    const uint8_t bufferId = r.cdb[scsicdb::buffer10::kBufferId];
    std::lock_guard l(mutex_);
    // Zeroing first means short replies, unexecuted commands and sequence errors leave no old
    // bytes in the host's buffer.
    std::memset(r.data, 0, length);

    if (bufferId == ut::kDataBufferId && phase_ == Phase::GpioReadReply) {
        phase_ = Phase::Idle;
        std::vector<uint8_t> reply(ut::kBlockBytes, 0);
        std::memcpy(reply.data(), ut::kGpioTag, 4);
        switch (gpioSubCommand_) {
        case ut::kGpioProbe:
            StoreLe32(&reply[ut::kReplyWord], config_.probeWord);
            break;
        case ut::kGpioBoardInfo:
            StoreLe32(&reply[ut::kReplyWord], config_.boardWord);
            std::memcpy(&reply[ut::kReplyPortTag], ut::kPortTag, 4);
            StoreLe32(&reply[ut::kReplyPortNumber], config_.portNumber);
            break;
        case ut::kGpioText:
            std::memcpy(&reply[ut::kReplyText], config_.text.data(),
                        std::min(config_.text.size(), ut::kReplyTextLength));
            break;
        default:
            break;
        }
        gpioLog_.push_back({gpioSubCommand_, false, 0});
        std::memcpy(r.data, reply.data(), std::min<size_t>(length, reply.size()));
        return ScsiResult::Good(length);
    }
    // Commands without data also run on this read: Flush (0x00) has bits 0 and 1 clear, so it
    // executes with a null buffer and the host reads zeros.
    if (bufferId == ut::kDataBufferId && phase_ == Phase::NvmeData && !(current_.command.Opcode() & 1)) {
        const bool fromDrive = current_.command.Opcode() & 2;
        std::vector<uint8_t> data(length, 0);
        ExecuteNvme(fromDrive ? data.data() : nullptr, fromDrive ? length : 0);
        // Only the bytes the drive produced are copied: 512 of a 4096-byte read leave 3584 zeros.
        // The SCSI result is good even for a failed command, whose error shows in the status
        // block.
        if (fromDrive && current_.executed) std::memcpy(r.data, data.data(), std::min(result_.dataBytes, length));
        return ScsiResult::Good(length);
    }
    if (bufferId == ut::kStatusBufferId && phase_ == Phase::NvmeStatus) {
        // A status can be read once; a second read finds the phase idle and gets a sequence error.
        phase_ = Phase::Idle;
        ut::StatusBlock status{};
        if (fault_ != StatusFault::MissingTag) std::memcpy(status.tag, ut::kStatusTag, 4);
        if (current_.executed && fault_ != StatusFault::ValidBitClear) status.flags = ut::kStatusValid;
        status.completion[0] = result_.dw0;
        status.completion[3] = result_.CompletionDw3();
        std::memcpy(r.data, &status, std::min<size_t>(length, sizeof status));
        return ScsiResult::Good(length);
    }
    phase_ = Phase::Idle;
    return ScsiResult::Check(kIllegalRequest, kCommandSequenceError);
}

}  // namespace sim
