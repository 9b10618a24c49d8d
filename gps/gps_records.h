// The records that pass between the OPL procedures and the receiver protocols, and the transfer types.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace trailmark::gps {

// Transfer types as the OPL program gives them.
inline constexpr int32_t kTransferWaypoints = 1;
inline constexpr int32_t kTransferTracks = 2;
inline constexpr int32_t kTransferRoutes = 3;

// A NUL-terminated 8-bit text of at most `Capacity` characters; longer texts are cut on assignment.
template <std::size_t Capacity>
class BoundedText {
 public:
  static constexpr std::size_t kCapacity = Capacity;

  BoundedText() = default;
  explicit BoundedText(std::string_view text) { Assign(text); }

  // The characters before the first NUL: receivers pad fields with NULs as well as spaces, and what follows a
  // NUL is no part of a C text.
  void Assign(std::string_view text) noexcept {
    text = text.substr(0, text.find('\0'));
    length_ = text.size() < Capacity ? text.size() : Capacity;
    if (length_ != 0) std::memcpy(characters_.data(), text.data(), length_);
    characters_[length_] = '\0';
  }
  const char* CStr() const noexcept { return characters_.data(); }
  std::string_view View() const noexcept { return {characters_.data(), length_}; }
  std::size_t Length() const noexcept { return length_; }

 private:
  std::array<char, Capacity + 1> characters_{};
  std::size_t length_ = 0;
};

enum FixType : int32_t {
  kFixInvalid = 0,
  kFixPositionOnly = 1,
  kFix2D = 2,
  kFix3D = 3,
  kFix2DDifferential = 4,
  kFix3DDifferential = 5,
  kFixUndetermined = 6,
};

// Compatibility: times cross to the OPL program as signed 32-bit seconds since 1970-01-01 00:00 UTC, so
// after 2038-01-19 03:14:07 UTC they wrap modulo 2^32 and go on from -2147483648
// (docs/compatibility.md). Every time gps gives follows this one rule, and the difference of two times taken
// in 32 bits stays right across the moment.
inline int32_t WrappedTime(int64_t seconds) noexcept {
  return static_cast<int32_t>(static_cast<uint32_t>(seconds));
}

struct GpsFix {
  int32_t fixType = kFixInvalid;
  double latitude = 0.0;         // degrees, north positive
  double longitude = 0.0;        // degrees, east positive
  int32_t time = 0;              // seconds since 1970-01-01 00:00 UTC
  float altitude = 0.0f;         // metres above mean sea level
  float speed = 0.0f;            // metres per second
  float course = 0.0f;           // radians clockwise from true north, 0 to 2 pi
  float horizontalError = 0.0f;  // metres
  float verticalError = 0.0f;    // metres
};

struct GpsWaypoint {
  BoundedText<14> identifier;
  BoundedText<40> comment;
  double latitude = 0.0;
  double longitude = 0.0;
  int32_t symbol = 0;
  int32_t display = 0;  // 0 symbol with name, 1 symbol only, 2 symbol with comment
};

struct GpsRouteHeader {
  BoundedText<23> name;
  int32_t number = 0;
};

struct GpsTrackPoint {
  double latitude = 0.0;
  double longitude = 0.0;
  int32_t time = 0;
  uint8_t newTrack = 0;  // 1: this point starts a new track segment
};

}  // namespace trailmark::gps
