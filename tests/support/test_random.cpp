/*
 * Damages a byte stream with one to three random edits drawn from the caller's Rng, so an equal
 * generator state and input give the same result.
 */
#include "support/test_random.h"

#include <algorithm>

namespace pellory::testing {

Bytes mutateBytes(Rng &rng, Bytes packed) {
  int changes = 1 + static_cast<int>(rng.below(3));
  // A cut at position 0 empties the stream and ends the loop, as no position is left.
  for (int c = 0; c < changes && !packed.empty(); ++c) {
    std::size_t at = rng.size(packed.size());
    switch (rng.below(5)) {
    case 0:
      packed[at] = static_cast<std::uint8_t>(packed[at] ^ (1u << rng.below(8)));
      break;
    case 1:
      packed.resize(at);
      break;
    case 2:
      for (std::size_t k = at; k < packed.size() && k < at + 1 + rng.size(6); ++k)
        packed[k] = rng.byte();
      break;
    case 3: {
      Bytes extra = rng.bytes(1 + rng.size(6));
      packed.insert(packed.begin() + static_cast<std::ptrdiff_t>(at), extra.begin(), extra.end());
      break;
    }
    default:
      // Removes one to six bytes, fewer near the end.
      packed.erase(packed.begin() + static_cast<std::ptrdiff_t>(at),
                   packed.begin() +
                       static_cast<std::ptrdiff_t>(std::min(packed.size(), at + 1 + rng.size(6))));
      break;
    }
  }
  return packed;
}

} // namespace pellory::testing
