// Finds extension libraries by name on a search path (case-insensitively, as the handheld does), checks their
// UIDs and loads them with dlopen.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frame/extension.h"

namespace trailmark::host {

using NewExtensionFunction = ExtensionBase* (*)(OplRuntime&);
using ExtensionVersionFunction = uint16_t (*)();

// The three UIDs an extension library file carries, read from its ".opx_uids" section without running it.
// Leaves with -1 when the file cannot be read and -5 when it is not an extension library.
std::array<uint32_t, 3> ReadOpxUids(const std::filesystem::path& file);

// One loaded library file. Owns the extension object it asked the library for, which it destroys before
// unloading.
//
// A library keeps one extension object per thread, and that object answers to the runtime it was made for. So
// the host keeps one owner for each library and thread: while one OpxLibrary holds the object of a library on
// a thread, another OpxLibrary of the same file (another session's) that asks for it on that thread is
// refused with -14 ("In use") instead of sharing the object (its results would land on the first runtime's
// stack) and destroying it a second time. The object may be destroyed on any thread.
class OpxLibrary {
 public:
  // Leaves with -1 (missing file or export) or -5 (not an extension library).
  explicit OpxLibrary(const std::filesystem::path& file);
  ~OpxLibrary();
  OpxLibrary(const OpxLibrary&) = delete;
  OpxLibrary& operator=(const OpxLibrary&) = delete;

  const std::filesystem::path& File() const noexcept { return file_; }
  uint32_t Uid() const noexcept { return uids_[2]; }
  uint16_t Version() const { return extensionVersion_(); }
  NewExtensionFunction NewExtension() const noexcept { return newExtension_; }

  // The extension object for the host: created by the first call, kept until `DestroyExtension` or unloading.
  // Leaves with -14 when another owner holds the library's object on this thread, or when the library hands
  // out an object made for another runtime; leaves of the library's construction pass out unchanged.
  ExtensionBase& Extension(OplRuntime& runtime);
  void DestroyExtension() noexcept;
  bool HasExtension() const noexcept { return extension_ != nullptr; }

 private:
  std::filesystem::path file_;
  std::array<uint32_t, 3> uids_{};
  void* handle_ = nullptr;
  NewExtensionFunction newExtension_ = nullptr;
  ExtensionVersionFunction extensionVersion_ = nullptr;
  std::unique_ptr<ExtensionBase> extension_;
  uint64_t extensionThread_ = 0;  // the thread the object was made on (the owners' table's key)
};

class OpxLoader {
 public:
  explicit OpxLoader(std::vector<std::filesystem::path> searchPath) : searchPath_(std::move(searchPath)) {}

  // The file <name>.opx in the first directory of the search path that has one, matched case-insensitively.
  std::filesystem::path Find(std::string_view name) const;  // empty when there is none
  // The loaded library of that name (loaded once); leaves with -1 when not found.
  OpxLibrary& Load(std::string_view name);
  // Every extension library on the search path, by file name.
  std::vector<std::filesystem::path> Available() const;
  const std::vector<std::filesystem::path>& SearchPath() const noexcept { return searchPath_; }

 private:
  std::vector<std::filesystem::path> searchPath_;
  std::map<std::string, std::unique_ptr<OpxLibrary>> loaded_;  // key: upper-case name
};

}  // namespace trailmark::host
