#pragma once
// NVMe pass-through: one NvmePassThroughBlock per command, standard or vendor,
// admin or I/O, sent over the transport that the device's capability flags
// choose (the platform's inbox NVMe driver, the USB bridge tester, or the
// maker's NVMe miniport on the drive's SCSI adapter).
#include "hardware/nvme_pass_through_block.h"
#include "hardware/storage_device.h"

#include <cstddef>
#include <cstdint>

// Which transport an NVMe command takes.
enum class NvmeTransport {
    Refused,            // nothing is sent
    ProtocolCommand,    // inbox driver: vendor commands
    FirmwareActivate,   // inbox driver: Firmware Commit
    FirmwareDownload,   // inbox driver: Firmware Image Download
    QueryProtocolData,  // inbox driver: Identify and Get Log Page
    BridgeTester,       // USB bridge tester
    Miniport,           // the maker's miniport
};
NvmeTransport ChooseNvmeTransport(uint32_t flags, uint8_t opcode, bool admin);

// Sends one block; true when the transport succeeded (the caller decodes the completion).
bool NvmePassThrough(StorageDevice& device, NvmePassThroughBlock& block, uint32_t dataLength, uint32_t metadataLength,
                     bool admin, bool tolerateLockFailure);

// The transports, each (device, block, data length, metadata length, admin, lock-failure policy).
bool NvmeProtocolCommand(StorageDevice& device, NvmePassThroughBlock& block, uint32_t dataLength,
                         uint32_t metadataLength, bool admin, bool tolerateLockFailure);
bool InboxFirmwareActivate(StorageDevice& device, NvmePassThroughBlock& block, uint32_t dataLength,
                           uint32_t metadataLength, bool admin, bool tolerateLockFailure);
bool InboxFirmwareDownload(StorageDevice& device, NvmePassThroughBlock& block, uint32_t dataLength,
                           uint32_t metadataLength, bool admin, bool tolerateLockFailure);
bool NvmeQueryProtocolData(StorageDevice& device, NvmePassThroughBlock& block, uint32_t dataLength,
                           uint32_t metadataLength, bool admin, bool tolerateLockFailure);
bool NvmeMiniportCommand(StorageDevice& device, NvmePassThroughBlock& block, uint32_t dataLength,
                         uint32_t metadataLength, bool admin, bool tolerateLockFailure);

// Identify Controller (controller set: CNS 1, namespace 0) or Identify Namespace (CNS 0) into
// 4096 bytes; true when delivered with a successful completion.
bool ReadNvmeIdentify(StorageDevice& device, uint8_t* out4096, uint32_t nsid, bool controller);
// A "ZelCtrl " control request without data.
bool SendMiniportControlCode(StorageDevice& device, uint32_t controlCode);
