#pragma once
// What one run works from: a copy of the station settings and the production
// configuration taken on the GUI thread at run start, with the kind of run and
// the time-outs parsed once. The run start, its workers, the poll and the
// finish read only this copy, so a window change during the run cannot reach
// them.
#include <array>

#include "config/station_files.h"
#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "production/run_request.h"

struct RunSnapshot {
    __SYSTEM_INI systemIni;
    _TestProcedureStruct procedure;
    // The serial-number change values per port (Setting.set), read by the
    // serial-number change flow.
    std::array<SerialChangeEntry, kSerialChangePositions> serialChange{};
    // The run only reads back burn-in results (the run's ReadRDTResultRun:
    // the burn-in page's read, never a settings record).
    uint8_t ReadRDTResultRun = 0;
    // The run is the QC-only run (QcRunFlag) or the firmware update (FfuRunFlag).
    uint8_t QcRunFlag = 0;
    uint8_t FfuRunFlag = 0;
    // The run's time-outs, parsed once: the fail time-out in seconds (the
    // configuration's FailTimeOut text; 0: none) and the forced cut-off (the
    // station's ForceCutOffTimeOut raised to the fail time-out, never lowered,
    // the station settings left as they are; 0: none).
    int32_t FailTimeOutSeconds = 0;
    int32_t ForceCutOffSeconds = 0;
    // The time-out each library device gets in the USB-bridge mode: the fail
    // time-out, or 15 s when that is not above 0.
    int32_t LibraryDeviceTimeOutSeconds() const { return FailTimeOutSeconds > 0 ? FailTimeOutSeconds : 15; }
};

// Copies the current station settings and production configuration for a run
// of that kind.
RunSnapshot TakeRunSnapshot(RunKind kind = RunKind::Production);

// The run start's check of the copy it works from: false, after the error box, when
// the configuration's capacity cannot be used on the drives (CapacityRefusal).
bool RunCapacityUsable(const RunSnapshot& snapshot);
