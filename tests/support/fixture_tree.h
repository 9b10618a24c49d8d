// A private temporary directory tree for a test: files are written into it by relative path (folders made
// as needed), and the whole tree is removed when the object goes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace trailmark::testing {

class FixtureTree {
 public:
  FixtureTree();
  ~FixtureTree();
  FixtureTree(const FixtureTree&) = delete;
  FixtureTree& operator=(const FixtureTree&) = delete;

  const std::filesystem::path& Path() const { return root_; }
  std::filesystem::path operator/(std::string_view relative) const { return root_ / std::string(relative); }

  // Writes `content` to the file `relative` (replacing it); returns its path.
  std::filesystem::path Write(std::string_view relative, std::string_view content) const;
  // Makes the folder `relative` and its parents; returns its path.
  std::filesystem::path Folder(std::string_view relative) const;
  // Makes `relative` a symbolic link to `target` (as given, relative or absolute).
  void Link(std::string_view relative, const std::filesystem::path& target) const;
  // Copies the tree `source` into the folder `relative` (symbolic links as links).
  void CopyTree(const std::filesystem::path& source, std::string_view relative = "") const;
  // Removes the file or folder `relative`.
  void Remove(std::string_view relative) const;

 private:
  std::filesystem::path root_;
};

std::string ReadFile(const std::filesystem::path& path);

}  // namespace trailmark::testing
