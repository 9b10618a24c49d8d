// The machstat library's state and procedure table.
#pragma once

#include <cstdint>

#include "frame/extension.h"

namespace trailmark::machstat {

class MachstatLibrary {
 public:
  static constexpr uint16_t kVersion = 0x500;
  static constexpr uint32_t kUid = 0x10000B90;
  static constexpr int32_t kProcedureCount = 52;

  explicit MachstatLibrary(ExtensionBase& base) : base_(base) {}

  static const DispatchTable<MachstatLibrary, kProcedureCount> kProcedures;

  // Procedures still to be built leave with "not supported".
  template <int Number>
  void Unbuilt() {
    LeaveWith(error::kNotSupported);
  }
  template <int FirstNumber>
  void UnbuiltShared(int32_t /*number*/) {
    LeaveWith(error::kNotSupported);
  }

 private:
  [[maybe_unused]] ExtensionBase& base_;
};

}  // namespace trailmark::machstat
