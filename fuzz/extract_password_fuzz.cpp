// libFuzzer target: the extraction with a password, "pellory xGpassword
// A.ARC". Input layout: one byte n, the password's n % 16 characters (a NUL,
// which no argument can hold, becomes "*"), then the archive. No characters
// is the G letter alone, which turns unGarbling off.
#include "fuzz_harness.h"

namespace pellory::fuzzing {

FuzzCommand extractPasswordCommand(const std::uint8_t *data, std::size_t size) {
  const std::size_t length = size == 0 ? 0 : std::min<std::size_t>(data[0] % 16u, size - 1);
  const std::size_t at = size == 0 ? 0 : 1 + length;
  return {{"xG" + argumentText(data + (size == 0 ? 0 : 1), length), kArchiveName},
          data + at,
          size - at};
}

} // namespace pellory::fuzzing

PELLORY_FUZZ_COMMAND_LINE_TARGET(extractPasswordCommand)
