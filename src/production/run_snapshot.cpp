#include "production/run_snapshot.h"

#include "config/capacity_rules.h"
#include "hardware/msg_box.h"

RunSnapshot TakeRunSnapshot() {
    RunSnapshot snapshot;
    snapshot.systemIni = SystemIni;
    snapshot.procedure = TestProcedure;
    return snapshot;
}

bool RunCapacityUsable(const RunSnapshot& snapshot) {
    const QString refusal = CapacityRefusal(snapshot.procedure);
    if (refusal.isEmpty()) return true;
    ShowError(refusal);
    return false;
}
