#pragma once
// The fields of the MP-information image that its view reads: the image's one
// layout (hardware/mp_info_image.h) under the view's namespace.
#include "hardware/mp_info_image.h"

namespace mpinfoview {
using namespace ::mpinfo;
}  // namespace mpinfoview
