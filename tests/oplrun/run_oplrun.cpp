/*
 * Starts oplrun with its output and errors going to files, waits for it to end and reads the files
 * back into an Outcome. Without a memory limit the child comes from posix_spawn; with one it comes
 * from fork and exec, and both ways meet at the same waitpid. A child that could not be started
 * returns early with the default status of -1.
 */
#include "tests/oplrun/run_oplrun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

extern char** environ;

namespace trailmark::oplrun::testing {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, just like an empty one.
std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

Outcome RunOplrun(const std::vector<std::string>& arguments, const fs::path& directory,
                  std::size_t addressSpaceBytes) {
  std::vector<std::string> command = {std::string(TRAILMARK_BIN_DIR) + "/oplrun"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `command`, so it must be complete before this loop and
  // stay unchanged until the child has started.
  for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  const fs::path outFile = directory / "stdout.txt";
  const fs::path errFile = directory / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child carries out these actions in the order they were added, so it is already in
  // `directory` when it opens the files.
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Outcome outcome;
  pid_t child = 0;
  if (addressSpaceBytes == 0) {
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return outcome;
  } else {
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn cannot set a resource limit: fork, and only async-signal-safe calls before exec.
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A failed open skips the fork and takes the same way out as a failed fork.
    child = in >= 0 && out >= 0 && err >= 0 ? fork() : -1;
    if (child == 0) {
      // The hard limit equals the soft one, so an unprivileged child cannot raise it again.
      const rlimit limit{addressSpaceBytes, addressSpaceBytes};
      if (setrlimit(RLIMIT_AS, &limit) != 0 || chdir(directory.c_str()) != 0 || dup2(in, 0) < 0 ||
          dup2(out, 1) < 0 || dup2(err, 2) < 0) {
        // _exit leaves the copied stdio buffers unflushed and the parent's exit handlers unrun.
        _exit(127);
      }
      execve(argv[0], argv.data(), environ);
      _exit(127);
    }
    for (const int descriptor : {in, out, err}) {
      if (descriptor >= 0) close(descriptor);
    }
    if (child < 0) return outcome;
  }
  int status = 0;
  // A signal that interrupts the wait is no result, so the wait is repeated.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by SIGKILL, signal 9, gives 128 + 9 = 137.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  outcome.out = ReadAll(outFile);
  outcome.err = ReadAll(errFile);
  return outcome;
}

}  // namespace trailmark::oplrun::testing
