#pragma once
// The flash pretest of the library MP flow (Step2): the pretest library's scan
// of the port's drive, run after the MPISP download. True on success; on a
// failure the step has set ErrorCode (and SubCode, and the library codes after
// a failed library call). It reads the worker's keep-burn-in flag
// (MpispStatus1) and re-read flag (MpispStatus2) that the MPISP step set.
class InitZelDiskThread;

bool RunPretestStep(InitZelDiskThread& thread);
