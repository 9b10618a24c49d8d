// The GUI environment's information message: written to a stream (standard error by default) as two lines,
// title and text, and recorded so that tests can read it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "frame/opl_runtime.h"

namespace trailmark::host {

struct InfoMessage {
  std::string title;
  std::string text;
  bool operator==(const InfoMessage&) const = default;
};

class MessageSink final : public GuiEnvironment {
 public:
  // `echo` null records only.
  MessageSink(platform::FileServer& files, std::FILE* echo = stderr) : files_(files), echo_(echo) {}

  void InfoMessage(std::string_view title, std::string_view text) override;
  platform::FileServer& FileSession() override { return files_; }
  ScreenInfo Screen() const override { return screen_; }
  void SetScreen(const ScreenInfo& screen) noexcept { screen_ = screen; }

  const std::vector<host::InfoMessage>& Messages() const noexcept { return messages_; }
  void ClearMessages() noexcept { messages_.clear(); }
  void SetEcho(std::FILE* echo) noexcept { echo_ = echo; }

 private:
  platform::FileServer& files_;
  std::FILE* echo_;
  ScreenInfo screen_;
  std::vector<host::InfoMessage> messages_;
};

}  // namespace trailmark::host
