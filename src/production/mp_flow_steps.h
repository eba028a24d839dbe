#pragma once
// The optional steps that the library MP flow runs after the ISP programming
// and that belong to their own features (QC, PCIe lane check, copy compare,
// SLC namespace split, format). Each feature's file defines its step here;
// mp_flow_step_stubs.cpp holds the ones this build does not have yet.
class InitZelDiskThread;

// Step8: with ProgramRdt the burn-in QC check, else the QC settings check.
bool RunQcCheckStep(InitZelDiskThread& thread);
// Step8.1: the PCIe lane check.
bool RunPcieLaneCheckStep(InitZelDiskThread& thread);
// Step9: the copy compare.
bool RunCopyCompareStep(InitZelDiskThread& thread);
// Step9-2: the copy-compare clean-up.
bool RunClearCopyCompareStep(InitZelDiskThread& thread);
// The SLC namespace split of the port's drive (percent of the capacity); its
// result does not change the flow.
void RunSlcNamespaceStep(InitZelDiskThread& thread, int percent);
// Step10: a free drive letter, then the format of the port's disk; its result
// does not change the flow.
void RunFormatStep(InitZelDiskThread& thread);
