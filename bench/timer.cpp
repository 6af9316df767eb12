// Times one command: bench_timer [--stdout FILE] [--cwd DIR] -- PROGRAM ARGS...
//
// Runs PROGRAM with its standard output sent to FILE (created or emptied, as
// the shell's "> FILE" does; default /dev/null) and its current directory set
// to DIR, waits for it and prints one line on its own standard output:
//   SECONDS MAXRSS_KB STATUS USER_SECONDS SYSTEM_SECONDS
// SECONDS is the wall-clock time from just before the fork to just after the
// wait (CLOCK_MONOTONIC), MAXRSS_KB the child's peak resident set size, STATUS
// its exit status (128 + the signal when it was killed), USER_SECONDS and
// SYSTEM_SECONDS the CPU time it spent in its own code and in the kernel.
//
// The timer is linked statically and uses only the C library, so the copy of
// it that the fork makes is small: the kernel counts that copy's resident
// pages into the peak of the program that replaces it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "command_options.h"

namespace {

[[noreturn]] void usage() {
  std::fputs("usage: bench_timer [--stdout FILE] [--cwd DIR] -- PROGRAM ARGS...\n", stderr);
  std::exit(2);
}

double now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

} // namespace

int main(int argc, char **argv) {
  CommandOptions options;
  if (!readCommandOptions(argc, argv, options))
    usage();
  const char *const outFile = options.outFile != nullptr ? options.outFile : "/dev/null";
  const char *const dir = options.dir;
  char **command = options.command;

  double start = now();
  pid_t pid = fork();
  if (pid < 0) {
    std::perror("bench_timer: fork");
    return 1;
  }
  if (pid == 0) {
    if (dir != nullptr && chdir(dir) != 0) {
      std::perror("bench_timer: chdir");
      _exit(126);
    }
    int fd = open(outFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, 1) < 0) {
      std::perror("bench_timer: standard output");
      _exit(126);
    }
    if (fd != 1)
      close(fd);
    execvp(command[0], command);
    std::perror("bench_timer: exec");
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("bench_timer: wait");
      return 1;
    }
  }
  double elapsed = now() - start;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const auto seconds = [](const timeval &tv) {
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
  };
  std::printf("%.6f %ld %d %.6f %.6f\n", elapsed, usage.ru_maxrss, code, seconds(usage.ru_utime),
              seconds(usage.ru_stime));
  return 0;
}
