// Garmin frames written out byte by byte for tests, independent of the library's own framing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace trailmark::gps::testing {

using Bytes = std::vector<uint8_t>;

// Id, size, data and checksum add up to 0 modulo 256, and a 0x10 among them goes out twice.
// Frame(6, {0x10}) adds 6 + 1 + 0x10 = 0x17, so its checksum is 0xE9. The size is a single byte,
// so `data` may hold at most 255 bytes.
inline Bytes Frame(uint8_t id, const Bytes& data) {
  Bytes frame{0x10};
  uint8_t sum = 0;
  const auto put = [&](uint8_t byte) {
    frame.push_back(byte);
    if (byte == 0x10) frame.push_back(0x10);
    // The doubled copy counts neither here nor in the size.
    sum = static_cast<uint8_t>(sum + byte);
  };
  put(id);
  put(static_cast<uint8_t>(data.size()));
  for (uint8_t byte : data) put(byte);
  put(static_cast<uint8_t>(-sum));
  frame.push_back(0x10);
  frame.push_back(0x03);
  return frame;
}

inline Bytes Ack(uint8_t id) {
  return Frame(6, {id});
}
inline Bytes Nak() {
  return Frame(21, {0});
}
// Low byte first: 40000 (0x9C40) becomes 0x40, 0x9C.
inline Bytes Number16(uint8_t id, uint16_t number) {
  return Frame(id, {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8)});
}

inline Bytes ProductData(uint16_t product, uint16_t version, std::string_view description) {
  // The one byte beyond the text stays zero and terminates it.
  Bytes data(4 + description.size() + 1, 0);
  data[0] = static_cast<uint8_t>(product);
  data[1] = static_cast<uint8_t>(product >> 8);
  data[2] = static_cast<uint8_t>(version);
  data[3] = static_cast<uint8_t>(version >> 8);
  std::copy(description.begin(), description.end(), data.begin() + 4);
  return Frame(255, data);
}

// Tags such as "D103" become entries of a letter and a 16-bit number.
inline Bytes ProtocolArray(std::initializer_list<std::string_view> tags) {
  Bytes data;
  for (std::string_view tag : tags) {
    unsigned number = 0;
    // "D103" gives 'D', 0x67, 0x00. Leading zeros vanish, so "D5" and "D005" give the same entry.
    for (char c : tag.substr(1)) number = number * 10 + static_cast<unsigned>(c - '0');
    data.push_back(static_cast<uint8_t>(tag[0]));
    data.push_back(static_cast<uint8_t>(number));
    data.push_back(static_cast<uint8_t>(number >> 8));
  }
  return Frame(253, data);
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The id and unstuffed data of one whole frame, or nothing if `frame` is not exactly one well-formed frame.
inline std::optional<std::pair<uint8_t, Bytes>> Unframe(const Bytes& frame) {
  Bytes body;
  // Six bytes is the shortest frame: DLE, id, size, checksum, DLE, ETX.
  if (frame.size() < 6 || frame[0] != 0x10 || frame[frame.size() - 2] != 0x10 || frame.back() != 0x03)
    return std::nullopt;
  for (std::size_t i = 1; i + 2 < frame.size(); ++i) {
    body.push_back(frame[i]);
    if (frame[i] == 0x10) {
      // The twin must lie before the trailer, or the trailer's own DLE would pass for it.
      if (i + 3 >= frame.size() || frame[i + 1] != 0x10) return std::nullopt;
      ++i;
    }
  }
  // `body` holds id, size, data and checksum, three bytes more than the size counts.
  if (body.size() < 3 || body[1] != body.size() - 3) return std::nullopt;
  uint8_t sum = 0;
  for (uint8_t byte : body) sum = static_cast<uint8_t>(sum + byte);
  if (sum != 0) return std::nullopt;
  return std::make_pair(body[0], Bytes(body.begin() + 2, body.end() - 1));
}

}  // namespace trailmark::gps::testing
