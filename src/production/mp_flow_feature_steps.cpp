// The library MP flow's optional steps of the QC, copy-compare and format
// features; the flow sets the step codes and report words around them.
#include <QString>

#include "platform/clock.h"
#include "production/copy_compare.h"
#include "production/format_step.h"
#include "production/mp_flow_steps.h"
#include "production/port_worker.h"
#include "production/qc_checks.h"

bool RunQcCheckStep(InitZelDiskThread& t) { return t.Context->ProgramRdt ? CheckBurnInQc(t) : CheckQcSettings(t); }

bool RunPcieLaneCheckStep(InitZelDiskThread& t) { return CheckPcieLane(t); }

bool RunCopyCompareStep(InitZelDiskThread& t) { return RunCopyCompare(t); }

bool RunClearCopyCompareStep(InitZelDiskThread& t) { return CleanCopyCompare(t); }

void RunFormatStep(InitZelDiskThread& t) {
    AllocDriveLetter(t);
    t.ShowStepText(QStringLiteral("Formatting Target Disk"), 95, true);
    plat::clock().Sleep(1000);
    const PortContext& c = *t.Context;
    FormatTargetDisk(t, c.MapEntry ? int32_t(c.MapEntry->DriveNumber) : -1, t.FileSystemChoice, int(c.PortIndex),
                     t.DriveLetter);
    plat::clock().Sleep(5000);
}
