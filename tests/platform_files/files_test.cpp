/*
 * Runs a file server that maps drive letters to folders, a line reader and an atomic file writer
 * against real files, and checks both their result codes and what they leave on disk. The fixture
 * gives each test a new temporary folder with drive C mapped; names with a drive letter go through
 * the server's Resolve, while the reader and writer tests mostly pass host paths below root_
 * directly. Small helpers separate calls that must succeed from calls whose failure code is the
 * subject. The later tests need POSIX features: FIFOs, symbolic links, forked processes and /proc.
 */
#include "platform/storage/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "frame/leave.h"
#include "tests/support/leave_code.h"

namespace trailmark::platform {
namespace {

namespace fs = std::filesystem;

using trailmark::testing::LeaveCode;

// A private temporary folder with drive C mapped to its "c" subfolder, removed afterwards.
class FileServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/files-test-XXXXXX";
    // mkdtemp writes the folder's real name over the six X characters, so the pattern is a mutable
    // string and top_ is taken from it after the call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    top_ = pattern;
    root_ = top_ / "c";
    fs::create_directories(root_);
    ASSERT_EQ(files_.MapDrive('C', root_), error::kNone);
  }
  void TearDown() override {
    // The error_code overload reports a failed removal through ec instead of throwing out of the
    // teardown.
    std::error_code ec;
    fs::remove_all(top_, ec);
  }

  // Creates missing parent folders and overwrites an existing file. The unnamed stream is
  // destroyed at the end of its statement, so the file is closed before the test goes on to open
  // it.
  void WriteFile(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

  // Binary mode keeps CR, LF and NUL bytes as stored. A file that cannot be opened also gives an
  // empty string.
  static std::string ReadFileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The file server's answers, each checked to succeed, and the codes of those that fail.
  fs::path Resolved(std::string_view name) const {
    fs::path path;
    EXPECT_EQ(files_.Resolve(name, path), error::kNone) << name;
    return path;
  }
  // Makes no expectation of its own, so a test can compare the code with the failure it wants; the
  // path is dropped.
  int32_t ResolveCode(std::string_view name) const {
    fs::path path;
    return files_.Resolve(name, path);
  }
  bool Exists(std::string_view name) const {
    bool exists = false;
    EXPECT_EQ(files_.Exists(name, exists), error::kNone) << name;
    return exists;
  }
  int32_t ExistsCode(std::string_view name) const {
    bool exists = false;
    return files_.Exists(name, exists);
  }
  int64_t Size(std::string_view name) const {
    // Starts at -1, which no real file size equals, so an output left unset cannot pass for an
    // empty file.
    int64_t size = -1;
    EXPECT_EQ(files_.FileSize(name, size), error::kNone) << name;
    return size;
  }
  int32_t SizeCode(std::string_view name) const {
    int64_t size = -1;
    return files_.FileSize(name, size);
  }
  fs::path CreatedRoot(char letter) const {
    fs::path root;
    EXPECT_EQ(files_.CreateDriveRoot(letter, root), error::kNone) << letter;
    return root;
  }
  int32_t CreateRootCode(char letter) const {
    fs::path root;
    return files_.CreateDriveRoot(letter, root);
  }

  fs::path top_;
  fs::path root_;
  FileServer files_;
};

TEST_F(FileServerTest, DefaultDriveIsUnderHome) {
  const char* saved = std::getenv("HOME");
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  const std::optional<std::string> oldHome = saved ? std::optional<std::string>(saved) : std::nullopt;
  setenv("HOME", top_.c_str(), 1);
  // HOME points to the test folder just while this object is constructed. The checks below run
  // after it is restored, so they hold only if the constructor itself took the value.
  const FileServer fresh;
  if (oldHome) {
    setenv("HOME", oldHome->c_str(), 1);
  } else {
    unsetenv("HOME");
  }
  EXPECT_EQ(fresh.DriveRoot('C'), top_ / ".local/share/trailmark/c");
  EXPECT_EQ(fresh.MappedDrives(), std::vector<char>{'C'});
  EXPECT_FALSE(fs::exists(top_ / ".local")) << "the drive root is created only on demand";
}

TEST_F(FileServerTest, MapsDrivesByLetterInEitherCase) {
  // Mapping does not need the folder to exist. The trailing slash is dropped, so DriveRoot gives
  // "dee" and not "dee/".
  ASSERT_EQ(files_.MapDrive('d', top_ / "dee/"), error::kNone);
  // A relative root becomes absolute, based on the current directory.
  ASSERT_EQ(files_.MapDrive('Z', "relative/zed"), error::kNone);
  EXPECT_EQ(files_.DriveRoot('D'), top_ / "dee");
  EXPECT_EQ(files_.DriveRoot('d'), top_ / "dee");
  EXPECT_EQ(files_.DriveRoot('z'), fs::current_path() / "relative/zed");
  EXPECT_EQ(files_.DriveRoot('q'), std::nullopt);
  EXPECT_EQ(files_.DriveRoot('1'), std::nullopt);
  EXPECT_EQ(files_.MappedDrives(), (std::vector<char>{'C', 'D', 'Z'}));
  EXPECT_EQ(Resolved("D:\\x.txt"), top_ / "dee/x.txt");

  // Unmapping takes a letter in either case, too: 'z' removes what was mapped as 'Z'.
  files_.UnmapDrive('z');
  EXPECT_EQ(files_.MappedDrives(), (std::vector<char>{'C', 'D'}));
  EXPECT_EQ(files_.MapDrive('1', top_), error::kBadName);
  EXPECT_EQ(files_.MapDrive('E', fs::path()), error::kBadName);
}

// Components are matched one by one against what is on disk, ignoring case, after "." and ".." are
// worked out on the name alone. In "c:\maps\x\..\prague.map" the folder x does not exist, yet ".."
// just cancels it and the rest matches Maps/Prague.MAP.
TEST_F(FileServerTest, ResolvesNamesAgainstTheDrive) {
  WriteFile(root_ / "Maps/Prague.MAP", "map");
  WriteFile(root_ / "Maps/Old Town/Plan.txt", "plan");
  const struct {
    std::string_view name;
    fs::path expected;  // relative to drive C's root
  } cases[] = {
      {"c:\\maps\\prague.map", "Maps/Prague.MAP"},  // existing components keep their case
      {"C:/MAPS/PRAGUE.map", "Maps/Prague.MAP"},
      {"\\maps\\prague.map", "Maps/Prague.MAP"},  // default drive
      {"maps\\prague.map", "Maps/Prague.MAP"},    // no current directory: from the root
      {"c:maps\\prague.map", "Maps/Prague.MAP"},
      {"c:\\MAPS\\old town\\PLAN.TXT", "Maps/Old Town/Plan.txt"},
      {"c:\\maps\\New.Map", "Maps/New.Map"},                   // a new component keeps the name's case
      {"c:\\MAPS\\NewDir\\old town", "Maps/NewDir/old town"},  // nothing below a new component is matched
      {"c:\\maps\\.\\prague.map", "Maps/Prague.MAP"},
      {"c:\\maps\\\\prague.map", "Maps/Prague.MAP"},
      {"c:\\maps\\x\\..\\prague.map", "Maps/Prague.MAP"},
      {"c:\\..\\..\\maps", "Maps"},  // ".." at the root stays at the root
      {"c:\\maps\\..\\..\\..\\etc\\passwd", "etc/passwd"},
      {"..", ""},
      {"c:", ""},
      {"c:\\", ""},
      {"c:\\maps\\", "Maps"},
  };
  for (const auto& c : cases) {
    // root_ joined with an empty path would end in a separator and compare unequal to root_, so an
    // empty expectation stands for root_ itself.
    EXPECT_EQ(Resolved(c.name), c.expected.empty() ? root_ : root_ / c.expected) << c.name;
  }
}

// Needs a file system that tells case apart, since both folders must exist side by side. An exact
// match wins; with none, "Data" comes before "data" because 'D' is 0x44 and 'd' is 0x64.
TEST_F(FileServerTest, PrefersTheExactNameAmongCaseVariants) {
  fs::create_directories(root_ / "data");
  fs::create_directories(root_ / "Data");
  EXPECT_EQ(Resolved("c:\\data"), root_ / "data");
  EXPECT_EQ(Resolved("c:\\Data"), root_ / "Data");
  EXPECT_EQ(Resolved("c:\\DATA"), root_ / "Data");  // the first in byte order
}

// A leading forward slash bypasses the drives: no case matching, no folding of "..", and no need
// for drive C, which is unmapped before the last check. A leading backslash, by contrast, means
// the root of the default drive.
TEST_F(FileServerTest, TakesAbsolutePosixPathsAsTheyStand) {
  EXPECT_EQ(Resolved("/tmp/X.plt"), fs::path("/tmp/X.plt"));
  EXPECT_EQ(Resolved("/tmp/../etc/Track.PLT"), fs::path("/tmp/../etc/Track.PLT"));
  files_.UnmapDrive('C');
  EXPECT_EQ(Resolved("/tmp/x.plt"), fs::path("/tmp/x.plt"));
}

TEST_F(FileServerTest, RefusesUnmappedDrivesAndBadNames) {
  // The names are std::string so that they can hold a NUL. The explicit lengths carry the bytes
  // past it: "c:\a", the NUL and "b" make 6.
  const struct {
    std::string name;
    int32_t code;
  } cases[] = {
      {"q:\\x.txt", kNotReady},
      {"", error::kBadName},
      {std::string("c:\\a\0b", 6), error::kBadName},
      {std::string("/tmp/a\0b", 8), error::kBadName},
      {"c:\\maps\\a:b", error::kBadName},
      {"1:\\x", error::kBadName},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResolveCode(c.name), c.code) << c.name;
  }
  // A name without a letter falls back on drive C, so it fails with the same code as "c:\x.txt"
  // once C is unmapped.
  files_.UnmapDrive('C');
  EXPECT_EQ(ResolveCode("x.txt"), kNotReady);
  EXPECT_EQ(ExistsCode("c:\\x.txt"), kNotReady);
}

TEST_F(FileServerTest, ReportsExistenceAndSize) {
  WriteFile(root_ / "Tracks/Day1.plt", "12345");
  EXPECT_TRUE(Exists("c:\\tracks\\day1.PLT"));
  EXPECT_TRUE(Exists("c:\\TRACKS"));
  // A missing file is a successful answer of false, not an error code.
  EXPECT_FALSE(Exists("c:\\tracks\\day2.plt"));
  EXPECT_EQ(Size("c:\\tracks\\DAY1.plt"), 5);
  // The size query tells three failures apart: no such file in an existing folder, no such folder,
  // and a name that is a folder.
  EXPECT_EQ(SizeCode("c:\\tracks\\day2.plt"), error::kNotFound);
  EXPECT_EQ(SizeCode("c:\\nowhere\\day2.plt"), error::kPathNotFound);
  EXPECT_EQ(SizeCode("c:\\tracks"), error::kAccessDenied);
}

TEST_F(FileServerTest, CreatesTheDriveRootOnDemand) {
  // Two levels are missing here, "e" and "deeper", and CreateDriveRoot has to make both.
  ASSERT_EQ(files_.MapDrive('E', top_ / "e/deeper"), error::kNone);
  EXPECT_EQ(CreatedRoot('e'), top_ / "e/deeper");
  EXPECT_TRUE(fs::is_directory(top_ / "e/deeper"));
  EXPECT_EQ(CreatedRoot('E'), top_ / "e/deeper");  // already there

  // A plain file in the place of the root is reported and not replaced, whereas an existing folder
  // counts as success.
  WriteFile(top_ / "plainfile", "x");
  ASSERT_EQ(files_.MapDrive('F', top_ / "plainfile"), error::kNone);
  EXPECT_EQ(CreateRootCode('F'), error::kAlreadyExists);
  EXPECT_EQ(CreateRootCode('G'), kNotReady);
}

// Makes exactly `calls` reads and does not stop at an error, so tests can look past a refused line
// or past the end. The same string is passed each time; an empty text beside an error code
// therefore shows that ReadLine cleared the previous line.
std::vector<std::pair<int32_t, std::string>> ReadAll(LineReader& reader, int calls) {
  std::vector<std::pair<int32_t, std::string>> results;
  std::string line;
  for (int i = 0; i < calls; ++i) {
    const int32_t code = reader.ReadLine(line);
    results.emplace_back(code, line);
  }
  return results;
}

TEST_F(FileServerTest, LineReaderAcceptsCrLfAndLf) {
  using Lines = std::vector<std::pair<int32_t, std::string>>;
  // maxLength counts the text without its line end: with a limit of 4, "abcd\r\n" fits and
  // "abcde\n" does not. In "abcd\r\r\n" one CR belongs to the line end and the other to the text,
  // which makes 5 bytes. A refused line is skipped whole, so "xy" is read next. A CR at the very
  // end of the content is dropped as well: "last\r" gives "last".
  const struct {
    std::string content;
    std::size_t maxLength;
    Lines expected;
  } cases[] = {
      {"one\r\ntwo\nthree",
       256,
       {{0, "one"}, {0, "two"}, {0, "three"}, {error::kEof, ""}, {error::kEof, ""}}},
      {"a\n\nb\r\n", 256, {{0, "a"}, {0, ""}, {0, "b"}, {error::kEof, ""}}},
      {"", 256, {{error::kEof, ""}}},
      {"\r\n", 256, {{0, ""}, {error::kEof, ""}}},
      {"a\rb\nlast\r", 256, {{0, "a\rb"}, {0, "last"}, {error::kEof, ""}}},  // only a CR before LF goes
      {"abcd\r\nabcde\nxy\nabcd\r\r\n",
       4,
       {{0, "abcd"}, {error::kStringTooLong, ""}, {0, "xy"}, {error::kStringTooLong, ""}, {error::kEof, ""}}},
      {std::string("nul\0inside\n", 11), 256, {{0, std::string("nul\0inside", 10)}, {error::kEof, ""}}},
  };
  for (const auto& c : cases) {
    WriteFile(root_ / "lines.txt", c.content);
    LineReader reader(c.maxLength);
    // Opened under another case than it was written, so the path comes from the server's name
    // matching.
    ASSERT_EQ(reader.Open(Resolved("LINES.TXT")), 0);
    EXPECT_EQ(ReadAll(reader, static_cast<int>(c.expected.size())), c.expected) << c.content;
  }
}

TEST_F(FileServerTest, LineReaderOpenFailures) {
  // A reader that was not opened, or was closed again, answers kBadHandle; a failed Open leaves it
  // closed.
  LineReader reader;
  std::string line;
  EXPECT_EQ(reader.ReadLine(line), error::kBadHandle);
  EXPECT_EQ(reader.Open(root_ / "missing.txt"), error::kNotFound);
  EXPECT_EQ(reader.Open(root_ / "nowhere/missing.txt"), error::kPathNotFound);
  EXPECT_EQ(reader.Open(root_), error::kAccessDenied);
  EXPECT_FALSE(reader.IsOpen());
  WriteFile(root_ / "x.txt", "x\n");
  ASSERT_EQ(reader.Open(root_ / "x.txt"), 0);
  EXPECT_TRUE(reader.IsOpen());
  reader.Close();
  EXPECT_EQ(reader.ReadLine(line), error::kBadHandle);
}

TEST_F(FileServerTest, LineReaderCanCutLongLines) {
  using Lines = std::vector<std::pair<int32_t, std::string>>;
  // With kCut a long line gives its first 4 bytes and success, and the rest of it is skipped. The
  // cut comes after the line end is removed: "abc\r\r\n" keeps "abc\r", exactly 4 bytes, while
  // "abcd\r\r\n" loses its extra CR to the cut. The 200000-byte line shows that the skipping goes
  // on across blocks.
  const struct {
    std::string content;
    Lines expected;
  } cases[] = {
      {"abcdefgh\nxy\n", {{0, "abcd"}, {0, "xy"}, {error::kEof, ""}}},
      {"abcd\r\nabcde\r\nabc\r\r\n", {{0, "abcd"}, {0, "abcd"}, {0, "abc\r"}, {error::kEof, ""}}},
      {"abcd\r\r\n", {{0, "abcd"}, {error::kEof, ""}}},
      {std::string(200000, 'z') + "\nlast", {{0, "zzzz"}, {0, "last"}, {error::kEof, ""}}},
  };
  for (const auto& c : cases) {
    WriteFile(root_ / "cut.txt", c.content);
    LineReader reader(4, LineReader::LongLines::kCut);
    ASSERT_EQ(reader.Open(root_ / "cut.txt"), 0);
    // The message is cut to 20 bytes so that a failure does not print the 200000-byte line.
    EXPECT_EQ(ReadAll(reader, static_cast<int>(c.expected.size())), c.expected) << c.content.substr(0, 20);
  }
}

TEST_F(FileServerTest, LineReaderReadsLinesAcrossItsBlocks) {
  // Lines of every length around the 64 KiB block boundary.
  std::string content;
  std::vector<std::pair<int32_t, std::string>> expected;
  // Lengths run from 0 to 299 and repeat, with LF after even lines and CR LF after odd ones. One
  // round is 44850 bytes of text and 450 of line ends, 45300 in all, which does not divide 65536,
  // so the boundaries at 65536, 131072 and 196608 fall at different places within a round.
  for (int i = 0; content.size() < 200000; ++i) {
    std::string line(static_cast<std::size_t>(i % 300), static_cast<char>('a' + i % 26));
    content += line + (i % 2 ? "\r\n" : "\n");
    expected.emplace_back(0, line);
  }
  expected.emplace_back(error::kEof, "");
  WriteFile(root_ / "blocks.txt", content);
  // The longest line has 299 bytes, so the limit of 300 refuses none.
  LineReader reader(300);
  ASSERT_EQ(reader.Open(root_ / "blocks.txt"), 0);
  EXPECT_EQ(ReadAll(reader, static_cast<int>(expected.size())), expected);
}

TEST_F(FileServerTest, LineReaderRefusesWhatIsNoFile) {
  LineReader reader;
  // Nothing opens the other end of this FIFO, so an ordinary blocking open would hang the test.
  ASSERT_EQ(mkfifo((root_ / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(reader.Open(root_ / "fifo"), error::kAccessDenied);  // without blocking for a writer
  EXPECT_EQ(reader.Open("/dev/zero"), error::kAccessDenied);     // a line that never ends
  EXPECT_FALSE(reader.IsOpen());
}

// Directory iteration has no fixed order; sorting lets tests compare the result with a literal
// list.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(FileServerTest, AtomicFileWriterReplacesOnlyOnCommit) {
  WriteFile(root_ / "data.txt", "old content");
  {
    AtomicFileWriter writer;
    ASSERT_EQ(writer.Open(root_ / "data.txt"), 0);
    EXPECT_EQ(writer.TemporaryPath().parent_path(), root_);
    ASSERT_EQ(writer.Write("new ", 4), 0);
    ASSERT_EQ(writer.Write("content", 7), 0);
    // Until the commit the folder holds both the old file and the temporary one, and a reader of
    // the target still sees the old bytes.
    EXPECT_EQ(Entries(root_).size(), 2u);
    EXPECT_EQ(ReadFileText(root_ / "data.txt"), "old content");
    ASSERT_EQ(writer.Commit(), 0);
  }
  EXPECT_EQ(ReadFileText(root_ / "data.txt"), "new content");
  EXPECT_EQ(Entries(root_), std::vector<std::string>{"data.txt"});

  // Abandoned, or destroyed without a commit: the old file stays and the temporary file goes.
  {
    AtomicFileWriter writer;
    ASSERT_EQ(writer.Open(root_ / "data.txt"), 0);
    ASSERT_EQ(writer.Write("lost", 4), 0);
  }
  AtomicFileWriter writer;
  ASSERT_EQ(writer.Open(root_ / "data.txt"), 0);
  // Abandon closes the writer, so the commit after it fails with kBadHandle, but the same object
  // can be opened again, as the next step does.
  writer.Abandon();
  EXPECT_EQ(writer.Commit(), error::kBadHandle);
  EXPECT_EQ(ReadFileText(root_ / "data.txt"), "new content");
  EXPECT_EQ(Entries(root_), std::vector<std::string>{"data.txt"});

  // A new file.
  ASSERT_EQ(writer.Open(root_ / "fresh.txt"), 0);
  // A commit without a single Write is valid and makes an empty file.
  ASSERT_EQ(writer.Commit(), 0);
  EXPECT_EQ(ReadFileText(root_ / "fresh.txt"), "");
}

TEST_F(FileServerTest, AtomicFileWriterOpenFailures) {
  AtomicFileWriter writer;
  EXPECT_EQ(writer.Open(root_ / "nowhere" / "x.txt"), error::kPathNotFound);
  fs::create_directory(root_ / "folder");
  EXPECT_EQ(writer.Open(root_ / "folder"), error::kAccessDenied);
  ASSERT_EQ(mkfifo((root_ / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(writer.Open(root_ / "fifo"), error::kAccessDenied);
  EXPECT_FALSE(writer.IsOpen());
  EXPECT_EQ(writer.Write("x", 1), error::kBadHandle);
  // The refused opens left no temporary file behind; the two entries are the ones made by the
  // test.
  EXPECT_EQ(Entries(root_), (std::vector<std::string>{"fifo", "folder"}));
}

// The temporary file's name keeps the target's name where it can, and stays within a folder entry's 255
// bytes for every target name that fits one.
TEST_F(FileServerTest, AtomicFileWriterTemporaryNamesFitBesideAnyName) {
  // A short name gets 3 extra bytes: a dot in front and ".~" behind. At 200 bytes the prefix is
  // 203 long, and longer names are cut to stay at that length.
  EXPECT_EQ(AtomicFileWriter::TemporaryPrefix("day1.plt"), ".day1.plt.~");
  EXPECT_EQ(AtomicFileWriter::TemporaryPrefix(std::string(200, 'a')), "." + std::string(200, 'a') + ".~");
  // Longer names are cut and completed with a hash of the whole name: two names that differ only at the
  // end still differ.
  const std::string a = AtomicFileWriter::TemporaryPrefix(std::string(254, 'a') + "1");
  const std::string b = AtomicFileWriter::TemporaryPrefix(std::string(254, 'a') + "2");
  // The dot, 183 bytes of the name and "~" make 185, which leaves 18 for the rest. A prefix of 203
  // leaves 52 of the 255 bytes for the process ID and number that follow it.
  EXPECT_EQ(a.size(), 203u);
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.starts_with("." + std::string(183, 'a') + "~"));
  // The lengths lie on both sides of the cut at 200 and go up to the longest entry name. Uncut, a
  // name of 246 would give a prefix of 249 and leave just 6 bytes for the process ID and number.
  for (const std::size_t length : {1, 200, 201, 246, 255}) {
    const std::string name(length, 'n');
    AtomicFileWriter writer;
    ASSERT_EQ(writer.Open(root_ / name), 0) << length;
    EXPECT_LE(writer.TemporaryPath().filename().string().size(), 255u) << length;
    ASSERT_EQ(writer.Commit(), 0) << length;
    EXPECT_TRUE(fs::exists(root_ / name)) << length;
  }
}

// A process that is killed while it saves leaves its temporary file; the next save of the same file removes
// it once that process no longer runs, and nothing else.
TEST_F(FileServerTest, AtomicFileWriterRemovesTheTemporariesOfDeadProcesses) {
  // A process that has ended, and one that runs.
  const pid_t dead = fork();
  // _exit skips the exit handlers and stdio buffers that the child copied from the test process.
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  // Waiting also reaps the child. Unreaped, it would stay a zombie whose process ID still counts
  // as existing.
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  const pid_t alive = fork();
  if (alive == 0) {
    pause();
    _exit(0);
  }
  ASSERT_GT(alive, 0);
  const std::string prefix = AtomicFileWriter::TemporaryPrefix("t.plt");
  // A temporary's name is the prefix, the process ID, a hyphen and a number.
  const std::string deadOnes[] = {prefix + std::to_string(dead) + "-0",
                                  prefix + std::to_string(dead) + "-17"};
  // Each name misses one condition for removal. The last three are malformed: a letter after the
  // number, no process ID, and no leading dot.
  const std::string kept[] = {
      prefix + std::to_string(alive) + "-3",                                         // its process runs
      prefix + std::to_string(getpid()) + "-999999",                                 // this process
      AtomicFileWriter::TemporaryPrefix("other.plt") + std::to_string(dead) + "-0",  // another file's
      prefix + std::to_string(dead),                                                 // not a temporary's name
      prefix + std::to_string(dead) + "-1x",
      prefix + "-1",
      "t.plt.~" + std::to_string(dead) + "-0",
  };
  for (const std::string& name : deadOnes) WriteFile(root_ / name, "stale");
  for (const std::string& name : kept) WriteFile(root_ / name, "kept");
  fs::create_directory(root_ / (prefix + std::to_string(dead) + "-5"));  // a folder is never removed
  WriteFile(root_ / "t.plt", "old");

  AtomicFileWriter writer;
  ASSERT_EQ(writer.Open(root_ / "t.plt"), 0);
  ASSERT_EQ(writer.Commit(), 0);
  // The child has to run until the commit is done, or its temporary would count as a dead one. It
  // is then killed, as pause would not return by itself, and reaped.
  kill(alive, SIGKILL);
  waitpid(alive, nullptr, 0);

  for (const std::string& name : deadOnes) EXPECT_FALSE(fs::exists(root_ / name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(root_ / name)) << name;
  EXPECT_TRUE(fs::is_directory(root_ / (prefix + std::to_string(dead) + "-5")));
}

// A target that is a symbolic link is written where its chain of links ends, also when no file is there yet;
// the links stay.
TEST_F(FileServerTest, AtomicFileWriterWritesThroughLinks) {
  fs::create_directories(root_ / "real");
  // The order of the rows matters: "chain" points to the link "relative" made by the first row. A
  // relative target counts from the link's folder, not from the current directory.
  const struct {
    std::string link;
    fs::path target;  // as the link gives it
    fs::path written;
  } cases[] = {
      {"relative", "real/one.txt", root_ / "real/one.txt"},
      {"absolute", root_ / "real/two.txt", root_ / "real/two.txt"},
      {"chain", "relative", root_ / "real/one.txt"},
      {"existing", "real/three.txt", root_ / "real/three.txt"},
  };
  WriteFile(root_ / "real/three.txt", "old");
  for (const auto& c : cases) {
    fs::create_symlink(c.target, root_ / c.link);
    AtomicFileWriter writer;
    ASSERT_EQ(writer.Open(root_ / c.link), 0) << c.link;
    EXPECT_EQ(writer.TemporaryPath().parent_path(), c.written.parent_path()) << c.link;
    // The link's own name is the content, so the check shows which save wrote the file:
    // real/one.txt holds "relative" first and "chain" two rows later.
    ASSERT_EQ(writer.Write(c.link.data(), c.link.size()), 0);
    ASSERT_EQ(writer.Commit(), 0) << c.link;
    EXPECT_TRUE(fs::is_symlink(root_ / c.link)) << c.link;
    EXPECT_EQ(ReadFileText(c.written), c.link) << c.link;
  }
  // A loop of links is refused, and so is a link into a folder that does not exist.
  fs::create_symlink("loop2", root_ / "loop1");
  fs::create_symlink("loop1", root_ / "loop2");
  AtomicFileWriter writer;
  // A loop has no result code of its own and comes back as kGeneral; the kept error number tells
  // what it was.
  EXPECT_EQ(writer.Open(root_ / "loop1"), error::kGeneral);
  EXPECT_EQ(writer.SystemError(), ELOOP);
  fs::create_symlink("nowhere/x.txt", root_ / "lost");
  EXPECT_EQ(writer.Open(root_ / "lost"), error::kPathNotFound);
  EXPECT_TRUE(fs::is_symlink(root_ / "loop1"));
  EXPECT_TRUE(fs::is_symlink(root_ / "lost"));
}

// The C library's error numbers stay with the failures, for diagnostics.
TEST_F(FileServerTest, FailuresKeepTheSystemsErrorNumber) {
  LineReader reader;
  EXPECT_EQ(reader.Open(root_ / "missing"), error::kNotFound);
  EXPECT_EQ(reader.SystemError(), ENOENT);
  // /proc/self/mem opens, and its first byte (address 0) cannot be read.
  ASSERT_EQ(reader.Open("/proc/self/mem"), 0);
  // A successful Open clears the ENOENT left by the failed one.
  EXPECT_EQ(reader.SystemError(), 0);
  std::string line;
  EXPECT_EQ(reader.ReadLine(line), error::kGeneral);
  EXPECT_EQ(reader.SystemError(), EIO);
  AtomicFileWriter writer;
  EXPECT_EQ(writer.Open(root_ / "nowhere" / "x"), error::kPathNotFound);
  EXPECT_EQ(writer.SystemError(), ENOENT);
}

}  // namespace
}  // namespace trailmark::platform
