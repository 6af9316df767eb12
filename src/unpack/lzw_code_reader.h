// The code reader of crunched and squashed entries: the group rule of their
// LZW code streams.
//
// Code stream. Codes are packed least significant bit first and read in
// groups: a group is codeWidth bytes taken at once and holds 8 codes of
// codeWidth bits. A new group starts when the group's codes are used up,
// when the width grows and after a clear code; the unread rest of the old
// group is then dropped. The last group of an entry may be short, k bytes:
// it yields the whole codes that fit in its 8 x k bits, none if not even one
// fits, and the bits behind them are dropped.
//
// Widths. Every entry starts at 9 bits in a fresh group. The width grows by
// one at the first code read once the next table entry's number
// (nextFreeCode) is past widthMaxCode, up to widthLimit (12 for crunched
// data, 13 for squashed); a clear code returns it to 9.
//
// Invariants between calls: `bits` holds exactly the bits of the group not
// yet read, so a code may be read while at least codeWidth of them are left.
// widthMaxCode is 2^codeWidth - 1 while codeWidth is below widthLimit, and
// codeCeiling (2^widthLimit, which no entry number passes) once it is there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "unpack/bit_reader.h"
#include "unpack/packed_source.h"

namespace pellory {

// Room for the widest group (13 bytes) and the whole word the bit reader
// reads at its start.
constexpr std::size_t kCodeGroupSize = 16;

// Up to width packed bytes, one at a time, into group; how many there were.
int takeCodeGroup(PackedSource &source, std::uint8_t *group, int width);

struct LzwCodeReader {
  LzwCodeReader(PackedSource &packed, std::uint8_t *group, int limit)
      : source(packed), codeGroup(group), widthLimit(limit), codeCeiling(1 << limit) {}

  // The next code, 0 to 2^widthLimit - 1, or -1 when the packed data hold no
  // further code.
  int readCode() {
    if (bits.bitCount < codeWidth) [[unlikely]] {
      if (!startGroup())
        return -1;
    }
    const auto code = static_cast<int>(bits.peek(codeWidth));
    bits.drop(codeWidth);
    return code;
  }
  // A clear code came: 9 bits again, from a fresh group.
  void clear() {
    codeWidth = 9;
    widthMaxCode = 511;
    bits.clear();
  }
  // The decoder made a table entry: a number past the width's largest code
  // makes the next code one bit wider, in a fresh group.
  void entryMade(int nextFreeCode) {
    if (nextFreeCode > widthMaxCode) [[unlikely]] {
      ++codeWidth;
      widthMaxCode = codeWidth == widthLimit ? codeCeiling : (1 << codeWidth) - 1;
      bits.clear();
    }
  }

  // Holds the group of `bytes` bytes at p (16 bytes readable there) from its
  // code `done` on, as if its first `done` codes had been read: where a loop
  // that took the group whole leaves it.
  void holdGroup(const std::uint8_t *p, int bytes, unsigned done) {
    bits.fill(p, bytes);
    for (unsigned i = 0; i < done; ++i)
      bits.drop(codeWidth);
  }

  PackedSource &source;
  WideBitReader bits;
  std::uint8_t *const codeGroup; // where a group taken a byte at a time is gathered
  int codeWidth = 9;
  int widthMaxCode = 511;
  const int widthLimit;
  const int codeCeiling;

private:
  // Takes the next group whole: straight from the lent packed bytes when
  // they hold it, else a byte at a time.
  bool startGroup() {
    const std::span<const std::uint8_t> lent = source.lendPacked();
    if (lent.size() >= static_cast<std::size_t>(codeWidth)) {
      bits.fill(lent.data(), codeWidth);
      source.dropPacked(static_cast<std::size_t>(codeWidth));
    } else {
      bits.fill(codeGroup, takeCodeGroup(source, codeGroup, codeWidth));
    }
    return bits.bitCount >= codeWidth;
  }
};

} // namespace pellory
