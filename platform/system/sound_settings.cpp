/*
 * Answers two yes-or-no questions, whether ALSA lists a card and whether a PC speaker exists, and
 * writes them into an otherwise zeroed record. The card answer sets both sound entries, the
 * speaker answer the beep. A source that cannot be read counts as no, and the result is 0 either
 * way.
 */
#include "platform/system/sound_settings.h"

#include <filesystem>
#include <string>
#include <string_view>

#include "frame/leave.h"
#include "platform/system/system_root.h"

namespace trailmark::platform {
namespace {

// /proc/asound/cards lists one card per line pair, each first line starting with its number; without cards
// it says "--- no soundcards ---".
bool HasSoundCard(std::string_view cards) {
  std::size_t at = 0;
  while (at < cards.size()) {
    std::size_t end = cards.find('\n', at);
    if (end == std::string_view::npos) end = cards.size();
    // Card numbers may be padded with blanks on the left, so the digit test needs the trimmed
    // line.
    const std::string_view line = TrimBlanks(cards.substr(at, end - at));
    at = end + 1;
    if (!line.empty() && line.front() >= '0' && line.front() <= '9') return true;
  }
  return false;
}

}  // namespace

int32_t FillSoundSettingsRecord(SoundSettingsRecord& record) {
  record = SoundSettingsRecord{};
  const SystemRoot& root = SystemRoot::Shared();
  std::string text;
  const bool card =
      ReadFileUpTo(root.Path("/proc/asound/cards"), text, 64 * 1024) == error::kNone && HasSoundCard(text);
  record.values[SoundSettingsRecord::kSoundDriverEnabled] = card ? 1 : 0;
  record.values[SoundSettingsRecord::kSoundEnabled] = card ? 1 : 0;

  // The buffer is reused, so the search depends on a successful read.
  bool speaker = ReadFileUpTo(root.Path("/proc/bus/input/devices"), text, 1 << 20) == error::kNone &&
                 text.find("N: Name=\"PC Speaker\"") != std::string::npos;
  std::error_code ec;
  // With an error code argument, exists reports a failure as false instead of throwing.
  speaker = speaker || std::filesystem::exists(root.Path("/sys/module/pcspkr"), ec) ||
            std::filesystem::exists(root.Path("/sys/module/snd_pcsp"), ec);
  record.values[SoundSettingsRecord::kBeepEnabled] = speaker ? 1 : 0;
  return 0;
}

}  // namespace trailmark::platform
