// A bitmap of the runtime's font-and-bitmap server, shared by reference count between the OPL program's
// drawable and the libraries that draw into it, and the display modes a bitmap keeps its pixels in.
#pragma once

#include <cstdint>

namespace trailmark {

// The display modes of bitmaps and windows: 2, 4, 16 and 256 grays, 65,536 and 16,777,216 colours.
enum class DisplayMode : uint8_t { kGray2, kGray4, kGray16, kGray256, kColor64K, kColor16M };

// What the runtime tells of a bitmap; the font-and-bitmap server's own bitmaps implement it, and the
// libraries draw into them through that server.
class SharedBitmap {
 public:
  virtual ~SharedBitmap() = default;
  virtual int Width() const noexcept = 0;
  virtual int Height() const noexcept = 0;
  virtual DisplayMode Mode() const noexcept = 0;
};

}  // namespace trailmark
