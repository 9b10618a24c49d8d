/*
 * Builds the new folder under a hidden temporary name beside the target and moves it into place by
 * renaming. The constructor checks the target and makes the temporary folder, the caller fills
 * Path(), and Commit swaps it in. Without a successful Commit the destructor deletes the temporary
 * folder.
 */
#include "tools/mapimport/output_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "tools/mapimport/map_folder.h"

namespace trailmark::mapimport {
namespace {

namespace fs = std::filesystem;

// A folder mapimport may replace: empty, or holding a map definition it wrote.
bool Replaceable(const fs::path& folder) {
  // The error code keeps both calls from throwing: a folder that cannot be read counts as neither
  // empty nor a map, and so is not replaced.
  std::error_code error;
  return fs::is_empty(folder, error) || fs::is_regular_file(folder / kDefinitionFile, error);
}

}  // namespace

StagingFolder::StagingFolder(const fs::path& target) : target_(fs::absolute(target).lexically_normal()) {
  // A path ending in a slash has an empty last part; "maps/alps/" becomes "maps/alps", so that the
  // parent and the temporary name come out right.
  if (target_.filename().empty()) target_ = target_.parent_path();
  std::error_code error;
  // Looks at a symbolic link itself, so a link to a folder is refused as not being a folder.
  const fs::file_status status = fs::symlink_status(target_, error);
  if (fs::exists(status)) {
    if (!fs::is_directory(status)) throw ImportError(target.string() + " exists and is not a folder");
    if (!Replaceable(target_)) {
      throw ImportError(target.string() +
                        " is a folder that holds other things than a map: choose another (" +
                        "mapimport replaces only an empty folder or a map folder of its own)");
    }
  }
  fs::create_directories(target_.parent_path(), error);
  if (error)
    throw ImportError("cannot make the folder " + target_.parent_path().string() + ": " + error.message());
  // Beside the target means on the same file system in the usual case, which rename needs. mkdtemp
  // replaces the six X in `pattern` itself.
  std::string pattern =
      (target_.parent_path() / ("." + target_.filename().string() + ".mapimport-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw ImportError("cannot make a temporary folder beside " + target.string() + ": " +
                      std::strerror(errno));
  }
  staging_ = pattern;
}

StagingFolder::~StagingFolder() {
  if (committed_) return;
  std::error_code error;
  fs::remove_all(staging_, error);
}

void StagingFolder::Commit() {
  std::error_code error;
  // Checked again, since the target may have appeared or changed while the tiles were made.
  if (!fs::exists(fs::symlink_status(target_, error))) {
    if (::rename(staging_.c_str(), target_.c_str()) != 0) {
      throw ImportError("cannot put the map in place as " + target_.string() + ": " + std::strerror(errno));
    }
    committed_ = true;
    return;
  }
  if (!Replaceable(target_))
    throw ImportError(target_.string() + " changed while the map was made; it is left as it is");
  // Swap the two folders in one step; the old map then lies in the temporary folder, which goes.
  if (::renameat2(AT_FDCWD, staging_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) == 0) {
    fs::remove_all(staging_, error);
    committed_ = true;
    return;
  }
  // Without the exchange (some file systems): the old folder aside, the new one in place, the old one gone.
  const fs::path aside = staging_.string() + ".old";
  if (::rename(target_.c_str(), aside.c_str()) != 0 || ::rename(staging_.c_str(), target_.c_str()) != 0) {
    // Saved first, because the calls that follow may change errno. If the target is missing, the
    // first rename worked and the second did not, so the old folder is moved back.
    const int code = errno;
    if (!fs::exists(target_, error)) ::rename(aside.c_str(), target_.c_str());
    throw ImportError("cannot replace " + target_.string() + ": " + std::strerror(code));
  }
  committed_ = true;
  fs::remove_all(aside, error);
}

}  // namespace trailmark::mapimport
