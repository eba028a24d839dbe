#pragma once
// What the process's platform says about itself: the version the system
// believes it runs on, and whether the 32-bit program runs on a 64-bit system.
// Only the major version number matters to the device layer (5: lock drive
// letters without dismounting; 6 and later: lock and dismount). The program is
// built as the platform's 32-bit program, so on a 64-bit station the 64-bit
// answer is yes; a missing query function (a system too old to have it) reads
// as "no". Tests and the simulated station may change both.
#include <cstdint>

namespace plat {

struct OsVersionInfo {
    uint32_t major = 10;
    uint32_t minor = 0;
    uint32_t build = 19045;
};

struct Wow64Info {
    bool queryAvailable = true;  // the system offers the query
    bool wow64 = true;           // what it reports for the current process
};

OsVersionInfo GetOsVersion();
void SetOsVersion(const OsVersionInfo& v);
Wow64Info GetWow64Info();
void SetWow64Info(const Wow64Info& info);

// Sets one of the above for a scope and puts the previous value back at its end.
template <class T, T (*Get)(), void (*Set)(const T&)>
class ScopedPlatformFact {
public:
    explicit ScopedPlatformFact(const T& v) : previous_(Get()) { Set(v); }
    ~ScopedPlatformFact() { Set(previous_); }
    ScopedPlatformFact(const ScopedPlatformFact&) = delete;
    ScopedPlatformFact& operator=(const ScopedPlatformFact&) = delete;

private:
    T previous_;
};

using ScopedOsVersion = ScopedPlatformFact<OsVersionInfo, GetOsVersion, SetOsVersion>;
using ScopedWow64Info = ScopedPlatformFact<Wow64Info, GetWow64Info, SetWow64Info>;

}  // namespace plat
