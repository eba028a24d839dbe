/*
 * Models a set of storage devices that are opened by path and then driven through numeric handles.
 * A path is folded to lower case and offered to the devices in the order they were added; the one
 * that accepts it is stored under a new handle, which later requests and the close look up. One
 * mutex guards the device lists, handles, counters and request log, and it is released before a
 * device's own open, request or close code runs. A process-wide pointer selects the station in
 * use, and the default one is built on first need.
 */
#include "sim/station.h"

#include "sim/station_file.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <thread>

namespace sim {
namespace {

// Shared by all stations, so a handle number given out by one is never an entry in another.
// Numbers go up by 4: 0x1000, 0x1004, 0x1008.
std::atomic<plat::DeviceHandle> g_nextHandle{0x1000};
std::atomic<Station*> g_current{nullptr};
std::atomic<bool (*)(uint32_t, std::stop_token)> g_sleepHook{nullptr};
constexpr size_t kLogLimit = 4096;          // the newest requests are kept
// In bytes per request. A longer input is cut to its first 8192 bytes in the log, while inLength
// still gives the full length.
constexpr uint32_t kRecordedInput = 8 * 1024;

// Requests that carry a pointer travel as structs; their bytes are not recorded.
bool IsPointerRequest(uint32_t code) {
    return code == plat::ioctl::kScsiPassThroughDirect || code == plat::ioctl::kAtaPassThroughDirect;
}

}  // namespace

// A null hook brings back the real wait. A set hook replaces it completely: its return value
// becomes the answer of SleepMs.
void SetSleepHook(bool (*hook)(uint32_t, std::stop_token)) { g_sleepHook.store(hook); }

// Returns true when the whole time has passed and false when a stop was requested, including one
// made before the call. The mutex and condition variable are local, so nothing else can notify
// this wait.
bool SleepMs(uint32_t ms, std::stop_token abort) {
    if (auto hook = g_sleepHook.load()) return hook(ms, std::move(abort));
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    // The wait's predicate never holds: it ends by the time or by the stop,
    // and only the token tells which.
    cv.wait_for(lock, abort, std::chrono::milliseconds(ms), [] { return false; });
    return !abort.stop_requested();
}

Station::Station() = default;
Station::~Station() = default;

// Only letter case is folded; slashes and prefixes stay as given. The cast to unsigned char
// matters because std::tolower is undefined for negative values.
std::string Station::NormalisePath(const std::string& path) {
    std::string s = path;
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// The drive goes on both lists as one shared object: devices_ serves path lookups, drives_ the
// lookups by number or letter. The returned reference holds only while something still owns the
// drive, so RemoveDevice can end it.
NvmeDrive& Station::AddDrive(const DriveConfig& config) {
    auto d = std::make_shared<NvmeDrive>(config);
    std::lock_guard l(mutex_);
    drives_.push_back(d);
    devices_.push_back(d);
    return *d;
}

// Enters devices_ only, so an NvmeDrive given here would open by path but not be found by the
// DriveBy functions.
void Station::AddDevice(std::shared_ptr<Device> device) {
    std::lock_guard l(mutex_);
    devices_.push_back(std::move(device));
}

// Open handles keep their own shared pointer, so a removed device still answers requests on them
// and can be closed; only new opens stop finding it.
void Station::RemoveDevice(const Device* device) {
    std::lock_guard l(mutex_);
    devices_.erase(std::remove_if(devices_.begin(), devices_.end(), [&](const auto& d) { return d.get() == device; }),
                   devices_.end());
    drives_.erase(std::remove_if(drives_.begin(), drives_.end(), [&](const auto& d) { return d.get() == device; }),
                  drives_.end());
}

std::vector<std::shared_ptr<NvmeDrive>> Station::Drives() const {
    std::lock_guard l(mutex_);
    return drives_;
}

std::vector<std::shared_ptr<Device>> Station::Devices() const {
    std::lock_guard l(mutex_);
    return devices_;
}

// The first match in order of adding wins. The pointer is not owning: the drive must stay in the
// station while the caller uses it.
NvmeDrive* Station::DriveByDisk(int diskNumber) const {
    std::lock_guard l(mutex_);
    for (const auto& d : drives_)
        if (d->Config().diskNumber == diskNumber) return d.get();
    return nullptr;
}

void Station::SetDiskNumbers(const std::vector<std::pair<NvmeDrive*, int>>& numbers) {
    // Both locks together (no order between them is imposed on other code);
    // the drives take their numbers one after another.
    for (const auto& [drive, number] : numbers) {
        // A reader holding either lock sees a settled number. The locks are dropped between pairs,
        // so while disks 1 and 2 swap, both are briefly 2 and DriveByDisk(2) gives the one added
        // first.
        std::scoped_lock both(mutex_, drive->Mutex());
        drive->Config().diskNumber = number;
    }
}

NvmeDrive* Station::DriveByScsiPort(int port) const {
    std::lock_guard l(mutex_);
    for (const auto& d : drives_)
        if (d->Config().scsiPort == port) return d.get();
    return nullptr;
}

NvmeDrive* Station::DriveByLetter(char letter) const {
    std::lock_guard l(mutex_);
    for (const auto& d : drives_)
        if (d->Volume(letter)) return d.get();
    return nullptr;
}

// Counts successful opens only. Using find keeps a query from adding an empty entry for a path
// that was never opened.
int Station::Opens(const std::string& path) const {
    std::lock_guard l(mutex_);
    auto it = opens_.find(NormalisePath(path));
    return it == opens_.end() ? 0 : it->second;
}

int Station::Closes(const std::string& path) const {
    std::lock_guard l(mutex_);
    auto it = closes_.find(NormalisePath(path));
    return it == closes_.end() ? 0 : it->second;
}

int Station::TotalOpens() const {
    std::lock_guard l(mutex_);
    int n = 0;
    for (const auto& [k, v] : opens_) n += v;
    return n;
}

int Station::TotalCloses() const {
    std::lock_guard l(mutex_);
    int n = 0;
    for (const auto& [k, v] : closes_) n += v;
    return n;
}

// Counts the handles open now. Unlike the totals, it is not changed by ResetCounters.
int Station::OpenHandleCount() const {
    std::lock_guard l(mutex_);
    return int(handles_.size());
}

std::vector<RequestRecord> Station::Requests() const {
    std::lock_guard l(mutex_);
    return {log_.begin(), log_.end()};
}

std::vector<RequestRecord> Station::RequestsTo(const std::string& path) const {
    const std::string key = NormalisePath(path);
    std::lock_guard l(mutex_);
    std::vector<RequestRecord> out;
    for (const auto& r : log_)
        if (NormalisePath(r.path) == key) out.push_back(r);
    return out;
}

// Never exceeds kLogLimit, because older records are dropped; it is not a lifetime total.
size_t Station::RequestCount() const {
    std::lock_guard l(mutex_);
    return log_.size();
}

void Station::ClearRequests() {
    std::lock_guard l(mutex_);
    log_.clear();
}

// Handles stay open, so closing one opened before the reset gives its path a close with no
// matching open.
void Station::ResetCounters() {
    std::lock_guard l(mutex_);
    log_.clear();
    opens_.clear();
    closes_.clear();
}

uint32_t Station::OpenDevice(const std::string& path, uint32_t, plat::DeviceHandle* handle) {
    *handle = plat::kInvalidDeviceHandle;
    const std::string key = NormalisePath(path);
    std::shared_ptr<Device> device;
    int face = 0;
    {
        std::lock_guard l(mutex_);
        // Resolve runs with mutex_ held, so a device must not call back into the station from it.
        // The first device that accepts the path wins and sets the face that later calls pass back
        // to it.
        for (const auto& d : devices_)
            if (d->Resolve(key, &face)) {
                device = d;
                break;
            }
    }
    if (!device) return plat::err::kFileNotFound;
    const plat::DeviceHandle h = g_nextHandle.fetch_add(4);
    // The handle is entered and the open counted only after the device agrees. A refused open uses
    // up a number but leaves no other trace, and the caller keeps the invalid handle.
    if (uint32_t e = device->Open(face, h)) return e;
    std::lock_guard l(mutex_);
    handles_[h] = {key, device, face};
    ++opens_[key];
    *handle = h;
    return plat::err::kSuccess;
}

uint32_t Station::IoControl(plat::DeviceHandle handle, uint32_t code, const void* in, uint32_t inLength, void* out,
                            uint32_t outLength, uint32_t* bytesReturned) {
    *bytesReturned = 0;
    // A copy of the entry, so the device stays alive and the lock can be dropped even if another
    // thread closes the handle meanwhile. A request on an unknown handle returns before anything
    // is logged.
    OpenEntry entry;
    {
        std::lock_guard l(mutex_);
        auto it = handles_.find(handle);
        if (it == handles_.end()) return plat::err::kInvalidHandle;
        entry = it->second;
    }
    RequestRecord record;
    record.path = entry.key;
    record.code = code;
    record.inLength = inLength;
    record.outLength = outLength;
    // The device reads a private copy: the caller's input and output are often one buffer.
    std::vector<uint8_t> input(static_cast<const uint8_t*>(in), static_cast<const uint8_t*>(in) + inLength);
    if (!IsPointerRequest(code))
        record.input.assign(input.begin(), input.begin() + std::min(inLength, kRecordedInput));
    IoRequest rq;
    rq.handle = handle;
    rq.face = entry.face;
    rq.code = code;
    rq.in = input.data();
    rq.inLength = inLength;
    rq.out = static_cast<uint8_t*>(out);
    rq.outLength = outLength;
    // The device can add to the record while it works. The pointer is good only during this call,
    // since the record is moved into the log afterwards.
    rq.record = &record;
    const uint32_t e = entry.device->IoControl(rq);
    *bytesReturned = e == plat::err::kSuccess ? std::min(rq.returned, outLength) : 0;
    record.result = e;
    // Logged after the device has answered, failures too, so the log is in order of completion,
    // not of arrival. At 4096 records the oldest makes room.
    std::lock_guard l(mutex_);
    if (log_.size() >= kLogLimit) log_.pop_front();
    log_.push_back(std::move(record));
    return e;
}

// The entry is erased and the close counted in one locked step, so of two closes of the same
// handle only the first reaches the device; the second gets kInvalidHandle.
uint32_t Station::CloseDevice(plat::DeviceHandle handle) {
    OpenEntry entry;
    {
        std::lock_guard l(mutex_);
        auto it = handles_.find(handle);
        if (it == handles_.end()) return plat::err::kInvalidHandle;
        entry = it->second;
        handles_.erase(it);
        ++closes_[entry.key];
    }
    entry.device->Close(entry.face, handle);
    return plat::err::kSuccess;
}

// Asks the device outside the lock, so a slow answer does not hold up other handles.
uint32_t Station::PendingStatus(plat::DeviceHandle handle) {
    OpenEntry entry;
    {
        std::lock_guard l(mutex_);
        auto it = handles_.find(handle);
        if (it == handles_.end()) return plat::err::kInvalidHandle;
        entry = it->second;
    }
    return entry.device->PendingStatus(entry.face, handle);
}

DriveConfig DefaultSystemDisk() {
    DriveConfig system;
    system.diskNumber = 0;
    system.scsiPort = 0;
    system.letters = "c";
    system.stack = DriveStack::Sata;
    system.busType = plat::bustype::kSata;
    system.serial = "SYS0000000000001";
    system.model = "Station System Disk";
    system.firmware = "SYS1";
    system.blockCount = 976773168;
    return system;
}

void BuildDefaultStation(Station& station) {
    station.AddDrive(DefaultSystemDisk());
    for (int i = 1; i <= 4; ++i) {
        DriveConfig c;
        c.diskNumber = i;
        c.scsiPort = i + 1;
        c.stack = DriveStack::Miniport;
        c.busType = plat::bustype::kNvme;
        c.serial = "QV5520SIM00000" + std::to_string(i);
        // For i = 1 this gives disk 1, SCSI port 2, serial QV5520SIM000001 and location
        // 0x00030000, so the numbers, ports, serials and locations differ between the drives.
        c.locationWord = uint32_t(i + 2) << 16;  // bus i+2, device 0, function 0
        station.AddDrive(c);
    }
}

Station& DefaultStation() {
    // Initialised once, even when several threads arrive together. The building code must not call
    // DefaultStation itself, since re-entering this initialisation is undefined.
    static Station* station = [] {
        auto* s = new Station;  // lives until the process ends: stand-in libraries may use it at exit
        const std::string path = StationFilePath();
        std::string error;
        // An empty path means no description and falls through to the default set without a
        // message; a refusal with an error text is noted and printed first.
        if (path.empty() || !BuildStationFromFile(path, *s, &error)) {
            if (!error.empty()) NoteStationDescriptionRefusal(error);
            if (!error.empty())
                std::fprintf(stderr, "Station description not used, the default station is made instead: %s\n",
                             error.c_str());
            BuildDefaultStation(*s);
        }
        return s;
    }();
    return *station;
}

Station& CurrentStation() {
    Station* s = g_current.load();
    return s ? *s : DefaultStation();
}

// The station is not owned and must outlive its time as the current one. Null selects the default
// station again.
void SetCurrentStation(Station* station) { g_current.store(station); }

// Scopes must end in reverse order of their start, because each puts back the pointer it found.
ScopedStation::ScopedStation(Station* station) : previous_(g_current.load()) { g_current.store(station); }
ScopedStation::~ScopedStation() { g_current.store(previous_); }

}  // namespace sim
