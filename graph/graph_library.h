// The graph library's state and procedure table.
#pragma once

#include <cstdint>

#include "frame/extension.h"

namespace trailmark::graph {

class GraphLibrary {
 public:
  static constexpr uint16_t kVersion = 0x100;
  static constexpr uint32_t kUid = 0x10000300;
  static constexpr int32_t kProcedureCount = 47;

  explicit GraphLibrary(ExtensionBase& base) : base_(base) {}

  static const DispatchTable<GraphLibrary, kProcedureCount> kProcedures;

  // Procedures still to be built leave with "not supported".
  template <int Number>
  void Unbuilt() {
    LeaveWith(error::kNotSupported);
  }

 private:
  [[maybe_unused]] ExtensionBase& base_;
};

}  // namespace trailmark::graph
