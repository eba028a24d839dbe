/*
 * Routes device tree queries to the installed backend or the default, and rejects texts too long
 * for the caller's buffer.
 */
#include "platform/device_tree.h"

#include <atomic>

namespace plat {

namespace {
std::atomic<DeviceTreeBackend*> g_backend{nullptr};
}

DeviceTreeBackend& DeviceTree() {
    DeviceTreeBackend* b = g_backend.load();
    return b ? *b : DefaultDeviceTreeBackend();
}

void SetDeviceTreeBackend(DeviceTreeBackend* backend) { g_backend.store(backend); }

// Keeps the raw pointer, so null (default in use) is later restored as null.
ScopedDeviceTreeBackend::ScopedDeviceTreeBackend(DeviceTreeBackend* backend) : previous_(g_backend.load()) {
    g_backend.store(backend);
}

ScopedDeviceTreeBackend::~ScopedDeviceTreeBackend() { g_backend.store(previous_); }

bool ReadDeviceText(DevNode node, DeviceProperty property, size_t bufferBytes, std::string* out) {
    std::string text;
    // The extra byte is the terminator: a 9-character text passes with bufferBytes 10 and fails
    // with 9. On failure out stays untouched.
    if (!DeviceTree().TextProperty(node, property, &text) || text.size() + 1 > bufferBytes) return false;
    if (out) *out = text;
    return true;
}

bool ReadInstanceId(DevNode node, size_t bufferBytes, std::string* out) {
    std::string text;
    if (!DeviceTree().InstanceId(node, &text) || text.size() + 1 > bufferBytes) return false;
    if (out) *out = text;
    return true;
}

bool EnablePrivilege(const std::string& name) { return !name.empty(); }

}  // namespace plat
