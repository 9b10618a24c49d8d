/*
 * Parses a key script into timed steps and replays them into the event queue from a separate
 * thread. The parser carries waits forward as a pending pause that the next key step takes up, and
 * throws on the first error, so a script is accepted whole or not at all. The player registers as
 * an event source when it is constructed and removes itself exactly once, at the end of the
 * playing thread or in the destructor if that thread was never started.
 */
#include "host/oplrun/key_script.h"

#include <strings.h>
#include <charconv>
#include <condition_variable>
#include <mutex>

namespace trailmark::oplrun {
namespace {

namespace key = platform::key;
namespace modifier = platform::modifier;

// Every repeat becomes a stored step, so this also bounds what one pair of braces can add.
constexpr int kMaxRepeat = 1000;
constexpr int kMaxWaitMilliseconds = 3'600'000;

struct Named {
  std::string_view name;
  int32_t value;
};

constexpr Named kKeyNames[] = {
    {"Enter", key::kEnter},       {"Esc", key::kEscape},    {"Escape", key::kEscape},
    {"Delete", key::kDelete},     {"Del", key::kDelete},    {"Backspace", key::kDelete},
    {"Tab", key::kTab},           {"Space", key::kSpace},   {"Left", key::kLeft},
    {"Right", key::kRight},       {"Up", key::kUp},         {"Down", key::kDown},
    {"PgUp", key::kPageUp},       {"PageUp", key::kPageUp}, {"PgDn", key::kPageDown},
    {"PageDown", key::kPageDown}, {"Home", key::kHome},     {"End", key::kEnd},
    {"Menu", key::kMenu},
};

constexpr Named kModifierNames[] = {
    {"Shift", modifier::kShift}, {"Ctrl", modifier::kControl}, {"Control", modifier::kControl},
    {"Psion", modifier::kPsion}, {"Alt", modifier::kPsion},    {"Fn", modifier::kFn},
};

bool SameName(std::string_view a, std::string_view b) {
  // The views need not be null-terminated, so equal lengths are checked first and bound the
  // comparison.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

template <std::size_t N>
const Named* Find(const Named (&table)[N], std::string_view name) {
  for (const Named& entry : table) {
    if (SameName(entry.name, name)) return &entry;
  }
  return nullptr;
}

// Good for one Parse call, which consumes the text and moves the steps out.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::vector<KeyScriptStep> Parse() {
    while (!text_.empty()) {
      const std::size_t at = position_;
      // Has to precede the general brace case: "{}}" would otherwise close at its first "}" and
      // leave an empty key name.
      if (text_.starts_with("{{}") || text_.starts_with("{}}")) {
        Type(CharacterKey(static_cast<uint8_t>(text_[1]), 0), 1);
        Advance(3);
      } else if (text_[0] == '{') {
        const std::size_t close = text_.find('}');
        if (close == std::string_view::npos) Fail("{ without } at character " + std::to_string(at));
        const std::string_view inside = text_.substr(1, close - 1);
        Braces(inside, at);
        Advance(close + 1);
      } else {
        // Decoding works on a copy, because Advance must do the moving itself to keep the
        // character position right.
        std::string_view rest = text_;
        const std::optional<char32_t> codePoint = NextCodePoint(rest);
        if (!codePoint) Fail("malformed UTF-8 at character " + std::to_string(at));
        Advance(text_.size() - rest.size());
        Plain(*codePoint, at);
      }
    }
    // A wait at the end of the script has no key to attach to, so it becomes a step that only
    // pauses.
    if (pause_.count() > 0) steps_.push_back({pause_, false, {}});
    return std::move(steps_);
  }

 private:
  [[noreturn]] static void Fail(const std::string& message) { throw KeyScriptError(message); }

  // Moves on by `bytes`, counting characters (not bytes) for the messages.
  void Advance(std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) {
      // UTF-8 continuation bytes are skipped, so in "é{" the brace is character 2 although it is
      // the third byte.
      if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) ++position_;
    }
    text_.remove_prefix(bytes);
  }

  void Type(HandheldKey key, int times) {
    for (int i = 0; i < times; ++i) {
      steps_.push_back({pause_, true, key});
      // Only the first repeat carries the pause: "{Wait 500}{Down 3}" gives pauses of 500, 0 and 0
      // ms.
      pause_ = std::chrono::milliseconds{0};
    }
  }

  void Plain(char32_t codePoint, std::size_t at) {
    // Line breaks type nothing, so a script can be spread over several lines; Enter has to be
    // written as {Enter}.
    if (codePoint == '\n' || codePoint == '\r') return;
    if (codePoint == '\t') return Type(NamedKey(key::kTab, 0), 1);
    const std::optional<uint8_t> character = CharacterCode(codePoint);
    if (!character)
      Fail(Describe(codePoint) + " at character " + std::to_string(at) + " is no key of the handheld");
    // An upper-case letter is typed with shift held, as on the keyboard.
    const bool upper = *character >= 'A' && *character <= 'Z';
    Type(CharacterKey(*character, upper ? modifier::kShift : 0), 1);
  }

  static std::string Describe(char32_t codePoint) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(codePoint));
    return buffer;
  }

  void Braces(std::string_view inside, std::size_t at) {
    const std::string where = " at character " + std::to_string(at);
    const std::string shown = "{" + std::string(inside) + "}";
    // "{Down 3}", "{Wait 500}": a count after the last space.
    std::string_view name = inside;
    std::optional<int> count;
    // A space in first place is not a separator, so "{ }" still names the space character.
    if (const std::size_t space = inside.rfind(' '); space != std::string_view::npos && space > 0) {
      const std::string_view digits = inside.substr(space + 1);
      int value = 0;
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      // from_chars reports overflow through its error and stops at the first non-digit, so the end
      // check is what refuses "3x". Zero passes here because it is a valid wait; keys refuse it
      // further down.
      if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value < 0) {
        Fail("bad count in " + shown + where);
      }
      count = value;
      name = inside.substr(0, space);
    }
    if (SameName(name, "Wait")) {
      if (!count) Fail(shown + where + " needs milliseconds, as {Wait 500}");
      if (*count > kMaxWaitMilliseconds)
        Fail(shown + where + ": at most " + std::to_string(kMaxWaitMilliseconds) + " ms");
      // Waits add up until a key takes them, and the limit applies to each pair of braces, not to
      // the sum.
      pause_ += std::chrono::milliseconds{*count};
      return;
    }
    if (count && (*count < 1 || *count > kMaxRepeat)) {
      Fail(shown + where + ": a key is repeated 1 to " + std::to_string(kMaxRepeat) + " times");
    }
    int32_t modifiers = 0;
    // Stopping at a single character keeps "+" usable as a key: "{Ctrl++}" strips "Ctrl+" and
    // leaves "+", and "{+}" never enters the loop.
    while (!SingleCodePoint(name)) {
      const std::size_t plus = name.find('+');
      if (plus == std::string_view::npos || plus == 0) break;
      const Named* modifierName = Find(kModifierNames, name.substr(0, plus));
      if (modifierName == nullptr) {
        Fail("unknown modifier " + std::string(name.substr(0, plus)) + " in " + shown + where);
      }
      modifiers |= modifierName->value;
      name = name.substr(plus + 1);
      if (name.empty()) Fail("no key after the + in " + shown + where);
    }
    if (const Named* keyName = Find(kKeyNames, name))
      return Type(NamedKey(keyName->value, modifiers), count.value_or(1));
    const std::optional<char32_t> codePoint = SingleCodePoint(name);
    const std::optional<uint8_t> character = codePoint ? CharacterCode(*codePoint) : std::nullopt;
    if (!character) Fail("unknown key " + shown + where);
    Type(CharacterKey(*character, modifiers), count.value_or(1));
  }

  std::string_view text_;
  std::size_t position_ = 1;
  std::chrono::milliseconds pause_{0};
  std::vector<KeyScriptStep> steps_;
};

}  // namespace

std::vector<KeyScriptStep> ParseKeyScript(std::string_view text) {
  return Parser(text).Parse();
}

KeyScriptPlayer::KeyScriptPlayer(std::vector<KeyScriptStep> steps, platform::EventQueue& events)
    : steps_(std::move(steps)), events_(events) {
  events_.AddSource();
}

KeyScriptPlayer::~KeyScriptPlayer() {
  // A thread stays joinable after its function returns, so this asks whether Start succeeded, not
  // whether playing goes on. Play has then removed the source itself.
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  } else {
    events_.RemoveSource();
  }
}

void KeyScriptPlayer::Start() {
  // A second call does nothing, even once the script has played to its end.
  if (thread_.joinable()) return;
  thread_ = std::jthread([this](std::stop_token stop) { Play(stop); });
}

void KeyScriptPlayer::Play(std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any wake;
  auto due = std::chrono::steady_clock::now();
  for (const KeyScriptStep& step : steps_) {
    // A pause counts from the moment the previous key was queued (later than planned when the program was
    // slow to take keys and the queue was full).
    due += step.pause;
    {
      std::unique_lock lock(mutex);
      // Nothing notifies this condition variable; it serves as a sleep that a stop request can cut
      // short. The predicate stays false so that a spurious wake-up does not end the pause early.
      wake.wait_until(lock, stop, due, [] { return false; });
    }
    if (stop.stop_requested()) break;
    if (!step.typesKey) continue;
    platform::Event event;
    event.code = step.key.code;
    event.scanCode = step.key.scanCode;
    event.modifiers = step.key.modifiers;
    bool queued = true;
    for (const platform::EventKind kind :
         {platform::EventKind::kKeyDown, platform::EventKind::kKey, platform::EventKind::kKeyUp}) {
      event.kind = kind;
      // Once a push fails, the short-circuit skips the key's remaining events.
      queued = queued && events_.PushWhenRoom(event, stop);
    }
    if (!queued) break;
    // If a key due at 0 ms is queued only at 800 ms, a following 500 ms pause ends at 1300 ms.
    // When keys go in early enough, the planned time stands.
    due = std::max(due, std::chrono::steady_clock::now());
  }
  // Both breaks lead here too, so a stopped script also gives up its source.
  events_.RemoveSource();
}

}  // namespace trailmark::oplrun
