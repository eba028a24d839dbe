#pragma once
// Programs and drivers that the system carries as data and writes out before
// use: the PCIe bridge driver and the device-toggle program, each in a form for
// 32-bit and one for 64-bit systems.
//
// The bridge driver here is a generated image (the simulated switch's driver
// service checks that the file it is given holds exactly these bytes); the
// device-toggle program is the project's stand-in executable, whose bytes the
// backend supplies (both forms are the same program here).
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat {

enum class CarriedImage { BridgeDriver32, BridgeDriver64, DevToggle32, DevToggle64 };

inline constexpr size_t kBridgeDriver32Size = 32952;
inline constexpr size_t kBridgeDriver64Size = 37048;

// The bytes of the image; empty when it is not available.
QByteArray CarriedImageData(CarriedImage which);

// Supplied by the one place that picks the backend: the device-toggle program's bytes.
QByteArray DefaultDevToggleImage(bool is64);

// The bridge driver image of either form: an executable header, a tag naming the
// driver and its form, and filler that a reader can check.
inline std::vector<uint8_t> BridgeDriverImageBytes(bool is64) {
    std::vector<uint8_t> image(is64 ? kBridgeDriver64Size : kBridgeDriver32Size);
    uint32_t x = is64 ? 0x8748640Du : 0x87483200u;
    for (auto& b : image) {
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    const char tag32[] = "MZ\x90\0Plx8748Drv bridge driver (x86)";
    const char tag64[] = "MZ\x90\0Plx8748Drv bridge driver (x64)";
    const char* tag = is64 ? tag64 : tag32;
    for (size_t i = 0; i < sizeof tag32 - 1; ++i) image[i] = uint8_t(tag[i]);
    return image;
}

}  // namespace plat
