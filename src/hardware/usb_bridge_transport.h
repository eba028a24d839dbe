#pragma once
// The USB bridge tester transport: NVMe commands and GPIO sub-commands packed
// into SCSI WRITE BUFFER and READ BUFFER commands.
#include "hardware/nvme_pass_through.h"

// One NVMe command through the bridge; true when every phase succeeded and the bridge
// returned a valid completion, which is then in the block's completion entry.
bool NvmeOverBridgeTester(StorageDevice& device, NvmePassThroughBlock& block, uint32_t dataLength,
                          uint32_t metadataLength, bool admin, bool tolerateLockFailure);
