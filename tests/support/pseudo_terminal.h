// A pseudo-terminal for tests that play the far end of a serial line themselves (a receiver, or a host).
//
//   trailmark::testing::PseudoTerminal pty;
//   line.Open(pty.SlavePath());                 // or PortName() "COMM::/dev/pts/N" for code that maps names
//   pty.Write("$GPRMC,...\r\n");                // bytes the device sends
//   auto frame = pty.Read(8, std::chrono::seconds(5));  // bytes the device receives, bounded wait
//   pty.CloseMaster();                          // the device hangs up: the slave side reads end of file
//
// The slave is put in raw mode at once (no echo, no CR/LF translation, even before the code under test
// configures it) and one slave descriptor is kept open, so that the master never sees a hang-up while the
// code under test closes and reopens the line. Failures to set it up throw std::runtime_error.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trailmark::testing {

class PseudoTerminal {
 public:
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  int MasterFd() const { return master_; }
  const std::string& SlavePath() const { return slavePath_; }
  std::string PortName() const { return "COMM::" + slavePath_; }

  // Writes every byte to the master within `timeout`; throws std::runtime_error when that fails.
  void Write(std::span<const uint8_t> bytes, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void Write(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Reads up to `count` bytes, waiting at most `timeout` in all; fewer when the time runs out.
  std::vector<uint8_t> Read(size_t count, std::chrono::milliseconds timeout);
  // Reads until `quiet` passes without a byte (or `limit` passes in all); what arrived.
  std::vector<uint8_t> ReadUntilQuiet(std::chrono::milliseconds quiet,
                                      std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Closes the master: the slave side sees a hang-up.
  void CloseMaster();

 private:
  int master_ = -1;
  int heldSlave_ = -1;
  std::string slavePath_;
};

}  // namespace trailmark::testing
