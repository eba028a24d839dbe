/*
 * Offers service manager calls that report failure through the last error, on top of a replaceable
 * backend that returns error codes. Calls that take a handle refuse an empty one with
 * kInvalidHandle before the backend is asked. Done and HandleOrNone turn the backend's code into
 * the result. The backend is looked up on each call, so a switch also affects handles opened
 * earlier.
 */
#include "platform/service_control.h"

#include "platform/device_io.h"

#include <atomic>

namespace plat {
namespace {
// Null selects the default backend. The pointer is not owned, so a backend must outlive its time
// here.
std::atomic<ServiceControlBackend*> g_backend{nullptr};

bool Done(uint32_t e) {
    // Success leaves the last error as it was, so its value tells something only after a failed
    // call.
    if (e != err::kSuccess) SetLastError(e);
    return e == err::kSuccess;
}

ServiceHandle HandleOrNone(uint32_t e, ServiceHandle h) {
    // A backend that reports success without giving a handle is treated as a failure; otherwise
    // the caller would get an empty handle with no error recorded.
    if (e == err::kSuccess && h == kNoServiceHandle) e = err::kGenFailure;
    return Done(e) ? h : kNoServiceHandle;
}
}  // namespace

ServiceControlBackend& ServiceControl() {
    ServiceControlBackend* b = g_backend.load();
    return b ? *b : DefaultServiceControlBackend();
}

void SetServiceControlBackend(ServiceControlBackend* backend) { g_backend.store(backend); }

// Scopes may nest if they end in reverse order, since each puts back the pointer it found.
ScopedServiceControlBackend::ScopedServiceControlBackend(ServiceControlBackend* backend)
    : previous_(g_backend.load()) {
    g_backend.store(backend);
}
ScopedServiceControlBackend::~ScopedServiceControlBackend() { g_backend.store(previous_); }

ServiceHandle OpenServiceManager(uint32_t access) {
    ServiceHandle h = kNoServiceHandle;
    const uint32_t e = ServiceControl().OpenManager(access, &h);
    return HandleOrNone(e, h);
}

ServiceHandle OpenServiceByName(ServiceHandle manager, const std::string& name, uint32_t access) {
    if (manager == kNoServiceHandle) return HandleOrNone(err::kInvalidHandle, kNoServiceHandle);
    ServiceHandle h = kNoServiceHandle;
    const uint32_t e = ServiceControl().OpenService(manager, name, access, &h);
    return HandleOrNone(e, h);
}

ServiceHandle CreateServiceEntry(ServiceHandle manager, const std::string& name, const ServiceConfig& config) {
    if (manager == kNoServiceHandle) return HandleOrNone(err::kInvalidHandle, kNoServiceHandle);
    ServiceHandle h = kNoServiceHandle;
    const uint32_t e = ServiceControl().CreateService(manager, name, config, &h);
    return HandleOrNone(e, h);
}

bool StartServiceHandle(ServiceHandle service) {
    if (service == kNoServiceHandle) return Done(err::kInvalidHandle);
    return Done(ServiceControl().StartService(service));
}

bool ControlServiceHandle(ServiceHandle service, uint32_t control) {
    if (service == kNoServiceHandle) return Done(err::kInvalidHandle);
    return Done(ServiceControl().ControlService(service, control));
}

bool QueryServiceConfigHandle(ServiceHandle service, uint32_t bufferSize, ServiceConfig* config, uint32_t* needed) {
    if (service == kNoServiceHandle) return Done(err::kInvalidHandle);
    ServiceConfig local;
    uint32_t need = 0;
    // A caller that only wants the size may pass a null config; the local one then receives the
    // data, so the backend gets a usable pointer either way.
    const uint32_t e = ServiceControl().QueryConfig(service, bufferSize, config ? config : &local, &need);
    // The size is passed on before the result is judged, so a caller whose buffer was refused can
    // still read what the backend reported. It is 0 if the backend set nothing.
    if (needed) *needed = need;
    return Done(e);
}

bool DeleteServiceHandle(ServiceHandle service) {
    if (service == kNoServiceHandle) return Done(err::kInvalidHandle);
    return Done(ServiceControl().DeleteService(service));
}

bool CloseServiceHandle(ServiceHandle handle) {
    if (handle == kNoServiceHandle) return Done(err::kInvalidHandle);
    return Done(ServiceControl().CloseHandle(handle));
}

}  // namespace plat
