// The datums library's state and procedure table.
#pragma once

#include <cstdint>

#include "frame/extension.h"

namespace trailmark::datums {

class DatumsLibrary {
 public:
  static constexpr uint16_t kVersion = 0x100;
  static constexpr uint32_t kUid = 0x100094AA;
  static constexpr int32_t kProcedureCount = 36;

  explicit DatumsLibrary(ExtensionBase& base) : base_(base) {}

  static const DispatchTable<DatumsLibrary, kProcedureCount> kProcedures;

  // Procedures still to be built leave with "not supported".
  template <int Number>
  void Unbuilt() {
    LeaveWith(error::kNotSupported);
  }
 private:
  [[maybe_unused]] ExtensionBase& base_;
};

}  // namespace trailmark::datums
