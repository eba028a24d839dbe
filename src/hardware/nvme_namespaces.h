#pragma once
// The namespace module: Format NVM of all namespaces, namespace attachment and
// management, the vendor namespace split mode, and the capacity split of a drive
// into an SLC namespace and a normal namespace. Every command goes through the
// controller's vendor funnel (so the vendor status 7/0xC0 counts as success);
// each function is false for a missing controller or any other result than 0.
#include "hardware/nvme_controllers.h"

#include <cstdint>

inline constexpr uint32_t kNamespaceDataBytes = nsdata::kBytes;
inline constexpr uint32_t kAllNamespaces = NVME_NSID_ALL;

bool FormatAllNamespaces(NVMeSsdHba* controller);
bool DetachNamespace(NVMeSsdHba* controller, uint32_t nsid);
bool AttachNamespace(NVMeSsdHba* controller, uint32_t nsid);
bool DeleteAllNamespaces(NVMeSsdHba* controller);
// Namespace Management, create: `data` is the 4096-byte namespace data.
bool CreateNamespace(NVMeSsdHba* controller, uint32_t nsNumber, const uint8_t* data, uint32_t length);
bool SetVendorNamespaceMode(NVMeSsdHba* controller, uint8_t percentage);

// The namespace data of a create: NSZE = NCAP = size; the SLC namespace carries the
// vendor mark (the word at byte 1024 = 1).
void BuildNamespaceData(uint8_t* out4096, uint64_t sizeInBlocks, bool slc);

// Splits C logical blocks into the SLC namespace (first) and the normal namespace (second)
// for an SLC percentage p (0 to 100) and an alignment A (nonzero). The arithmetic is
// unsigned 32-bit, as the drive's capacity word is: drives of 2^32 blocks (2 TiB at 512
// bytes per block) and more are outside it.
void SplitNamespaceCapacity(uint32_t capacity, uint32_t* first, uint32_t* second, uint8_t percentage,
                            uint32_t alignment);
