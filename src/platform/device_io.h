#pragma once
// Device I/O of the system: every open, control request and close of a drive,
// drive letter, SCSI adapter or driver device goes through these functions.
// The last error follows the platform's per-thread rule: a failure sets it, a
// success leaves it as it was.
#include <QString>
#include "platform/device_io_backend.h"

namespace plat {

// kInvalidDeviceHandle on failure (last error set).
DeviceHandle OpenDevice(const std::string& path, uint32_t access = kAccessReadWrite);
// True on success. bytesReturned may be null.
bool DeviceIoControl(DeviceHandle handle, uint32_t code, const void* in, uint32_t inLength, void* out,
                     uint32_t outLength, uint32_t* bytesReturned);
bool CloseDevice(DeviceHandle handle);
// The status word of the handle's last pending request (kStatusPending while it runs).
uint32_t GetOverlappedStatus(DeviceHandle handle);

uint32_t GetLastError();
void SetLastError(uint32_t error);

// The backend in use: the installed one, else the default (the simulated station).
DeviceIoBackend& DeviceBackend();
// Installs a backend (nullptr restores the default). The caller keeps ownership.
void SetDeviceIoBackend(DeviceIoBackend* backend);
// Defined by the one place that picks the default backend.
DeviceIoBackend& DefaultDeviceIoBackend();
// Why the description of the machine's hardware the default backend was asked
// to use was refused (it then works with its built-in hardware); empty when it
// was used or none was given. Defined beside DefaultDeviceIoBackend.
QString DefaultHardwareRefusal();

class ScopedDeviceIoBackend {
public:
    explicit ScopedDeviceIoBackend(DeviceIoBackend* backend);
    ~ScopedDeviceIoBackend();
    ScopedDeviceIoBackend(const ScopedDeviceIoBackend&) = delete;
    ScopedDeviceIoBackend& operator=(const ScopedDeviceIoBackend&) = delete;

private:
    DeviceIoBackend* previous_;
};

}  // namespace plat
