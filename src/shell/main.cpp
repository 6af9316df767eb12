#include <csignal>
#include <string>
#include <vector>

#include "platform/posix_platform.h"
#include "shell/program.h"

int main(int argc, char **argv) {
  // Past a file-size limit a write should fail and be reported, not end the
  // run. SIGPIPE keeps the disposition it came with: at its default a closed
  // pipe ends the run as it ends any filter; ignored, the write fails and is
  // reported.
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  pellory::PosixPlatform platform;
  platform.setArgumentMemory(argc, argv);
  return pellory::runPellory(platform, std::move(args));
}
