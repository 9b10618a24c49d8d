/*
 * Turns an extension name into a loaded library and its single extension object. A name is matched
 * against the files on the search path, the file's ELF section table is read for its UIDs, and
 * only then does dlopen run the library's code. The object is made on first request, after the
 * library has claimed its handle and thread in a process-wide, mutex-guarded table. Teardown runs
 * in the opposite order: object, claim, handle.
 */
#include "host/core/opx_loader.h"

#include <dlfcn.h>
#include <elf.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <fstream>
#include <mutex>
#include <utility>

#include "frame/leave.h"

namespace trailmark::host {

namespace {

std::string Upper(std::string_view text) {
  std::string result(text);
  // toupper is undefined for negative values, so bytes above 0x7F go through unsigned char first.
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

bool ReadAt(std::ifstream& in, uint64_t offset, void* buffer, std::size_t size) {
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(static_cast<char*>(buffer), static_cast<std::streamsize>(size));
  // A short read counts as failure, so a truncated file never passes for a complete structure.
  return static_cast<std::size_t>(in.gcount()) == size;
}

// A number for the calling thread, never given to another thread (thread ids are reused once a thread ends).
uint64_t ThisThread() noexcept {
  static std::atomic<uint64_t> last{0};
  // Set on a thread's first call and fixed from then on; numbering starts at 1.
  static thread_local const uint64_t self = ++last;
  return self;
}

// Which OpxLibrary holds the extension object of a loaded file (its dlopen handle) on a thread.
class ExtensionOwners {
 public:
  static ExtensionOwners& Shared() {
    static ExtensionOwners owners;
    return owners;
  }

  // False when another owner holds it.
  bool Claim(const void* handle, uint64_t thread, const OpxLibrary* owner) {
    // dlopen returns the same handle for a file that is already loaded, so two OpxLibrary objects
    // of one file meet at the same key here. Claiming again as the same owner succeeds.
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto [entry, added] = owners_.try_emplace({handle, thread}, owner);
    return added || entry->second == owner;
  }

  void Release(const void* handle, uint64_t thread, const OpxLibrary* owner) noexcept {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = owners_.find({handle, thread});
    // Only the holder's own entry is erased, so a release can't drop another library's claim.
    if (found != owners_.end() && found->second == owner) owners_.erase(found);
  }

 private:
  std::mutex mutex_;
  std::map<std::pair<const void*, uint64_t>, const OpxLibrary*> owners_;
};

}  // namespace

std::array<uint32_t, 3> ReadOpxUids(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) LeaveWith(error::kNotFound);
  Elf64_Ehdr header;
  // The entry size must match because the table is read straight into an Elf64_Shdr array. The
  // last test keeps the names index in range and also refuses a file with no sections, as 0 >= 0.
  if (!ReadAt(in, 0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr) ||
      header.e_shstrndx >= header.e_shnum) {
    LeaveWith(error::kNotSupported);
  }
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  if (!ReadAt(in, header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr))) {
    LeaveWith(error::kNotSupported);
  }
  const Elf64_Shdr& names = sections[header.e_shstrndx];
  // The size comes from the file, so it is capped at 1 MiB before memory is allocated for it.
  if (names.sh_size > (1u << 20)) LeaveWith(error::kNotSupported);
  std::string nameTable(names.sh_size, '\0');
  if (!ReadAt(in, names.sh_offset, nameTable.data(), nameTable.size())) LeaveWith(error::kNotSupported);
  for (const Elf64_Shdr& section : sections) {
    if (section.sh_name >= nameTable.size()) continue;
    // The comparison includes the terminator, so a longer name such as ".opx_uids2" does not
    // match.
    if (std::strncmp(nameTable.c_str() + section.sh_name, ".opx_uids", nameTable.size() - section.sh_name) !=
        0) {
      continue;
    }
    std::array<uint32_t, 3> uids{};
    // The first section of this name decides: unless it is exactly 12 bytes with the two expected
    // leading UIDs, the file is refused.
    if (section.sh_size != sizeof uids || !ReadAt(in, section.sh_offset, uids.data(), sizeof uids)) break;
    if (uids[0] != kUidDynamicLibrary || uids[1] != kUidOplExtension) break;
    return uids;
  }
  LeaveWith(error::kNotSupported);
}

OpxLibrary::OpxLibrary(const std::filesystem::path& file) : file_(file), uids_(ReadOpxUids(file)) {
  // RTLD_LOCAL: each library keeps its own symbols, as separate DLLs do on the handheld.
  handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) LeaveWith(error::kNotFound);
  newExtension_ = reinterpret_cast<NewExtensionFunction>(dlsym(handle_, "NewExtension"));
  extensionVersion_ = reinterpret_cast<ExtensionVersionFunction>(dlsym(handle_, "ExtensionVersion"));
  if (newExtension_ == nullptr || extensionVersion_ == nullptr) {
    // The destructor does not run for a constructor that leaves, so the handle is closed here.
    dlclose(handle_);
    LeaveWith(error::kNotFound);
  }
}

OpxLibrary::~OpxLibrary() {
  // Must come before dlclose, because the object's destructor is code inside the library.
  DestroyExtension();
  dlclose(handle_);
}

ExtensionBase& OpxLibrary::Extension(OplRuntime& runtime) {
  if (extension_ != nullptr) return *extension_;
  const uint64_t thread = ThisThread();
  ExtensionOwners& owners = ExtensionOwners::Shared();
  if (!owners.Claim(handle_, thread, this)) LeaveWith(error::kInUse);
  ExtensionBase* object = nullptr;
  try {
    object = newExtension_(runtime);
  } catch (...) {
    owners.Release(handle_, thread, this);
    throw;
  }
  // An object made for another runtime belongs to whoever asked for it first, outside this host's owners.
  if (object == nullptr || &object->Runtime() != &runtime) {
    owners.Release(handle_, thread, this);
    LeaveWith(object == nullptr ? error::kGeneral : error::kInUse);
  }
  extension_.reset(object);
  // Kept because destruction may happen on another thread, while the claim is filed under this
  // one.
  extensionThread_ = thread;
  return *extension_;
}

void OpxLibrary::DestroyExtension() noexcept {
  if (extension_ == nullptr) return;
  // The object goes before the claim, so no other owner can claim the slot while it still exists.
  extension_.reset();
  ExtensionOwners::Shared().Release(handle_, extensionThread_, this);
}

std::filesystem::path OpxLoader::Find(std::string_view name) const {
  const std::string wanted = Upper(name) + ".OPX";
  for (const std::filesystem::path& directory : searchPath_) {
    // With an error code, a directory that can't be opened yields no entries and the search moves
    // on to the next one.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
      if (Upper(entry.path().filename().string()) == wanted && entry.is_regular_file(error))
        return entry.path();
    }
  }
  return {};
}

OpxLibrary& OpxLoader::Load(std::string_view name) {
  const std::string key = Upper(name);
  auto found = loaded_.find(key);
  if (found != loaded_.end()) return *found->second;
  const std::filesystem::path file = Find(name);
  if (file.empty()) LeaveWith(error::kNotFound);
  // The library is built before it enters the map, so a failed load leaves no entry and a later
  // call tries again.
  auto library = std::make_unique<OpxLibrary>(file);
  return *loaded_.emplace(key, std::move(library)).first->second;
}

std::vector<std::filesystem::path> OpxLoader::Available() const {
  std::vector<std::filesystem::path> files;
  std::vector<std::string> seen;
  for (const std::filesystem::path& directory : searchPath_) {
    std::error_code error;
    std::vector<std::filesystem::path> here;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
      const std::string upper = Upper(entry.path().filename().string());
      // The list of seen names spans all directories, so a file in an earlier directory hides one
      // of the same name in a later one. Sorting is per directory, which keeps the search path's
      // order.
      if (upper.size() > 4 && upper.ends_with(".OPX") &&
          std::find(seen.begin(), seen.end(), upper) == seen.end()) {
        seen.push_back(upper);
        here.push_back(entry.path());
      }
    }
    std::sort(here.begin(), here.end());
    files.insert(files.end(), here.begin(), here.end());
  }
  return files;
}

}  // namespace trailmark::host
