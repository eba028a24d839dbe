#pragma once
// The platform version the system believes it runs on. Only the major number
// matters to the device layer (5: lock drive letters without dismounting; 6 and
// later: lock and dismount). Tests and the simulated station may change it.
#include <cstdint>

namespace plat {

struct OsVersionInfo {
    uint32_t major = 10;
    uint32_t minor = 0;
    uint32_t build = 19045;
};

OsVersionInfo GetOsVersion();
void SetOsVersion(const OsVersionInfo& v);

class ScopedOsVersion {
public:
    explicit ScopedOsVersion(const OsVersionInfo& v) : previous_(GetOsVersion()) { SetOsVersion(v); }
    ~ScopedOsVersion() { SetOsVersion(previous_); }
    ScopedOsVersion(const ScopedOsVersion&) = delete;
    ScopedOsVersion& operator=(const ScopedOsVersion&) = delete;

private:
    OsVersionInfo previous_;
};

}  // namespace plat
