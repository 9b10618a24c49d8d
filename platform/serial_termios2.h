// termios2 access kept apart from <termios.h>, whose struct termios clashes with the kernel's headers.
#pragma once

namespace trailmark::platform::detail {

// Sets both directions of the line on `fd` to `bitsPerSecond` through BOTHER; 0 or the errno of the failure.
int SetArbitraryRate(int fd, int bitsPerSecond);

}  // namespace trailmark::platform::detail
