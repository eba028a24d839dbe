#pragma once
// ATA disks of the station: a SATA disk that answers ATA pass-through direct,
// and a USB bridge that translates SCSI ATA PASS-THROUGH(16) (SAT) to the ATA
// disk behind it and reports the registers in an ATA status return descriptor.
// Both run IDENTIFY DEVICE, READ DMA and READ SECTOR(S) on the drive's
// namespace 1 as their sectors.
#include "sim/nvme_drive.h"

#include <array>
#include <cstdint>
#include <string>

namespace sim {

struct AtaTaskFile {
    uint8_t features = 0, sectorCount = 0, lbaLow = 0, lbaMid = 0, lbaHigh = 0, device = 0, command = 0;
    uint8_t prevFeatures = 0, prevSectorCount = 0, prevLbaLow = 0, prevLbaMid = 0, prevLbaHigh = 0;
    bool lba48 = false;
};

struct AtaOutcome {
    uint8_t status = 0x50;  // drive ready, seek complete
    uint8_t error = 0;
    uint32_t transferred = 0;
};

// Builds IDENTIFY DEVICE data (serial words 10-19, firmware 23-26, model
// 27-46 with the bytes of each word swapped; word 2 = 0xC837).
std::array<uint8_t, 512> BuildAtaIdentify(const std::string& serial, const std::string& model,
                                          const std::string& firmware, uint64_t sectors);

// Runs one ATA command on the drive; data holds length bytes to or from the host.
AtaOutcome RunAtaCommand(NvmeDrive& drive, const AtaTaskFile& tf, bool dataIn, uint8_t* data, uint32_t length);

// Makes the drive answer ATA pass-through direct (a SATA disk).
void AttachAtaPassThrough(NvmeDrive& drive);
// Makes the drive's SCSI face translate ATA PASS-THROUGH(16) (a SAT bridge).
void AttachSatTranslation(NvmeDrive& drive);

}  // namespace sim
