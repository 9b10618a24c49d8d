// Dictionary store files from the fuzzer: the reader, every stream read as integers, texts and rich text, and
// the stores embedded in streams. Each input is read twice, as it is and with a correct checksum put on it,
// so that the checks behind the checksum are reached too. A damaged store must leave with -20 (or, inside a
// stream, -25 and -9); anything else, and any crash, is a fault.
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
    try {
      while (!stream.AtEnd()) {
        stream.ReadInt32();
        stream.ReadText(255);
      }
    } catch (const Leave& leave) {
      Check(leave.Code() == error::kEof || leave.Code() == error::kOverflow);
    }
    try {
      const platform::RichText text = platform::RichText::Restore(store.OpenRead(entry.uid));
      Check(text.Extract(0, 255).size() <= 255);
    } catch (const Leave& leave) {
      Check(leave.Code() == error::kCorrupt);
    }
    if (depth < 2) {
      try {
        ReadStreams(store.OpenEmbedded(entry.uid), depth + 1);
      } catch (const Leave& leave) {
        Check(leave.Code() == error::kCorrupt);
      }
    }
  }
}

void ReadStore(std::string bytes) {
  try {
    const platform::DictionaryStore store = platform::DictionaryStore::Parse(std::move(bytes));
    Check(store.RootUid() == 0 || store.Contains(store.RootUid()));
    ReadStreams(store, 0);
  } catch (const Leave& leave) {
    Check(leave.Code() == error::kCorrupt);
  }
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
