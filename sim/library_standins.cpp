#include "sim/library_standins.h"

#include "sim/station.h"
#include "sim/pcie_tester.h"

#include <algorithm>
#include <set>

namespace sim {

LibraryStandins& LibraryStandins::Instance() {
    static LibraryStandins instance;
    return instance;
}

// nextToken_ is not rewound here, so a token handed out before the reset does not match a drive
// opened right after it.
void LibraryStandins::Reset() {
    std::lock_guard l(mutex_);
    hidden_.clear();
    version_ = kStandinLibraryVersion;
    versionResult_ = 1;
    initResult_ = 1;
    romCodeTag_ = 0x02;
    faults_.clear();
    callCounts_.clear();
    calls_.clear();
    devices_.clear();
    open_ = false;
    states_.clear();
}

void LibraryStandins::HideExport(const std::string& name) {
    std::lock_guard l(mutex_);
    hidden_.insert(name);
}

void LibraryStandins::ShowExport(const std::string& name) {
    std::lock_guard l(mutex_);
    hidden_.erase(name);
}

bool LibraryStandins::ExportHidden(const char* name) const {
    std::lock_guard l(mutex_);
    // A null name counts as not hidden. The test must come first, because building a std::string
    // from null is undefined.
    return name && hidden_.count(name) != 0;
}

void LibraryStandins::SetVersion(const std::string& text, uint8_t result) {
    std::lock_guard l(mutex_);
    version_ = text;
    versionResult_ = result;
}

std::string LibraryStandins::VersionText() const {
    std::lock_guard l(mutex_);
    return version_;
}

uint8_t LibraryStandins::VersionResult() const {
    std::lock_guard l(mutex_);
    return versionResult_;
}

void LibraryStandins::SetInitResult(uint8_t result) {
    std::lock_guard l(mutex_);
    initResult_ = result;
}

uint8_t LibraryStandins::InitResult() const {
    std::lock_guard l(mutex_);
    return initResult_;
}

void LibraryStandins::SetRomCodeTag(uint8_t tag) {
    std::lock_guard l(mutex_);
    romCodeTag_ = tag;
}

uint8_t LibraryStandins::RomCodeTag() const {
    std::lock_guard l(mutex_);
    return romCodeTag_;
}

void LibraryStandins::AddFault(const LibraryFault& fault) {
    std::lock_guard l(mutex_);
    faults_.push_back({fault, 0});
}

void LibraryStandins::ClearFaults() {
    std::lock_guard l(mutex_);
    faults_.clear();
}

// Every matching rule counts the call, even once another has fired, so rules with nth 1 and nth 2
// on the same entry fire on its first and second calls. The result is a copy and stays valid after
// the lock is released.
std::optional<LibraryFault> LibraryStandins::MatchFault(const std::string& entry, int device) {
    std::lock_guard l(mutex_);
    std::optional<LibraryFault> fired;
    for (auto& e : faults_) {
        if (e.fault.entry != entry) continue;
        // A call for another device is not counted: a rule for device 1 with nth 2 waits for the
        // second call on device 1, however many device 0 gets.
        if (e.fault.device >= 0 && e.fault.device != device) continue;
        ++e.seen;
        // With nth 3, a plain rule fires on call 3 alone, a repeating one on calls 3, 4, 5 and so
        // on.
        const bool fires = e.fault.repeat ? e.seen >= e.fault.nth : e.seen == e.fault.nth;
        if (fires && !fired) fired = e.fault;
    }
    return fired;
}

void LibraryStandins::RecordCall(const std::string& entry) {
    std::lock_guard l(mutex_);
    ++callCounts_[entry];
    // The ordered log stops growing at 100000 entries while the counts go on, so CallCount can
    // exceed what Calls shows.
    if (calls_.size() < 100000) calls_.push_back(entry);
}

std::vector<std::string> LibraryStandins::Calls() const {
    std::lock_guard l(mutex_);
    return calls_;
}

int LibraryStandins::CallCount(const std::string& entry) const {
    std::lock_guard l(mutex_);
    auto it = callCounts_.find(entry);
    return it == callCounts_.end() ? 0 : it->second;
}

void LibraryStandins::ClearCalls() {
    std::lock_guard l(mutex_);
    calls_.clear();
    callCounts_.clear();
}

std::vector<uint32_t> LibraryStandins::Open() {
    // The station is queried before mutex_ is taken, so this lock is not held during calls into
    // it.
    Station& station = CurrentStation();
    const auto drives = station.Drives();
    // A PCIe tester's control boards are USB disks of their own, with no NVMe drive behind them.
    std::set<const NvmeDrive*> boards;
    for (const auto& device : station.Devices())
        if (auto tester = std::dynamic_pointer_cast<PcieTester>(device))
            for (int b = 0; b < tester->BoardCount(); ++b) boards.insert(&tester->Board(b).Device());
    std::lock_guard l(mutex_);
    devices_.clear();
    std::vector<uint32_t> tokens;
    for (const auto& d : drives) {
        // The limit counts accepted drives, so skipped disks use up no place.
        if (int(devices_.size()) >= kMaxDevices) break;
        // the library finds NVMe drives: not the system's SATA disks, nor the tester boards
        if (!d->Present() || d->Config().stack == DriveStack::Sata || boards.count(d.get())) continue;
        const uint32_t token = nextToken_++;
        // When the counter wraps to 0 it restarts at kFirstToken, so 0 is never handed out as a
        // token.
        if (nextToken_ == 0) nextToken_ = kFirstToken;
        devices_.push_back({token, d});
        tokens.push_back(token);
    }
    // Set even when no drive was found: IsOpen can be true with a DeviceCount of 0.
    open_ = true;
    return tokens;
}

void LibraryStandins::Close() {
    std::lock_guard l(mutex_);
    devices_.clear();
    open_ = false;
}

bool LibraryStandins::IsOpen() const {
    std::lock_guard l(mutex_);
    return open_;
}

int LibraryStandins::DeviceCount() const {
    std::lock_guard l(mutex_);
    return int(devices_.size());
}

std::shared_ptr<NvmeDrive> LibraryStandins::DriveByToken(uint32_t token) const {
    std::lock_guard l(mutex_);
    for (const auto& d : devices_)
        if (d.token == token) return d.drive.lock();
    return nullptr;
}

std::shared_ptr<NvmeDrive> LibraryStandins::DriveByIndex(int index) const {
    std::lock_guard l(mutex_);
    if (index < 0 || index >= int(devices_.size())) return nullptr;
    return devices_[size_t(index)].drive.lock();
}

int LibraryStandins::IndexOfToken(uint32_t token) const {
    std::lock_guard l(mutex_);
    for (size_t i = 0; i < devices_.size(); ++i)
        if (devices_[i].token == token) return int(i);
    return -1;
}

// A drive without saved state gets the default, all zero. The expired test keeps a null drive from
// matching an entry whose own drive is gone, since both would compare as null.
LibraryDriveState LibraryStandins::StateOf(const std::shared_ptr<NvmeDrive>& drive) const {
    std::lock_guard l(mutex_);
    for (const auto& e : states_)
        if (!e.drive.expired() && e.drive.lock() == drive) return e.state;
    return {};
}

void LibraryStandins::UpdateState(const std::shared_ptr<NvmeDrive>& drive, const LibraryDriveState& state) {
    std::lock_guard l(mutex_);
    // Entries of destroyed drives are dropped on each update, which keeps the list from growing as
    // drives come and go.
    states_.erase(std::remove_if(states_.begin(), states_.end(), [](const auto& e) { return e.drive.expired(); }),
                  states_.end());
    for (auto& e : states_)
        if (e.drive.lock() == drive) {
            e.state = state;
            return;
        }
    states_.push_back({drive, state});
}

}  // namespace sim
