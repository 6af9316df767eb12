// The data of the whole-process benchmark's many small files, which the
// micro-benchmark of small squeezed entries draws the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "corpus.h"
#include "support/encoders.h"

namespace pellory::bench {

// File i: 64 bytes to about 8 KB of one of five kinds, one of them a slice of
// `mixed`.
inline std::vector<std::uint8_t> smallFileData(Random &rng, const std::vector<std::uint8_t> &mixed,
                                               std::size_t i) {
  static const char *const kKinds[] = {"text", "runs", "mixed", "text", "random"};
  const std::size_t size = 64 + rng.skewed(8192);
  const std::string kind = kKinds[rng.below(5)];
  if (kind == "mixed") {
    const std::size_t at = rng.below(static_cast<std::uint32_t>(mixed.size() - size));
    return {mixed.begin() + static_cast<std::ptrdiff_t>(at),
            mixed.begin() + static_cast<std::ptrdiff_t>(at + size)};
  }
  return pellory::testing::sampleData(kind, size, static_cast<std::uint32_t>(i));
}

} // namespace pellory::bench
