// CRC-16/ARC: reflected polynomial A001h, start value 0, no final XOR. Over
// the nine ASCII digits 1 to 9 it gives BB3Dh.
//
// crcTable is the classic byte table (entry i is the CRC of the byte i). A
// block goes one of two ways, both with the same result as the byte-at-a-time
// update:
// - sixteen bytes a step through fifteen further tables derived from the
//   byte table (short blocks, and CPUs without carry-less multiplication);
// - on x86-64 CPUs with PCLMULQDQ and SSE4.1, blocks of kFoldMinimum bytes
//   and more go to crc16.cpp, which folds them sixteen bytes a lane with
//   carry-less multiplications and reduces the result to 16 bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "unpack/little_endian.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PELLORY_CRC16_FOLDING 1
#endif

namespace pellory {

namespace crc_detail {

using Table = std::array<std::uint16_t, 256>;

constexpr Table byteTable() {
  Table t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned c = i;
    for (int k = 0; k < 8; ++k)
      c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
    t[i] = static_cast<std::uint16_t>(c);
  }
  return t;
}

constexpr std::array<Table, 16> slicingTables() {
  std::array<Table, 16> t{};
  t[0] = byteTable();
  for (std::size_t k = 1; k < 16; ++k)
    for (unsigned i = 0; i < 256; ++i)
      t[k][i] = static_cast<std::uint16_t>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
  return t;
}

inline constexpr std::array<Table, 16> kSlices = slicingTables();

} // namespace crc_detail

inline constexpr const crc_detail::Table &crcTable = crc_detail::kSlices[0];

// One byte into the running CRC.
inline std::uint16_t crcAddByte(std::uint16_t crc, std::uint8_t b) {
  return static_cast<std::uint16_t>((crc >> 8) ^ crcTable[(crc ^ b) & 0xFF]);
}

namespace crc_detail {

// A whole block into the running CRC through the tables, sixteen bytes a step.
inline std::uint16_t addBlockTable(std::uint16_t crc, const std::uint8_t *p, std::size_t n) {
  const auto &t = kSlices;
  std::uint32_t c = crc;
  while (n >= 16) {
    std::uint64_t a = loadLittleEndian64(p) ^ c;
    std::uint64_t b = loadLittleEndian64(p + 8);
    c = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^
        t[12][(a >> 24) & 0xFF] ^ t[11][(a >> 32) & 0xFF] ^ t[10][(a >> 40) & 0xFF] ^
        t[9][(a >> 48) & 0xFF] ^ t[8][a >> 56] ^ t[7][b & 0xFF] ^ t[6][(b >> 8) & 0xFF] ^
        t[5][(b >> 16) & 0xFF] ^ t[4][(b >> 24) & 0xFF] ^ t[3][(b >> 32) & 0xFF] ^
        t[2][(b >> 40) & 0xFF] ^ t[1][(b >> 48) & 0xFF] ^ t[0][b >> 56];
    p += 16;
    n -= 16;
  }
  while (n--)
    c = (c >> 8) ^ t[0][(c ^ *p++) & 0xFF];
  return static_cast<std::uint16_t>(c);
}

#ifdef PELLORY_CRC16_FOLDING
// Below this many bytes the tables are faster than folding and its final
// reduction.
inline constexpr std::size_t kFoldMinimum = 32;

// Whether this CPU has PCLMULQDQ and SSE4.1; asked once, then cached.
bool foldingSupported();

// A whole block into the running CRC by carry-less multiplication folding.
// Only where foldingSupported(); any length (short ones go to the tables).
std::uint16_t addBlockFolded(std::uint16_t crc, const std::uint8_t *p, std::size_t n);

// A block of kFoldMinimum bytes or more: folded where the CPU can, else
// through the tables.
std::uint16_t addBlockLarge(std::uint16_t crc, const std::uint8_t *p, std::size_t n);
#endif
} // namespace crc_detail

// A whole block into the running CRC.
inline std::uint16_t crcAddBlock(std::uint16_t crc, const std::uint8_t *p, std::size_t n) {
#ifdef PELLORY_CRC16_FOLDING
  if (n >= crc_detail::kFoldMinimum)
    return crc_detail::addBlockLarge(crc, p, n);
#endif
  return crc_detail::addBlockTable(crc, p, n);
}

static_assert(crc_detail::kSlices[0][1] == 0xC0C1 && crc_detail::kSlices[0][255] == 0x4040);

} // namespace pellory
