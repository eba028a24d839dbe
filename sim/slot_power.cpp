#include "sim/slot_power.h"

#include "sim/sim_time.h"

namespace sim {

void SlotPower::Insert(std::shared_ptr<NvmeDrive> drive, const SlotBehaviour& behaviour) {
    drive_ = std::move(drive);
    behaviour_ = behaviour;
    powered_ = true;
    starting_ = false;
    listed_ = drive_ != nullptr;
    if (drive_) drive_->SetPresent(true);
}

void SlotPower::SetPower(bool on) {
    if (on == powered_) return;
    powered_ = on;
    if (on) {
        readyAt_ = TickMs() + behaviour_.appearDelayMs;
        starting_ = true;
    }
    // With power back the drive starts what its flash holds (the loader it ran and
    // its RAM are gone).
    if (drive_ && on) drive_->Firmware().PowerOn();
    if (drive_) drive_->SetPresent(Alive());
}

void SlotPower::Rescan(bool reachable) {
    listed_ = Alive() && reachable;
    // A drive that leaves the tree ends what its requests were waiting for.
    if (drive_ && !listed_) drive_->AbortWaits();
}

bool SlotPower::ListedNow() const { return listed_ && (!starting_ || TickReached(TickMs(), readyAt_)); }

}  // namespace sim
