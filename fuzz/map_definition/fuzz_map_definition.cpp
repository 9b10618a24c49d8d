// Map definition files from the fuzzer, read through the file server as the procedures read them: a file
// that reads writes a text that reads again to the same record, and writing that gives the same text.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "graph/map_definition.h"
#include "platform/storage/files.h"

namespace {

namespace fs = std::filesystem;

using trailmark::fuzzing::Check;

struct Folder {
  Folder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/fuzz-map-XXXXXX";
    Check(mkdtemp(pattern.data()) != nullptr);
    path = pattern;
    if (files.MapDrive('C', path) != 0) __builtin_trap();
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
  trailmark::platform::FileServer files;
};

void WriteFile(const fs::path& path, const uint8_t* data, std::size_t size) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  Check(out != nullptr);
  Check(std::fwrite(data, 1, size, out) == size);
  std::fclose(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace trailmark::graph;
  static Folder folder;
  WriteFile(folder.path / "in.map", data, size);
  MapDefinition read;
  if (!ReadDefinition(folder.files, "in.map", read)) return 0;
  Check(read.pointCount >= 0 && read.pointCount <= MapDefinition::kMaxPoints);
  Check(WriteDefinition(folder.files, read, "out.map"));
  MapDefinition again;
  Check(ReadDefinition(folder.files, "out.map", again));
  Check(again.name == read.name && again.path == read.path && again.datum == read.datum &&
        again.grid == read.grid && again.conic == read.conic);
  Check(again.width == read.width && again.height == read.height && again.tileWidth == read.tileWidth &&
        again.tileHeight == read.tileHeight && again.calib1 == read.calib1 && again.calib2 == read.calib2);
  Check(again.pointCount == read.pointCount);
  for (int i = 0; i < read.pointCount; ++i) {
    Check(again.points[i].x == read.points[i].x && again.points[i].y == read.points[i].y);
  }
  // Reals are written in at most 20 characters, so a value may lose digits once, never twice.
  Check(WriteDefinition(folder.files, again, "out.map"));
  MapDefinition third;
  Check(ReadDefinition(folder.files, "out.map", third));
  Check(FormatDefinition(third) == FormatDefinition(again));
  return 0;
}
