#pragma once
// Decoders of the standard NVMe pages that the ID-table page shows: Identify
// Controller with its power-state descriptors, Identify Namespace with its LBA
// formats, and the SMART / health log. Pure functions from the page bytes to rows.
#include "info/info_rows.h"

#include <cstddef>
#include <cstdint>

namespace info {

inline constexpr size_t kIdentifyPageBytes = 4096;
inline constexpr size_t kSmartPageBytes = 512;
inline constexpr int kPowerStateDescriptors = 32;  // all of them, whatever NPSS says
inline constexpr int kLbaFormats = 16;             // all of them, whatever NLBAF says

// Rows of a 4096-byte Identify Controller page.
InfoRows IdentifyControllerRows(const uint8_t* page);
// "0x" and the eight 32-bit groups of one 32-byte power-state descriptor, highest first,
// each followed by one blank.
std::string PowerStateRawValue(const uint8_t* descriptor);
// The 14 decode rows of one power-state descriptor.
InfoRows PowerStateDetailRows(const uint8_t* descriptor);

// Rows of a 4096-byte Identify Namespace page.
InfoRows IdentifyNamespaceRows(const uint8_t* page);
// The 3 decode rows of one 4-byte LBA format descriptor.
InfoRows LbaFormatDetailRows(const uint8_t* descriptor);

// Rows of a 512-byte SMART / health log page.
InfoRows SmartRows(const uint8_t* page);

}  // namespace info
