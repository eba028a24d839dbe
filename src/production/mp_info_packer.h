#pragma once
// Packs the production configuration into the controller option table, the
// first half of an MP-information image: PCIe and NVMe identifiers, power
// states and clocks, thermal limits, security and feature switches and the
// burn-in settings. A pure function of the two records: it only writes bytes
// of the image, and the same records always give the same bytes.
#include <cstddef>
#include <cstdint>

#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "hardware/mp_info_image.h"

// Writes the option sections in their order: UART and wear, PCIe, NVMe,
// security, thermal and clocks, protection, voltage detect (with ModifyVDT),
// features, all only with ModifyISPCID; then the burn-in section with
// ProgramRDT, whatever ModifyISPCID says.
void PackConfigIntoMpInfo(const _TestProcedureStruct& config, const __SYSTEM_INI& station, MPInfoImage& image);

// The section writers; each is given the first byte of its section and writes
// only the bytes of that section.
void PackUartWearOptions(const _TestProcedureStruct& config, const __SYSTEM_INI& station, uint8_t* section);
void PackPcieOptions(const _TestProcedureStruct& config, const __SYSTEM_INI& station, uint8_t* section);
void PackNvmeOptions(const _TestProcedureStruct& config, const __SYSTEM_INI& station, uint8_t* section);
void PackSecurityOptions(const _TestProcedureStruct& config, const __SYSTEM_INI& station, uint8_t* section);
void PackThermalClockOptions(const _TestProcedureStruct& config, const __SYSTEM_INI& station, uint8_t* section);
void PackProtectOptions(const _TestProcedureStruct& config, const __SYSTEM_INI& station, uint8_t* section);
void PackVdtOptions(const _TestProcedureStruct& config, const __SYSTEM_INI& station, uint8_t* section);
void PackFeatureOptions(const _TestProcedureStruct& config, const __SYSTEM_INI& station, uint8_t* section);
void PackBurnInOptions(const _TestProcedureStruct& config, const __SYSTEM_INI& station, uint8_t* section);

// A hexadecimal identifier text ("7A5D", the 6-digit IEEE OUI, the 16-digit
// EUI64) stored as byteCount bytes, least significant first: digit pair k of
// the text goes to dst[byteCount - 1 - k]. The text is read up to its NUL,
// never past textWidth; missing or non-hexadecimal pairs give 0.
void StoreHexIdentifier(uint8_t* dst, int byteCount, const char* text, size_t textWidth);
template <size_t N>
inline void StoreHexIdentifier(uint8_t* dst, int byteCount, const char (&text)[N]) {
    StoreHexIdentifier(dst, byteCount, text, N);
}

// The Halcyon edition case of the option layout: Halcyon on, Marlow off and no
// flash-vendor firmware folder.
bool HalcyonOptionLayout(const __SYSTEM_INI& station);

// Clock values in MHz by list index; 0 for an index outside the list.
uint16_t SystemClockMhz(int32_t index);
uint16_t LdpcFlashClockMhz(int32_t index);
