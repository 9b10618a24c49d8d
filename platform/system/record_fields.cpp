#include "platform/system/record_fields.h"

namespace trailmark::platform {

std::string_view CutUtf8(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // The character that holds the byte just before the cut starts at most three bytes earlier; when it is a
  // UTF-8 sequence that runs past the cut, the cut moves to its lead byte.
  std::size_t lead = maxBytes;
  for (int back = 0; back < 4 && lead > 0; ++back) {
    --lead;
    if ((static_cast<unsigned char>(text[lead]) & 0xC0) != 0x80) break;
  }
  const unsigned char first = static_cast<unsigned char>(text[lead]);
  const std::size_t length = first >= 0xF5   ? 1
                             : first >= 0xF0 ? 4
                             : first >= 0xE0 ? 3
                             : first >= 0xC2 ? 2
                                             : 1;
  return text.substr(0, length > 1 && lead + length > maxBytes ? lead : maxBytes);
}

}  // namespace trailmark::platform
