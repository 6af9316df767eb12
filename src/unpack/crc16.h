// CRC-16/ARC: reflected polynomial A001h, start value 0, no final XOR. Over
// the nine ASCII digits 1 to 9 it gives BB3Dh.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pellory {

// crcTable: entry i is the CRC of the single byte i.
constexpr std::array<std::uint16_t, 256> crcByteTable() {
  std::array<std::uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned c = i;
    for (int k = 0; k < 8; ++k)
      c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
    t[i] = static_cast<std::uint16_t>(c);
  }
  return t;
}
inline constexpr std::array<std::uint16_t, 256> crcTable = crcByteTable();
static_assert(crcTable[1] == 0xC0C1 && crcTable[255] == 0x4040);

// A block into the running CRC: by carry-less multiplication folding 16
// bytes a lane where the CPU has it, else through tables 16 bytes a step.
std::uint16_t crcAddBlock(std::uint16_t crc, const std::uint8_t *p, std::size_t n);

// The two ways on their own, for their tests.
namespace crc_detail {
std::uint16_t addBlockTable(std::uint16_t crc, const std::uint8_t *p, std::size_t n);
bool foldingSupported();
std::uint16_t addBlockFolded(std::uint16_t crc, const std::uint8_t *p, std::size_t n);
} // namespace crc_detail

} // namespace pellory
