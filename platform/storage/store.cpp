/*
 * Reads and writes checksummed files of keyed streams. On reading, the whole file is loaded and
 * checked before any stream is handed out, and the directory becomes a list of offsets into the
 * one byte string that the store owns. Streams are read through cursors that view those bytes
 * without copying them. On writing, streams are filled in memory in any order, then laid out by
 * ascending key and passed to the safe file writer in one piece.
 */
#include "platform/storage/store.h"

#include <array>
#include <utility>

#include "frame/leave.h"
#include "platform/storage/files.h"

namespace trailmark::platform {
namespace {

using namespace store_format;

// Entry i is what byte i leaves after eight shifts of the reflected CRC. For 128, seven shifts
// bring the bit down to 1 and the eighth gives 0xEDB88320.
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

// Going through unsigned bytes keeps values from 0x80 up from being sign-extended, and shifting
// them together works for any alignment and host byte order.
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

}  // namespace

// Inverting on entry and exit lets calls be chained: passing the result for one part as `crc` for
// the next gives the checksum of both joined.
uint32_t Crc32(std::string_view bytes, uint32_t crc) {
  crc = ~crc;
  for (const char c : bytes) crc = kCrcTable[(crc ^ static_cast<unsigned char>(c)) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

int32_t StoreStream::ReadInt32(int32_t& value) {
  uint32_t bits = 0;
  if (const int32_t code = ReadUint32(bits); code != error::kNone) return code;
  value = static_cast<int32_t>(bits);
  return error::kNone;
}

int32_t StoreStream::ReadUint32(uint32_t& value) {
  if (Remaining() < 4) return error::kEof;
  value = LoadU32(bytes_.data() + position_);
  position_ += 4;
  return error::kNone;
}

int32_t StoreStream::ReadUint16(uint16_t& value) {
  if (Remaining() < 2) return error::kEof;
  value = LoadU16(bytes_.data() + position_);
  position_ += 2;
  return error::kNone;
}

int32_t StoreStream::ReadText(std::size_t maxLength, std::string& text) {
  if (Remaining() < 4) return error::kEof;
  const uint32_t length = LoadU32(bytes_.data() + position_);
  // The length is only peeked at until here, so a failure leaves the cursor before it. The limit
  // is tested first: an overlong text gives the overflow code even if the stream also ends early.
  if (length > maxLength) return error::kOverflow;
  if (Remaining() - 4 < length) return error::kEof;
  text.assign(bytes_.substr(position_ + 4, length));
  position_ += 4 + std::size_t{length};
  return error::kNone;
}

int32_t StoreStream::ReadBytes(std::size_t count, std::string_view& bytes) {
  if (Remaining() < count) return error::kEof;
  // The result is a view of the store's bytes, not a copy.
  bytes = bytes_.substr(position_, count);
  position_ += count;
  return error::kNone;
}

int32_t DictionaryStore::OpenFile(const std::filesystem::path& path, uint32_t storeUid,
                                  DictionaryStore& store) {
  std::string bytes;
  // One byte more than the limit tells an oversized file from one of exactly the limit.
  if (const int32_t code = ReadFileUpTo(path, bytes, kMaxFileBytes + 1); code != error::kNone) return code;
  DictionaryStore opened;
  if (const int32_t code = Parse(std::move(bytes), opened); code != error::kNone) return code;
  if (storeUid != 0 && opened.uid_ != storeUid) return error::kCorrupt;
  store = std::move(opened);
  return error::kNone;
}

int32_t DictionaryStore::Parse(std::string bytes, DictionaryStore& store) {
  DictionaryStore parsed;
  parsed.bytes_ = std::move(bytes);
  // The view must be taken after the move, so that it refers to the bytes `parsed` now owns.
  const std::string_view data = parsed.bytes_;
  // The minimum of 24 bytes makes the fixed header reads below valid and keeps both size
  // subtractions from wrapping.
  if (data.size() < kHeaderBytes + kChecksumBytes || data.size() > kMaxFileBytes) return error::kCorrupt;
  if (data.substr(0, 4) != kMagic || LoadU16(data.data() + 4) != kVersion || LoadU16(data.data() + 6) != 0) {
    return error::kCorrupt;
  }
  const std::size_t checked = data.size() - kChecksumBytes;
  if (Crc32(data.substr(0, checked)) != LoadU32(data.data() + checked)) return error::kCorrupt;
  parsed.uid_ = LoadU32(data.data() + 8);
  parsed.root_ = LoadU32(data.data() + 12);
  const uint32_t count = LoadU32(data.data() + 16);
  // The directory must fit between header and checksum; the product is taken in 64 bits so that it
  // cannot wrap.
  if (count > kMaxStreams || uint64_t{count} * kEntryBytes > checked - kHeaderBytes) return error::kCorrupt;
  std::size_t offset = kHeaderBytes + std::size_t{count} * kEntryBytes;
  parsed.entries_.reserve(count);
  // Root 0 means the store has no root stream, so there is nothing to find.
  bool rootFound = parsed.root_ == 0;
  for (uint32_t i = 0; i < count; ++i) {
    const char* entry = data.data() + kHeaderBytes + std::size_t{i} * kEntryBytes;
    const uint32_t uid = LoadU32(entry);
    const uint32_t length = LoadU32(entry + 4);
    // Strictly rising UIDs rule out duplicates, and 0 is refused as a key.
    if (uid == 0 || (!parsed.entries_.empty() && uid <= parsed.entries_.back().uid)) return error::kCorrupt;
    // `offset` never passes `checked`, so the subtraction cannot wrap. With two entries the
    // streams start at 20 + 16 = 36.
    if (length > checked - offset) return error::kCorrupt;
    // Entries hold offsets rather than pointers, so they stay right when the store and its string
    // are moved.
    parsed.entries_.push_back({uid, offset, length});
    offset += length;
    rootFound = rootFound || uid == parsed.root_;
  }
  // The streams must end exactly where the checksum begins; a gap counts as damage.
  if (offset != checked || !rootFound) return error::kCorrupt;
  store = std::move(parsed);
  return error::kNone;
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

int32_t DictionaryStore::OpenEmbedded(uint32_t uid, DictionaryStore& store) const {
  // A missing stream would read as empty and fail to parse as corrupt, so it is told apart first.
  if (!Contains(uid)) return error::kNotFound;
  // The bytes are copied, so the embedded store may outlive this one.
  return Parse(std::string(OpenRead(uid).Bytes()), store);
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

int32_t StreamWriter::WriteText(std::string_view text) {
  if (text.size() > UINT32_MAX) return error::kArgument;
  AppendU32(bytes_, static_cast<uint32_t>(text.size()));
  bytes_.append(text);
  return error::kNone;
}

int32_t StoreWriter::Serialize(std::string& bytes) const {
  if (streams_.contains(0)) return error::kArgument;
  if (root_ != 0 && !streams_.contains(root_)) return error::kArgument;
  if (streams_.size() > kMaxStreams) return error::kOverflow;
  std::size_t total = kHeaderBytes + streams_.size() * kEntryBytes + kChecksumBytes;
  for (const auto& [uid, stream] : streams_) {
    total += stream.Bytes().size();
    // Testing after each stream stops the sum soon after it passes the limit.
    if (stream.Bytes().size() > kMaxFileBytes || total > kMaxFileBytes) return error::kOverflow;
  }
  std::string out;
  out.reserve(total);
  out.append(kMagic);
  AppendU16(out, kVersion);
  AppendU16(out, 0);
  AppendU32(out, uid_);
  AppendU32(out, root_);
  AppendU32(out, static_cast<uint32_t>(streams_.size()));
  // The map iterates in ascending UID order, which `Parse` demands. The loop over the contents
  // below must keep the same order, since offsets are derived from the lengths alone.
  for (const auto& [uid, stream] : streams_) {
    AppendU32(out, uid);
    AppendU32(out, static_cast<uint32_t>(stream.Bytes().size()));
  }
  for (const auto& [uid, stream] : streams_) out.append(stream.Bytes());
  // The checksum is computed before its own four bytes are appended, so it covers everything ahead
  // of them.
  AppendU32(out, Crc32(out));
  bytes = std::move(out);
  return error::kNone;
}

int32_t StoreWriter::WriteFile(const std::filesystem::path& path) const {
  std::string bytes;
  // A store that cannot be serialized is refused before the file is touched.
  if (const int32_t code = Serialize(bytes); code != error::kNone) return code;
  return WriteFileSafely(path, bytes);
}

}  // namespace trailmark::platform
