/*
 * Gathers a code group bytewise until full or input ends.
 */
#include "unpack/lzw_code_reader.h"

namespace pellory {

int takeCodeGroup(PackedSource &source, std::uint8_t *group, int width) {
  int got = 0;
  while (got < width) {
    const std::int16_t value = source.nextPackedByte();
    if (value < 0)
      break;
    group[got++] = static_cast<std::uint8_t>(value);
  }
  // May be short: 5 bytes still hold four 9-bit codes.
  return got;
}

} // namespace pellory
