#pragma once
// The MP flow of a station whose drives run the flash pretest in their own
// firmware (EnableFWPretest): only vendor commands through the port's
// controller object take the drive to ROM mode, load the MPISP image and the
// drive-setting table into RAM, let the firmware run the pretest, download the
// boot ISP and the ISP image, write the MP information and the index block,
// reset the drive into ISP mode and finish it (eFuse key, PSID/MSID,
// production flag, format, QC). After each transfer the firmware pretest's
// status is read and a nonzero status stops the flow.
//
// The flow reports only through its result and the worker's FlowFailText
// (the first failed step's text, or the pass text); StepCode, ErrorCode and
// the report status words keep what they held (only the QC check sets
// ErrorCode on a mismatch).
#include <cstdint>

class InitZelDiskThread;

bool RunFirmwarePretestMpFlow(InitZelDiskThread& thread);

// Sends a buffer as a chunked vendor download of 32,768-byte chunks (offsets
// in 512-byte units, the last chunk marked). Every chunk carries 32,768
// bytes: the last one is padded with zeros past the buffer's end. True when
// every chunk was accepted; an empty buffer is refused unsent.
bool WriteBufferInChunks(InitZelDiskThread& thread, const uint8_t* buffer, uint32_t length);

// Downloads the ISP image in 16,384-byte chunks, reading the firmware
// pretest's status after each; progress "Download ISP" from 60 %, at most 20
// times. On failure status holds the status that stopped it (0 when a chunk
// command failed). The last chunk is padded with zeros past the buffer's end.
bool DownloadIspInChunks(InitZelDiskThread& thread, const uint8_t* buffer, uint32_t length, uint32_t* status);

// The firmware pretest's status (0: no error, also when the debug block cannot
// be read or carries no status); the block is dumped as "FwSieveDbgInfo.bin"
// under the port's failure name each time.
uint32_t ReadFwPretestStatus(InitZelDiskThread& thread);
