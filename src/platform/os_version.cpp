#include "platform/os_version.h"

#include <mutex>

namespace plat {
namespace {
std::mutex g_mutex;
OsVersionInfo g_version;
}  // namespace

OsVersionInfo GetOsVersion() {
    std::lock_guard l(g_mutex);
    return g_version;
}

void SetOsVersion(const OsVersionInfo& v) {
    std::lock_guard l(g_mutex);
    g_version = v;
}

}  // namespace plat
