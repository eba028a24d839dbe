/*
 * Keeps a station's services in memory and answers the service-control calls made on them. A call
 * enters through the static backend, which looks up the current station's manager and forwards to
 * it. Opening or creating yields a handle that stores the service's lower-cased name, and later
 * calls go from handle to name to state under one mutex. Start and stop handlers run with that
 * mutex released, so they may call back into the manager. Results pass through the call log on
 * their way out, except for closing a handle.
 */
#include "sim/service_manager.h"

#include "platform/device_io_backend.h"
#include "sim/station.h"

#include <algorithm>
#include <atomic>
#include <cctype>

namespace sim {
namespace {

using namespace plat::svc;
namespace err = plat::err;

// Shared by the managers of the whole process, so two stations never hand out the same number
// before the counter wraps. It is atomic because each manager locks only its own mutex. Values go
// 0x5000, 0x5004, 0x5008.
std::atomic<plat::ServiceHandle> g_nextHandle{0x5000};

// Holds no state: the station is looked up again on each call, so a change of current station
// takes effect at once. The access masks are dropped here and play no part in the answers.
class CurrentStationServices final : public plat::ServiceControlBackend {
public:
    uint32_t OpenManager(uint32_t, plat::ServiceHandle* manager) override { return M().OpenManager(manager); }
    uint32_t OpenService(plat::ServiceHandle manager, const std::string& name, uint32_t,
                         plat::ServiceHandle* service) override {
        return M().OpenService(manager, name, service);
    }
    uint32_t CreateService(plat::ServiceHandle manager, const std::string& name, const plat::ServiceConfig& config,
                           plat::ServiceHandle* service) override {
        return M().CreateService(manager, name, config, service);
    }
    uint32_t StartService(plat::ServiceHandle service) override { return M().StartService(service); }
    uint32_t ControlService(plat::ServiceHandle service, uint32_t control) override {
        return M().ControlService(service, control);
    }
    uint32_t QueryConfig(plat::ServiceHandle service, uint32_t bufferSize, plat::ServiceConfig* config,
                         uint32_t* needed) override {
        return M().QueryConfig(service, bufferSize, config, needed);
    }
    uint32_t DeleteService(plat::ServiceHandle service) override { return M().DeleteService(service); }
    uint32_t CloseHandle(plat::ServiceHandle handle) override { return M().CloseHandle(handle); }

private:
    // The temporary shared_ptr ends with this statement, so the reference is good only while the
    // station keeps the manager among its devices.
    static ServiceManager& M() { return *ServicesOf(CurrentStation()); }
};

}  // namespace

std::string ServiceManager::Key(const std::string& name) {
    std::string k = name;
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF, which a plain char above 0x7F can be.
    std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return k;
}

// The caller must hold mutex_. Handing the result back lets a method record and answer in one
// return statement.
uint32_t ServiceManager::Log(Operation op, const std::string& service, uint32_t result) {
    calls_.push_back({op, service, result});
    return result;
}

// Replaces a service of the same name, with its counters back at 0 and any delete mark gone. Open
// handles then reach the new entry, since they hold only the name.
void ServiceManager::AddService(const std::string& name, const plat::ServiceConfig& config, bool running) {
    std::lock_guard l(mutex_);
    ServiceState s;
    s.config = config;
    s.running = running;
    services_[Key(name)] = s;
}

bool ServiceManager::Exists(const std::string& name) const {
    std::lock_guard l(mutex_);
    return services_.count(Key(name)) != 0;
}

bool ServiceManager::Running(const std::string& name) const {
    std::lock_guard l(mutex_);
    auto it = services_.find(Key(name));
    return it != services_.end() && it->second.running;
}

std::optional<ServiceManager::ServiceState> ServiceManager::State(const std::string& name) const {
    std::lock_guard l(mutex_);
    auto it = services_.find(Key(name));
    if (it == services_.end()) return std::nullopt;
    return it->second;
}

// Handlers live apart from the services, so one can be set before its service exists and stays
// after a delete. An empty function counts as no handler.
void ServiceManager::SetStartHandler(const std::string& name, StartHandler handler) {
    std::lock_guard l(mutex_);
    startHandlers_[Key(name)] = std::move(handler);
}

void ServiceManager::SetStopHandler(const std::string& name, StopHandler handler) {
    std::lock_guard l(mutex_);
    stopHandlers_[Key(name)] = std::move(handler);
}

std::vector<ServiceManager::Call> ServiceManager::Calls() const {
    std::lock_guard l(mutex_);
    return calls_;
}

int ServiceManager::OpenHandles() const {
    std::lock_guard l(mutex_);
    return int(handles_.size());
}

// Call with mutex_ held; the pointer is good only until the lock is released or the service is
// erased. An unknown or manager handle leaves *name untouched, so the log entry has an empty name.
ServiceManager::ServiceState* ServiceManager::ServiceOf(plat::ServiceHandle h, std::string* name, uint32_t* error) {
    auto it = handles_.find(h);
    if (it == handles_.end() || it->second.empty()) {
        *error = err::kInvalidHandle;
        return nullptr;
    }
    *name = it->second;
    auto s = services_.find(it->second);
    if (s == services_.end()) {
        *error = kErrServiceMarkedForDelete;  // the service went away under the handle
        return nullptr;
    }
    return &s->second;
}

uint32_t ServiceManager::OpenManager(plat::ServiceHandle* manager) {
    std::lock_guard l(mutex_);
    if (auto f = faults_.Match(kOpenManager, -1)) return Log(kOpenManager, "", f->error);
    *manager = g_nextHandle.fetch_add(4);
    handles_[*manager] = std::string();
    return Log(kOpenManager, "", err::kSuccess);
}

uint32_t ServiceManager::OpenService(plat::ServiceHandle manager, const std::string& name,
                                     plat::ServiceHandle* service) {
    std::lock_guard l(mutex_);
    auto m = handles_.find(manager);
    // Only a manager handle, stored with an empty name, may open services. This check precedes the
    // fault rules, so a bad handle never reaches them.
    if (m == handles_.end() || !m->second.empty()) return Log(kOpenService, name, err::kInvalidHandle);
    if (auto f = faults_.Match(kOpenService, -1)) return Log(kOpenService, name, f->error);
    if (!services_.count(Key(name))) return Log(kOpenService, name, kErrServiceDoesNotExist);
    *service = g_nextHandle.fetch_add(4);
    // Storing the key rather than the caller's spelling lets the handle-based methods search the
    // service and handler maps directly.
    handles_[*service] = Key(name);
    return Log(kOpenService, name, err::kSuccess);
}

uint32_t ServiceManager::CreateService(plat::ServiceHandle manager, const std::string& name,
                                       const plat::ServiceConfig& config, plat::ServiceHandle* service) {
    std::lock_guard l(mutex_);
    auto m = handles_.find(manager);
    if (m == handles_.end() || !m->second.empty()) return Log(kCreate, name, err::kInvalidHandle);
    if (auto f = faults_.Match(kCreate, -1)) return Log(kCreate, name, f->error);
    auto it = services_.find(Key(name));
    // A service deleted while running still occupies its name until it stops, and gets its own
    // error here.
    if (it != services_.end())
        return Log(kCreate, name, it->second.markedForDelete ? kErrServiceMarkedForDelete : kErrServiceExists);
    ServiceState s;
    s.config = config;
    services_[Key(name)] = s;
    *service = g_nextHandle.fetch_add(4);
    handles_[*service] = Key(name);
    return Log(kCreate, name, err::kSuccess);
}

uint32_t ServiceManager::StartService(plat::ServiceHandle service) {
    std::unique_lock l(mutex_);
    std::string name;
    uint32_t e = 0;
    ServiceState* s = ServiceOf(service, &name, &e);
    if (!s) return Log(kStart, name, e);
    if (auto f = faults_.Match(kStart, -1)) return Log(kStart, name, f->error);
    if (s->running) return Log(kStart, name, err::kServiceAlreadyRunning);
    if (s->markedForDelete) return Log(kStart, name, kErrServiceMarkedForDelete);
    // The handler gets a copy, because the entry behind s may be erased once the lock is released.
    const plat::ServiceConfig config = s->config;
    StartHandler handler;
    if (auto h = startHandlers_.find(name); h != startHandlers_.end()) handler = h->second;
    l.unlock();
    const uint32_t refused = handler ? handler(config) : 0;
    l.lock();
    // The service may have been deleted while the handler ran, so s must not be used again. A
    // vanished service is reported even if the handler also refused.
    auto again = services_.find(name);
    if (again == services_.end()) return Log(kStart, name, kErrServiceMarkedForDelete);
    if (refused) return Log(kStart, name, refused);
    again->second.running = true;
    ++again->second.starts;
    return Log(kStart, name, err::kSuccess);
}

// Stop is the one control accepted; other codes are refused but still logged as kStop.
uint32_t ServiceManager::ControlService(plat::ServiceHandle service, uint32_t control) {
    std::unique_lock l(mutex_);
    std::string name;
    uint32_t e = 0;
    ServiceState* s = ServiceOf(service, &name, &e);
    if (!s) return Log(kStop, name, e);
    if (control != kControlStop) return Log(kStop, name, err::kInvalidParameter);
    if (auto f = faults_.Match(kStop, -1)) return Log(kStop, name, f->error);
    if (!s->running) return Log(kStop, name, kErrServiceNotActive);
    s->running = false;
    ++s->stops;
    // Completes a delete that was put off while the service ran. s dangles after this, so the code
    // below uses only name.
    if (s->markedForDelete) services_.erase(name);
    StopHandler handler;
    if (auto h = stopHandlers_.find(name); h != stopHandlers_.end()) handler = h->second;
    // Logged before the handler runs, so calls the handler makes appear after the stop. A start is
    // logged after its handler.
    Log(kStop, name, err::kSuccess);
    l.unlock();
    if (handler) handler();
    return err::kSuccess;
}

uint32_t ServiceManager::QueryConfig(plat::ServiceHandle service, uint32_t bufferSize, plat::ServiceConfig* config,
                                     uint32_t* needed) {
    std::lock_guard l(mutex_);
    std::string name;
    uint32_t e = 0;
    ServiceState* s = ServiceOf(service, &name, &e);
    if (!s) return Log(kQueryConfig, name, e);
    if (auto f = faults_.Match(kQueryConfig, -1)) return Log(kQueryConfig, name, f->error);
    const uint32_t size = s->config.QuerySize();
    // Set before the size check so that a short buffer still learns the size. If 300 bytes are
    // needed, a call with 0 fails but reports 300, and a second with 300 gets the configuration.
    if (needed) *needed = size;
    if (bufferSize < size) return Log(kQueryConfig, name, err::kInsufficientBuffer);
    if (config) *config = s->config;
    return Log(kQueryConfig, name, err::kSuccess);
}

// A stopped service goes at once; a running one is only marked, and ControlService erases it on
// stop. Handles stay open either way and must still be closed.
uint32_t ServiceManager::DeleteService(plat::ServiceHandle service) {
    std::lock_guard l(mutex_);
    std::string name;
    uint32_t e = 0;
    ServiceState* s = ServiceOf(service, &name, &e);
    if (!s) return Log(kDelete, name, e);
    if (auto f = faults_.Match(kDelete, -1)) return Log(kDelete, name, f->error);
    if (s->markedForDelete) return Log(kDelete, name, kErrServiceMarkedForDelete);
    if (s->running)
        s->markedForDelete = true;
    else
        services_.erase(name);
    return Log(kDelete, name, err::kSuccess);
}

uint32_t ServiceManager::CloseHandle(plat::ServiceHandle handle) {
    std::lock_guard l(mutex_);
    return handles_.erase(handle) ? err::kSuccess : err::kInvalidHandle;
}

// Returns the first ServiceManager among the devices, so repeated calls for a station share one
// set of services.
std::shared_ptr<ServiceManager> ServicesOf(Station& station) {
    for (const auto& d : station.Devices())
        if (auto m = std::dynamic_pointer_cast<ServiceManager>(d)) return m;
    auto m = std::make_shared<ServiceManager>();
    station.AddDevice(m);
    return m;
}

plat::ServiceControlBackend& StationServiceControl() {
    static CurrentStationServices backend;
    return backend;
}

}  // namespace sim
