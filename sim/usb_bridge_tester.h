#pragma once
// Firmware of a USB bridge tester port: a state machine behind the drive's
// SCSI face that takes NVMe and GPIO commands packed into READ BUFFER and
// WRITE BUFFER (vendor mode 0xFF; buffer 0 command block, 1 data, 2 status).
// With the slot's power off the NVMe drive behind the bridge answers nothing:
// its status block comes back without the valid bit while GPIO still answers.
#include "platform/usb_tester_layouts.h"
#include "sim/nvme_drive.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

struct BridgeTesterConfig {
    uint32_t boardWord = 0x00010000;  // GPIO sub-command 6, bytes 4-7
    uint32_t portNumber = 0;          // GPIO sub-command 6, bytes 12-15
    std::string text;                 // GPIO sub-command 7, bytes 13-42 (30 characters, not terminated when full)
    uint32_t probeWord = 0x00005520;  // GPIO sub-command 4, bytes 4-7
    bool slotPowered = true;
};

class UsbBridgeTester {
public:
    enum class StatusFault { None, MissingTag, ValidBitClear };
    enum class Phase { Idle, NvmeData, NvmeStatus, GpioWriteData, GpioReadReply };

    struct GpioEvent {
        uint8_t subCommand = 0;
        bool write = false;
        uint16_t value = 0;
    };
    struct NvmeEvent {
        NvmeCommand command;
        uint8_t queue = 0;
        uint32_t timeoutSeconds = 0;
        uint32_t dataLength = 0;
        bool executed = false;
    };

    // Installs the firmware on the drive's SCSI face (WRITE BUFFER, READ BUFFER).
    static std::shared_ptr<UsbBridgeTester> Attach(NvmeDrive& drive, const BridgeTesterConfig& config);

    bool SlotPowered() const;
    void SetSlotPowered(bool on);
    void SetStatusFault(StatusFault fault);
    Phase CurrentPhase() const;
    std::vector<GpioEvent> GpioLog() const;
    std::vector<NvmeEvent> NvmeLog() const;
    BridgeTesterConfig Config() const;
    // Called after each slot power command (on: power on), under the tester's
    // lock; tests use it to change the station as a real power cycle may
    // (another disk number, another drive).
    void SetPowerHook(std::function<void(bool on)> hook);

private:
    explicit UsbBridgeTester(NvmeDrive& drive, const BridgeTesterConfig& config);
    ScsiResult WriteBuffer(const ScsiRequest& r);
    ScsiResult ReadBuffer(const ScsiRequest& r);
    void ExecuteNvme(uint8_t* data, uint32_t length);

    NvmeDrive& drive_;
    mutable std::mutex mutex_;
    BridgeTesterConfig config_;
    StatusFault fault_ = StatusFault::None;
    Phase phase_ = Phase::Idle;
    uint8_t gpioSubCommand_ = 0;
    NvmeEvent current_;
    NvmeResult result_;
    std::vector<GpioEvent> gpioLog_;
    std::vector<NvmeEvent> nvmeLog_;
    std::function<void(bool)> powerHook_;
};

}  // namespace sim
