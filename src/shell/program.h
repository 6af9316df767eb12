// The program driver: start-up, the command line, one command, the end.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace pellory {

// Runs Pellory once with `args` (argument 1 onward) on `platform` and returns
// the exit status.
int runPellory(Platform &platform, std::vector<std::string> args);

} // namespace pellory
