#include "platform/storage/settings_files.h"

#include <filesystem>
#include <system_error>

#include "frame/leave.h"

namespace trailmark::platform {

std::optional<DictionaryStore> OpenSystemStore(const FileSession& files) {
  std::filesystem::path path;
  LeaveIfError(files.Resolve(system_store::kFileName, path));
  try {
    return DictionaryStore::OpenFile(path, system_store::kStoreUid);
  } catch (const Leave& leave) {
    if (leave.Code() == error::kNotFound || leave.Code() == error::kPathNotFound) return std::nullopt;
    throw;
  }
}

}  // namespace trailmark::platform
