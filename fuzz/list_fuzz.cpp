// libFuzzer target: the listing, "pellory l A.ARC", of arbitrary bytes.
// Input layout: the input is the archive.
#include "fuzz_harness.h"

namespace pellory::fuzzing {

FuzzCommand listCommand(const std::uint8_t *data, std::size_t size) {
  return {{"l", kArchiveName}, data, size};
}

} // namespace pellory::fuzzing

PELLORY_FUZZ_COMMAND_LINE_TARGET(listCommand)
