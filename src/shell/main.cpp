#include <csignal>
#include <string>
#include <vector>

#include "platform/posix_platform.h"
#include "shell/program.h"

int main(int argc, char **argv) {
  // Past a file-size limit a write should fail and be reported, not end the
  // run.
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  pellory::PosixPlatform platform;
  return pellory::runPellory(platform, std::move(args));
}
