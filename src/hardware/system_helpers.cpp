/*
 * Wraps Windows service control and device-tree queries in calls that answer with a bool or a
 * count. Service operations open their own handles in a ServiceScope, so nothing is held between
 * calls. InstallKernelDriverService clears the name through DeleteDemandService, which first calls
 * StopServiceByName; the new entry is only created, and starting it takes a separate
 * StartServiceByName. The NVMe counts read the device tree afresh at each call, which is what lets
 * WaitNvmeControllerCount notice a change.
 */
#include "hardware/system_helpers.h"

#include "hardware/file_helpers.h"
#include "hardware/text_helpers.h"
#include "platform/device_io.h"
#include "platform/device_tree.h"
#include "platform/os_version.h"
#include "platform/service_control.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Passed to ReadDeviceText and also the size of the buffer that CountNvmeControllers copies the
// text into, so the two must change together.
constexpr size_t kPropertyBytes = 512;
constexpr uint32_t kPollMs = 20;

// Manager and service handles of one operation, closed when it ends.
class ServiceScope {
public:
    // A null name opens the manager alone. A failed open is not reported here; the handle stays
    // kNoServiceHandle and callers test for that.
    explicit ServiceScope(const char* name) {
        manager_ = plat::OpenServiceManager(plat::svc::kManagerAllAccess);
        if (manager_ != plat::kNoServiceHandle && name)
            service_ = plat::OpenServiceByName(manager_, name, plat::svc::kServiceAllAccess);
    }
    ~ServiceScope() {
        if (service_ != plat::kNoServiceHandle) plat::CloseServiceHandle(service_);
        if (manager_ != plat::kNoServiceHandle) plat::CloseServiceHandle(manager_);
    }
    // A copy would close the same handles a second time.
    ServiceScope(const ServiceScope&) = delete;
    ServiceScope& operator=(const ServiceScope&) = delete;
    plat::ServiceHandle Manager() const { return manager_; }
    plat::ServiceHandle Service() const { return service_; }

private:
    plat::ServiceHandle manager_ = plat::kNoServiceHandle;
    plat::ServiceHandle service_ = plat::kNoServiceHandle;
};

}  // namespace

bool IsWow64() {
    const plat::Wow64Info info = plat::GetWow64Info();
    return info.queryAvailable && info.wow64;
}

bool IsWindows10() { return plat::GetOsVersion().major == 10; }

bool StopServiceByName(const char* name) {
    ServiceScope s(name);
    // Returns once the control is accepted, without waiting for the service to reach the stopped
    // state.
    return s.Service() != plat::kNoServiceHandle && plat::ControlServiceHandle(s.Service(), plat::svc::kControlStop);
}

bool StartServiceByName(const char* name) {
    ServiceScope s(name);
    if (s.Service() == plat::kNoServiceHandle) return false;
    if (plat::StartServiceHandle(s.Service())) return true;
    // The error is read before the scope's destructor closes the handles, which could replace it.
    return plat::GetLastError() == plat::err::kServiceAlreadyRunning;
}

bool DeleteDemandService(const char* name) {
    // A service that is not running refuses the stop control, so a failure here says nothing about
    // whether it can be deleted.
    StopServiceByName(name);
    ServiceScope s(name);
    if (s.Service() == plat::kNoServiceHandle) return false;
    // First ask without a buffer for the size the configuration needs.
    uint32_t needed = 0;
    // Only the insufficient-buffer error with a nonzero size leads on; even a success without a
    // buffer counts as failure.
    if (plat::QueryServiceConfigHandle(s.Service(), 0, nullptr, &needed) ||
        plat::GetLastError() != plat::err::kInsufficientBuffer || needed == 0)
        return false;
    plat::ServiceConfig config;
    if (!plat::QueryServiceConfigHandle(s.Service(), needed, &config, &needed)) return false;
    if (config.startType != plat::svc::kStartDemand) return true;
    return plat::DeleteServiceHandle(s.Service());
}

bool InstallKernelDriverService(const char* driverPath, int startKind, const char* name) {
    if (!driverPath || !name) return false;
    // The result is not needed: if an entry of this name remains, such as one with another start
    // type, the creation below fails.
    DeleteDemandService(name);
    ServiceScope s(nullptr);
    if (s.Manager() == plat::kNoServiceHandle) return false;
    plat::ServiceConfig config;
    config.serviceType = plat::svc::kKernelDriver;
    config.startType = startKind == 1 ? plat::svc::kStartDemand : plat::svc::kStartSystem;
    config.errorControl = plat::svc::kErrorNormal;
    config.binaryPath = driverPath;
    config.displayName = name;
    const plat::ServiceHandle created = plat::CreateServiceEntry(s.Manager(), name, config);
    if (created == plat::kNoServiceHandle) return false;
    // ServiceScope does not own this handle. Closing it leaves the service entry in place.
    plat::CloseServiceHandle(created);
    return true;
}

int CountNvmeDisks() {
    std::vector<plat::DeviceInterfaceEntry> disks;
    if (!plat::DeviceTree().PresentInterfaces(plat::DeviceInterfaceClass::Disk, &disks)) return 0;
    int count = 0;
    for (const auto& d : disks) {
        std::string name;
        // A name shorter than five characters compares unequal, so it is not counted.
        if (plat::ReadDeviceText(d.node, plat::DeviceProperty::FriendlyName, kPropertyBytes, &name) &&
            name.compare(0, 5, "NVMe ") == 0)
            ++count;
    }
    return count;
}

int CountNvmeControllers() {
    std::vector<plat::DevNode> nodes;
    if (!plat::DeviceTree().PresentDevices("PCI", &nodes)) return 0;
    static const char kPattern[] = "NVM Express";
    int count = 0;
    for (plat::DevNode node : nodes) {
        std::string text;
        if (!plat::ReadDeviceText(node, plat::DeviceProperty::DeviceDesc, kPropertyBytes, &text)) continue;
        uint8_t buffer[kPropertyBytes] = {};
        std::memcpy(buffer, text.data(), text.size());
        // The pattern length leaves out the terminator, giving 11 bytes. The search covers the
        // whole buffer, whose zero filling cannot match.
        if (FindBytes(buffer, int(kPropertyBytes), 0, reinterpret_cast<const uint8_t*>(kPattern),
                      int(sizeof kPattern - 1)))
            ++count;
    }
    return count;
}

bool WaitNvmeControllerCount(int n, uint32_t timeoutMs) {
    // Rounds up without a sum that could overflow: 50 ms gives 3 polls, 40 ms gives 2. The time
    // spent counting comes on top of the delays.
    const uint32_t polls = timeoutMs / kPollMs + (timeoutMs % kPollMs ? 1 : 0);
    for (uint32_t i = 0; i < polls; ++i) {
        if (CountNvmeControllers() <= n) return true;
        Delay(kPollMs);
    }
    return false;
}

bool ReenumerateDevices() { return plat::DeviceTree().Reenumerate(); }
