// Deterministic randomness for the generated test cases, how many of them a
// test runs, and random damage to a stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "support/archive_builder.h"

namespace pellory::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// How many generated cases a test runs: full size in a plain build, a tenth
// under the sanitizers; PELLORY_DIFFERENTIAL_SCALE (a percentage) changes it.
inline int caseCount(int full) {
  int percent = kSanitized ? 10 : 100;
  if (const char *scale = std::getenv("PELLORY_DIFFERENTIAL_SCALE"))
    percent = std::atoi(scale);
  const int n = full * percent / 100;
  return n < 1 ? 1 : n;
}

// splitmix64: the same numbers from the same seed on every machine.
class Rng {
public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint32_t below(std::uint32_t n) {
    return n == 0 ? 0 : static_cast<std::uint32_t>(next() % n);
  }
  std::size_t size(std::size_t n) {
    return static_cast<std::size_t>(below(static_cast<std::uint32_t>(n)));
  }
  bool chance(std::uint32_t percent) { return below(100) < percent; }
  std::uint8_t byte() { return static_cast<std::uint8_t>(next() >> 56); }
  Bytes bytes(std::size_t n) {
    Bytes out(n);
    for (auto &b : out)
      b = byte();
    return out;
  }

private:
  std::uint64_t state_;
};

// A few changes to a stream, valid or not: bit flips, a cut, bytes
// overwritten, inserted or removed.
Bytes mutateBytes(Rng &rng, Bytes packed);

} // namespace pellory::testing
