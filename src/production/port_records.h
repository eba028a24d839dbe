#pragma once
// The ports' published records: each port's context as the run start made it
// and its worker handed it back, and what each port's last run left for the
// report status window. The GUI thread uses them; a port's worker takes its
// copy of its context from here and hands it back under the port's lock
// (port_worker.cpp). The flows and steps never name them: they work on the
// worker's own copy.
#include "production/port_context.h"

// The twelve contexts, indexed by port number.
extern PortContext PortContexts[kPortCount];
// What each port's last run left for the report status window.
extern PortResultRecord PortResultRecords[kPortCount];

// Fills the port's result record from the context (GUI thread, run finish).
void CopyPortResult(int port, const PortContext& ctx);
