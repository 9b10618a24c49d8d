/*
 * Runs OPL programs through oplrun against a chosen machine folder, locale and time zone. Run
 * wraps a body in a main procedure, writes it to the work folder and hands it to RunFile, which
 * also takes finished programs. RunFile builds the environment and maps drive C.
 */
#include "tests/machstat/run_machstat.h"

#include <atomic>
#include <cstdlib>

#include "tests/support/run_oplrun.h"

namespace trailmark::machstat::testing {

namespace fs = std::filesystem;

fs::path RootsDirectory() {
  return fs::path(TRAILMARK_SOURCE_DIR) / "tests" / "machstat" / "roots";
}

fs::path TestLocales() {
  return fs::path(TRAILMARK_TEST_LOCALE_DIR);
}

trailmark::testing::CommandResult MachstatRun::Run(std::string_view body, const Machine& machine) const {
  // Shared by all instances, so two programs do not get the same name within one test process.
  static std::atomic<int> counter{0};
  const std::string name = "program" + std::to_string(counter++) + ".opl";
  const fs::path program =
      work_.Write(name, "INCLUDE \"machstat.oxh\"\n\nPROC main:\n" + std::string(body) + "\nENDP\n");
  return RunFile(program, machine);
}

trailmark::testing::CommandResult MachstatRun::RunFile(const fs::path& program,
                                                       const Machine& machine) const {
  const fs::path root = machine.root.is_absolute() ? machine.root : RootsDirectory() / machine.root;
  // The C library's own leak under LOCPATH is suppressed for the sanitized build (glibc-locpath.supp).
  const char* leakOptions = std::getenv("LSAN_OPTIONS");
  std::vector<std::string> environment = {
      "LSAN_OPTIONS=" + std::string(leakOptions != nullptr ? std::string(leakOptions) + ":" : "") +
      "print_suppressions=0:suppressions=" +
      (fs::path(TRAILMARK_SOURCE_DIR) / "tests" / "machstat" / "glibc-locpath.supp").string()};
  for (const std::string& entry : trailmark::testing::BaseEnvironment(
           {"LOCPATH=" + TestLocales().string(), "LC_ALL=" + machine.locale})) {
    // The entry built above already contains the caller's options, so a second one is left out.
    if (!entry.starts_with("LSAN_OPTIONS=")) environment.push_back(entry);
  }
  // Without a zone nothing is added here, and the machine's own etc/localtime can decide.
  if (machine.tz) environment.push_back("TZ=" + *machine.tz);
  return trailmark::testing::RunOplrun(
      trailmark::testing::LibraryOptions(
          {"--system-root", root.string(), "--drive", "C=" + drive_.string(), program.string()}),
      work_.Path(), environment);
}

}  // namespace trailmark::machstat::testing
