#pragma once
// What one run works from: a copy of the station settings and the production
// configuration taken on the GUI thread at run start. Workers read only their
// copy, so a window change during the run cannot reach them.
#include <array>

#include "config/station_files.h"
#include "config/system_ini.h"
#include "config/test_procedure.h"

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
};

// Copies the current station settings and production configuration.
RunSnapshot TakeRunSnapshot();

// The run start's check of the copy it works from: false, after the error box, when
// the configuration's capacity cannot be used on the drives (CapacityRefusal).
bool RunCapacityUsable(const RunSnapshot& snapshot);
