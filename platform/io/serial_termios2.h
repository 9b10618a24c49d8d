// termios2 access kept apart from <termios.h>, whose struct termios clashes with the kernel's headers.
#pragma once

namespace trailmark::platform::detail {

// Sets both directions of the line on `fd` to `bitsPerSecond` through BOTHER; 0 or the errno of the failure.
int SetArbitraryRate(int fd, int bitsPerSecond);
// The output rate the line on `fd` is set to in bits per second, or -1 when it cannot be read.
int CurrentOutputRate(int fd);

}  // namespace trailmark::platform::detail
