// Reading dictionary stores in tests that check what a store holds rather than how the reader fails: each
// helper fails the test (with the code) when the operation does not give 0, and then gives an empty value.
//
//   const platform::DictionaryStore store = trailmark::testing::StoreFile(path, 0x10000076);
//   platform::StoreStream stream = store.OpenRead(0x10000296);
//   EXPECT_EQ(trailmark::testing::ReadInt32(stream), 0x30);
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/storage/rich_text.h"
#include "platform/storage/store.h"

namespace trailmark::testing {

inline platform::DictionaryStore StoreFile(const std::filesystem::path& path, uint32_t storeUid = 0) {
  platform::DictionaryStore store;
  const int32_t code = platform::DictionaryStore::OpenFile(path, storeUid, store);
  EXPECT_EQ(code, 0) << "opening the store " << path;
  return store;
}

inline platform::DictionaryStore StoreOf(std::string bytes) {
  platform::DictionaryStore store;
  EXPECT_EQ(platform::DictionaryStore::Parse(std::move(bytes), store), 0) << "parsing a store";
  return store;
}

inline platform::DictionaryStore EmbeddedStore(const platform::DictionaryStore& store, uint32_t uid) {
  platform::DictionaryStore embedded;
  EXPECT_EQ(store.OpenEmbedded(uid, embedded), 0) << "the store embedded in stream " << uid;
  return embedded;
}

inline std::string Serialized(const platform::StoreWriter& writer) {
  std::string bytes;
  EXPECT_EQ(writer.Serialize(bytes), 0) << "serializing a store";
  return bytes;
}

inline int32_t ReadInt32(platform::StoreStream& stream) {
  int32_t value = 0;
  EXPECT_EQ(stream.ReadInt32(value), 0) << "reading a 32-bit integer";
  return value;
}

inline std::string ReadText(platform::StoreStream& stream, std::size_t maxLength = 255) {
  std::string text;
  EXPECT_EQ(stream.ReadText(maxLength, text), 0) << "reading a text";
  return text;
}

inline std::string ReadBytes(platform::StoreStream& stream, std::size_t count) {
  std::string_view bytes;
  EXPECT_EQ(stream.ReadBytes(count, bytes), 0) << "reading " << count << " bytes";
  return std::string(bytes);
}

inline platform::RichText Restored(platform::StoreStream stream) {
  platform::RichText text;
  EXPECT_EQ(platform::RichText::Restore(stream, text), 0) << "restoring a rich text";
  return text;
}

}  // namespace trailmark::testing
