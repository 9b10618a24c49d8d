// The remote link service: an in-process stand-in for the handheld's link to a PC, with the server's calls
// and its state word. Linux has no such link (a PC reaches the machine over the network instead), so the
// service only keeps the state that a program switches:
//
// - the state is a pair of words: the first is 1 while the link is on and 0 while it is off, the second the
//   rate code it was switched on with (0 while off); it starts off;
// - `SwitchOn` takes a rate code of the serial rate table (0 for 50 to 18 for 115200 bits per second; any
//   other leaves the link as it is and gives -6) and two texts and a number that it only checks for length
//   (at most 255 characters each);
// - every call needs a connected session (-8, bad handle, otherwise); the state belongs to the process, not
//   to a session, and lasts until the process ends.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>

namespace trailmark::platform {

class RemoteLinkSession {
 public:
  struct State {
    int32_t first = 0;
    int32_t second = 0;
  };
  static constexpr int32_t kRateCodes = 19;  // the rate table's codes 0 to 18

  RemoteLinkSession() = default;
  ~RemoteLinkSession() { Close(); }
  RemoteLinkSession(const RemoteLinkSession&) = delete;
  RemoteLinkSession& operator=(const RemoteLinkSession&) = delete;

  // `mode` is recorded only. 0, or -14 (in use) when this session is connected already.
  int32_t Connect(int32_t mode);
  int32_t ReadState(State& state) const;
  int32_t SwitchOff();
  int32_t SwitchOn(int32_t rateCode, std::string_view first, std::string_view second, int32_t option);
  void Close();
  bool IsConnected() const { return connected_; }

  // Sessions connected in this process now (for tests: every procedure closes its session).
  static int32_t OpenSessions();
  // Switches the link off again (for tests).
  static void Reset();

 private:
  bool connected_ = false;
};

}  // namespace trailmark::platform
