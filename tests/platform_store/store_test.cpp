/*
 * Covers the dictionary store in memory and on disk: checksum, writer, parser, typed stream reads,
 * embedded stores and file replacement. The tests build stores with StoreWriter, serialise them
 * and read them back through DictionaryStore. Damage tests start from SampleStore and patch its
 * bytes; Resealed must come after the patch, or the checksum alone would explain the refusal.
 * Targets of failing calls often hold a known value beforehand, so that an unwanted change shows.
 */
#include "platform/storage/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "frame/leave.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/store_reading.h"

namespace trailmark::platform {
namespace {

namespace fs = std::filesystem;

using trailmark::testing::ReadInt32;
using trailmark::testing::ReadText;
using trailmark::testing::Serialized;
using trailmark::testing::StoreFile;
using trailmark::testing::StoreOf;

// The code of parsing `bytes` as a store.
int32_t ParseCode(std::string bytes) {
  DictionaryStore store;
  return DictionaryStore::Parse(std::move(bytes), store);
}

// A shell settings store as the shell writes it, and one more stream.
std::string SampleStore() {
  // The higher UID is added first, so the reader test can tell sorted entries from entries in
  // order of insertion. The settings stream takes 17 bytes, 4 for the number, 4 + 5 for First and
  // 4 for the empty text; the other stream takes 3.
  StoreWriter writer(0x10000076);
  StreamWriter& settings = writer.Stream(0x10000296);
  settings.WriteInt32(0x30);
  EXPECT_EQ(settings.WriteText("First"), 0);
  EXPECT_EQ(settings.WriteText(""), 0);
  // The length is given because the literal starts with a NUL, at which a string built without it
  // would end.
  writer.Stream(0x10000001).WriteBytes(std::string("\0\xFF\x06", 3));
  writer.SetRoot(0x10000001);
  return Serialized(writer);
}

// Overwrites four bytes in place, lowest first; the caller sees to it that at + 4 is within the
// size.
void PutU32(std::string& bytes, std::size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// Puts a correct checksum on bytes changed on purpose, so that the reader's other checks are reached.
std::string Resealed(std::string bytes) {
  // Without this the subtraction below would wrap around for fewer than four bytes.
  if (bytes.size() < 4) return bytes;
  PutU32(bytes, bytes.size() - 4, Crc32(std::string_view(bytes).substr(0, bytes.size() - 4)));
  return bytes;
}

TEST(Crc32, KnownValue) {
  EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(Crc32(""), 0u);
  EXPECT_EQ(Crc32("6789", Crc32("12345")), 0xCBF43926u) << "continues a running checksum";
}

TEST(DictionaryStore, ReadsWhatTheWriterWrote) {
  const DictionaryStore store = StoreOf(SampleStore());
  EXPECT_EQ(store.Uid(), 0x10000076u);
  EXPECT_EQ(store.RootUid(), 0x10000001u);
  ASSERT_EQ(store.Entries().size(), 2u);
  EXPECT_EQ(store.Entries()[0].uid, 0x10000001u) << "streams are kept in UID order";
  EXPECT_TRUE(store.Contains(0x10000296));
  EXPECT_FALSE(store.Contains(0x10003EE0));

  StoreStream settings = store.OpenRead(0x10000296);
  EXPECT_EQ(ReadInt32(settings), 0x30);
  EXPECT_EQ(ReadText(settings), "First");
  EXPECT_EQ(ReadText(settings), "");
  EXPECT_TRUE(settings.AtEnd());
  int32_t value = 7;
  EXPECT_EQ(settings.ReadInt32(value), error::kEof);
  EXPECT_EQ(value, 7) << "a failed read gives nothing";
  EXPECT_EQ(store.OpenRead(0x10000001).Bytes(), std::string("\0\xFF\x06", 3));

  // OpenRead reports no error for an absent UID; a caller that must tell absent from empty asks
  // Contains.
  StoreStream absent = store.OpenRead(0x10003EE0);
  EXPECT_EQ(absent.ReadInt32(value), error::kEof) << "a stream that is not there ends at once";
}

TEST(DictionaryStore, StreamReadsStopAtTheirLimits) {
  StoreWriter writer(1);
  StreamWriter& stream = writer.Stream(7);
  ASSERT_EQ(stream.WriteText(std::string(300, 'x')), 0);
  stream.WriteInt32(-2);
  stream.WriteUint32(1000);  // a text length beyond the stream's end
  stream.WriteBytes("abc");
  stream.WriteUint16(0xBEEF);
  const DictionaryStore store = StoreOf(Serialized(writer));
  StoreStream reader = store.OpenRead(7);
  std::string text = "kept";
  // The limit of 255 is checked against the stored length of 300, and the position stays before
  // that length, so the same text can be read again with a larger limit.
  EXPECT_EQ(reader.ReadText(255, text), error::kOverflow) << "longer than the buffer";
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(ReadText(reader, 300).size(), 300u) << "the failed read took nothing from the stream";
  EXPECT_EQ(ReadInt32(reader), -2);
  // Nine bytes are left: the length 1000, abc and a 16-bit number. The limit of 2000 lets the
  // length pass, so what refuses the text is the end of the stream.
  const std::size_t remaining = reader.Remaining();
  EXPECT_EQ(reader.ReadText(2000, text), error::kEof) << "a length beyond the stream's end";
  std::string_view bytes;
  EXPECT_EQ(reader.ReadBytes(remaining + 1, bytes), error::kEof);
  EXPECT_EQ(reader.Remaining(), remaining);
  uint32_t length = 0;
  ASSERT_EQ(reader.ReadUint32(length), 0);
  EXPECT_EQ(length, 1000u);
  ASSERT_EQ(reader.ReadBytes(3, bytes), 0);
  EXPECT_EQ(bytes, "abc");
  uint16_t half = 0;
  ASSERT_EQ(reader.ReadUint16(half), 0);
  EXPECT_EQ(half, 0xBEEF);
  EXPECT_EQ(reader.ReadUint16(half), error::kEof);
  EXPECT_TRUE(reader.AtEnd());
}

TEST(DictionaryStore, EveryDamagedByteIsNoticed) {
  const std::string good = SampleStore();
  for (std::size_t at = 0; at < good.size(); ++at) {
    std::string bad = good;
    // A single flipped bit changes the CRC of the data, and a flip in the last four bytes spoils
    // the stored checksum instead.
    bad[at] ^= 0x01;
    EXPECT_EQ(ParseCode(bad), error::kCorrupt) << "byte " << at;
  }
  for (std::size_t length = 0; length < good.size(); ++length) {
    EXPECT_EQ(ParseCode(good.substr(0, length)), error::kCorrupt) << length;
  }
  EXPECT_EQ(ParseCode(good + "x"), error::kCorrupt);
}

TEST(DictionaryStore, InconsistentStoresWithAGoodChecksumAreRefused) {
  const std::string good = SampleStore();
  // Header: magic 0, version 4, reserved 6, UID 8, root 12, count 16; entries from 20 (UID, length).
  const struct {
    const char* name;
    std::function<void(std::string&)> change;
  } kCases[] = {
      {"magic", [](std::string& b) { b[0] = 'X'; }},
      {"version", [](std::string& b) { b[4] = 2; }},
      {"reserved", [](std::string& b) { b[6] = 1; }},
      {"more streams than the file holds", [](std::string& b) { PutU32(b, 16, 3); }},
      {"an absurd stream count", [](std::string& b) { PutU32(b, 16, 0xFFFFFFFF); }},
      {"fewer streams than the data", [](std::string& b) { PutU32(b, 16, 1); }},
      {"UIDs out of order", [](std::string& b) { PutU32(b, 20, 0x10000300); }},
      {"the same UID twice", [](std::string& b) { PutU32(b, 28, 0x10000001); }},
      {"UID 0", [](std::string& b) { PutU32(b, 20, 0); }},
      {"a length past the end", [](std::string& b) { PutU32(b, 24, 1000); }},
      {"lengths that do not fill the file", [](std::string& b) { PutU32(b, 24, 2); }},
      {"lengths that wrap around", [](std::string& b) { PutU32(b, 24, 0xFFFFFFFF); }},
      {"a root that is no stream", [](std::string& b) { PutU32(b, 12, 0x10000002); }},
  };
  for (const auto& c : kCases) {
    std::string bad = good;
    c.change(bad);
    EXPECT_EQ(ParseCode(Resealed(bad)), error::kCorrupt) << c.name;
  }
  EXPECT_EQ(ParseCode(Resealed(good)), 0) << "resealing alone changes nothing";
}

TEST(DictionaryStore, EmptyStoresAndEmbeddedStores) {
  // A store may have UID 0, while a stream may not.
  StoreWriter inner(0);
  ASSERT_EQ(inner.Stream(0x10000001).WriteText("inside"), 0);
  inner.SetRoot(0x10000001);
  StoreWriter outer(0x10000077);
  outer.Stream(0x100000EB).WriteBytes(Serialized(inner));
  outer.Stream(0x100000EC).WriteBytes("not a store");
  const DictionaryStore store = StoreOf(Serialized(outer));
  const DictionaryStore embedded = testing::EmbeddedStore(store, 0x100000EB);
  StoreStream root = embedded.OpenRead(embedded.RootUid());
  EXPECT_EQ(ReadText(root), "inside");
  // Starts with one stream, so that the entry count below shows whether a failed open has cleared
  // it.
  DictionaryStore other = embedded;
  EXPECT_EQ(store.OpenEmbedded(0x100000ED, other), error::kNotFound);
  EXPECT_EQ(store.OpenEmbedded(0x100000EC, other), error::kCorrupt);
  EXPECT_EQ(other.Entries().size(), 1u) << "a failed open leaves the store it was to fill as it was";

  const DictionaryStore empty = StoreOf(Serialized(StoreWriter(5)));
  EXPECT_TRUE(empty.Entries().empty());
  EXPECT_EQ(empty.Uid(), 5u);
}

TEST(DictionaryStore, WriterRefusesWhatTheFormatCannotHold) {
  std::string bytes = "untouched";
  StoreWriter writer(1);
  // Stream and SetRoot accept the bad values in this test and Serialize refuses them, so it is the
  // result of Serialize that has to be looked at.
  writer.Stream(0).WriteInt32(1);
  EXPECT_EQ(writer.Serialize(bytes), error::kArgument) << "a stream under UID 0";
  StoreWriter rootless(1);
  rootless.Stream(1);
  rootless.SetRoot(9);
  EXPECT_EQ(rootless.Serialize(bytes), error::kArgument) << "a root that names no stream";
  StoreWriter big(1);
  // The data alone reaches the limit, so header, directory and checksum take the file over it.
  big.Stream(1).WriteBytes(std::string(store_format::kMaxFileBytes, 'x'));
  EXPECT_EQ(big.Serialize(bytes), error::kOverflow);
  EXPECT_EQ(bytes, "untouched");
}

class StoreFiles : public ::testing::Test {
 protected:
  testing::FixtureTree tree_;
};

TEST_F(StoreFiles, OpenFileCodes) {
  const fs::path file = tree_.Write("shell.ini", SampleStore());
  EXPECT_EQ(StoreFile(file, 0x10000076).Uid(), 0x10000076u);
  EXPECT_EQ(StoreFile(file, 0).Uid(), 0x10000076u) << "0 takes a store of any UID";
  auto openCode = [](const fs::path& path, uint32_t uid = 0) {
    DictionaryStore store;
    return DictionaryStore::OpenFile(path, uid, store);
  };
  EXPECT_EQ(openCode(file, 0x10000077), error::kCorrupt) << "another kind of store";
  EXPECT_EQ(openCode(tree_ / "missing.ini"), error::kNotFound);
  EXPECT_EQ(openCode(tree_ / "no/folder.ini"), error::kPathNotFound);
  EXPECT_EQ(openCode(tree_.Folder("folder")), error::kAccessDenied);
  EXPECT_EQ(openCode(tree_.Write("empty.ini", "")), error::kCorrupt);
  // Opening a FIFO for reading normally waits for a writer, and there is none here, so a blocking
  // open would hang the test rather than fail it.
  ASSERT_EQ(mkfifo((tree_ / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(openCode(tree_ / "fifo"), error::kCorrupt) << "a FIFO does not block";
  // A file beyond the format's limit is not read whole into memory.
  const fs::path huge = tree_ / "huge.ini";
  { std::ofstream(huge) << ""; }
  fs::resize_file(huge, store_format::kMaxFileBytes + 100);
  EXPECT_EQ(openCode(huge), error::kCorrupt);
}

TEST_F(StoreFiles, WriteFileReplacesWholeOrNotAtAll) {
  const fs::path file = tree_ / "store.ini";
  auto text = [&] {
    const DictionaryStore store = StoreFile(file, 1);
    StoreStream stream = store.OpenRead(1);
    return ReadText(stream);
  };
  StoreWriter first(1);
  ASSERT_EQ(first.Stream(1).WriteText("old"), 0);
  ASSERT_EQ(first.WriteFile(file), 0);
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // umask can only be read by setting it, so the old mask is put back at once. With a mask of 022
  // the expected permissions are 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << "the permissions of a newly created file";
  // 0640 differs from what the usual mask of 022 gives, so permissions set anew would be noticed.
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  StoreWriter second(1);
  ASSERT_EQ(second.Stream(1).WriteText("new"), 0);
  ASSERT_EQ(second.WriteFile(file), 0);
  EXPECT_EQ(text(), "new");
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u) << "a replaced store keeps its permissions";

  StoreWriter broken(1);
  broken.SetRoot(5);
  EXPECT_EQ(broken.WriteFile(file), error::kArgument);
  EXPECT_EQ(text(), "new") << "the old store is untouched";
  EXPECT_EQ(second.WriteFile(tree_ / "missing/store.ini"), error::kPathNotFound);
  // Counts after the failed writes too; store.ini is the one entry left.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(tree_.Path())) ++entries;
  EXPECT_EQ(entries, 1u) << "no temporary file is left behind";
}

}  // namespace
}  // namespace trailmark::platform
