/*
 * Answers location queries for one fixed home identifier, built afresh from the machine's time
 * zone on each call. A session must be connected before it can be queried, and a counter shared by
 * all sessions tracks how many are connected. The zone's name leads to a country code in one
 * table, and that code to the country's name in a second.
 */
#include "platform/system/world.h"
#include "platform/system/record_fields.h"

#include <atomic>
#include <string_view>

#include "frame/leave.h"
#include "platform/system/system_root.h"
#include "platform/system/time_zone.h"

namespace trailmark::platform {
namespace {

std::atomic<int32_t> openSessions{0};

// The first tab-separated field of the line of `table` whose field `keyField` is `key`, taking field
// `valueField`; comment lines start with '#'.
std::string TableLookup(std::string_view table, std::size_t keyField, std::string_view key,
                        std::size_t valueField) {
  std::size_t at = 0;
  while (at < table.size()) {
    std::size_t end = table.find('\n', at);
    if (end == std::string_view::npos) end = table.size();
    std::string_view line = table.substr(at, end - at);
    // Without a final newline, end is the table's size, so this steps past it and ends the loop.
    at = end + 1;
    if (line.empty() || line.front() == '#') continue;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::array<std::string_view, 4> fields{};
    // Columns past the fourth are dropped and absent ones stay empty, so both field indexes must
    // be below 4.
    for (std::size_t i = 0; i < fields.size() && !line.empty(); ++i) {
      const std::size_t tab = line.find('\t');
      fields[i] = line.substr(0, tab);
      line = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
    }
    if (fields[keyField] == key) return std::string(fields[valueField]);
  }
  return {};
}

}  // namespace

int32_t WorldSession::Connect() {
  if (connected_) return error::kInUse;
  connected_ = true;
  ++openSessions;
  return error::kNone;
}

int32_t WorldSession::HomeLocationId(int32_t& id) const {
  if (!connected_) return error::kBadHandle;
  id = kHomeLocationId;
  return error::kNone;
}

int32_t WorldSession::Location(int32_t id, LocationRecord& record) const {
  if (!connected_) return error::kBadHandle;
  if (id != kHomeLocationId) return error::kNotFound;
  // Clears texts left from an earlier call; the error returns above leave the caller's record
  // untouched.
  record = LocationRecord{};
  const TimeZone zone = TimeZone::Machine();
  record.texts[0] = std::string(CutUtf8(zone.City(), LocationRecord::kCapacities[0]));
  if (!zone.Name().empty()) {
    const SystemRoot& root = SystemRoot::Shared();
    std::string table;
    if (ReadFileUpTo(root.Path("/usr/share/zoneinfo/zone.tab"), table, 1 << 20) == error::kNone) {
      // For Europe/Prague, column 2 matches the zone and column 0 gives CZ, which is then the key
      // in column 0 of iso3166.tab. A table that cannot be read only leaves texts empty; the call
      // still succeeds.
      const std::string code = TableLookup(table, 2, zone.Name(), 0);
      record.texts[1] = std::string(CutUtf8(code, LocationRecord::kCapacities[1]));
      if (!code.empty() &&
          ReadFileUpTo(root.Path("/usr/share/zoneinfo/iso3166.tab"), table, 1 << 20) == error::kNone) {
        record.texts[2] =
            std::string(CutUtf8(TableLookup(table, 0, code, 1), LocationRecord::kCapacities[2]));
      }
    }
  }
  return error::kNone;
}

void WorldSession::Close() {
  // Makes a repeated close harmless: the destructor also calls this, and the counter must drop
  // once per successful Connect.
  if (!connected_) return;
  connected_ = false;
  --openSessions;
}

int32_t WorldSession::OpenSessions() {
  return openSessions.load();
}

}  // namespace trailmark::platform
