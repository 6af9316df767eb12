// libFuzzer target: the extraction, "pellory x A.ARC", of arbitrary bytes.
// Input layout: the input is the archive.
#include "fuzz_harness.h"

namespace pellory::fuzzing {

FuzzCommand extractCommand(const std::uint8_t *data, std::size_t size) {
  return {{"x", kArchiveName}, data, size};
}

} // namespace pellory::fuzzing

PELLORY_FUZZ_COMMAND_LINE_TARGET(extractCommand)
