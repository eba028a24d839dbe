#pragma once
// The fields of the MP-information image that its view reads, with their image
// offsets and widths under the names the image's builder gives them. Kept beside the
// view until the builder's layout header is shared; then this header includes that
// one instead and the view is unchanged.
#include <cstdint>

namespace mpinfoview {

struct Field {
    uint32_t offset;
    uint32_t length;
    constexpr uint32_t end() const { return offset + length; }
};

inline constexpr uint32_t kImageBytes = 8192;
inline constexpr uint32_t kInfoBase = 0x1000;  // the MP information starts here

inline constexpr Field kKeepBurnInResult{0x1010, 1};
inline constexpr Field kChipVersion{0x1011, 1};
inline constexpr Field kGradeMixCheck{0x1012, 1};
inline constexpr Field kFlashPartName{0x10C0, 72};
inline constexpr Field kPpid{0x1290, 32};
inline constexpr Field kGuid{0x12B0, 16};
inline constexpr Field kMpIspVersion{0x1300, 16};
inline constexpr Field kBootIspA1Version{0x1310, 16};
inline constexpr Field kBootIspA2Version{0x1320, 16};
inline constexpr Field kLibraryVersion{0x1330, 16};
inline constexpr Field kToolVersion{0x1340, 8};
inline constexpr Field kPsidMask{0x1378, 8};
inline constexpr Field kMsid{0x13D0, 16};
inline constexpr Field kMaskedPsid{0x13E0, 32};
inline constexpr Field kDriveSetting{0x1400, 1024};  // driving table, then the flash database record

}  // namespace mpinfoview
