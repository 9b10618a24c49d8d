// The gps library's state and procedure table.
#pragma once

#include <cstdint>

#include "frame/extension.h"

namespace trailmark::gps {

class GpsLibrary {
 public:
  static constexpr uint16_t kVersion = 0x100;
  static constexpr uint32_t kUid = 0x100094A9;
  static constexpr int32_t kProcedureCount = 21;

  explicit GpsLibrary(ExtensionBase& base) : base_(base) {}

  static const DispatchTable<GpsLibrary, kProcedureCount> kProcedures;

  // Procedures still to be built leave with "not supported".
  template <int Number>
  void Unbuilt() {
    LeaveWith(error::kNotSupported);
  }
 private:
  [[maybe_unused]] ExtensionBase& base_;
};

}  // namespace trailmark::gps
