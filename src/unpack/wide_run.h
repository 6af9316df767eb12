// Values above 255 on the road between the decoders.
//
// Damaged data can make a decoder deliver a value above 255: a squeeze leaf
// below -257, an LZW entry's first code above 255, and the run-length step's
// repeats of such a value. The next step takes the whole value (the run-length
// step sees no marker in it, and a count of that size after a marker); the
// file gets its low 8 bits, and no linefeed, since the value is not 13.
//
// A stage's fill() stops short in front of such a value and leaves it here,
// with how many times it stands; the next step takes it, and the stage goes
// on once the count is 0.
#pragma once

#include <cstdint>

namespace pellory {

struct WideRun {
  std::int16_t value = 0;
  std::uint32_t count = 0;
};

} // namespace pellory
