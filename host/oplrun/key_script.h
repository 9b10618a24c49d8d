// Scripted keys (oplrun --keys TEXT, --keys-file FILE): keys and pauses that steer a program without a
// browser, fed into the event queue at their times from a thread of their own.
//
// A script is text: a character types itself (UTF-8, in the handheld's character set; a tab types Tab; line
// breaks are ignored, so a script may be laid out on lines), and braces name keys and pauses:
//
//   {Enter} {Esc} {Up} ...    a named key (the table in docs/screen.md), case-insensitive
//   {Ctrl+S} {Shift+Tab}      modifiers joined by '+' to a key name or a single character
//   {Down 3}                  the key three times (1 to 1000)
//   {Wait 500}                a pause of 500 milliseconds (0 to 3600000)
//   {{} {}}                   the braces themselves
//
// Keys follow each other as fast as the program takes them: the queue holds 64 events, and the script waits
// for room rather than lose a key.
#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/oplrun/key_codes.h"
#include "platform/graphics/events.h"

namespace trailmark::oplrun {

// A script that cannot be read: the message says what and where ("unknown key {Entr} at character 5").
class KeyScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct KeyScriptStep {
  std::chrono::milliseconds pause{0};  // before the key
  bool typesKey = false;               // false: a pause alone (the script's trailing {Wait})
  HandheldKey key;
  constexpr bool operator==(const KeyScriptStep&) const = default;
};

// Throws KeyScriptError.
std::vector<KeyScriptStep> ParseKeyScript(std::string_view text);

// Plays a script into an event queue: each key as a key-down event, the key event and a key-up event. It
// counts as a source of the queue from its construction to its last key, so a program waiting for a key
// learns when no more can come.
class KeyScriptPlayer {
 public:
  KeyScriptPlayer(std::vector<KeyScriptStep> steps, platform::EventQueue& events);
  // Stops the script where it is.
  ~KeyScriptPlayer();
  KeyScriptPlayer(const KeyScriptPlayer&) = delete;
  KeyScriptPlayer& operator=(const KeyScriptPlayer&) = delete;

  // Starts the thread; the first pause counts from here.
  void Start();

 private:
  void Play(std::stop_token stop);

  std::vector<KeyScriptStep> steps_;
  platform::EventQueue& events_;
  bool sourceRemoved_ = false;
  std::jthread thread_;
};

}  // namespace trailmark::oplrun
