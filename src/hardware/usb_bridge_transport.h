#pragma once
// The USB bridge tester transport: NVMe commands and GPIO sub-commands packed
// into SCSI WRITE BUFFER and READ BUFFER commands (vendor mode 0xFF; buffer 0
// the command block, 1 the data or GPIO block, 2 the NVMe status).
#include "hardware/nvme_pass_through_block.h"
#include "hardware/storage_device.h"
#include "platform/usb_tester_layouts.h"

#include <cstddef>
#include <cstdint>

// One NVMe command through the bridge; true when every phase succeeded and the bridge
// returned a valid completion, which is then in the block's completion entry.
// A data length that is not a multiple of 512 travels padded to whole units.
bool NvmeOverBridgeTester(StorageDevice& device, NvmePassThroughBlock& block, uint32_t dataLength,
                          uint32_t metadataLength, bool admin, bool tolerateLockFailure);

// GPIO sub-command with a 16-bit value; true when both WRITE BUFFER commands succeeded.
bool UsbTesterGpioWrite(StorageDevice& device, uint8_t subCommand, uint16_t value);
// GPIO sub-command with a 1024-byte reply; true (and the reply copied out) only when it starts with "GPIO".
bool UsbTesterGpioRead(StorageDevice& device, uint8_t subCommand, uint8_t* out1024);
// UsbTesterGpioRead and, on a valid reply, the word of bytes 4-7.
bool UsbTesterGpioReadWord(StorageDevice& device, uint8_t subCommand, uint32_t* word);
// GPIO sub-command with 512 bytes of reply straight into the caller's buffer; a valid reply's
// word of bytes 4-7 becomes the device's location word. True when the READ BUFFER succeeded.
bool UsbTesterGpioQuery(StorageDevice& device, uint8_t subCommand, uint8_t* out512);
// The bridge's 30-character text (GPIO sub-command 7) for a bridge tester; 30 zero bytes otherwise.
void ReadBridgeSerialText(StorageDevice& device, char* out30);
