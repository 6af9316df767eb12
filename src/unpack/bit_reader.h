// Bits taken least significant first: the order of the squeezed bit stream
// (each byte from bit 0 up) and of the LZW codes (bit k of a group is bit
// k mod 8 of its byte k div 8, and a code's first bit is its lowest).
//
// The reader holds the bits at hand in one word, the next bit in bit 0, and
// has three steps, the ones zlib's inflate calls NEEDBITS, BITS and DROPBITS:
//   need   pulls whole bytes in above the bits held until enough are at
//          hand: eight (or sixteen) at a time from memory (needFromWord),
//          one given byte (pushByte), or exactly a run of bytes (fill);
//   peek   the next n bits, the first one lowest, still at hand;
//   drop   uses them up.
// The reader only looks at the bytes it pulls in from memory; its owner says
// which bytes count as taken. giveBack hands back the bytes pulled in whose
// bits are still wholly unused.
//
// Invariant: bitCount bits of hold are at hand. Above them hold is zero or
// holds the bits of the bytes from the next one to pull on (a whole-word
// pull loads a whole word but counts only the whole bytes that fit), so a
// later pull of the same bytes leaves those bits as they are.
#pragma once

#include <cstddef>
#include <cstdint>

#include "unpack/little_endian.h"

namespace pellory {

template <class Hold> struct BitReaderOf {
  static constexpr int kHoldBits = 8 * sizeof(Hold);

  // need(n) for n up to kHoldBits - 8, where a whole word can be read at next.
  void needFromWord(int n, const std::uint8_t *&next) {
    if (bitCount < n) {
      hold |= loadWord(next) << bitCount;
      next += (kHoldBits - 1 - bitCount) >> 3;
      bitCount |= kHoldBits - 8;
    }
  }
  // One more byte above the bits held.
  void pushByte(std::uint8_t byte) {
    hold |= Hold{byte} << bitCount;
    bitCount += 8;
  }
  // Holds exactly the bits of the `count` bytes at p, fewer than a word's
  // worth, dropping what it held. A whole word is read at p.
  void fill(const std::uint8_t *p, int count) {
    hold = loadWord(p) & ((Hold{1} << (8 * count)) - 1);
    bitCount = 8 * count;
  }
  unsigned peek(int n) const { return static_cast<unsigned>(hold) & ((1u << n) - 1); }
  // n is below 64: a wide hold moves by one shift of each half.
  void drop(int n) {
    hold >>= (n & 63);
    bitCount -= n;
  }
  // How many of the bytes pulled in are still wholly unused. They leave the
  // reader, which keeps only the unused bits of the last byte it used.
  std::size_t giveBack() {
    const auto unused = static_cast<std::size_t>(bitCount >> 3);
    bitCount &= 7;
    hold &= (Hold{1} << bitCount) - 1;
    return unused;
  }
  // Drops every bit held.
  void clear() {
    hold = 0;
    bitCount = 0;
  }

  Hold hold = 0;
  int bitCount = 0;

private:
  static Hold loadWord(const std::uint8_t *p) {
    if constexpr (sizeof(Hold) == 8) {
      return loadLittleEndian64(p);
    } else {
      return Hold{loadLittleEndian64(p)} | (Hold{loadLittleEndian64(p + 8)} << 64);
    }
  }
};

// The reading of whole code groups in memory, for a loop that takes a group
// at once without holding its bits: the n bits (n at most 25) from bit `bit`
// of the bytes at p, by one 4-byte load at the byte of the first bit. It may
// read up to 3 bytes past the last byte holding those bits.
inline unsigned peekBitsAt(const std::uint8_t *p, unsigned bit, unsigned n) {
  return (loadLittleEndian32(p + bit / 8) >> (bit % 8)) & ((1u << n) - 1);
}

// The squeeze decoder's reader.
using BitReader = BitReaderOf<std::uint64_t>;
// The LZW code reader's, which holds a whole code group (at most 13 bytes).
__extension__ using WideBitReader = BitReaderOf<unsigned __int128>;

} // namespace pellory
