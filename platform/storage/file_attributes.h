// The file server's entry attributes, name parsing and unique names, over the drive mapping of files.h.
//
// Attributes use the FAT bits the handheld reports: 0x01 read-only, 0x02 hidden, 0x04 system, 0x10
// directory, 0x20 archive. On Linux an entry is hidden when its name starts with '.', read-only when nobody
// may write it, and a directory when it is one; on a FAT file system (a memory card) the file system's own
// bits count as well, and so do the DOS attributes that Samba keeps in the extended attribute
// "user.DOSATTRIB" (`setfattr -n user.DOSATTRIB -v '"0x4"' DIR` marks DIR a system folder). Linux itself has
// no system attribute.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/storage/files.h"

namespace trailmark::platform {

namespace file_attribute {
inline constexpr uint32_t kReadOnly = 0x01;
inline constexpr uint32_t kHidden = 0x02;
inline constexpr uint32_t kSystem = 0x04;
inline constexpr uint32_t kDirectory = 0x10;
inline constexpr uint32_t kArchive = 0x20;
}  // namespace file_attribute

// The attributes of the entry named `name`: 0 and the bits, or a negative code (-1/-12 for a missing entry,
// -28 for a bad name, -18 for an unmapped drive).
[[nodiscard]] int32_t ReadAttributes(const FileSession& files, std::string_view name, uint32_t& attributes);
// The DOS attribute bits of a "user.DOSATTRIB" value ("0x22", possibly followed by a NUL and Samba's binary
// record); nothing when the value does not start with a hexadecimal number.
std::optional<uint32_t> DosAttributesOf(std::string_view value);

// A file name taken apart as the handheld's parser does, with "." and ".." resolved in the name itself:
// "c:\maps\old\prague.map" has drive "C:", directories maps and old, and the name prague.map. A name without
// a drive is on C:; an absolute Linux path ("/tmp/x") keeps its form. The parser accepts every text; names
// that the file server refuses are refused when they are used.
class ParsedName {
 public:
  explicit ParsedName(std::string_view name);

  // No directory between the drive's root and the name.
  bool IsRoot() const { return directories_.empty(); }
  // The drive and the directories, ending with a separator: "C:\maps\old\" ("/tmp/" for a Linux path).
  std::string DriveAndPath() const;
  // Removes the innermost directory.
  void PopDirectory();
  const std::vector<std::string>& Directories() const { return directories_; }
  const std::string& Name() const { return name_; }

 private:
  std::string drive_;  // "C:", or empty for an absolute Linux path
  std::vector<std::string> directories_;
  std::string name_;
};

// The application architecture's file-name operation: leaves a name whose entry does not exist unchanged
// and otherwise numbers it, "name(01).ext" to "name(99).ext", taking the first that does not exist: 0; -11
// when all are taken, -28 for a drive's root, for an existing name that ends in a separator or whose
// numbered form exceeds `capacity` characters, or the file server's code for a name it refuses or cannot
// look up (-21 for a folder that cannot be searched, -12 when a file stands where a folder should).
[[nodiscard]] int32_t MakeUniqueFileName(const FileSession& files, std::string& name,
                                         std::size_t capacity = 256);

}  // namespace trailmark::platform
