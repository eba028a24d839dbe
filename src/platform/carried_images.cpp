/*
 * Picks the driver or toggle image for an enumerator, the 64-bit flag following from the case.
 */
#include "platform/carried_images.h"

namespace plat {

QByteArray CarriedImageData(CarriedImage which) {
    switch (which) {
    case CarriedImage::BridgeDriver32:
    case CarriedImage::BridgeDriver64: {
        const auto bytes = BridgeDriverImageBytes(which == CarriedImage::BridgeDriver64);
        // This constructor copies the bytes, so the result stays valid independently of their
        // source.
        return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    }
    case CarriedImage::DevToggle32:
        return DefaultDevToggleImage(false);
    case CarriedImage::DevToggle64:
        return DefaultDevToggleImage(true);
    }
    // Reached only by a value outside the cases above, which gives an empty array.
    return {};
}

}  // namespace plat
