// Only the kernel's terminal headers here: <termios.h> must not meet <asm/termbits.h> in one translation
// unit.
#include "platform/io/serial_termios2.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <cerrno>

// Matches the C library's own ioctl, so the call links without a header that would bring in
// <termios.h>.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept;

namespace trailmark::platform::detail {

int SetArbitraryRate(int fd, int bitsPerSecond) {
  termios2 settings{};
  if (ioctl(fd, TCGETS2, &settings) != 0) return errno;
  // The input rate has its own field, IBSHIFT bits up. Old bits left in either field would mix
  // with BOTHER.
  settings.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  settings.c_ispeed = static_cast<speed_t>(bitsPerSecond);
  settings.c_ospeed = static_cast<speed_t>(bitsPerSecond);
  if (ioctl(fd, TCSETS2, &settings) != 0) return errno;
  termios2 check{};
  if (ioctl(fd, TCGETS2, &check) != 0) return errno;
  // A driver may accept the call yet settle on another rate, so the output rate is read back and
  // compared.
  if (check.c_ospeed != static_cast<speed_t>(bitsPerSecond)) return EINVAL;
  return 0;
}

int CurrentOutputRate(int fd) {
  termios2 settings{};
  if (ioctl(fd, TCGETS2, &settings) != 0) return -1;
  return static_cast<int>(settings.c_ospeed);
}

}  // namespace trailmark::platform::detail
