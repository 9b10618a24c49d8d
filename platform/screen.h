// The emulated screen under its platform name. The description itself belongs to the runtime interface
// (frame/screen_info.h), which the libraries see; the platform layers and the host use the same type.
#pragma once

#include "frame/screen_info.h"

namespace trailmark::platform {

using ScreenInfo = trailmark::ScreenInfo;
using trailmark::kTwipsPerPixel;

}  // namespace trailmark::platform
