// One import: a raster in, a map folder out, and the report line.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "graph/map_definition.h"
#include "tools/mapimport/options.h"

namespace trailmark::mapimport {

struct ImportReport {
  std::string line;                   // the system, what was done with it, the size, the largest residual
  std::vector<std::string> warnings;  // for standard error
  bool pixelsKept = false;
  double largestResidual = 0.0;  // pixels
};

// Makes the map folder `options.outDir` from `options.input`; an ImportError names the file and the reason,
// and leaves the folder as it was. `cancel` interrupts the run between strips of tiles.
ImportReport Import(const Options& options, const std::atomic<bool>& cancel);

// The definition as the file gives it back (the texts and numbers as written and read).
graph::MapDefinition AsWritten(const graph::MapDefinition& definition);

// Reads a map definition file; an ImportError when it cannot be read or misses a required key.
graph::MapDefinition ReadDefinitionFile(const std::string& path);

}  // namespace trailmark::mapimport
