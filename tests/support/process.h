// Running the real binary while the test steers it: its standard streams on
// descriptors of the test's (a pipe fed piece by piece, a pseudo-terminal),
// or under a system-call tracer that holds it between its calls on a name.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pellory::testing {

struct ChildOptions {
  // Descriptors of the test's for the child's standard streams; -1 gives
  // /dev/null for input and output, and the test's own standard error.
  int input = -1;
  int output = -1;
  int error = -1;
  std::string tz = "UTC";
  // The child starts a session of its own, with `output` (a terminal's
  // slave side) as its controlling terminal.
  bool ownSession = false;
};

// Starts the pellory binary with `args` in `cwd`. The test still holds its
// copies of the descriptors it handed over.
// Replaces this (child) process by the pellory binary run with `args`; ends
// it with status 127 when the binary cannot be run.
[[noreturn]] void execPellory(const std::vector<std::string> &args);

pid_t startBinary(const std::vector<std::string> &args, const std::filesystem::path &cwd,
                  const ChildOptions &options);

// Waits for the child to end: its exit status, or 128 + the signal.
int waitForExit(pid_t pid);

struct TracedRun {
  int status = -1;     // exit status, or 128 + signal
  int callsOnName = 0; // system calls made on the name (open, stat, unlink, ...)
  bool hung = false;   // still running after the guard time: killed
  bool traced = true;  // false when the system lets no process be traced
};

// Runs the binary with `args` in `cwd` under ptrace, standard output and
// standard error into `outputFile`. At the start of the k-th system call that
// names the path `name` (opening, looking at, removing, truncating it), before
// the call is made, `before(k)` is called with the program held. A run still
// going after `guardSeconds` is killed and reported as hung.
TracedRun runTraced(const std::vector<std::string> &args, const std::filesystem::path &cwd,
                    const std::string &name, const std::function<void(int)> &before,
                    const std::filesystem::path &outputFile, int guardSeconds = 20);

} // namespace pellory::testing
