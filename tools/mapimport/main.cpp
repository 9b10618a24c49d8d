// mapimport: a georeferenced raster becomes a map folder (tiles, map definition, overview); --export-ozi
// writes an OziExplorer .map for a map definition. See docs/maps.md.
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "tools/mapimport/gdal_support.h"
#include "tools/mapimport/importer.h"
#include "tools/mapimport/map_folder.h"
#include "tools/mapimport/options.h"
#include "tools/mapimport/ozi_export.h"

#if defined(__SANITIZE_ADDRESS__)
// GDAL and PROJ keep a few allocations for the life of the process (their own caches and singletons), which
// no cleanup call of theirs gives back; the leak check is for our code.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgdal.so\nleak:libproj.so\n";
}
#endif

namespace {

std::atomic<bool> interrupted{false};

void Interrupt(int) {
  interrupted = true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace trailmark::mapimport;
  Options options;
  try {
    options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& error) {
    std::cerr << "mapimport: " << error.what() << "\n\n" << UsageText();
    return 2;
  }
  if (options.action == Options::Action::kHelp) {
    std::cout << UsageText();
    return 0;
  }
  if (options.action == Options::Action::kVersion) {
    std::cout << "mapimport " << MAPIMPORT_VERSION << " (GDAL " << GDALVersionInfo("RELEASE_NAME") << ")\n";
    return 0;
  }
  struct sigaction action {};
  action.sa_handler = Interrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  try {
    const GdalSession session;
    if (options.action == Options::Action::kExportOzi) {
      const ExportReport report =
          ExportOzi(options.definition, options.exportOutput,
                    options.jobs > 0 ? options.jobs : static_cast<int>(std::thread::hardware_concurrency()));
      std::cout << report.line << "\n";
      return 0;
    }
    const ImportReport report = Import(options, interrupted);
    for (const std::string& warning : report.warnings) std::cerr << "mapimport: warning: " << warning << "\n";
    std::cout << report.line << "\n";
    return 0;
  } catch (const ImportError& error) {
    if (interrupted) {
      std::cerr << "mapimport: interrupted; "
                << (options.outDir.empty() ? options.definition : options.outDir) << " is left as it was\n";
      return 130;
    }
    std::cerr << "mapimport: " << error.what() << "\n";
    return 1;
  } catch (const std::exception& error) {
    std::cerr << "mapimport: " << error.what() << "\n";
    return 1;
  }
}
