#pragma once
// ATA commands: through the platform's ATA pass-through direct request, or as
// SCSI ATA PASS-THROUGH(16) for drives behind a translating bridge (flag bit
// 28); and the identify texts of a listed device.
#include "hardware/storage_device.h"
#include "platform/device_io_backend.h"
#include "platform/scsi_cdbs.h"

#include <cstddef>
#include <cstdint>

namespace ata {
inline constexpr uint16_t kFlagDriveReady = 0x01;  // always added
inline constexpr uint16_t kFlagDataIn = 0x02;
inline constexpr uint16_t kFlagDataOut = 0x04;
inline constexpr uint16_t kFlag48Bit = 0x08;
inline constexpr uint16_t kFlagDma = 0x10;
inline constexpr uint16_t kFlagNoMultiple = 0x20;

inline constexpr uint8_t kCommandIdentify = 0xEC;
inline constexpr uint8_t kCommandReadDma = 0xC8;
inline constexpr uint8_t kCommandReadSectors = 0x20;
inline constexpr uint8_t kDeviceLba = 0xE0;

// Task file register indexes (CurrentTaskFile / PreviousTaskFile).
inline constexpr int kFeatures = 0, kSectorCount = 1, kLbaLow = 2, kLbaMid = 3, kLbaHigh = 4, kDevice = 5,
                     kCommand = 6, kStatus = 6, kError = 0;
inline constexpr uint8_t kStatusError = 0x01;
inline constexpr uint16_t kBlockLength = 40;
inline constexpr uint8_t kSatOpcode = scsicdb::sat16::kOpcode;
}  // namespace ata

// Runs one ATA command described by block (AtaFlags and task files set by the
// caller); data is the caller's buffer of length bytes. True when the
// transport succeeded and the returned status register has its error bit clear.
bool AtaPassThrough(StorageDevice& device, uint8_t* data, uint32_t length, plat::AtaPassThroughDirect& block,
                    bool tolerateLockFailure);
// The same command as SCSI ATA PASS-THROUGH(16); true when the request ends
// with status 1. The returned registers are copied into CurrentTaskFile.
bool AtaPassThrough16(StorageDevice& device, plat::AtaPassThroughDirect& block);
// The 16-byte CDB of a block.
void BuildAtaPassThrough16Cdb(const plat::AtaPassThroughDirect& block, uint8_t cdb[16]);

// IDENTIFY DEVICE into 512 bytes.
bool AtaIdentify(StorageDevice& device, uint8_t* out512);
// IDENTIFY DEVICE as ATA PASS-THROUGH(16) whatever the flags say; the buffer is zeroed first.
bool AtaIdentifyOverScsi(StorageDevice& device, uint8_t* out512);
// READ DMA or READ SECTOR(S) with a 28-bit LBA; count 1 to 256 sectors into
// a buffer of at least count x 512 bytes.
bool AtaReadSectors(StorageDevice& device, uint32_t lba, uint32_t count, uint8_t* buffer, size_t bufferBytes,
                    bool dma);

// Fills the device's serial, model and firmware texts from NVMe Identify
// Controller (bridge tester, inbox driver, miniport) or ATA IDENTIFY DEVICE.
void ReadIdentifyTexts(StorageDevice& device);
