// The file server as the runtime offers it to the libraries: handheld file names (drive letters, `\`
// between components) resolved to the host's paths. Every operation returns 0 or a negative platform code
// and never leaves, as the file server's other operations do.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace trailmark {

class FileSession {
 public:
  virtual ~FileSession() = default;
  // 0 and the host path of handheld name `name`; -28 (bad name) for a name the server refuses, -18 (not
  // ready) for a drive that is not mapped.
  [[nodiscard]] virtual int32_t Resolve(std::string_view name, std::filesystem::path& path) const = 0;
  // The directory drive `letter` is mapped to; nothing for an unmapped drive or a character that is no drive
  // letter.
  virtual std::optional<std::filesystem::path> DriveRoot(char letter) const = 0;
  // Creates the root directory of the drive that `name` lives on when it is missing: 0, or the code of the
  // name's resolution or of the failed creation.
  [[nodiscard]] virtual int32_t CreateDriveRootOf(std::string_view name) const = 0;
};

}  // namespace trailmark
