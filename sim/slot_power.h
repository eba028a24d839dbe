#pragma once
// Power and device-tree presence of the drive in one switched tester slot.
// Power-off takes the drive off the bus at once (it answers nothing), but the
// platform keeps listing it until the next re-enumeration. After power-on the
// drive starts the firmware its flash holds and answers again; a re-enumeration that can reach it (link up) lists it
// again from the moment it has finished starting up (its appear delay after
// power-on), or never when it is set to stay dead.
#include "sim/nvme_drive.h"

#include <cstdint>
#include <memory>

namespace sim {

struct SlotBehaviour {
    uint32_t appearDelayMs = 0;  // start-up time after power-on
    bool neverAppears = false;   // the drive does not come back after power-on
};

class SlotPower {
public:
    void Insert(std::shared_ptr<NvmeDrive> drive, const SlotBehaviour& behaviour);
    void SetBehaviour(const SlotBehaviour& behaviour) { behaviour_ = behaviour; }
    const std::shared_ptr<NvmeDrive>& Drive() const { return drive_; }
    bool HasDrive() const { return drive_ != nullptr; }

    bool Powered() const { return powered_; }
    void SetPower(bool on);
    // Electrically alive: powered and not set to stay dead.
    bool Alive() const { return drive_ && powered_ && !behaviour_.neverAppears; }
    // A re-enumeration: reachable tells whether the platform can see the slot's device
    // (one that cannot be seen any more has its waiting requests aborted).
    void Rescan(bool reachable);
    bool ListedNow() const;

private:
    std::shared_ptr<NvmeDrive> drive_;
    SlotBehaviour behaviour_;
    bool powered_ = true;
    uint32_t readyAt_ = 0;
    bool starting_ = false;  // powered on, start-up time not yet over when last looked
    bool listed_ = true;
};

}  // namespace sim
