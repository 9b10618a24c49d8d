// The names of the volumes that hold the drives: the labels of their file systems, as udev publishes them in
// /dev/disk/by-label below the system root.
#pragma once

#include <string>
#include <string_view>

#include "platform/storage/files.h"

namespace trailmark::platform {

// The volume name of drive `drive` (0 for A to 25 for Z) of `files`: the label of the file system that holds
// the drive's directory, from /dev/disk/by-label below the system root. Empty for an unmapped drive, a
// missing directory and a file system without a label.
std::string VolumeName(const FileSession& files, int drive);
// A label as udev spells it in /dev/disk/by-label, with its \xHH escapes undone.
std::string UnescapeLabel(std::string_view label);

}  // namespace trailmark::platform
