#pragma once
// What the process's platform says about itself beyond the version number
// (os_version.h): whether the 32-bit program runs on a 64-bit system. The
// program is built as the platform's 32-bit program, so on a 64-bit station
// the answer is yes; tests and the simulated station may change it. A missing
// query function (a system too old to have it) reads as "no".
namespace plat {

struct Wow64Info {
    bool queryAvailable = true;  // the system offers the query
    bool wow64 = true;           // what it reports for the current process
};

Wow64Info GetWow64Info();
void SetWow64Info(const Wow64Info& info);

class ScopedWow64Info {
public:
    explicit ScopedWow64Info(const Wow64Info& info) : previous_(GetWow64Info()) { SetWow64Info(info); }
    ~ScopedWow64Info() { SetWow64Info(previous_); }
    ScopedWow64Info(const ScopedWow64Info&) = delete;
    ScopedWow64Info& operator=(const ScopedWow64Info&) = delete;

private:
    Wow64Info previous_;
};

}  // namespace plat
