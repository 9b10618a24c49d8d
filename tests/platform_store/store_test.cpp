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
#include "tests/support/leave_code.h"

namespace trailmark::platform {
namespace {

namespace fs = std::filesystem;

using trailmark::testing::LeaveCode;

// A shell settings store as the shell writes it, and one more stream.
std::string SampleStore() {
  StoreWriter writer(0x10000076);
  StreamWriter& settings = writer.Stream(0x10000296);
  settings.WriteInt32(0x30);
  settings.WriteText("First");
  settings.WriteText("");
  writer.Stream(0x10000001).WriteBytes(std::string("\0\xFF\x06", 3));
  writer.SetRoot(0x10000001);
  return writer.Serialize();
}

void PutU32(std::string& bytes, std::size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// Puts a correct checksum on bytes changed on purpose, so that the reader's other checks are reached.
std::string Resealed(std::string bytes) {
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
  const DictionaryStore store = DictionaryStore::Parse(SampleStore());
  EXPECT_EQ(store.Uid(), 0x10000076u);
  EXPECT_EQ(store.RootUid(), 0x10000001u);
  ASSERT_EQ(store.Entries().size(), 2u);
  EXPECT_EQ(store.Entries()[0].uid, 0x10000001u) << "streams are kept in UID order";
  EXPECT_TRUE(store.Contains(0x10000296));
  EXPECT_FALSE(store.Contains(0x10003EE0));

  StoreStream settings = store.OpenRead(0x10000296);
  EXPECT_EQ(settings.ReadInt32(), 0x30);
  EXPECT_EQ(settings.ReadText(255), "First");
  EXPECT_EQ(settings.ReadText(255), "");
  EXPECT_TRUE(settings.AtEnd());
  EXPECT_EQ(LeaveCode([&] { settings.ReadInt32(); }), error::kEof);
  EXPECT_EQ(store.OpenRead(0x10000001).Bytes(), std::string("\0\xFF\x06", 3));

  StoreStream absent = store.OpenRead(0x10003EE0);
  EXPECT_EQ(LeaveCode([&] { absent.ReadInt32(); }), error::kEof) << "a stream that is not there ends at once";
}

TEST(DictionaryStore, StreamReadsStopAtTheirLimits) {
  StoreWriter writer(1);
  StreamWriter& stream = writer.Stream(7);
  stream.WriteText(std::string(300, 'x'));
  stream.WriteInt32(-2);
  stream.WriteUint32(1000);  // a text length beyond the stream's end
  stream.WriteBytes("abc");
  const DictionaryStore store = DictionaryStore::Parse(writer.Serialize());
  StoreStream reader = store.OpenRead(7);
  EXPECT_EQ(LeaveCode([&] { reader.ReadText(255); }), error::kOverflow) << "longer than the buffer";
  reader = store.OpenRead(7);
  EXPECT_EQ(reader.ReadText(300).size(), 300u);
  EXPECT_EQ(reader.ReadInt32(), -2);
  EXPECT_EQ(LeaveCode([&] { reader.ReadText(2000); }), error::kEof);
}

TEST(DictionaryStore, EveryDamagedByteIsNoticed) {
  const std::string good = SampleStore();
  for (std::size_t at = 0; at < good.size(); ++at) {
    std::string bad = good;
    bad[at] ^= 0x01;
    EXPECT_EQ(LeaveCode([&] { DictionaryStore::Parse(bad); }), error::kCorrupt) << "byte " << at;
  }
  for (std::size_t length = 0; length < good.size(); ++length) {
    EXPECT_EQ(LeaveCode([&] { DictionaryStore::Parse(good.substr(0, length)); }), error::kCorrupt) << length;
  }
  EXPECT_EQ(LeaveCode([&] { DictionaryStore::Parse(good + "x"); }), error::kCorrupt);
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
    EXPECT_EQ(LeaveCode([&] { DictionaryStore::Parse(Resealed(bad)); }), error::kCorrupt) << c.name;
  }
  EXPECT_EQ(LeaveCode([&] { DictionaryStore::Parse(Resealed(good)); }), 0)
      << "resealing alone changes nothing";
}

TEST(DictionaryStore, EmptyStoresAndEmbeddedStores) {
  StoreWriter inner(0);
  inner.Stream(0x10000001).WriteText("inside");
  inner.SetRoot(0x10000001);
  StoreWriter outer(0x10000077);
  outer.Stream(0x100000EB).WriteBytes(inner.Serialize());
  outer.Stream(0x100000EC).WriteBytes("not a store");
  const DictionaryStore store = DictionaryStore::Parse(outer.Serialize());
  const DictionaryStore embedded = store.OpenEmbedded(0x100000EB);
  EXPECT_EQ(embedded.OpenRead(embedded.RootUid()).ReadText(255), "inside");
  EXPECT_EQ(LeaveCode([&] { store.OpenEmbedded(0x100000ED); }), error::kNotFound);
  EXPECT_EQ(LeaveCode([&] { store.OpenEmbedded(0x100000EC); }), error::kCorrupt);

  const DictionaryStore empty = DictionaryStore::Parse(StoreWriter(5).Serialize());
  EXPECT_TRUE(empty.Entries().empty());
  EXPECT_EQ(empty.Uid(), 5u);
}

TEST(DictionaryStore, WriterRefusesWhatTheFormatCannotHold) {
  StoreWriter writer(1);
  EXPECT_EQ(LeaveCode([&] { writer.Stream(0); }), error::kArgument);
  writer.SetRoot(9);
  EXPECT_EQ(LeaveCode([&] { writer.Serialize(); }), error::kArgument) << "a root that names no stream";
  StoreWriter big(1);
  big.Stream(1).WriteBytes(std::string(store_format::kMaxFileBytes, 'x'));
  EXPECT_EQ(LeaveCode([&] { big.Serialize(); }), error::kOverflow);
}

class StoreFiles : public ::testing::Test {
 protected:
  testing::FixtureTree tree_;
};

TEST_F(StoreFiles, OpenFileCodes) {
  const fs::path file = tree_.Write("shell.ini", SampleStore());
  EXPECT_EQ(DictionaryStore::OpenFile(file, 0x10000076).Uid(), 0x10000076u);
  EXPECT_EQ(DictionaryStore::OpenFile(file, 0).Uid(), 0x10000076u) << "0 takes a store of any UID";
  EXPECT_EQ(LeaveCode([&] { DictionaryStore::OpenFile(file, 0x10000077); }), error::kCorrupt)
      << "another kind of store";
  EXPECT_EQ(LeaveCode([&] { DictionaryStore::OpenFile(tree_ / "missing.ini", 0); }), error::kNotFound);
  EXPECT_EQ(LeaveCode([&] { DictionaryStore::OpenFile(tree_ / "no/folder.ini", 0); }), error::kPathNotFound);
  EXPECT_EQ(LeaveCode([&] { DictionaryStore::OpenFile(tree_.Folder("folder"), 0); }), error::kAccessDenied);
  EXPECT_EQ(LeaveCode([&] { DictionaryStore::OpenFile(tree_.Write("empty.ini", ""), 0); }), error::kCorrupt);
  ASSERT_EQ(mkfifo((tree_ / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(LeaveCode([&] { DictionaryStore::OpenFile(tree_ / "fifo", 0); }), error::kCorrupt)
      << "a FIFO does not block";
  // A file beyond the format's limit is not read whole into memory.
  const fs::path huge = tree_ / "huge.ini";
  { std::ofstream(huge) << ""; }
  fs::resize_file(huge, store_format::kMaxFileBytes + 100);
  EXPECT_EQ(LeaveCode([&] { DictionaryStore::OpenFile(huge, 0); }), error::kCorrupt);
}

TEST_F(StoreFiles, WriteFileReplacesWholeOrNotAtAll) {
  const fs::path file = tree_ / "store.ini";
  StoreWriter first(1);
  first.Stream(1).WriteText("old");
  first.WriteFile(file);
  StoreWriter second(1);
  second.Stream(1).WriteText("new");
  second.WriteFile(file);
  EXPECT_EQ(DictionaryStore::OpenFile(file, 1).OpenRead(1).ReadText(255), "new");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << "the permissions of a newly created file";

  StoreWriter broken(1);
  broken.SetRoot(5);
  EXPECT_EQ(LeaveCode([&] { broken.WriteFile(file); }), error::kArgument);
  EXPECT_EQ(DictionaryStore::OpenFile(file, 1).OpenRead(1).ReadText(255), "new")
      << "the old store is untouched";
  EXPECT_EQ(LeaveCode([&] { second.WriteFile(tree_ / "missing/store.ini"); }), error::kPathNotFound);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(tree_.Path())) ++entries;
  EXPECT_EQ(entries, 1u) << "no temporary file is left behind";
}

}  // namespace
}  // namespace trailmark::platform
