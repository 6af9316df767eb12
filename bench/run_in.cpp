// Starts one command where bench/run.sh wants it, for hyperfine to time:
//
//   bench_run_in --cwd DIR [--stdout FILE] -- PROGRAM ARGS...
//
// changes into DIR, sends standard output to FILE (created or emptied, as the
// shell's "> FILE" does; a relative FILE is taken in DIR) and replaces itself
// by PROGRAM. hyperfine runs it without a shell, so that no shell start-up is
// timed and none has to be taken off again; what it adds is one exec of this
// small static program, the same on both sides of a pair.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "command_options.h"

namespace {

[[noreturn]] void usage() {
  std::fputs("usage: bench_run_in --cwd DIR [--stdout FILE] -- PROGRAM ARGS...\n", stderr);
  std::exit(2);
}

} // namespace

int main(int argc, char **argv) {
  CommandOptions options;
  if (!readCommandOptions(argc, argv, options) || options.dir == nullptr)
    usage();
  const char *const dir = options.dir;
  const char *const outFile = options.outFile;
  if (chdir(dir) != 0) {
    std::perror("bench_run_in: chdir");
    return 126;
  }
  if (outFile != nullptr) {
    int fd = open(outFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, 1) < 0) {
      std::perror("bench_run_in: standard output");
      return 126;
    }
    if (fd != 1)
      close(fd);
  }
  execvp(options.command[0], options.command);
  std::perror("bench_run_in: exec");
  return 127;
}
