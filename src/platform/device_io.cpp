#include "platform/device_io.h"

#include <atomic>

namespace plat {
namespace {
std::atomic<DeviceIoBackend*> g_backend{nullptr};
thread_local uint32_t t_lastError = 0;
}  // namespace

DeviceIoBackend& DeviceBackend() {
    DeviceIoBackend* b = g_backend.load();
    return b ? *b : DefaultDeviceIoBackend();
}

void SetDeviceIoBackend(DeviceIoBackend* backend) { g_backend.store(backend); }

ScopedDeviceIoBackend::ScopedDeviceIoBackend(DeviceIoBackend* backend) : previous_(g_backend.load()) {
    g_backend.store(backend);
}
ScopedDeviceIoBackend::~ScopedDeviceIoBackend() { g_backend.store(previous_); }

uint32_t GetLastError() { return t_lastError; }
void SetLastError(uint32_t error) { t_lastError = error; }

DeviceHandle OpenDevice(const std::string& path, uint32_t access) {
    DeviceHandle h = kInvalidDeviceHandle;
    const uint32_t e = path.empty() ? err::kFileNotFound : DeviceBackend().OpenDevice(path, access, &h);
    if (e != err::kSuccess || h == kInvalidDeviceHandle) {
        SetLastError(e != err::kSuccess ? e : err::kGenFailure);
        return kInvalidDeviceHandle;
    }
    return h;
}

// The request runs on the calling thread, so the thread's stop token
// (ThreadStopToken) reaches the backend: a request that waits inside the device
// (a slow or hung command) ends with err::kOperationAborted (995) once the token
// is set, as a cancelled synchronous request does on the platform.
bool DeviceIoControl(DeviceHandle handle, uint32_t code, const void* in, uint32_t inLength, void* out,
                     uint32_t outLength, uint32_t* bytesReturned) {
    uint32_t returned = 0;
    uint32_t e = err::kInvalidHandle;
    if (handle != kInvalidDeviceHandle) {
        if ((inLength && !in) || (outLength && !out))
            e = err::kInvalidParameter;  // the platform's user-buffer check
        else
            e = DeviceBackend().IoControl(handle, code, in, inLength, out, outLength, &returned);
    }
    if (bytesReturned) *bytesReturned = returned;
    if (e != err::kSuccess) SetLastError(e);
    return e == err::kSuccess;
}

bool CloseDevice(DeviceHandle handle) {
    const uint32_t e = handle == kInvalidDeviceHandle ? err::kInvalidHandle : DeviceBackend().CloseDevice(handle);
    if (e != err::kSuccess) SetLastError(e);
    return e == err::kSuccess;
}

uint32_t GetOverlappedStatus(DeviceHandle handle) {
    return handle == kInvalidDeviceHandle ? err::kInvalidHandle : DeviceBackend().PendingStatus(handle);
}

}  // namespace plat
