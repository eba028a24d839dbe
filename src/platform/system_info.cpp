/*
 * Holds one process-wide record behind a mutex; readers get a copy, writers replace it whole.
 */
#include "platform/system_info.h"

#include <mutex>

namespace plat {
namespace {
std::mutex g_mutex;
Wow64Info g_info;
}  // namespace

Wow64Info GetWow64Info() {
    std::lock_guard l(g_mutex);
    return g_info;
}

void SetWow64Info(const Wow64Info& info) {
    std::lock_guard l(g_mutex);
    g_info = info;
}

}  // namespace plat
