// gpssim's end of the line, driven directly: what it can tell of the host's side of the pseudo-terminal.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "platform/io/serial.h"
#include "tools/gpssim/paced_line.h"

namespace trailmark::gpssim_test {
namespace {

using gpssim::Clock;
using gpssim::PacedLine;

std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The simulator holds its clock until the host has taken what was sent, so a count that misses bytes still on
// their way into the host's side starts the clock before any host is there. Right after a write the kernel
// has usually not moved the bytes yet: the rounds make sure the count is asked at such moments.
TEST(PacedLineTest, UnreadByHostCountsBytesStillOnTheirWay) {
  PacedLine line(0);
  platform::SerialLine host;
  ASSERT_EQ(host.Open(line.SlavePath()), 0);
  const std::string sentence = "$GPTXT,01,01,02,gpssim simulated receiver*3D\r\n";
  const auto size = static_cast<int64_t>(sentence.size());
  for (int round = 0; round < 200; ++round) {
    line.Send(Bytes(sentence));
    ASSERT_TRUE(line.WriteDue(Clock::now()));
    ASSERT_EQ(line.QueuedBytes(), 0u);
    ASSERT_EQ(line.UnreadByHost(), std::optional<int64_t>(size)) << "round " << round;
    uint8_t taken[64];
    int received = 0;
    ASSERT_EQ(host.Read(taken, 7, std::chrono::seconds(5), received), 0);
    ASSERT_EQ(line.UnreadByHost(), std::optional<int64_t>(size - 7)) << "round " << round;
    ASSERT_EQ(host.Read(taken, static_cast<int>(size - 7), std::chrono::seconds(5), received), 0);
    ASSERT_EQ(line.UnreadByHost(), std::optional<int64_t>(0)) << "round " << round;
  }
}

}  // namespace
}  // namespace trailmark::gpssim_test
