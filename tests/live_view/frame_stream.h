// A reader of the live view's frame stream for tests and benchmarks: messages out of the bytes as they
// arrive, and a viewer's copy of the screen kept from the frames.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/graphics/graphics.h"

namespace trailmark::testing {

struct StreamMessage {
  uint32_t type = 0;  // 1 frame, 2 heartbeat, 3 end
  uint64_t serial = 0;
  platform::Size screen;
  platform::Rect region;
  const unsigned char* pixels = nullptr;  // red, green, blue, 255 each; valid during the callback
};

class FrameStreamReader {
 public:
  explicit FrameStreamReader(std::function<bool(const StreamMessage&)> onMessage)
      : onMessage_(std::move(onMessage)) {}

  // False once the callback has said stop, or for a message that cannot be.
  bool Feed(const char* data, std::size_t size) {
    pending_.append(data, size);
    std::size_t used = 0;
    bool go = true;
    while (go && pending_.size() - used >= 8) {
      const uint32_t length = Word(used);
      if (length < 8 || (Word(used + 4) == 1 && length < 40)) return false;
      if (pending_.size() - used < length) break;
      StreamMessage message;
      message.type = Word(used + 4);
      if (message.type == 1) {
        message.serial = Word(used + 8) | uint64_t{Word(used + 12)} << 32;
        message.screen = {static_cast<int32_t>(Word(used + 16)), static_cast<int32_t>(Word(used + 20))};
        message.region = platform::Rect::At(
            {static_cast<int32_t>(Word(used + 24)), static_cast<int32_t>(Word(used + 28))},
            {static_cast<int32_t>(Word(used + 32)), static_cast<int32_t>(Word(used + 36))});
        if (40 + 4 * static_cast<uint64_t>(message.region.Width()) * message.region.Height() != length)
          return false;
        message.pixels = reinterpret_cast<const unsigned char*>(pending_.data() + used + 40);
      }
      go = onMessage_(message);
      used += length;
    }
    pending_.erase(0, used);
    return go;
  }

 private:
  uint32_t Word(std::size_t at) const {
    uint32_t value;
    std::memcpy(&value, pending_.data() + at, 4);
    return value;
  }

  std::function<bool(const StreamMessage&)> onMessage_;
  std::string pending_;
};

// What a viewer shows: the screen as 0xRRGGBB, kept from the frames it takes.
struct ScreenCopy {
  uint64_t serial = 0;
  platform::Size size;
  std::vector<uint32_t> pixels;

  void Apply(const StreamMessage& frame) {
    if (frame.screen != size) {
      size = frame.screen;
      pixels.assign(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height), 0xDEAD);
    }
    const unsigned char* in = frame.pixels;
    for (int32_t y = frame.region.top; y < frame.region.bottom; ++y) {
      for (int32_t x = frame.region.left; x < frame.region.right; ++x, in += 4) {
        pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(size.width) +
               static_cast<std::size_t>(x)] = uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8 | in[2];
      }
    }
    serial = frame.serial;
  }
};

}  // namespace trailmark::testing
