#pragma once
// Judging a burn-in result block (hardware/rdt_result_block.h): signature,
// finished flag, error word, program-time maxima; the sort of its bad-block
// list; the burn-in firmware version text; the texts of a failed read-back;
// and the device name that result files are named after.
#include <QString>
#include <cstdint>
#include <functional>

#include "hardware/rdt_result_block.h"
#include "production/port_context.h"

bool HasRDTSignature(const uint8_t* block);
bool IsRDTFinished(const uint8_t* block);
bool IsRDTErrorCodeZero(const uint8_t* block);

// True when no checked program time exceeds its threshold. Fail bits: 0x01 an
// SLC value over its threshold, 0x02 a TLC value. tlcOut = (second << 16) | max.
bool CheckRDTProgramTime(const uint8_t* block, bool checkSlc, int slcThreshold, bool checkTlc, int tlcThreshold,
                         uint32_t* slcMaxOut, uint32_t* tlcOut, uint8_t* failBits);

// Sort keys 0..12 (the sort-type box's item index - 1); other keys never exchange.
bool SwapRDTBadBlockIfGreater(uint8_t* block, uint32_t i, uint32_t j, int key);
// Stable ascending bubble sort with early exit over at most 4096 entries.
void SortRDTBadBlocks(uint8_t* block, int64_t count, int key);

// "%C%.2X%.2X" from the block's build date (2021 gives 'U'); 5 characters.
QString RdtFirmwareVersionText(const uint8_t* block);
// Writes that text into the context's read record.
void FormatRdtFirmwareVersion(PortContext& ctx, const uint8_t* block);

// The text of a failed burn-in report call by its status byte.
QString RDTReadFailText(uint8_t code);
// The failure of a read as the pages show it: the report call's text for code
// 0x20, else the record's own text.
QString RdtReadFailureText(const RdtReadInfo& info);
// A block that can be shown: signature present and the burn-in finished.
bool RdtBlockReadable(const uint8_t* block);
// Why a block cannot be shown: "RDT Result no exist(No RDT Signature)" or "RDT is not Finish".
QString RdtUnreadableText(const uint8_t* block);

// The file-name stem of a port label's caption: the text after the first
// "SN:" (the caption from its third character when there is none), at most 20
// characters, without trailing blanks.
QString DeviceNameFromCaption(const QString& caption);
// The caption of LB_Device<port+1>; the window installs the source (empty
// captions without one).
void SetPortCaptionSource(std::function<QString(int port)> source);
QString GetDeviceNameOfPort(int port);

// "<program folder>RDT File\<name><suffix>" with the name through the
// safe-name rule; empty when the name is refused (empty or dots only after
// the rule is applied to name + suffix, the suffix keeps it valid).
QString RdtFilePath(const QString& subFolder, const QString& name, const QString& suffix);
