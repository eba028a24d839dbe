#pragma once
// Small services shared by the steps of the library flows: trace lines, dumps
// under the port's name, the failure of a library call and the port's
// controller object.
#include <cstddef>
#include <cstdint>

#include "hardware/drive_layouts.h"

class InitZelDiskThread;
class QString;
class QV5520RN;

namespace mpflow {

// One line into the port's trace log (when the run keeps one).
void Trace(InitZelDiskThread& t, const char* text);
// A dump of the port: the normal name when pass, else the failure name with the serial number.
void Dump(InitZelDiskThread& t, const char* name, const void* data, size_t length, bool pass = true);
// A dump of an 8192-byte MP-information image with its PSID, PSID mask and
// MSID fields blanked: dumps never carry them in the clear.
void DumpMpInfo(InitZelDiskThread& t, const char* name, const uint8_t* image8192, bool pass = true);
// A failed library call: the codes, the library's status bytes and, when the
// worker is being aborted, the time-out codes. Returns false.
bool LibraryFail(InitZelDiskThread& t, uint8_t error, uint8_t sub);
// The port's controller object; null without one.
QV5520RN* Device(InitZelDiskThread& t);

// The drive's run mode (a runmode value) from its flash-ID block;
// runmode::kUnknown when the block cannot be read.
uint8_t ReadRunMode(QV5520RN& device);

// Overwrites n bytes that held a secret with zeros, in a way the compiler
// cannot leave out (the memory is about to be given back or reused).
void WipeSecret(void* p, size_t n);

// The PSID/MSID block: psidblock::kPsidBytes bytes of `psid` as they stand,
// then at most psidblock::kMsidBytes characters of `msid` (Latin-1), the rest
// zero. The caller wipes the block after use; the MSID's own copy is wiped here.
void BuildPsidMsidBlock(uint8_t (&block)[psidblock::kBlockBytes], const char* psid, const QString& msid);
// Builds the block, sends it to the drive and wipes it, on every path. The
// controller's answer (0 when written); -1 without a controller.
int WritePsidMsid(QV5520RN* device, const char* psid, const QString& msid);

}  // namespace mpflow
