// Runs every examples/datums/*.opl through oplrun and compares its output with NAME.out beside it.
#include <gtest/gtest.h>

#include "tests/support/examples.h"

namespace {

TEST(DatumsExamples, EveryProgramPrintsItsExpectedOutput) {
  trailmark::testing::ExpectExamplesPrintTheirOutput("datums", trailmark::testing::OplrunWithLibraries());
}

}  // namespace
