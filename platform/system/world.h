// The alarm-and-world service's home location: the city of the machine's time zone (see time_zone.h), so
// that Europe/Prague gives Prague. A location record holds five texts of at most 25, 10, 25, 10 and 10
// bytes: the city, the ISO 3166 code of its country, the country's name (both from zone.tab and iso3166.tab
// of /usr/share/zoneinfo below the system root; empty when the zone is not listed there), and two texts that
// have no Linux equivalent and stay empty.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace trailmark::platform {

struct LocationRecord {
  static constexpr std::array<std::size_t, 5> kCapacities = {25, 10, 25, 10, 10};
  std::array<std::string, 5> texts;
};

class WorldSession {
 public:
  static constexpr int32_t kHomeLocationId = 1;

  WorldSession() = default;
  ~WorldSession() { Close(); }
  WorldSession(const WorldSession&) = delete;
  WorldSession& operator=(const WorldSession&) = delete;

  // 0, or -14 when connected already.
  int32_t Connect();
  // 0 and the home location's identifier; -8 when not connected.
  int32_t HomeLocationId(int32_t& id) const;
  // 0 and the record of location `id`; -1 for an unknown identifier, -8 when not connected.
  int32_t Location(int32_t id, LocationRecord& record) const;
  void Close();

  static int32_t OpenSessions();

 private:
  bool connected_ = false;
};

}  // namespace trailmark::platform
