#pragma once
// What the stand-in pretest library ("SieveTestDll/Sieve.dll") and the stand-in
// sibling controller library ("QV5518RNDLL.dll") share with the station and
// with the tests: the library's device list and its 32-bit drive handle
// tokens, the per-drive state the library keeps, the version text and init
// answer, export hiding (a hidden export is not found by a lookup), failure
// injection per entry, and a log of the entries called. Both libraries link
// this station library, so they see the one state of the running program.
#include "sim/nvme_drive.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sim {

// The default version text of the stand-in pretest library.
inline constexpr const char kStandinLibraryVersion[] = "2018-07-13";

// A failure that an entry of the stand-in libraries gives on a chosen call.
struct LibraryFault {
    std::string entry;          // export name, e.g. "_ZelPtestSaveInfoBlock"
    int nth = 1;                // fires on the Nth call of the entry (1-based)
    bool repeat = false;        // and on every later call
    int device = -1;            // library device index the call must be for; -1 any
    uint8_t result = 0;         // result byte returned (0 = failure)
    int callIndex = -1;         // status byte 0; -1: the entry's own call index
    uint8_t returnCode = 0x01;  // status byte 1
    std::vector<uint8_t> chCeFlags;  // written at status byte 512 when not empty (CH x 4 + CE)
    bool hang = false;          // the call never answers: it ends (failed) only when its thread is
                                // cancelled or its drive loses power

    static LibraryFault Fail(std::string entry, uint8_t returnCode = 0x01, int nth = 1) {
        LibraryFault f;
        f.entry = std::move(entry);
        f.returnCode = returnCode;
        f.nth = nth;
        return f;
    }
    // A call that hangs until the calling thread's stop token is set (or its drive loses power), then fails.
    static LibraryFault Hang(std::string entry, int nth = 1) {
        LibraryFault f = Fail(std::move(entry), kCancelledReturnCode, nth);
        f.hang = true;
        return f;
    }
    static constexpr uint8_t kCancelledReturnCode = 0xFD;
    LibraryFault& Always() { repeat = true; return *this; }
    LibraryFault& Answer(uint8_t r) { result = r; return *this; }
    LibraryFault& OnDevice(int index) { device = index; return *this; }
    LibraryFault& Flags(std::vector<uint8_t> f) { chCeFlags = std::move(f); return *this; }
};

// What the library keeps per drive between calls (beyond the drive's own state).
struct LibraryDriveState {
    uint32_t infoBlockSectors = 0;  // length of the info block last saved to the drive
    uint8_t originalStatusPage = 0; // page of that info block where the original bad-block status begins
    uint32_t timeoutSeconds = 0;    // set through the sibling library
};

class LibraryStandins {
public:
    static constexpr uint32_t kFirstToken = 0x4C440001u;
    static constexpr int kMaxDevices = 20;  // handle words before the count byte of the drive table

    static LibraryStandins& Instance();

    // Back to a fresh library: no devices, no faults, nothing hidden, default answers.
    void Reset();

    // ---- Exports
    void HideExport(const std::string& name);
    void ShowExport(const std::string& name);
    bool ExportHidden(const char* name) const;

    // ---- Start-up answers
    void SetVersion(const std::string& text, uint8_t result = 1);
    std::string VersionText() const;
    uint8_t VersionResult() const;
    void SetInitResult(uint8_t result);
    uint8_t InitResult() const;
    // The ROM-code tag the library reports: bit 0 an A1 controller, bit 1 an A2 one.
    void SetRomCodeTag(uint8_t tag);
    uint8_t RomCodeTag() const;

    // ---- Failure injection
    void AddFault(const LibraryFault& fault);
    void ClearFaults();
    // Counts the call against the rules of its entry and returns the first that fires.
    std::optional<LibraryFault> MatchFault(const std::string& entry, int device);

    // ---- Call log
    void RecordCall(const std::string& entry);
    std::vector<std::string> Calls() const;
    int CallCount(const std::string& entry) const;
    void ClearCalls();

    // ---- Devices
    // Scans the current station: every present drive except plain disks, in station order,
    // at most kMaxDevices; gives each a new token. Returns the tokens.
    std::vector<uint32_t> Open();
    void Close();
    bool IsOpen() const;
    int DeviceCount() const;
    std::shared_ptr<NvmeDrive> DriveByToken(uint32_t token) const;
    std::shared_ptr<NvmeDrive> DriveByIndex(int index) const;
    int IndexOfToken(uint32_t token) const;  // -1 when the token is not an open handle

    // Per-drive library state (kept while the drive exists).
    LibraryDriveState StateOf(const std::shared_ptr<NvmeDrive>& drive) const;
    void UpdateState(const std::shared_ptr<NvmeDrive>& drive, const LibraryDriveState& state);

private:
    LibraryStandins() = default;
    struct FaultEntry {
        LibraryFault fault;
        int seen = 0;
    };
    struct Device {
        uint32_t token = 0;
        std::weak_ptr<NvmeDrive> drive;
    };
    struct StateEntry {
        std::weak_ptr<NvmeDrive> drive;
        LibraryDriveState state;
    };
    mutable std::mutex mutex_;
    std::set<std::string> hidden_;
    std::string version_ = kStandinLibraryVersion;
    uint8_t versionResult_ = 1;
    uint8_t initResult_ = 1;
    uint8_t romCodeTag_ = 0x02;
    std::vector<FaultEntry> faults_;
    std::map<std::string, int> callCounts_;
    std::vector<std::string> calls_;
    std::vector<Device> devices_;
    bool open_ = false;
    uint32_t nextToken_ = kFirstToken;
    std::vector<StateEntry> states_;
};

}  // namespace sim
