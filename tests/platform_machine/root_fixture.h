// A test whose system root is a private fixture tree, restored to "/" afterwards.
#pragma once

#include <gtest/gtest.h>

#include "platform/system/system_root.h"
#include "tests/support/fixture_tree.h"

namespace trailmark::platform {

class SystemRootTest : public ::testing::Test {
 protected:
  void SetUp() override { SystemRoot::Shared().Set(tree_.Path()); }
  void TearDown() override { SystemRoot::Shared().Set("/"); }

  testing::FixtureTree tree_;
};

}  // namespace trailmark::platform
