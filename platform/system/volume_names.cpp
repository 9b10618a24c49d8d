/*
 * Matches a drive to its label by device number: the drive's directory tells which device holds
 * it, and the label folder is searched for that block device. The entry's file name, unescaped, is
 * the result; a failed step yields an empty name.
 */
#include "platform/system/volume_names.h"

#include <sys/stat.h>

#include <cctype>
#include <charconv>
#include <filesystem>

#include "platform/system/system_root.h"

namespace trailmark::platform {

namespace fs = std::filesystem;

std::string UnescapeLabel(std::string_view label) {
  std::string out;
  for (std::size_t i = 0; i < label.size(); ++i) {
    unsigned value = 0;
    // Both hex digits must parse, else the backslash is copied as is: "My\x20Disk" gives "My
    // Disk".
    if (label[i] == '\\' && i + 3 < label.size() && label[i + 1] == 'x' &&
        std::from_chars(label.data() + i + 2, label.data() + i + 4, value, 16).ptr == label.data() + i + 4) {
      out.push_back(static_cast<char>(value));
      i += 3;
      continue;
    }
    out.push_back(label[i]);
  }
  return out;
}

std::string VolumeName(const FileSession& files, int drive) {
  if (drive < 0 || drive > 25) return {};
  const auto root = files.DriveRoot(static_cast<char>('A' + drive));
  if (!root) return {};
  struct stat directory {};
  if (::stat(root->c_str(), &directory) != 0) return {};
  std::error_code ec;
  const fs::path labels = SystemRoot::Shared().Path("/dev/disk/by-label");
  // The error code keeps a missing label folder from throwing; the loop then never runs.
  for (fs::directory_iterator it(labels, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat device {};
    // stat follows links to the device node, whose st_rdev equals st_dev of files stored on it.
    if (::stat(it->path().c_str(), &device) == 0 && S_ISBLK(device.st_mode) &&
        device.st_rdev == directory.st_dev) {
      return UnescapeLabel(it->path().filename().string());
    }
  }
  return {};
}

}  // namespace trailmark::platform
