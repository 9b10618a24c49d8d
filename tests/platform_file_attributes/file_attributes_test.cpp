/*
 * Checks how DOS names on an emulated drive are matched to Linux files: their attribute bits,
 * their parts, free names beside taken ones, and volume labels. The fixture maps drive C to a
 * folder of a private tree; tests make entries through the tree and ask about them by name through
 * the file server. Calls that can fail return a code and hand their result back through a
 * reference, so many tests check both. Tests that need user extended attributes skip where the
 * file system has none. The label test changes the shared system root and has to put it back.
 */
#include "platform/storage/file_attributes.h"
#include "platform/system/volume_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "frame/leave.h"
#include "platform/system/system_root.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/run_command.h"

namespace trailmark::platform {
namespace {

namespace fs = std::filesystem;
using namespace file_attribute;

// Drive C mapped to the "c" folder of a private tree.
class FileAttributes : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(files_.MapDrive('C', tree_.Folder("c")), 0); }

  // Marks `relative` (below c/) with DOS attributes as Samba keeps them; false where the file system has no
  // user extended attributes.
  bool MarkDos(const std::string& relative, const std::string& value) {
    const fs::path path = tree_ / ("c/" + relative);
    // The size is passed along, so a value may hold NUL bytes. Flags of 0 create the attribute or
    // replace it, which lets a test mark the same folder again.
    return ::setxattr(path.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0) == 0;
  }

  uint32_t Attributes(std::string_view name) {
    // A value that no test expects, so a read that reports success without setting the bits is
    // noticed.
    uint32_t bits = 0xDEAD;
    EXPECT_EQ(ReadAttributes(files_, name, bits), 0) << name;
    return bits;
  }

  testing::FixtureTree tree_;
  FileServer files_;
};

TEST_F(FileAttributes, FromTheLinuxEntry) {
  tree_.Write("c/Docs/notes.txt", "x");
  tree_.Write("c/Docs/.profile", "x");
  tree_.Folder("c/.cache");
  const fs::path readOnly = tree_.Write("c/Docs/frozen.txt", "x");
  // Read-only means that no write permission is left; permissions() replaces the whole mode by
  // default.
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

  EXPECT_EQ(Attributes("c:\\docs"), kDirectory) << "names are matched without case";
  EXPECT_EQ(Attributes("c:\\docs\\"), kDirectory);
  EXPECT_EQ(Attributes("c:\\Docs\\notes.txt"), 0u);
  // A leading dot is what hides an entry, for a file here and for a folder in the next line.
  EXPECT_EQ(Attributes("c:\\Docs\\.profile"), kHidden);
  EXPECT_EQ(Attributes("c:\\.cache\\"), kDirectory | kHidden);
  EXPECT_EQ(Attributes("c:\\Docs\\frozen.txt"), kReadOnly);
  EXPECT_EQ(Attributes("c:\\"), kDirectory);
  // There is no folder "sub", so the ".." is resolved within the name before anything is looked
  // up.
  EXPECT_EQ(Attributes("c:\\docs\\sub\\..\\notes.txt"), 0u);
  EXPECT_EQ(Attributes((tree_ / "c/.cache").string()), kDirectory | kHidden) << "a Linux path";
}

TEST_F(FileAttributes, FailuresAreCodes) {
  // Makes sure drive D is unmapped, so that the kNotReady below does not depend on the drives a
  // new FileServer starts with.
  files_.UnmapDrive('D');
  tree_.Write("c/file", "x");
  uint32_t bits = 7;
  EXPECT_EQ(ReadAttributes(files_, "c:\\missing", bits), error::kNotFound);
  // The 7 from above is gone: a failed read clears the bits.
  EXPECT_EQ(bits, 0u);
  // A missing last part is kNotFound, but a missing folder on the way is kPathNotFound. The next
  // line shows that a file used as a folder counts as the latter.
  EXPECT_EQ(ReadAttributes(files_, "c:\\missing\\deeper", bits), error::kPathNotFound);
  EXPECT_EQ(ReadAttributes(files_, "c:\\file\\below", bits), error::kPathNotFound);
  EXPECT_EQ(ReadAttributes(files_, "d:\\x", bits), error::kNotReady);
  EXPECT_EQ(ReadAttributes(files_, "c:\\a:b", bits), error::kBadName);
  EXPECT_EQ(ReadAttributes(files_, "", bits), error::kBadName);
}

TEST_F(FileAttributes, SambasDosAttributes) {
  tree_.Folder("c/System");
  tree_.Folder("c/Archive");
  if (!MarkDos("System", "0x4")) GTEST_SKIP() << "no user extended attributes on " << tree_.Path();
  // Samba writes the bits as text, then a NUL and a binary record.
  ASSERT_TRUE(MarkDos("Archive", std::string("0x22\0\x03\x00\x01\x02", 9)));
  EXPECT_EQ(Attributes("c:\\system"), kDirectory | kSystem);
  // 0x22 is 0x20 for archive plus 0x02 for hidden. Reading stops at the NUL, so the binary record
  // after it adds nothing.
  EXPECT_EQ(Attributes("c:\\archive"), kDirectory | kHidden | kArchive);
  ASSERT_TRUE(MarkDos("System", "0x10"));
  EXPECT_EQ(Attributes("c:\\system"), kDirectory) << "the directory bit comes from Linux alone";
  // Text that is no number counts as no DOS attributes and is not an error.
  ASSERT_TRUE(MarkDos("System", "garbage"));
  EXPECT_EQ(Attributes("c:\\system"), kDirectory);
}

TEST_F(FileAttributes, MarkedWithSetfattrAsTheDocsSay) {
  // setfattr takes a value that starts with 0x as hexadecimal bytes ("-v 0x4" is refused, "-v 0x04" is the
  // byte 4); the quotes make it the text Samba writes.
  constexpr const char* kSetfattr = "/usr/bin/setfattr";
  if (!fs::exists(kSetfattr)) GTEST_SKIP() << kSetfattr << " is missing (make installs the attr package)";
  for (const char* folder : {"System", "Secret", "Bytes", "Refused"})
    tree_.Folder(std::string("c/") + folder);
  // Tries the attribute directly first, so that a file system without support skips the test
  // instead of looking like a refusal by setfattr. The first case then overwrites this value.
  if (!MarkDos("System", "0x0")) GTEST_SKIP() << "no user extended attributes on " << tree_.Path();
  const struct {
    const char* folder;
    const char* value;
    bool accepted;  // by setfattr
    uint32_t bits;
  } kCases[] = {
      {"System", "\"0x4\"", true, kDirectory | kSystem},
      {"Secret", "\"0x2\"", true, kDirectory | kHidden},
      {"Bytes", "0x04", true, kDirectory},  // the byte 4: no text of DOS attributes
      {"Refused", "0x4", false, kDirectory},
  };
  for (const auto& c : kCases) {
    const testing::CommandResult result = testing::RunCommand(
        {kSetfattr, "-n", "user.DOSATTRIB", "-v", c.value, (tree_ / "c" / c.folder).string()},
        testing::BaseEnvironment());
    // The refused value leaves its folder unmarked, so the attributes checked next are those of a
    // plain directory.
    EXPECT_EQ(result.status == 0, c.accepted) << c.value << ": " << result.err;
    EXPECT_EQ(Attributes(std::string("c:\\") + c.folder), c.bits) << c.value;
  }
}

// The digits are hexadecimal with or without the prefix, so "20" is 0x20, or 32. The strings with
// a NUL are built with their length, because a plain literal would end there: "0x2" before the NUL
// gives 2, while a NUL in first place leaves no digits and gives no value.
TEST(DosAttributes, Values) {
  const struct {
    std::string value;
    std::optional<uint32_t> bits;
  } kCases[] = {
      {"0x4", 4},         {"0X26", 0x26},       {"20", 0x20},         {std::string("0x2\0\x01", 5), 2},
      {"", std::nullopt}, {"0x", std::nullopt}, {"zz", std::nullopt}, {std::string("\0x4", 3), std::nullopt},
  };
  for (const auto& c : kCases) EXPECT_EQ(DosAttributesOf(c.value), c.bits) << c.value;
}

// A name without a drive belongs to C, the drive letter becomes a capital, and both kinds of slash
// separate folders, whose case is kept. Only a leading forward slash makes a Linux path, which has
// no drive. In "c:\a\.\b\..\c" the "." is dropped and ".." takes "b" away, leaving folder "a" and
// name "c"; a ".." at the root is ignored.
TEST(ParsedNames, TakenApart) {
  const struct {
    const char* name;
    const char* driveAndPath;
    std::vector<std::string> directories;
    const char* last;
  } kCases[] = {
      {"c:\\maps\\old\\prague.map", "C:\\maps\\old\\", {"maps", "old"}, "prague.map"},
      {"d:/Maps/x", "D:\\Maps\\", {"Maps"}, "x"},
      {"\\file.txt", "C:\\", {}, "file.txt"},
      {"file.txt", "C:\\", {}, "file.txt"},
      {"c:", "C:\\", {}, ""},
      {"c:\\dir\\", "C:\\dir\\", {"dir"}, ""},
      {"c:\\a\\.\\b\\..\\c", "C:\\a\\", {"a"}, "c"},
      {"c:\\a\\b\\..", "C:\\a\\", {"a"}, ""},
      {"c:\\..\\..\\x", "C:\\", {}, "x"},
      {"/tmp/trail/x.plt", "/tmp/trail/", {"tmp", "trail"}, "x.plt"},
      {"", "C:\\", {}, ""},
  };
  for (const auto& c : kCases) {
    const ParsedName parsed(c.name);
    EXPECT_EQ(parsed.DriveAndPath(), c.driveAndPath) << c.name;
    EXPECT_EQ(parsed.Directories(), c.directories) << c.name;
    EXPECT_EQ(parsed.Name(), c.last) << c.name;
    EXPECT_EQ(parsed.IsRoot(), c.directories.empty()) << c.name;
  }
  // Three folders take three pops to reach the root. The fourth pop finds nothing to remove and
  // leaves the root as it is.
  ParsedName walk("c:\\a\\b\\c\\f");
  walk.PopDirectory();
  EXPECT_EQ(walk.DriveAndPath(), "C:\\a\\b\\");
  walk.PopDirectory();
  walk.PopDirectory();
  EXPECT_TRUE(walk.IsRoot());
  walk.PopDirectory();
  EXPECT_EQ(walk.DriveAndPath(), "C:\\");
}

TEST_F(FileAttributes, UniqueNames) {
  tree_.Write("c/Docs/report.txt", "x");
  tree_.Write("c/Docs/report(01).txt", "x");
  tree_.Write("c/Docs/notes", "x");
  tree_.Write("c/v1.2/log", "x");
  tree_.Write("c/.profile", "x");
  // This link points at itself, so following it never ends. As a folder on the way it gives
  // kGeneral, but as the last part of a name it is simply an entry that is taken, like the
  // dangling link below.
  tree_.Link("c/loop", "loop");
  tree_.Link("c/dangling", "nowhere");
  // The number goes before the extension and the caller's spelling is kept: report.txt and
  // report(01).txt exist, so REPORT.TXT becomes REPORT(02).TXT. Neither the dot in the folder
  // "v1.2" nor the leading dot of ".profile" starts an extension. A name in a missing folder is
  // free and comes back unchanged.
  const struct {
    const char* name;
    int32_t result;
    const char* after;
  } kCases[] = {
      {"c:\\docs\\new.txt", 0, "c:\\docs\\new.txt"},
      {"c:\\docs\\report.txt", 0, "c:\\docs\\report(02).txt"},
      {"c:\\DOCS\\REPORT.TXT", 0, "c:\\DOCS\\REPORT(02).TXT"},
      {"c:\\docs\\notes", 0, "c:\\docs\\notes(01)"},
      {"c:\\v1.2\\log", 0, "c:\\v1.2\\log(01)"},
      {"c:\\.profile", 0, "c:\\.profile(01)"},
      {"c:\\docs\\", error::kBadName, "c:\\docs\\"},
      {"c:\\a:b", error::kBadName, "c:\\a:b"},
      {"c:", error::kBadName, "c:"},
      {"c:\\", error::kBadName, "c:\\"},
      {"\\", error::kBadName, "\\"},
      {"c:\\docs\\..", error::kBadName, "c:\\docs\\.."},
      {"c:\\docs\\.", error::kBadName, "c:\\docs\\."},
      {"c:\\new\\", 0, "c:\\new\\"},
      {"d:", error::kBadName, "d:"},
      {"c:\\missing\\new.txt", 0, "c:\\missing\\new.txt"},
      {"c:\\docs\\notes\\below", error::kPathNotFound, "c:\\docs\\notes\\below"},
      {"c:\\loop\\file", error::kGeneral, "c:\\loop\\file"},
      {"c:\\loop", 0, "c:\\loop(01)"},
      {"c:\\dangling", 0, "c:\\dangling(01)"},
  };
  for (const auto& c : kCases) {
    std::string name = c.name;
    EXPECT_EQ(MakeUniqueFileName(files_, name), c.result) << c.name;
    // The name is both input and output. For the failing cases `after` repeats the input, so a
    // failure must leave the name untouched.
    EXPECT_EQ(name, c.after) << c.name;
  }
  // The name has 8 + 242 + 4 = 254 characters and fits the limit of 255 passed below, but "(01)"
  // would make it 258.
  std::string longName = "c:\\docs\\" + std::string(242, 'n') + ".txt";
  tree_.Write("c/Docs/" + std::string(242, 'n') + ".txt", "x");
  EXPECT_EQ(MakeUniqueFileName(files_, longName, 255), error::kBadName) << "the numbered name does not fit";
  // Takes every number from (01) to (99). The plain "f" written after the loop is needed too, or
  // that name would be free and no number would be tried.
  for (int i = 1; i <= 99; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "c/full/f(%02d)", i);
    tree_.Write(name, "x");
  }
  tree_.Write("c/full/f", "x");
  std::string full = "c:\\full\\f";
  EXPECT_EQ(MakeUniqueFileName(files_, full), error::kAlreadyExists);
}

TEST_F(FileAttributes, AFolderThatCannotBeSearchedHasNoFreeNames) {
  // Its entries cannot be looked up, so a name in it is not known to be free: the folder's error, not the
  // name back. Root searches every folder; the look-up runs in a child that is an ordinary user then.
  tree_.Write("c/Locked/report.txt", "x");
  // Opens the tree and its "c" folder to everybody, so that the child gets as far as Locked and is
  // refused there, not earlier.
  for (const char* folder : {"", "c"}) fs::permissions(tree_ / folder, fs::perms::all);
  const bool root = ::geteuid() == 0;
  // Root's folder closed to others, or our own folder closed to ourselves.
  fs::permissions(tree_ / "c/Locked", root ? fs::perms::owner_all : fs::perms::none);
  // Root given up with setuid cannot be taken back, so this happens in a child and the test
  // process keeps its rights.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group has to change first, because without root the process may no longer change it.
    if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
    std::string name = "c:\\locked\\report.txt";
    // Error codes are negative, so the child negates the result to fit an exit status, and the
    // parent turns it back. 100 and 101 stand for a failed change of user and a changed name.
    const int32_t result = MakeUniqueFileName(files_, name);
    ::_exit(name == "c:\\locked\\report.txt" ? -result : 101);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Opened again before the remaining checks, so that the tree can be removed even if one of them
  // ends the test.
  fs::permissions(tree_ / "c/Locked", fs::perms::owner_all);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(-WEXITSTATUS(status), error::kAccessDenied);
}

TEST_F(FileAttributes, VolumeNamesComeFromLabels) {
  // Drives are counted from 0 for A, so 2 is C and 3 is D. Both -1 and 26 lie just outside the
  // range 0 to 25 and give an empty name.
  EXPECT_EQ(VolumeName(files_, 2), "") << "a folder in a file system without a label";
  EXPECT_EQ(VolumeName(files_, 3), "") << "an unmapped drive";
  EXPECT_EQ(VolumeName(files_, -1), "");
  EXPECT_EQ(VolumeName(files_, 26), "");
  // Labels that point at no block device are not the drive's.
  testing::FixtureTree root;
  root.Write("dev/sda1", "");
  // Laid out as udev does it: the link's name is the escaped label and its target leads up to
  // dev/sda1, which is an ordinary file here.
  root.Link("dev/disk/by-label/TRAIL\\x20CARD", "../../sda1");
  SystemRoot::Shared().Set(root.Path());
  EXPECT_EQ(VolumeName(files_, 2), "");
  // The root is shared by the whole process, so later tests would look into the removed tree
  // without this. The check above is an EXPECT, so a failure there still gets here.
  SystemRoot::Shared().Set("/");
}

// A backslash, an x and two hexadecimal digits stand for one byte: \x20 is a space. An escape that
// is cut short or has other characters in place of the digits stays as it is written.
TEST(VolumeLabels, UdevEscapes) {
  EXPECT_EQ(UnescapeLabel("TRAIL\\x20CARD"), "TRAIL CARD");
  EXPECT_EQ(UnescapeLabel("a\\x2fb"), "a/b");
  EXPECT_EQ(UnescapeLabel("plain"), "plain");
  EXPECT_EQ(UnescapeLabel("end\\x2"), "end\\x2");
  EXPECT_EQ(UnescapeLabel("bad\\xZZ"), "bad\\xZZ");
}

}  // namespace
}  // namespace trailmark::platform
