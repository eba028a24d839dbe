#include "production/run_snapshot.h"

#include "config/capacity_rules.h"
#include "hardware/msg_box.h"

RunSnapshot TakeRunSnapshot() {
    RunSnapshot snapshot;
    snapshot.systemIni = SystemIni;
    snapshot.procedure = TestProcedure;
    for (int i = 0; i < kSerialChangePositions; ++i) snapshot.serialChange[size_t(i)] = SerialChangeTable[i];
    return snapshot;
}

bool RunCapacityUsable(const RunSnapshot& snapshot) {
    const QString refusal = CapacityRefusal(snapshot.procedure);
    if (refusal.isEmpty()) return true;
    ShowError(refusal);
    return false;
}
