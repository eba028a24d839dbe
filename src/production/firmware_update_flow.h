#pragma once
// The firmware update (FFU) run: a RAM patch of the running ISP firmware, the
// new ISP image through the NVMe firmware download and its activation in
// slot 1. RunFirmwareUpdateFlow is in port_flows.h.
#include <QString>
#include <cstdint>
#include <vector>

class InitZelDiskThread;
struct PortContext;

// The update image of the port: the firmware-update patch the run start read
// ("File For Linux Tool\MicroCodePatch.bin", handed in patch) when it holds 1
// to maxLength bytes (copied into the port's ISP image area), else the ISP
// image the run start put there. Returns the length of the image now in the
// area (0 when there is none); *fromPatch tells which one it is.
uint32_t LoadFirmwareUpdateImage(InitZelDiskThread& thread, const std::vector<uint8_t>* patch, int64_t maxLength,
                                 bool* fromPatch);

// The NVMe firmware-image download of the first length bytes of the port's
// ISP image area in 16 KiB pieces (the last piece carries the rest). False at
// the first refused piece, or when there is nothing to send.
bool DownloadFirmwareImage(InitZelDiskThread& thread, uint32_t length);

// NVMe firmware commit: replace the image in slot 1 and activate it at once.
bool ActivateFirmware(InitZelDiskThread& thread);
