// Dictionary store files from the fuzzer: the reader, every stream read as integers, texts and rich text, and
// the stores embedded in streams. Each input is read twice, as it is and with a correct checksum put on it,
// so that the checks behind the checksum are reached too. A damaged store must be refused with -20 (or,
// inside a stream, -25 and -9); any other code, a leave, and any crash is a fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "frame/leave.h"
#include "fuzz/fuzz_support.h"
#include "platform/storage/rich_text.h"
#include "platform/storage/store.h"

namespace {

using namespace trailmark;

using trailmark::fuzzing::Check;

void ReadStreams(const platform::DictionaryStore& store, int depth) {
  for (const auto& entry : store.Entries()) {
    platform::StoreStream stream = store.OpenRead(entry.uid);
    Check(stream.Bytes().size() == entry.length);
    int32_t code = error::kNone;
    while (code == error::kNone && !stream.AtEnd()) {
      const std::size_t before = stream.Remaining();
      int32_t number = 0;
      std::string text;
      code = stream.ReadInt32(number);
      if (code == error::kNone) code = stream.ReadText(255, text);
      if (code == error::kNone) Check(text.size() <= 255 && stream.Remaining() < before);
    }
    Check(code == error::kNone || code == error::kEof || code == error::kOverflow);
    platform::RichText text;
    code = platform::RichText::Restore(store.OpenRead(entry.uid), text);
    Check(code == error::kNone || code == error::kCorrupt);
    Check(text.Extract(0, 255).size() <= 255);
    if (depth < 2) {
      platform::DictionaryStore embedded;
      code = store.OpenEmbedded(entry.uid, embedded);
      Check(code == error::kNone || code == error::kCorrupt);
      if (code == error::kNone) ReadStreams(embedded, depth + 1);
    }
  }
}

void ReadStore(std::string bytes) {
  platform::DictionaryStore store;
  const int32_t code = platform::DictionaryStore::Parse(std::move(bytes), store);
  Check(code == error::kNone || code == error::kCorrupt);
  if (code != error::kNone) return;
  Check(store.RootUid() == 0 || store.Contains(store.RootUid()));
  ReadStreams(store, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  ReadStore(bytes);
  if (bytes.size() >= 4) {
    const uint32_t crc = platform::Crc32(std::string_view(bytes).substr(0, bytes.size() - 4));
    for (int i = 0; i < 4; ++i) bytes[bytes.size() - 4 + i] = static_cast<char>(crc >> (8 * i));
    ReadStore(std::move(bytes));
  }
  return 0;
}
