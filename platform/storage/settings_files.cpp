/*
 * Opens the system-wide store through a file session, parsing into a local first so that a failure
 * leaves the caller's `store` as it was.
 */
#include "platform/storage/settings_files.h"

#include <filesystem>
#include <utility>

#include "frame/leave.h"

namespace trailmark::platform {

int32_t OpenSystemStore(const FileSession& files, std::optional<DictionaryStore>& store) {
  std::filesystem::path path;
  if (const int32_t code = files.Resolve(system_store::kFileName, path); code != error::kNone) return code;
  DictionaryStore opened;
  const int32_t code = DictionaryStore::OpenFile(path, system_store::kStoreUid, opened);
  if (code == error::kNotFound || code == error::kPathNotFound) {
    // Without the reset, a store from an earlier call would remain.
    store.reset();
    return error::kNone;
  }
  if (code != error::kNone) return code;
  store = std::move(opened);
  return error::kNone;
}

}  // namespace trailmark::platform
