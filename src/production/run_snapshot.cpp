/*
 * Copies the global settings by value first, then derives the kind flags and time-outs from that
 * copy, not from the globals.
 */
#include "production/run_snapshot.h"

#include "config/capacity_rules.h"
#include "hardware/msg_box.h"
#include "hardware/text_helpers.h"

RunSnapshot TakeRunSnapshot(RunKind kind) {
    RunSnapshot snapshot;
    snapshot.systemIni = SystemIni;
    snapshot.procedure = TestProcedure;
    for (int i = 0; i < kSerialChangePositions; ++i) snapshot.serialChange[size_t(i)] = SerialChangeTable[i];
    snapshot.QcRunFlag = kind == RunKind::QcOnly ? 1 : 0;
    snapshot.FfuRunFlag = kind == RunKind::FirmwareUpdate ? 1 : 0;
    snapshot.ReadRDTResultRun = kind == RunKind::BurnInReadBack ? 1 : 0;
    const _TestProcedureStruct& t = snapshot.procedure;
    snapshot.FailTimeOutSeconds = DecTextToInt(t.FailTimeOut, sizeof t.FailTimeOut);
    const int32_t cutOff = snapshot.systemIni.ForceCutOffTimeOut;
    // A cut-off of 60 with a fail time-out of 90 gives 90, and with 30 stays 60; 0 stays 0, so a
    // disabled cut-off is not switched on.
    snapshot.ForceCutOffSeconds =
        cutOff != 0 && snapshot.FailTimeOutSeconds > cutOff ? snapshot.FailTimeOutSeconds : cutOff;
    return snapshot;
}

bool RunCapacityUsable(const RunSnapshot& snapshot) {
    // An empty text means the capacity is usable.
    const QString refusal = CapacityRefusal(snapshot.procedure);
    if (refusal.isEmpty()) return true;
    ShowError(refusal);
    return false;
}
