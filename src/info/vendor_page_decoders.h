#pragma once
// Decoders of the controller family's own pages: the vendor health log C6h, the
// global erase-count table, the flash map of the flash-ID block, the card mode of
// the drive information, the device-information fields and the flash-ID lists.
#include "info/info_rows.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace info {

// The 11 rows of a 1024-byte vendor log page C6h.
InfoRows C6PageRows(const uint8_t* page);

// One row per block for `count` blocks of an erase-count table of `tableBytes` bytes;
// a count larger than the table holds is cut to the table's entries.
InfoRows EraseCountRows(const uint8_t* table, size_t tableBytes, uint32_t count);

// The run mode (a runmode value of hardware/drive_layouts.h) and the 6-byte flash identifier of CE e,
// channel c (0 to 3 each) of a flash-ID block.
uint8_t RunMode(const uint8_t* flashIdBlock);
inline constexpr int kMapChannels = 4;
inline constexpr int kMapCes = 4;
using FlashIdentifier = std::array<uint8_t, 6>;
FlashIdentifier FlashIdOf(const uint8_t* flashIdBlock, int ce, int channel);

// The four lines (CE 0 to 3) of one channel's memo of the flash map: "CE%-2d", then the
// six identifier bytes as " %02X" when the channel and the CE are present in the masks,
// else six times " --". A drive in ROM code shows every entry.
std::array<std::string, kMapCes> FlashMapLines(const uint8_t* flashIdBlock, const uint8_t* driveInfo, int channel);

// Text of the card mode of a drive-information block (CardModeParsing), CR LF lines.
std::string CardModeText(const uint8_t* driveInfo);

// What the device-information dialog shows of the Identify Controller page and the
// drive-information block.
struct DeviceInfoFields {
    std::string model;
    std::string serial;
    std::string firmware;
    std::string ispVersion;
    std::string originalBad;
    std::string pretestBad;
};
DeviceInfoFields DeviceInfoOf(const uint8_t* identifyController, const uint8_t* driveInfo);

// The table of flash identifiers: [CE][channel], 6 bytes each.
using FlashIdTable = std::array<std::array<FlashIdentifier, kMapChannels>, kMapCes>;
FlashIdTable FlashIdTableOf(const uint8_t* flashIdBlock);
// One channel's text of the all-identifiers dialog: for CE 0 to 3 the six bytes as
// "%.2X, ..." each line ending in CR LF.
std::string AllFlashIdText(const FlashIdTable& table, int channel);

}  // namespace info
