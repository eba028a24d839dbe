#pragma once
// Stand-in for the platform's service control manager: open the manager and a
// service by name, create, start, stop, query the configuration and delete.
// Every call returns its result the platform's way (a handle or a flag) and
// leaves the error number in plat::GetLastError on failure. A backend (the
// simulated station, or a test's own) answers; the interface is header-only so
// that the station can implement it without linking the system.
#include <cstdint>
#include <string>

namespace plat {

using ServiceHandle = intptr_t;
inline constexpr ServiceHandle kNoServiceHandle = 0;

namespace svc {
inline constexpr uint32_t kManagerAllAccess = 0xF003F;
inline constexpr uint32_t kServiceAllAccess = 0xF01FF;
inline constexpr uint32_t kKernelDriver = 1;  // service type
inline constexpr uint32_t kStartBoot = 0;
inline constexpr uint32_t kStartSystem = 1;
inline constexpr uint32_t kStartAuto = 2;
inline constexpr uint32_t kStartDemand = 3;
inline constexpr uint32_t kStartDisabled = 4;
inline constexpr uint32_t kErrorNormal = 1;
inline constexpr uint32_t kControlStop = 1;
// Error numbers of the service calls.
inline constexpr uint32_t kErrServiceNotActive = 1062;
inline constexpr uint32_t kErrServiceDoesNotExist = 1060;
inline constexpr uint32_t kErrServiceExists = 1073;
inline constexpr uint32_t kErrServiceMarkedForDelete = 1072;
inline constexpr uint32_t kErrServiceCannotAcceptControl = 1061;
inline constexpr uint32_t kErrServiceStartFailed = 1058;  // the service's image did not start
}  // namespace svc

// A service's configuration. On the platform the query answer holds pointers
// into its own buffer; here it is this record, and the buffer size the caller
// offers still decides whether the query succeeds (122 and the size needed).
struct ServiceConfig {
    uint32_t serviceType = 0;
    uint32_t startType = 0;
    uint32_t errorControl = 0;
    std::string binaryPath;
    std::string displayName;
    // The size the platform's answer needs: 36 bytes of fields and both texts with terminators.
    uint32_t QuerySize() const { return 36 + uint32_t(binaryPath.size() + 1 + displayName.size() + 1); }
};

class ServiceControlBackend {
public:
    virtual ~ServiceControlBackend() = default;
    // Each returns 0 or a platform error number.
    virtual uint32_t OpenManager(uint32_t access, ServiceHandle* manager) = 0;
    virtual uint32_t OpenService(ServiceHandle manager, const std::string& name, uint32_t access,
                                 ServiceHandle* service) = 0;
    virtual uint32_t CreateService(ServiceHandle manager, const std::string& name, const ServiceConfig& config,
                                   ServiceHandle* service) = 0;
    virtual uint32_t StartService(ServiceHandle service) = 0;
    virtual uint32_t ControlService(ServiceHandle service, uint32_t control) = 0;
    // bufferSize: the caller's buffer; smaller than config->QuerySize() gives 122 with *needed set.
    virtual uint32_t QueryConfig(ServiceHandle service, uint32_t bufferSize, ServiceConfig* config,
                                 uint32_t* needed) = 0;
    virtual uint32_t DeleteService(ServiceHandle service) = 0;
    virtual uint32_t CloseHandle(ServiceHandle handle) = 0;
};

// The backend in use: the installed one, else the default (the simulated station).
ServiceControlBackend& ServiceControl();
void SetServiceControlBackend(ServiceControlBackend* backend);
// Defined by the one place that picks the default backend.
ServiceControlBackend& DefaultServiceControlBackend();

class ScopedServiceControlBackend {
public:
    explicit ScopedServiceControlBackend(ServiceControlBackend* backend);
    ~ScopedServiceControlBackend();
    ScopedServiceControlBackend(const ScopedServiceControlBackend&) = delete;
    ScopedServiceControlBackend& operator=(const ScopedServiceControlBackend&) = delete;

private:
    ServiceControlBackend* previous_;
};

// The platform calls. Handles are kNoServiceHandle on failure; flags false.
ServiceHandle OpenServiceManager(uint32_t access);
ServiceHandle OpenServiceByName(ServiceHandle manager, const std::string& name, uint32_t access);
ServiceHandle CreateServiceEntry(ServiceHandle manager, const std::string& name, const ServiceConfig& config);
bool StartServiceHandle(ServiceHandle service);
bool ControlServiceHandle(ServiceHandle service, uint32_t control);
bool QueryServiceConfigHandle(ServiceHandle service, uint32_t bufferSize, ServiceConfig* config, uint32_t* needed);
bool DeleteServiceHandle(ServiceHandle service);
bool CloseServiceHandle(ServiceHandle handle);

}  // namespace plat
