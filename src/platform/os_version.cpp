/*
 * Keeps two process-wide facts that start at their struct defaults; one mutex guards both, and
 * callers receive copies, so a later change leaves values already read untouched.
 */
#include "platform/os_version.h"

#include <mutex>

namespace plat {
namespace {
std::mutex g_mutex;
OsVersionInfo g_version;
Wow64Info g_wow64;
}  // namespace

OsVersionInfo GetOsVersion() {
    std::lock_guard l(g_mutex);
    return g_version;
}

void SetOsVersion(const OsVersionInfo& v) {
    std::lock_guard l(g_mutex);
    g_version = v;
}

Wow64Info GetWow64Info() {
    std::lock_guard l(g_mutex);
    return g_wow64;
}

void SetWow64Info(const Wow64Info& info) {
    std::lock_guard l(g_mutex);
    g_wow64 = info;
}

}  // namespace plat
