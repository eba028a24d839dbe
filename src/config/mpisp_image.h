#pragma once
// The MPISP image buffer, shared by the firmware loader, the serial-number
// change mode, the Linux-tool export and the burn-in read-back.
#include <cstdint>

constexpr int kMpIspImageCapacity = 262144;

extern uint8_t MpIspImage[kMpIspImageCapacity];
// Length in bytes of the image in MpIspImage; -1 when the image was larger
// than the buffer (not usable).
extern int32_t MpIspImageLength;
