// Every writer of whole files goes through the one safe writer: on a full disk (a file size limit, a tmpfs
// that runs out of room) the old file stays byte for byte and no temporary file is left; a replaced file
// keeps its permissions; a symbolic link is written through and stays a link; a folder, a FIFO or a missing
// folder is refused without a change.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "frame/leave.h"
#include "platform/graphics/bitmap.h"
#include "platform/storage/files.h"
#include "platform/storage/store.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/full_disk.h"
#include "tests/support/leave_code.h"

namespace trailmark {
namespace {

namespace fs = std::filesystem;

using testing::FolderEntries;
using testing::ReadFile;

// `count` bytes that do not compress, the same for the same seed.
std::string Noise(std::size_t count, unsigned seed) {
  // The standard fixes the output sequence of mt19937 for a given seed, so equal arguments give
  // equal bytes in every run. Each byte is the low 8 bits of one output.
  std::mt19937 random(seed);
  std::string bytes(count, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// One way of saving a file, behind a common signature. The name labels failures and is also passed
// to tree_.Folder, so each writer needs its own.
struct Writer {
  const char* name;
  // Writes a file of about `bytes` bytes, made from `seed`, to `path`: the writer's code.
  std::function<int32_t(const fs::path& path, std::size_t bytes, unsigned seed)> write;
};

// Built on the first call and shared by the tests, which loop over it: a writer added here goes
// through all of them. Its function must return 0 or an error code and give the same file for the
// same size and seed, since one test compares two separate saves.
const std::vector<Writer>& Writers() {
  static const std::vector<Writer> writers = {
      {"WriteFileSafely", [](const fs::path& path, std::size_t bytes,
                             unsigned seed) { return platform::WriteFileSafely(path, Noise(bytes, seed)); }},
      {"WriteFileSafely, replaced without the flushes",
       [](const fs::path& path, std::size_t bytes, unsigned seed) {
         return platform::WriteFileSafely(path, Noise(bytes, seed), platform::Durability::kReplaced);
       }},
      {"StoreWriter::WriteFile",
       [](const fs::path& path, std::size_t bytes, unsigned seed) {
         platform::StoreWriter store(0x10000077);
         store.Stream(0x100000EB).WriteBytes(Noise(bytes, seed));
         return store.WriteFile(path);
       }},
      {"Bitmap::SavePng (gSAVEBIT)",
       [](const fs::path& path, std::size_t bytes, unsigned seed) {
         // Noise pixels of 3 bytes each keep the PNG about as large as its pixels.
         int side = 1;
         while (static_cast<std::size_t>(3 * side * side) < bytes) ++side;
         // The side is the smallest whose square times 3 reaches `bytes`: for 4096 that is 37, as
         // 3 * 36 * 36 is 3888 and 3 * 37 * 37 is 4107.
         const auto bitmap = platform::Bitmap::Create(side, side);
         // Cairo requires a flush before its pixels are touched directly, and mark_dirty
         // afterwards so that it notices the change.
         cairo_surface_flush(bitmap->Surface());
         const std::string noise = Noise(static_cast<std::size_t>(4 * side * side), seed);
         unsigned char* data = cairo_image_surface_get_data(bitmap->Surface());
         const int stride = cairo_image_surface_get_stride(bitmap->Surface());
         // Rows are copied one by one because the stride may be larger than the 4 * side bytes of
         // pixels in a row.
         for (int y = 0; y < side; ++y) std::memcpy(data + y * stride, noise.data() + 4 * y * side, 4 * side);
         cairo_surface_mark_dirty(bitmap->Surface());
         // SavePng reports failure by leaving rather than by a return value; LeaveCode turns that
         // into the code the signature needs.
         return testing::LeaveCode([&] { bitmap->SavePng(path); });
       }},
  };
  return writers;
}

class SafeWriters : public ::testing::Test {
 protected:
  testing::FixtureTree tree_;
};

TEST_F(SafeWriters, AFileSizeLimitKeepsTheOldFile) {
  for (const Writer& writer : Writers()) {
    const fs::path folder = tree_.Folder(writer.name);
    const fs::path file = folder / "file";
    ASSERT_EQ(writer.write(file, 4096, 1), 0) << writer.name;
    const std::string old = ReadFile(file);
    {
      // The limit lasts until the end of this block. The old file of about 4 KiB was written
      // before it; the new one of about 64 KiB passes 16 KiB and must fail partway. The same save
      // is repeated after the block to show that the limit alone stopped it.
      testing::FileSizeLimit limit(16 * 1024);
      if (!limit.Active()) GTEST_SKIP() << "cannot set a file size limit (setrlimit RLIMIT_FSIZE failed)";
      EXPECT_EQ(writer.write(file, 64 * 1024, 2), error::kDiskFull) << writer.name;
    }
    EXPECT_EQ(ReadFile(file), old) << writer.name << ": the old file, byte for byte";
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"file"})
        << writer.name << ": no temporary left";
    EXPECT_EQ(writer.write(file, 64 * 1024, 2), 0) << writer.name << ": without the limit it fits";
  }
}

TEST_F(SafeWriters, AFullDiskKeepsTheOldFile) {
  const fs::path mountPoint = tree_.Folder("small");
  // The body reports through stderr and its return value instead of gtest's macros, and the test
  // checks the status afterwards. Each writer starts with an empty disk of 64 KiB.
  const int status = testing::OnSmallDisk(mountPoint, 64 * 1024, [&] {
    int failed = 0;
    for (std::size_t i = 0; i < Writers().size(); ++i) {
      const Writer& writer = Writers()[i];
      const fs::path file = mountPoint / "file";
      auto fail = [&](const char* what) {
        std::fprintf(stderr, "%s: %s\n", writer.name, what);
        failed = 1;
      };
      if (writer.write(file, 16 * 1024, 1) != 0) {
        fail("the old file cannot be written");
        continue;
      }
      const std::string old = ReadFile(file);
      // The old file takes 16 KiB, so at most 48 KiB are free for a save of 100 KiB.
      if (writer.write(file, 100 * 1024, 2) != error::kDiskFull)
        fail("a save larger than the disk is not -26");
      if (ReadFile(file) != old) fail("the old file changed");
      if (FolderEntries(mountPoint) != std::vector<std::string>{"file"}) fail("a temporary file is left");
      // Old and new file exist together during a save: 16 and 24 KiB fit in 64. A temporary left
      // by the failed save would have filled the disk and made this one fail.
      if (writer.write(file, 24 * 1024, 3) != 0) fail("the room of the failed save did not come back");
      // Empties the disk for the next writer, which uses the same file name.
      fs::remove(file);
    }
    return failed;
  });
  if (status == testing::kSkipped) GTEST_SKIP() << "cannot mount a small tmpfs in a private mount namespace";
  EXPECT_EQ(status, 0) << "see the lines above";
}

TEST_F(SafeWriters, PermissionsAndLinksAreKept) {
  for (const Writer& writer : Writers()) {
    const fs::path folder = tree_.Folder(writer.name);
    // A reference made with the same size and seed as the saves through the links below, so whole
    // files can be compared even where the writer adds a format of its own.
    ASSERT_EQ(writer.write(folder / "expected", 2000, 2), 0) << writer.name;
    ASSERT_EQ(writer.write(folder / "real", 1000, 1), 0) << writer.name;
    // Mode 0640 is set explicitly, so a replacement that merely took default permissions would be
    // likely to show.
    fs::permissions(folder / "real", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("real", folder / "link");
    // Its target does not exist yet; the save through the link has to create "later" and leave the
    // link in place.
    fs::create_symlink("later", folder / "dangling");

    ASSERT_EQ(writer.write(folder / "link", 2000, 2), 0) << writer.name;
    ASSERT_EQ(writer.write(folder / "dangling", 2000, 2), 0) << writer.name;
    EXPECT_TRUE(fs::is_symlink(folder / "link")) << writer.name;
    EXPECT_TRUE(fs::is_symlink(folder / "dangling")) << writer.name;
    EXPECT_EQ(ReadFile(folder / "real"), ReadFile(folder / "expected")) << writer.name;
    EXPECT_EQ(ReadFile(folder / "later"), ReadFile(folder / "expected"))
        << writer.name << ": made at the end";
    EXPECT_EQ(fs::status(folder / "real").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
        << writer.name;
    // The full list also rules out leftover temporaries and a file made under an unexpected name.
    EXPECT_EQ(FolderEntries(folder),
              (std::vector<std::string>{"dangling", "expected", "later", "link", "real"}))
        << writer.name;
  }
}

TEST_F(SafeWriters, WhatIsNoFileIsNotReplaced) {
  for (const Writer& writer : Writers()) {
    const fs::path folder = tree_.Folder(writer.name);
    fs::create_directory(folder / "folder");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(writer.write(folder / "folder", 100, 1), error::kAccessDenied) << writer.name;
    EXPECT_EQ(writer.write(folder / "fifo", 100, 1), error::kAccessDenied) << writer.name;
    // The missing folder must not be created on the way; the list of entries below would show it.
    EXPECT_EQ(writer.write(folder / "missing" / "file", 100, 1), error::kPathNotFound) << writer.name;
    EXPECT_TRUE(fs::is_directory(folder / "folder")) << writer.name;
    EXPECT_TRUE(fs::is_fifo(folder / "fifo")) << writer.name;
    EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"fifo", "folder"})) << writer.name;
  }
}

}  // namespace
}  // namespace trailmark
