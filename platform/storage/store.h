// Dictionary stores: files of streams keyed by 32-bit UIDs, the handheld's way of keeping settings. The file
// format is our own, described in docs/formats.md: a header with the store's UID and its root stream, a
// directory of (UID, length) pairs, the streams' bytes and a CRC-32 over everything. Integers are
// little-endian; a text is its length (32 bits) and its 8-bit characters.
//
// Like the rest of the storage room, every operation that can fail returns 0 or a negative platform code and
// never leaves (docs/platform.md); what it hands back goes into an argument and is set only on success. The
// codes: -1/-12 for a missing file, -20 (corrupt) for a file that is not a store of the expected kind or is
// damaged in any way, -25 for reading past the end of a stream, -9 (overflow) for a text longer than the
// reader's buffer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace trailmark::platform {

namespace store_format {
inline constexpr std::string_view kMagic = "TMDS";
inline constexpr uint16_t kVersion = 1;
inline constexpr std::size_t kHeaderBytes = 20;
inline constexpr std::size_t kEntryBytes = 8;
inline constexpr std::size_t kChecksumBytes = 4;
inline constexpr std::size_t kMaxStreams = 65536;
inline constexpr std::size_t kMaxFileBytes = 16 << 20;
}  // namespace store_format

// CRC-32 of the ISO-HDLC kind (zlib's crc32), continuing from `crc` (0 to start).
uint32_t Crc32(std::string_view bytes, uint32_t crc = 0);

// A read cursor over one stream's bytes; valid while its store lives.
class StoreStream {
 public:
  StoreStream() = default;
  explicit StoreStream(std::string_view bytes) : bytes_(bytes) {}

  // Each read gives 0 and the value, or -25 when the stream holds too few bytes for it; a failed read takes
  // nothing from the stream.
  [[nodiscard]] int32_t ReadInt32(int32_t& value);
  [[nodiscard]] int32_t ReadUint32(uint32_t& value);
  [[nodiscard]] int32_t ReadUint16(uint16_t& value);
  // A text of at most `maxLength` characters: -9 when it is longer, -25 when the stream ends inside it.
  [[nodiscard]] int32_t ReadText(std::size_t maxLength, std::string& text);
  [[nodiscard]] int32_t ReadBytes(std::size_t count, std::string_view& bytes);

  std::size_t Remaining() const { return bytes_.size() - position_; }
  bool AtEnd() const { return Remaining() == 0; }
  std::string_view Bytes() const { return bytes_; }

 private:
  std::string_view bytes_;
  std::size_t position_ = 0;
};

class DictionaryStore {
 public:
  struct Entry {
    uint32_t uid = 0;
    std::size_t offset = 0;
    std::size_t length = 0;
  };

  // Opens the store file at `path`: 0 and the store, -1/-12 for a missing file, -21 for a folder, -20 for
  // anything that is not a sound store. `storeUid` 0 accepts a store of any UID; otherwise a store of another
  // UID is refused with -20.
  [[nodiscard]] static int32_t OpenFile(const std::filesystem::path& path, uint32_t storeUid,
                                        DictionaryStore& store);
  // The store held in `bytes` (a file's contents, or an embedded store held in a stream): 0, or -20.
  [[nodiscard]] static int32_t Parse(std::string bytes, DictionaryStore& store);

  uint32_t Uid() const { return uid_; }
  uint32_t RootUid() const { return root_; }
  bool Contains(uint32_t uid) const;
  // The stream under `uid`; a stream that is not there reads as empty (its first read ends with -25).
  StoreStream OpenRead(uint32_t uid) const;
  // The store held in the stream under `uid`: 0, -1 when there is no such stream, -20 when it holds no store.
  [[nodiscard]] int32_t OpenEmbedded(uint32_t uid, DictionaryStore& store) const;
  const std::vector<Entry>& Entries() const { return entries_; }

 private:
  std::string bytes_;
  uint32_t uid_ = 0;
  uint32_t root_ = 0;
  std::vector<Entry> entries_;  // ascending UIDs
};

// Builds the bytes of one stream.
class StreamWriter {
 public:
  void WriteInt32(int32_t value);
  void WriteUint32(uint32_t value);
  void WriteUint16(uint16_t value);
  // 0, or -6 (and nothing written) for a text longer than 32 bits can count.
  [[nodiscard]] int32_t WriteText(std::string_view text);
  void WriteBytes(std::string_view bytes) { bytes_.append(bytes); }
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Builds a store and writes it out whole.
class StoreWriter {
 public:
  explicit StoreWriter(uint32_t storeUid) : uid_(storeUid) {}

  void SetRoot(uint32_t uid) { root_ = uid; }
  // The stream under `uid`, created empty on first use. UID 0 names no stream: a store with a stream under
  // it is refused when it is serialized.
  StreamWriter& Stream(uint32_t uid) { return streams_[uid]; }
  // 0 and the store's bytes; -6 when a stream has UID 0 or the root names no stream, -9 when the store would
  // exceed the format's limits.
  [[nodiscard]] int32_t Serialize(std::string& bytes) const;
  // Writes the store to `path` through the safe writer (AtomicFileWriter, files.h), so that the file holds
  // the old store or the new one, never a mixture: 0, the code of `Serialize`, or the code of the failed
  // write (-12 for a missing folder, -21 for a folder, a FIFO or a device, -26 for a full disk); the old file
  // is then untouched.
  [[nodiscard]] int32_t WriteFile(const std::filesystem::path& path) const;

 private:
  uint32_t uid_;
  uint32_t root_ = 0;
  std::map<uint32_t, StreamWriter> streams_;
};

}  // namespace trailmark::platform
