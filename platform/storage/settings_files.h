// Where the handheld keeps the two settings stores that the libraries read, on the mapped C: drive, and how
// they are laid out (docs/formats.md).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/storage/files.h"
#include "platform/storage/store.h"

namespace trailmark::platform {

// The shell's settings: one stream holding the flags (a 32-bit integer) and two texts. Newer shells write it
// under kStreamUid, older ones under kOlderStreamUid.
namespace shell_settings {
inline constexpr std::string_view kFileName = "c:\\system\\apps\\shell\\shell.ini";
inline constexpr uint32_t kStoreUid = 0x10000076;
inline constexpr uint32_t kStreamUid = 0x10000296;
inline constexpr uint32_t kOlderStreamUid = 0x10003EE0;
}  // namespace shell_settings

// The system-wide store; its stream kTextStreamUid holds an embedded store whose root stream is a rich text.
namespace system_store {
inline constexpr std::string_view kFileName = "c:\\system\\system.ini";
inline constexpr uint32_t kStoreUid = 0x10000077;
inline constexpr uint32_t kTextStreamUid = 0x100000EB;
inline constexpr uint32_t kEmbeddedRootUid = 0x10000001;
}  // namespace system_store

// The system store of `files`' C: drive: 0 and the store. A machine whose system store was never written has
// an empty one: 0 and nothing. A damaged store gives -20, an unmapped drive -18.
[[nodiscard]] int32_t OpenSystemStore(const FileSession& files, std::optional<DictionaryStore>& store);

}  // namespace trailmark::platform
