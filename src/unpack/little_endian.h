// Words loaded from bytes and stored to them, the first byte lowest: how the
// CRC's tables, the squeeze lookup and the LZW code groups take bytes
// several at a time.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace pellory {

inline std::uint64_t loadLittleEndian64(const std::uint8_t *p) {
  std::uint64_t x;
  std::memcpy(&x, p, sizeof x);
  return std::endian::native == std::endian::big ? __builtin_bswap64(x) : x;
}
inline std::uint32_t loadLittleEndian32(const std::uint8_t *p) {
  std::uint32_t x;
  std::memcpy(&x, p, sizeof x);
  return std::endian::native == std::endian::big ? __builtin_bswap32(x) : x;
}
inline void storeLittleEndian16(std::uint8_t *p, std::uint16_t x) {
  if constexpr (std::endian::native == std::endian::big)
    x = __builtin_bswap16(x);
  std::memcpy(p, &x, sizeof x);
}

} // namespace pellory
