// The GUI environment's information message: written to a stream (standard error by default) as two lines,
// title and text, and recorded so that tests can read it. Also the libraries' diagnostics (why an operation
// failed): recorded, the latest 256 of them, and written to a stream only when one is given.
#pragma once

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "frame/opl_runtime.h"
#include "platform/storage/files.h"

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
  trailmark::FileSession& FileSession() override { return files_; }
  ScreenInfo Screen() const override { return screen_; }
  void SetScreen(const ScreenInfo& screen) noexcept { screen_ = screen; }

  const std::vector<host::InfoMessage>& Messages() const noexcept { return messages_; }
  void ClearMessages() noexcept { messages_.clear(); }
  void SetEcho(std::FILE* echo) noexcept { echo_ = echo; }

  static constexpr std::size_t kDiagnosticsKept = 256;
  // A library's diagnostic: recorded, and written as one line to the diagnostics stream when there is one.
  void Diagnostic(std::string_view text);
  const std::deque<std::string>& Diagnostics() const noexcept { return diagnostics_; }
  void ClearDiagnostics() noexcept { diagnostics_.clear(); }
  // Null (the default): diagnostics are only recorded.
  void SetDiagnosticEcho(std::FILE* echo) noexcept { diagnosticEcho_ = echo; }

 private:
  platform::FileServer& files_;
  std::FILE* echo_;
  ScreenInfo screen_;
  std::vector<host::InfoMessage> messages_;
  std::FILE* diagnosticEcho_ = nullptr;
  std::deque<std::string> diagnostics_;
};

}  // namespace trailmark::host
