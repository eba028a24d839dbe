#pragma once
// The ports' published records of the run controller: each port's context as
// the run start made it and its worker handed it back, and what each port's
// last run left for the report status window. The run controller owns them
// (RunController::PortRecord, ResultRecord) and hands them to the run's
// workers (WorkerRun::records), whose hand-over (port_worker.cpp) takes a
// port's copy and gives it back under the port's lock. The flows and steps
// never see them: they work on the worker's own copy.
#include <mutex>

#include "production/port_context.h"

class PortRecords {
public:
    // Every context zero but for its defaults, every result record empty.
    PortRecords();
    ~PortRecords();
    PortRecords(const PortRecords&) = delete;
    PortRecords& operator=(const PortRecords&) = delete;

    // The port's context (port 0..11; a number outside is a programming
    // error and picks the nearest port).
    PortContext& Context(int port) { return PortContexts[Index(port)]; }
    const PortContext& Context(int port) const { return PortContexts[Index(port)]; }
    // What the port's last run left for the report status window.
    PortResultRecord& Result(int port) { return PortResultRecords[Index(port)]; }
    const PortResultRecord& Result(int port) const { return PortResultRecords[Index(port)]; }

    // Empties every result record (run start, rescan).
    void ClearResults();
    // Fills the port's result record from the context (GUI thread, run
    // finish); a port number outside the twelve fills nothing.
    void CopyResult(int port, const PortContext& ctx);

    // The port's lock: a worker takes and hands back the port's context under
    // it, only while the port's generation is still the one it started in.
    std::mutex& PortLock(int port) const { return portLocks_[Index(port)]; }
    // The port's generation, read under its lock (PortLock held by the caller).
    uint32_t GenerationLocked(int port) const { return generations_[Index(port)]; }
    // The same, taking the lock.
    uint32_t Generation(int port) const;
    // Moves the port's generation on when its worker is abandoned, so the
    // abandoned worker's late results go nowhere.
    void RetireGeneration(int port);

private:
    static int Index(int port) { return port < 0 ? 0 : port >= kPortCount ? kPortCount - 1 : port; }

    // The twelve contexts, indexed by port number (pages taken when first
    // written: a context is large and most runs use few ports).
    PortContext* PortContexts = nullptr;
    PortResultRecord PortResultRecords[kPortCount] = {};
    mutable std::mutex portLocks_[kPortCount];
    uint32_t generations_[kPortCount] = {};
};
