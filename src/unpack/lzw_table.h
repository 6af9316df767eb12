// The string table of crunched and squashed entries, with string tails.
//
// Every entry keeps, besides the format's prefix and suffix (prefixTable and
// suffixTable live in its `fields`), its string's length, the string's last
// 1 to 8 bytes in one 64-bit word (the tail), the entry of the string in front
// of those bytes (the front) and the string's first byte. The string is cut
// into 8-byte pieces from its start: the tail is the last piece and the front
// is the entry whose string is all the pieces before it, so a front's tail is
// always a whole 8 bytes. An entry made from a string whose tail has room
// takes that tail plus the new byte and the same front; otherwise it starts a
// new tail of one byte with the whole old string as its front.
//
// A string is written from its end: the tail goes to its place, then the
// front's tail 8 bytes before it, and so on to the start, one 8-byte store a
// piece. A store may reach up to 7 bytes past the string's end; the next
// string overwrites them, and the output block has room behind its end.
//
// Which strings are known (length not 0): a single byte, or an entry made
// since the last clear (or the entry's start) from a string that was itself
// known. Such a string is fixed until the next clear and at most 7937 bytes
// long. Any other string is found by the format's walk of prefix and suffix
// on decodeStack.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pellory {

constexpr int kLzwTableSize = 9103; // decodeStack: the longest string a walk lays down
constexpr int ClearCode = 256;
constexpr int FirstFreeCode = 257;
constexpr unsigned kLzwCodeLimit = 8192; // codes are at most 13 bits
// A known string is at most this long (entry 8191 of a stream without a
// clear: every entry one byte longer than the one before it).
constexpr std::size_t kLongestKnown = kLzwCodeLimit - 255;

// One entry. The small fields share one word, so that an entry is made with
// two stores:
//   bits 0-15 length   the string's length; 0 when not known
//   16-31     front    the entry of the string's first (length - 1) & ~7 bytes
//   32-47     prefix   the code of the string without its last byte
//   48-55     first    the string's first byte
//   56-63     suffix   the string's last byte
struct LzwTailEntry {
  std::uint64_t tail = 0; // the last 1..8 bytes, as a store lays them in memory; zeros behind
  std::uint64_t fields = 0;

  static std::uint64_t pack(unsigned length, unsigned front, unsigned prefix, unsigned first,
                            unsigned suffix) {
    return std::uint64_t{length} | std::uint64_t{front} << 16 | std::uint64_t{prefix} << 32 |
           std::uint64_t{first} << 48 | std::uint64_t{suffix} << 56;
  }
  unsigned length() const { return static_cast<unsigned>(fields & 0xFFFF); }
  unsigned front() const { return static_cast<unsigned>(fields >> 16) & 0xFFFF; }
  unsigned prefix() const { return static_cast<unsigned>(fields >> 32) & 0xFFFF; }
  std::uint8_t first() const { return static_cast<std::uint8_t>(fields >> 48); }
  std::uint8_t suffix() const { return static_cast<std::uint8_t>(fields >> 56); }
  void forget() { fields &= ~std::uint64_t{0xFFFF}; }
};
static_assert(sizeof(LzwTailEntry) == 16);

// The byte b at offset k (0..7) of a tail word.
inline std::uint64_t tailByteAt(std::uint64_t b, unsigned k) {
  if constexpr (std::endian::native == std::endian::little)
    return b << (8 * k);
  else
    return b << (56 - 8 * k);
}

// Writes a known string at dest, from its end to its start.
inline void writeKnownString(const LzwTailEntry *t, std::uint8_t *dest, std::uint64_t tail,
                             unsigned length, unsigned front) {
  std::size_t at = (length - 1) & ~7u;
  std::memcpy(dest + at, &tail, 8);
  while (at != 0) {
    at -= 8;
    std::memcpy(dest + at, &t[front].tail, 8);
    front = t[front].front();
  }
}

// Where the decoding of an entry stands between two codes:
// - every entry from nextFreeCode up, and entry 256 always, has length 0:
//   only entries made since the last clear can be known, and code 256 is
//   never taken as a string in the fast loop;
// - the string delivered last is that of previousCode; its first byte is
//   firstByte; previousLength is its length when it is known, else 0, and
//   then previousTail and previousFront are those of its entry;
// - the output block's bytes [0, pos) are decoded and not yet handed on.
struct LzwStrings {
  unsigned nextFreeCode = FirstFreeCode;
  unsigned codeCeiling = kLzwCodeLimit; // 2^widthLimit: no entry is made from here on
  unsigned previousCode = 0;
  unsigned previousLength = 0;
  std::uint64_t previousTail = 0;
  unsigned previousFront = 0;
  std::uint8_t firstByte = 0;
  std::size_t pos = 0;

  // The known string delivered last with `byte` behind it: its tail (the
  // byte added to the last tail while it has room, else a new tail of that
  // byte alone) and the entry in front of that tail.
  std::uint64_t grownTail(std::uint8_t byte) const {
    const unsigned k = previousLength & 7;
    return (k != 0 ? previousTail : 0) | tailByteAt(byte, k);
  }
  unsigned grownFront() const { return (previousLength & 7) != 0 ? previousFront : previousCode; }
};

} // namespace pellory
