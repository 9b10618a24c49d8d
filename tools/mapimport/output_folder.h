// The output folder written as a whole: everything goes into a temporary folder beside it, which takes its
// place only at the end. A failed or interrupted run removes the temporary folder and leaves the output
// folder as it was; a folder that exists is replaced only when it is empty or a map folder.
#pragma once

#include <filesystem>

namespace trailmark::mapimport {

class StagingFolder {
 public:
  // Checks that `target` may be written (an ImportError says why not), makes the parents it lacks and the
  // temporary folder.
  explicit StagingFolder(const std::filesystem::path& target);
  ~StagingFolder();
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;

  const std::filesystem::path& Path() const { return staging_; }
  // Puts the temporary folder in the target's place (the old target, if any, is removed afterwards).
  void Commit();

 private:
  std::filesystem::path target_;
  std::filesystem::path staging_;
  bool committed_ = false;
};

}  // namespace trailmark::mapimport
