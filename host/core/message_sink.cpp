/*
 * Records messages and diagnostics as copies, then echoes them to a stream if one is set, flushing
 * each time so that the output keeps its order.
 */
#include "host/core/message_sink.h"

namespace trailmark::host {

void MessageSink::InfoMessage(std::string_view title, std::string_view text) {
  messages_.push_back({std::string(title), std::string(text)});
  if (echo_ != nullptr) {
    if (echo_ != stdout) std::fflush(stdout);  // what the program printed before the message comes first
    // The explicit lengths are needed because a string view may lack a terminating null.
    std::fprintf(echo_, "%.*s\n%.*s\n", static_cast<int>(title.size()), title.data(),
                 static_cast<int>(text.size()), text.data());
    std::fflush(echo_);
  }
}

void MessageSink::Diagnostic(std::string_view text) {
  if (diagnostics_.size() == kDiagnosticsKept) diagnostics_.pop_front();
  diagnostics_.emplace_back(text);
  if (diagnosticEcho_ != nullptr) {
    if (diagnosticEcho_ != stdout) std::fflush(stdout);
    std::fprintf(diagnosticEcho_, "%.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(diagnosticEcho_);
  }
}

}  // namespace trailmark::host
