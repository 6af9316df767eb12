// The options bench_timer and bench_run_in share, in front of the command
// they start: [--cwd DIR] [--stdout FILE] -- PROGRAM ARGS...
#pragma once

#include <cstring>

struct CommandOptions {
  const char *dir = nullptr;     // --cwd DIR, or none
  const char *outFile = nullptr; // --stdout FILE, or none
  char **command = nullptr;      // PROGRAM ARGS..., ending with a null pointer
};

// The options of argv; false when they are not as above or no command follows.
inline bool readCommandOptions(int argc, char **argv, CommandOptions &options) {
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; i += 2) {
    if (i + 1 >= argc)
      return false;
    if (std::strcmp(argv[i], "--cwd") == 0)
      options.dir = argv[i + 1];
    else if (std::strcmp(argv[i], "--stdout") == 0)
      options.outFile = argv[i + 1];
    else
      return false;
  }
  if (i + 1 >= argc)
    return false;
  options.command = argv + i + 1;
  return true;
}
