#include "tools/gpssim/replay_device.h"

#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "tools/gpssim/garmin_frame.h"

namespace trailmark::gpssim {
namespace {

// Leading comment lines ('#' to the end of the line) of a capture.
size_t SkipComments(const std::string& content) {
  size_t start = 0;
  while (start < content.size() && content[start] == '#') {
    const size_t end = content.find('\n', start);
    if (end == std::string::npos) return content.size();
    start = end + 1;
  }
  return start;
}

// The time field of an RMC or GGA line, or nothing.
std::string EpochTime(const std::string& line) {
  if (line.size() < 7 || line[0] != '$') return "";
  const std::string name = line.substr(3, 3);
  if (name != "RMC" && name != "GGA") return "";
  const size_t comma = line.find(',');
  if (comma == std::string::npos) return "";
  return line.substr(comma + 1, line.find(',', comma + 1) - comma - 1);
}

// Replays run ahead of the line by at most this much.
constexpr size_t kQueueLimit = 65536;

Clock::duration Seconds(double seconds) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

ReplayDevice::ReplayDevice(DeviceContext& context)
    : context_(context), sender_(context), hostWait_(context), due_(Clock::now()) {
  std::ifstream file(context_.options.replayFile, std::ios::binary);
  if (!file) throw std::runtime_error(context_.options.replayFile + ": cannot open");
  std::ostringstream content;
  content << file.rdbuf();
  if (context_.options.replayRaw) {
    LoadFrames(content.str());
  } else {
    LoadLines(content.str());
  }
}

void ReplayDevice::LoadLines(const std::string& content) {
  std::istringstream lines(content);
  std::string line;
  std::string lastTime;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    Chunk chunk{line, false};
    const std::string time = EpochTime(line);
    if (!time.empty()) {
      chunk.pauseBefore = !lastTime.empty() && time != lastTime;
      lastTime = time;
    }
    chunks_.push_back(std::move(chunk));
  }
}

void ReplayDevice::LoadFrames(const std::string& content) {
  // Cut after each DLE ETX that closes a frame (a DLE ETX inside stuffed data is DLE DLE ETX); bytes outside
  // frames travel with the frame after them. An epoch starts where a packet id repeats.
  std::set<int> idsThisEpoch;
  Chunk chunk;
  bool inFrame = false;
  bool escape = false;
  bool idNext = false;
  for (size_t i = SkipComments(content); i < content.size(); ++i) {
    const auto byte = static_cast<uint8_t>(content[i]);
    chunk.bytes += content[i];
    if (!inFrame) {
      if (byte == kDle) {
        inFrame = true;
        idNext = true;
      }
      continue;
    }
    if (idNext) {
      idNext = false;
      if (idsThisEpoch.count(byte) != 0) {
        chunk.pauseBefore = true;
        idsThisEpoch.clear();
      }
      idsThisEpoch.insert(byte);
      continue;
    }
    if (escape) {
      escape = false;
      if (byte == kEtx) {
        chunks_.push_back(std::move(chunk));
        chunk = Chunk{};
        inFrame = false;
      }
      continue;
    }
    if (byte == kDle) escape = true;
  }
  if (!chunk.bytes.empty()) chunks_.push_back(std::move(chunk));
}

void ReplayDevice::OnTime(TimePoint now) {
  const Options& options = context_.options;
  if (options.faults.silent) return;
  if (context_.clockHeld) {
    const std::optional<TimePoint> start = hostWait_.Ready(now);
    if (!start) return;
    context_.StartClock(*start);
    context_.Verbose("the host has taken the greeting: the replay starts");
    due_ = *start;
  }
  while (next_ < chunks_.size() && now >= due_ && context_.line.QueuedBytes() < kQueueLimit) {
    const Chunk& chunk = chunks_[next_];
    if (options.replayRaw) {
      context_.line.Send(std::span(reinterpret_cast<const uint8_t*>(chunk.bytes.data()), chunk.bytes.size()));
      context_.packetDone();
    } else {
      sender_.SendLine(chunk.bytes);
    }
    ++next_;
    if (next_ == chunks_.size() && options.replayLoop) {
      next_ = 0;
      ++rounds_;
    }
    if (next_ == chunks_.size()) {
      context_.Log("replay finished");
      context_.packetDone();
      return;
    }
    // The next chunk's time: its own pace, a fixed rate, or at once; never before the line has carried this
    // one.
    if (options.replayFast) continue;
    const TimePoint drained = context_.line.DrainedAt(now);
    if (options.replayLinesPerSecond > 0) {
      due_ = std::max(due_ + Seconds(1.0 / options.replayLinesPerSecond), drained);
      return;
    }
    if (chunks_[next_].pauseBefore) {
      due_ = std::max(due_ + Seconds(options.period), drained);
      return;
    }
  }
}

std::optional<TimePoint> ReplayDevice::NextWakeUp() const {
  if (next_ >= chunks_.size() || context_.options.faults.silent) return std::nullopt;
  if (context_.clockHeld) return hostWait_.NextWakeUp();
  if (context_.line.QueuedBytes() >= kQueueLimit) return context_.line.NextWrite();
  return due_;
}

void ReplayDevice::WriteStats(std::ostream& out) const {
  out << "replay-lines-sent " << next_ + rounds_ * chunks_.size() << "\n"
      << "replay-lines " << chunks_.size() << "\n"
      << "replay-done " << (next_ >= chunks_.size() ? 1 : 0) << "\n";
}

void BabbleDevice::OnTime(TimePoint /*now*/) {
  // Keep a little queued so that the line never falls silent, at whatever rate it runs.
  if (context_.line.QueuedBytes() >= 256) return;
  std::string bytes = context_.options.faults.babble == Babble::kDle
                          ? std::string(256, static_cast<char>(kDle))
                          : context_.Garbage(256);
  context_.line.Send(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<TimePoint> BabbleDevice::NextWakeUp() const {
  // Woken by the line's own writes; a refill is due once the queue runs low.
  if (context_.line.QueuedBytes() < 256) return Clock::now();
  return context_.line.NextWrite();
}

}  // namespace trailmark::gpssim
