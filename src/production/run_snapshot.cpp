#include "production/run_snapshot.h"

RunSnapshot TakeRunSnapshot() {
    RunSnapshot snapshot;
    snapshot.systemIni = SystemIni;
    snapshot.procedure = TestProcedure;
    return snapshot;
}
