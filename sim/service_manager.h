#pragma once
// The station's service control manager: services by name (compared without
// regard to case) with their configuration and run state, the platform's
// answers (1056 already running, 1062 not active, 1060 no such service, 1073
// exists, 122 with the size needed for a short configuration buffer), a start
// handler per service (a driver checks its image file), fault rules per
// operation and a log of every call for tests. It is a station device that
// nothing opens by path; ServicesOf finds (or adds) the one of a station.
#include "platform/service_control.h"
#include "sim/device.h"
#include "sim/faults.h"

#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

class Station;

class ServiceManager : public Device {
public:
    // Operations that fault rules and the log name (FaultRule::code).
    enum Operation : uint32_t {
        kOpenManager = 1,
        kOpenService,
        kCreate,
        kStart,
        kStop,
        kQueryConfig,
        kDelete,
    };
    struct Call {
        Operation operation;
        std::string service;
        uint32_t result = 0;
    };
    struct ServiceState {
        plat::ServiceConfig config;
        bool running = false;
        bool markedForDelete = false;  // deleted while running: goes when it stops
        int starts = 0;
        int stops = 0;
    };
    // Runs when the service starts; 0 lets it run, an error number refuses the start.
    using StartHandler = std::function<uint32_t(const plat::ServiceConfig&)>;
    // Runs when the service stops.
    using StopHandler = std::function<void()>;

    // Test set-up and inspection.
    void AddService(const std::string& name, const plat::ServiceConfig& config, bool running);
    bool Exists(const std::string& name) const;
    bool Running(const std::string& name) const;
    std::optional<ServiceState> State(const std::string& name) const;
    void SetStartHandler(const std::string& name, StartHandler handler);
    void SetStopHandler(const std::string& name, StopHandler handler);
    FaultList& Faults() { return faults_; }
    std::vector<Call> Calls() const;
    int OpenHandles() const;

    // The platform calls (plat::ServiceControlBackend forwards here).
    uint32_t OpenManager(plat::ServiceHandle* manager);
    uint32_t OpenService(plat::ServiceHandle manager, const std::string& name, plat::ServiceHandle* service);
    uint32_t CreateService(plat::ServiceHandle manager, const std::string& name, const plat::ServiceConfig& config,
                           plat::ServiceHandle* service);
    uint32_t StartService(plat::ServiceHandle service);
    uint32_t ControlService(plat::ServiceHandle service, uint32_t control);
    uint32_t QueryConfig(plat::ServiceHandle service, uint32_t bufferSize, plat::ServiceConfig* config,
                         uint32_t* needed);
    uint32_t DeleteService(plat::ServiceHandle service);
    uint32_t CloseHandle(plat::ServiceHandle handle);

    // Device: nothing opens the manager by path.
    bool Resolve(const std::string&, int*) const override { return false; }
    uint32_t IoControl(IoRequest&) override { return 1; }

private:
    static std::string Key(const std::string& name);
    uint32_t Log(Operation op, const std::string& service, uint32_t result);
    // The service a handle names; nullptr (and the error) when the handle is no open service.
    ServiceState* ServiceOf(plat::ServiceHandle h, std::string* name, uint32_t* error);

    mutable std::mutex mutex_;
    std::map<std::string, ServiceState> services_;
    std::map<std::string, StartHandler> startHandlers_;
    std::map<std::string, StopHandler> stopHandlers_;
    std::map<plat::ServiceHandle, std::string> handles_;  // empty name: a manager handle
    std::vector<Call> calls_;
    FaultList faults_;
};

// The service manager of the station (added on first use).
std::shared_ptr<ServiceManager> ServicesOf(Station& station);
// The service-control backend of the current station.
plat::ServiceControlBackend& StationServiceControl();

}  // namespace sim
