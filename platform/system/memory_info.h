// The handheld's memory record from /proc/meminfo (below the system root), in bytes, the numbers `free -b`
// shows: total RAM is MemTotal (free's "total"), the largest amount that can be freed is MemAvailable
// ("available"; MemFree on kernels before 3.14), free RAM is MemFree ("free") and the RAM disk is the memory
// that tmpfs and shared memory hold, Shmem ("shared"). Linux has no ROM: total ROM is 0. Values beyond
// 2 GiB - 1 saturate at 2147483647.
#pragma once

#include <cstdint>

namespace trailmark::platform {

struct MemoryRecord {
  int32_t totalRam = 0;
  int32_t totalRom = 0;
  int32_t maxFreeRam = 0;
  int32_t freeRam = 0;
  int32_t ramDiskSize = 0;
  int32_t unused5 = 0;
  int32_t unused6 = 0;
};

// Reads the record afresh: 0, or the negative code of /proc/meminfo failing to read (-1 when missing).
int32_t FillMemoryRecord(MemoryRecord& record);

}  // namespace trailmark::platform
