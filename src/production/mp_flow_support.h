#pragma once
// Small services shared by the steps of the library flows: trace lines, dumps
// under the port's name, the failure of a library call and the port's
// controller object.
#include <cstddef>
#include <cstdint>

class InitZelDiskThread;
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

}  // namespace mpflow
