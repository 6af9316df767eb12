// Eight (or four) bytes as one word, the first one lowest: how the CRC's
// table steps and the bit reader take bytes several at a time; and two bytes
// put down from one word the same way.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace pellory {

template <class Word> inline Word loadLittleEndian(const std::uint8_t *p) {
  Word x;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&x, p, sizeof(Word));
  } else {
    x = 0;
    for (int i = static_cast<int>(sizeof(Word)) - 1; i >= 0; --i)
      x = static_cast<Word>((x << 8) | p[i]);
  }
  return x;
}
inline std::uint64_t loadLittleEndian64(const std::uint8_t *p) {
  return loadLittleEndian<std::uint64_t>(p);
}
inline std::uint32_t loadLittleEndian32(const std::uint8_t *p) {
  return loadLittleEndian<std::uint32_t>(p);
}

inline void storeLittleEndian16(std::uint8_t *p, std::uint16_t x) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &x, sizeof x);
  } else {
    p[0] = static_cast<std::uint8_t>(x);
    p[1] = static_cast<std::uint8_t>(x >> 8);
  }
}

} // namespace pellory
