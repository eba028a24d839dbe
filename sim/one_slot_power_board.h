#pragma once
// The one-slot PCIe tester's power board: a physical drive answering INQUIRY
// with vendor "ZEL" and product "QVPWR871" (the USB power board of another
// tester says "QVPWR87"), switched by the vendor command 0xC0 'R' with byte 2
// = 1 on / 0 off, byte 3 = 0xFF and byte 11 = 8, returning 36 bytes. The slot's
// drive follows the board's power (see SlotPower).
#include "sim/device.h"
#include "sim/slot_power.h"
#include "sim/tree_events.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

class Station;

class OneSlotPowerBoard : public Device, public TreeParticipant {
public:
    struct Command {
        uint8_t on = 0;
        std::vector<uint8_t> cdb;
    };

    // Adds the board as physical drive `disk`, with an optional drive in its slot.
    static std::shared_ptr<OneSlotPowerBoard> Add(Station& station, int disk, const std::string& product = "QVPWR871",
                                                  std::shared_ptr<NvmeDrive> slotDrive = nullptr,
                                                  const SlotBehaviour& behaviour = {});

    NvmeDrive& BoardDevice() { return *device_; }
    bool Powered() const;
    std::vector<Command> Log() const;

    // Device: the board itself is reached through its physical drive, not through this object.
    bool Resolve(const std::string&, int*) const override { return false; }
    uint32_t IoControl(IoRequest&) override { return 1; }

    // TreeParticipant
    std::optional<bool> Lists(const NvmeDrive& drive) override;
    void Rescanned() override;

private:
    ScsiResult Handle(const ScsiRequest& r);

    std::shared_ptr<NvmeDrive> device_;
    mutable std::mutex mutex_;
    SlotPower slot_;
    std::vector<Command> log_;
};

}  // namespace sim
