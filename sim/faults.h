#pragma once
// Fault injection for simulated devices: refuse a request on its Nth call,
// answer with chosen NVMe status codes, return short data, take longer than
// the request's time-out, or hang until the request is cancelled.
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace sim {

// Pseudo control code that stands for an open of the device.
inline constexpr uint32_t kOpenRequest = 0xFFFFFFFFu;

struct FaultRule {
    enum class Action {
        Fail,       // the request fails with `error`, nothing is executed
        Status,     // an NVMe command completes with sct/sc without running
        ShortData,  // the request runs but delivers only `dataBytes` bytes of data
        Delay,      // the device takes `delayMs`; beyond the request's time-out it fails with 121
        Hang,       // the device never answers: the request ends only when its thread's stop token
                    // is set or the device loses power or leaves the tree (995 then)
    };
    uint32_t code = 0;   // control code the rule applies to, kOpenRequest for opens, 0 any request
    int opcode = -1;     // NVMe opcode or SCSI CDB opcode, -1 any
    int subOperation = -1;  // a vendor command's sub-operation (Dword 12's low byte), -1 any
    int nth = 1;         // fires on the Nth matching request (1-based)
    bool repeat = false; // and on every later one
    Action action = Action::Fail;
    uint32_t error = 31;   // Fail: platform error number
    uint8_t sct = 0;       // Status
    uint8_t sc = 0;
    uint32_t dataBytes = 0;  // ShortData
    uint32_t delayMs = 0;    // Delay

    static FaultRule FailRequest(uint32_t code, uint32_t error, int nth = 1) {
        FaultRule r; r.code = code; r.error = error; r.nth = nth; return r;
    }
    static FaultRule FailOpen(uint32_t error = 2, int nth = 1) { return FailRequest(kOpenRequest, error, nth); }
    static FaultRule NvmeStatus(int opcode, uint8_t sct, uint8_t sc, int nth = 1) {
        FaultRule r; r.opcode = opcode; r.action = Action::Status; r.sct = sct; r.sc = sc; r.nth = nth; return r;
    }
    static FaultRule Short(int opcode, uint32_t bytes, int nth = 1) {
        FaultRule r; r.opcode = opcode; r.action = Action::ShortData; r.dataBytes = bytes; r.nth = nth; return r;
    }
    static FaultRule Slow(int opcode, uint32_t ms, int nth = 1) {
        FaultRule r; r.opcode = opcode; r.action = Action::Delay; r.delayMs = ms; r.nth = nth; return r;
    }
    static FaultRule HangUntilCancelled(int opcode, int nth = 1) {
        FaultRule r; r.opcode = opcode; r.action = Action::Hang; r.nth = nth; return r;
    }
    // Narrows a rule on a vendor opcode to one of its sub-operations.
    FaultRule& OnSubOperation(int sub) { subOperation = sub; return *this; }
    FaultRule& Always() { repeat = true; return *this; }
    FaultRule& OnCode(uint32_t c) { code = c; return *this; }
};

class FaultList {
public:
    void Add(const FaultRule& rule);
    void Clear();
    // Counts the request against every rule that matches it and returns the first that fires.
    // subOperation: the vendor command's sub-operation, -1 for a request that has none.
    std::optional<FaultRule> Match(uint32_t code, int opcode, int subOperation = -1);

private:
    struct Entry {
        FaultRule rule;
        int seen = 0;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace sim
