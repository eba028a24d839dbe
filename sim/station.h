#pragma once
// The simulated station: the devices the system opens by path, with the
// bookkeeping tests check (opens and closes per path, every control request).
// One station is current at a time; the system's device I/O goes to it.
#include "platform/device_io_backend.h"
#include "sim/device.h"
#include "sim/nvme_drive.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace sim {

class Station : public plat::DeviceIoBackend {
public:
    Station();
    ~Station() override;
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Building. The station owns what it is given.
    NvmeDrive& AddDrive(const DriveConfig& config);
    void AddDevice(std::shared_ptr<Device> device);
    void RemoveDevice(const Device* device);
    std::vector<std::shared_ptr<NvmeDrive>> Drives() const;
    std::vector<std::shared_ptr<Device>> Devices() const;
    NvmeDrive* DriveByDisk(int diskNumber) const;
    // Gives drives other disk numbers, as a re-enumeration after a
    // reset or power cycle does (safe while requests are in progress).
    void SetDiskNumbers(const std::vector<std::pair<NvmeDrive*, int>>& numbers);
    NvmeDrive* DriveByScsiPort(int port) const;
    NvmeDrive* DriveByLetter(char letter) const;

    // Bookkeeping (paths compared without regard to case).
    int Opens(const std::string& path) const;
    int Closes(const std::string& path) const;
    int TotalOpens() const;
    int TotalCloses() const;
    int OpenHandleCount() const;
    std::vector<RequestRecord> Requests() const;
    std::vector<RequestRecord> RequestsTo(const std::string& path) const;
    size_t RequestCount() const;
    void ClearRequests();
    void ResetCounters();

    static std::string NormalisePath(const std::string& path);

    // plat::DeviceIoBackend
    uint32_t OpenDevice(const std::string& path, uint32_t access, plat::DeviceHandle* handle) override;
    uint32_t IoControl(plat::DeviceHandle handle, uint32_t code, const void* in, uint32_t inLength, void* out,
                       uint32_t outLength, uint32_t* bytesReturned) override;
    uint32_t CloseDevice(plat::DeviceHandle handle) override;
    uint32_t PendingStatus(plat::DeviceHandle handle) override;

private:
    struct OpenEntry {
        std::string key;
        std::shared_ptr<Device> device;
        int face = 0;
    };
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Device>> devices_;
    std::vector<std::shared_ptr<NvmeDrive>> drives_;
    std::map<plat::DeviceHandle, OpenEntry> handles_;
    std::map<std::string, int> opens_;
    std::map<std::string, int> closes_;
    std::deque<RequestRecord> log_;
};

// The station of the running program, built on first use from the station
// description (sim/station_file.h) when there is one, else by BuildDefaultStation.
Station& DefaultStation();
// The station's SATA system disk (disk 0, c:).
DriveConfig DefaultSystemDisk();
// Fills a station with the default set: a SATA system disk (disk 0, c:) and four
// QV5520 drives on the maker's miniport (disks 1-4, SCSI ports 2-5).
void BuildDefaultStation(Station& station);

// The station that answers the system's device I/O: the default one unless a
// test made another current.
Station& CurrentStation();
void SetCurrentStation(Station* station);

class ScopedStation {
public:
    explicit ScopedStation(Station* station);
    ~ScopedStation();
    ScopedStation(const ScopedStation&) = delete;
    ScopedStation& operator=(const ScopedStation&) = delete;

private:
    Station* previous_;
};

}  // namespace sim
