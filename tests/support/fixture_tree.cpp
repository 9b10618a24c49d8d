/*
 * Makes a fresh directory under TMPDIR, or under /tmp when that is unset or empty, and resolves
 * relative names against it. Writing, linking and copying make missing folders on the way, so a
 * test can name a nested path at once. Failures there are thrown; the teardown ignores them, since
 * it runs in a destructor.
 */
#include "tests/support/fixture_tree.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace trailmark::testing {

namespace fs = std::filesystem;

FixtureTree::FixtureTree() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/trailmark-test-XXXXXX";
  // mkdtemp fills in the X's in place, so `pattern` is a real path only after this call.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
}

FixtureTree::~FixtureTree() {
  std::error_code ec;
  // Folders a test made unreadable or unwritable would stop the removal.
  for (fs::recursive_directory_iterator it(root_, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    // Both is_directory and permissions follow links; without the link check, a folder outside the
    // tree could have its mode changed.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(root_, ec);
}

fs::path FixtureTree::Write(std::string_view relative, std::string_view content) const {
  const fs::path path = root_ / std::string(relative);
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
  return path;
}

fs::path FixtureTree::Folder(std::string_view relative) const {
  const fs::path path = root_ / std::string(relative);
  fs::create_directories(path);
  return path;
}

void FixtureTree::Link(std::string_view relative, const fs::path& target) const {
  const fs::path path = root_ / std::string(relative);
  fs::create_directories(path.parent_path());
  fs::create_symlink(target, path);
}

void FixtureTree::CopyTree(const fs::path& source, std::string_view relative) const {
  const fs::path target = root_ / std::string(relative);
  fs::create_directories(target);
  // The contents of `source` land directly in the target: source/a.txt becomes target/a.txt.
  fs::copy(
      source, target,
      fs::copy_options::recursive | fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing);
}

void FixtureTree::Remove(std::string_view relative) const {
  // A missing path is no error, and a symbolic link goes without its target.
  fs::remove_all(root_ / std::string(relative));
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace trailmark::testing
