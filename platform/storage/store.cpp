#include "platform/storage/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "frame/leave.h"
#include "platform/storage/files.h"

namespace trailmark::platform {
namespace {

using namespace store_format;

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

uint32_t LoadU32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

uint16_t LoadU16(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}

void AppendU32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

void AppendU16(std::string& out, uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

// The process's file creation mask, read without changing it (umask(2) can only swap it, which would race
// with other threads creating files).
mode_t ProcessUmask() {
  std::string status;
  if (ReadFileUpTo("/proc/self/status", status, 64 * 1024) == error::kNone) {
    const std::size_t at = status.find("\nUmask:");
    if (at != std::string::npos) {
      std::string_view value = std::string_view(status).substr(at + 7, 12);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      mode_t mask = 0;
      std::size_t digits = 0;
      while (digits < value.size() && value[digits] >= '0' && value[digits] <= '7') {
        mask = static_cast<mode_t>(mask * 8 + (value[digits++] - '0'));
      }
      if (digits > 0) return mask & 0777;
    }
  }
  return 022;
}

[[noreturn]] void Corrupt() {
  LeaveWith(error::kCorrupt);
}

}  // namespace

uint32_t Crc32(std::string_view bytes, uint32_t crc) {
  crc = ~crc;
  for (const char c : bytes) crc = kCrcTable[(crc ^ static_cast<unsigned char>(c)) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

int32_t StoreStream::ReadInt32() {
  return static_cast<int32_t>(ReadUint32());
}

uint32_t StoreStream::ReadUint32() {
  if (Remaining() < 4) LeaveWith(error::kEof);
  const uint32_t value = LoadU32(bytes_.data() + position_);
  position_ += 4;
  return value;
}

uint16_t StoreStream::ReadUint16() {
  if (Remaining() < 2) LeaveWith(error::kEof);
  const uint16_t value = LoadU16(bytes_.data() + position_);
  position_ += 2;
  return value;
}

std::string StoreStream::ReadText(std::size_t maxLength) {
  const uint32_t length = ReadUint32();
  if (length > maxLength) LeaveWith(error::kOverflow);
  return std::string(ReadBytes(length));
}

std::string_view StoreStream::ReadBytes(std::size_t count) {
  if (Remaining() < count) LeaveWith(error::kEof);
  const std::string_view part = bytes_.substr(position_, count);
  position_ += count;
  return part;
}

DictionaryStore DictionaryStore::OpenFile(const std::filesystem::path& path, uint32_t storeUid) {
  std::string bytes;
  // One byte more than the limit tells an oversized file from one of exactly the limit.
  if (const int32_t result = ReadFileUpTo(path, bytes, kMaxFileBytes + 1); result != error::kNone) {
    LeaveWith(result);
  }
  DictionaryStore store = Parse(std::move(bytes));
  if (storeUid != 0 && store.uid_ != storeUid) Corrupt();
  return store;
}

DictionaryStore DictionaryStore::Parse(std::string bytes) {
  DictionaryStore store;
  store.bytes_ = std::move(bytes);
  const std::string_view data = store.bytes_;
  if (data.size() < kHeaderBytes + kChecksumBytes || data.size() > kMaxFileBytes) Corrupt();
  if (data.substr(0, 4) != kMagic || LoadU16(data.data() + 4) != kVersion || LoadU16(data.data() + 6) != 0) {
    Corrupt();
  }
  const std::size_t checked = data.size() - kChecksumBytes;
  if (Crc32(data.substr(0, checked)) != LoadU32(data.data() + checked)) Corrupt();
  store.uid_ = LoadU32(data.data() + 8);
  store.root_ = LoadU32(data.data() + 12);
  const uint32_t count = LoadU32(data.data() + 16);
  if (count > kMaxStreams || uint64_t{count} * kEntryBytes > checked - kHeaderBytes) Corrupt();
  std::size_t offset = kHeaderBytes + std::size_t{count} * kEntryBytes;
  store.entries_.reserve(count);
  bool rootFound = store.root_ == 0;
  for (uint32_t i = 0; i < count; ++i) {
    const char* entry = data.data() + kHeaderBytes + std::size_t{i} * kEntryBytes;
    const uint32_t uid = LoadU32(entry);
    const uint32_t length = LoadU32(entry + 4);
    if (uid == 0 || (!store.entries_.empty() && uid <= store.entries_.back().uid)) Corrupt();
    if (length > checked - offset) Corrupt();
    store.entries_.push_back({uid, offset, length});
    offset += length;
    rootFound = rootFound || uid == store.root_;
  }
  if (offset != checked || !rootFound) Corrupt();
  return store;
}

bool DictionaryStore::Contains(uint32_t uid) const {
  for (const Entry& entry : entries_) {
    if (entry.uid == uid) return true;
  }
  return false;
}

StoreStream DictionaryStore::OpenRead(uint32_t uid) const {
  for (const Entry& entry : entries_) {
    if (entry.uid == uid) return StoreStream(std::string_view(bytes_).substr(entry.offset, entry.length));
  }
  return StoreStream();
}

DictionaryStore DictionaryStore::OpenEmbedded(uint32_t uid) const {
  if (!Contains(uid)) LeaveWith(error::kNotFound);
  return Parse(std::string(OpenRead(uid).Bytes()));
}

void StreamWriter::WriteInt32(int32_t value) {
  AppendU32(bytes_, static_cast<uint32_t>(value));
}

void StreamWriter::WriteUint32(uint32_t value) {
  AppendU32(bytes_, value);
}

void StreamWriter::WriteUint16(uint16_t value) {
  AppendU16(bytes_, value);
}

void StreamWriter::WriteText(std::string_view text) {
  if (text.size() > UINT32_MAX) LeaveWith(error::kArgument);
  AppendU32(bytes_, static_cast<uint32_t>(text.size()));
  bytes_.append(text);
}

StreamWriter& StoreWriter::Stream(uint32_t uid) {
  if (uid == 0) LeaveWith(error::kArgument);
  return streams_[uid];
}

std::string StoreWriter::Serialize() const {
  if (root_ != 0 && streams_.find(root_) == streams_.end()) LeaveWith(error::kArgument);
  if (streams_.size() > kMaxStreams) LeaveWith(error::kOverflow);
  std::size_t total = kHeaderBytes + streams_.size() * kEntryBytes + kChecksumBytes;
  for (const auto& [uid, stream] : streams_) {
    total += stream.Bytes().size();
    if (stream.Bytes().size() > kMaxFileBytes || total > kMaxFileBytes) LeaveWith(error::kOverflow);
  }
  std::string out;
  out.reserve(total);
  out.append(kMagic);
  AppendU16(out, kVersion);
  AppendU16(out, 0);
  AppendU32(out, uid_);
  AppendU32(out, root_);
  AppendU32(out, static_cast<uint32_t>(streams_.size()));
  for (const auto& [uid, stream] : streams_) {
    AppendU32(out, uid);
    AppendU32(out, static_cast<uint32_t>(stream.Bytes().size()));
  }
  for (const auto& [uid, stream] : streams_) out.append(stream.Bytes());
  AppendU32(out, Crc32(out));
  return out;
}

void StoreWriter::WriteFile(const std::filesystem::path& path) const {
  const std::string bytes = Serialize();
  // Only a file is replaced: renaming over a FIFO or a device would put a file in its place.
  if (struct stat info{}; ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    LeaveWith(error::kAccessDenied);
  }
  std::string temporary = path.string() + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) LeaveWith(FileErrorCode(path, errno));
  auto fail = [&](int failure) {
    ::close(fd);
    ::unlink(temporary.c_str());
    LeaveWith(FileErrorCode(path, failure));
  };
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail(n < 0 ? errno : ENOSPC);
    written += static_cast<std::size_t>(n);
  }
  // mkstemp gives 0600; the store gets the permissions a newly created file would have.
  if (::fchmod(fd, 0666 & ~ProcessUmask()) != 0 || ::fsync(fd) != 0) fail(errno);
  if (::close(fd) != 0) {
    const int failure = errno;
    ::unlink(temporary.c_str());
    LeaveWith(FileErrorCode(path, failure));
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int failure = errno;
    ::unlink(temporary.c_str());
    LeaveWith(FileErrorCode(path, failure));
  }
}

}  // namespace trailmark::platform
