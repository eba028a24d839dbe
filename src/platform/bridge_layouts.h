#pragma once
// The PCIe testers' bridge driver as the system and the simulated tester both
// see it: its service and device names, the switch identifiers, its seven
// device controls (type 0x22, buffered, any access, functions 0x601-0x607) and
// the information block it returns: three switch records, little-endian words.
#include <cstddef>
#include <cstdint>

namespace plxbridge {

inline constexpr const char* kServiceName = "Plx8748Drv";
inline constexpr const char* kDevicePath = "\\??\\Plx8748Dev";

// The switch identifiers (device << 16 | vendor).
inline constexpr uint32_t kSwitchPlx8748 = 0x874810B5;
inline constexpr uint32_t kSwitchPlx8618 = 0x861810B5;

namespace code {
inline constexpr uint32_t kUpdatePci = 0x221804;
inline constexpr uint32_t kRequestInfo = 0x221808;
inline constexpr uint32_t kRestorePci = 0x22180C;
inline constexpr uint32_t kReadInfo = 0x221810;
inline constexpr uint32_t kAfterPowerOn = 0x221814;
inline constexpr uint32_t kBeforePowerOff = 0x221818;
inline constexpr uint32_t kPortStatus = 0x22181C;
}  // namespace code

// Information block: kRecords switch records of kRecordBytes; offsets within a record.
namespace info {
inline constexpr size_t kRecordBytes = 600;
inline constexpr int kRecords = 3;
inline constexpr size_t kBytes = kRecordBytes * kRecords;
inline constexpr size_t kSwitchId = 0;
inline constexpr size_t kSecondPortMask = 8;   // ports holding a drive
inline constexpr size_t kPortMask = 12;        // ports with a link
inline constexpr size_t kPortRecord = 28;      // per downstream port: the location word of its drive
inline constexpr size_t kPortRecordBytes = 24;
inline constexpr int kPortRecords = 23;
static_assert(kPortRecord + kPortRecordBytes * kPortRecords + 20 == kRecordBytes);
}  // namespace info

}  // namespace plxbridge
