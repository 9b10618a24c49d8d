/*
 * Checks how FillMemoryRecord turns /proc/meminfo into byte counts that fit 32-bit signed fields.
 * A table pairs meminfo texts with the expected fields, and one test writes each text into the
 * fixture tree and fills a new record from it. A second test walks through the ways the source can
 * be missing or unreadable and the error code each gives. The last one reads the real machine.
 */
#include "platform/system/memory_info.h"

#include <gtest/gtest.h>

#include <string>

#include "frame/leave.h"
#include "tests/platform_machine/root_fixture.h"

namespace trailmark::platform {
namespace {

using MemoryInfo = SystemRootTest;

// Expected sizes are in bytes, with kB counted as 1024: 1999996 kB are 2047995904.
struct MeminfoCase {
  const char* name;
  const char* meminfo;
  int32_t totalRam, maxFreeRam, freeRam, ramDisk;
};

// maxFreeRam follows MemAvailable and falls back to MemFree where that key is absent. In the
// second row 2097151 kB still fits as 2147482624, while one kB more is 2^31 and saturates.
// ShmemHugePages stands before Shmem there to catch matching by prefix.
const MeminfoCase kCases[] = {
    {"small machine", "MemTotal: 1999996 kB\nMemFree: 512000 kB\nMemAvailable: 1024000 kB\nShmem: 10240 kB\n",
     2047995904, 1048576000, 524288000, 10485760},
    // 2 GiB itself does not fit: the largest value stands for everything from there on.
    {"beyond 2 GiB saturates",
     "MemTotal:       16303516 kB\nMemFree:         2097151 kB\nMemAvailable:    2097152 kB\n"
     "ShmemHugePages:        7 kB\nShmem:            524288 kB\n",
     2147483647, 2147483647, 2147482624, 536870912},
    {"kernels before 3.14 have no MemAvailable", "MemTotal: 1000 kB\nMemFree: 300 kB\n", 1024000, 307200,
     307200, 0},
    {"absurd numbers saturate", "MemTotal: 999999999999999999999999 kB\nMemFree: 18446744073709551615 kB\n",
     2147483647, 2147483647, 2147483647, 0},
    {"keys must match whole", "MemTotalX: 5 kB\nXMemFree: 5 kB\nMemFree 7 kB\nShmem: -5 kB\n", 0, 0, 0, 0},
    {"values without a unit are bytes", "MemTotal: 4096\nMemFree: 1024\n", 4096, 1024, 1024, 0},
};

TEST_F(MemoryInfo, RecordFromProcMeminfo) {
  for (const MeminfoCase& c : kCases) {
    SCOPED_TRACE(c.name);
    tree_.Write("proc/meminfo", c.meminfo);
    MemoryRecord record;
    // A value other than 0 shows that the fill overwrites the field and does not merely leave its
    // default.
    record.totalRom = 99;
    ASSERT_EQ(FillMemoryRecord(record), 0);
    EXPECT_EQ(record.totalRam, c.totalRam);
    EXPECT_EQ(record.totalRom, 0) << "Linux has no ROM";
    EXPECT_EQ(record.maxFreeRam, c.maxFreeRam);
    EXPECT_EQ(record.freeRam, c.freeRam);
    EXPECT_EQ(record.ramDiskSize, c.ramDisk);
  }
}

// The steps build on each other: no proc folder, a folder without meminfo, then a folder in the
// place of the file.
TEST_F(MemoryInfo, AMissingSourceIsTheQuerysFailure) {
  MemoryRecord record;
  EXPECT_EQ(FillMemoryRecord(record), error::kPathNotFound);
  tree_.Folder("proc");
  EXPECT_EQ(FillMemoryRecord(record), error::kNotFound);
  tree_.Folder("proc/meminfo");
  EXPECT_EQ(FillMemoryRecord(record), error::kAccessDenied) << "a source that cannot be read";
  // The folder has to go first, since a file of the same name takes its place.
  tree_.Remove("proc");
  tree_.Write("proc", "a file where the folder should be");
  EXPECT_EQ(FillMemoryRecord(record), error::kPathNotFound);
}

TEST(MemoryInfoOnThisMachine, TotalIsPositive) {
  MemoryRecord record;
  ASSERT_EQ(FillMemoryRecord(record), 0);
  EXPECT_GT(record.totalRam, 0);
  EXPECT_GE(record.totalRam, record.freeRam);
}

}  // namespace
}  // namespace trailmark::platform
