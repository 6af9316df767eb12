// Eight bytes as one word, the first one lowest: how the CRC's table steps
// and the bit reader take bytes eight at a time.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace pellory {

inline std::uint64_t loadLittleEndian64(const std::uint8_t *p) {
  std::uint64_t x;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&x, p, 8);
  } else {
    x = 0;
    for (int i = 7; i >= 0; --i)
      x = (x << 8) | p[i];
  }
  return x;
}

} // namespace pellory
