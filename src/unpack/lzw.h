// Crunched (method 8) and squashed (method 9) entries: LZW with codes that
// grow from 9 bits to 12 or 13.
//
// Stream layout. Crunched data begin with one byte that must be 12 (the
// unpacker reads it) and decode to run-length encoded bytes; squashed data
// decode to the file's bytes. The codes, least significant bit first, come
// in groups of codeWidth bytes, 8 codes each. A new group starts when the
// last is used up, when the width grows and after a clear code, the rest of
// the old one dropped; a short last group of k bytes holds the whole codes
// of 8 x k bits.
//
// Codes: 0 to 255 are themselves, 256 is the clear code, and every code
// after an entry's first makes one table entry, from 257 up below
// codeCeiling (2^widthLimit): the string of the code before it and the first
// byte of its own code's string. A code at or above nextFreeCode is the
// entry about to be made. The width grows once nextFreeCode passes
// widthMaxCode. After a clear the width is 9 and numbering starts at 256: the
// next code (256 is then no clear) makes entry 256. Entries keep their prefix
// and suffix until made again, so a damaged stream can reach them.
//
// String tails. Each entry also keeps its length, its last 1 to 8 bytes in
// one word (the tail), the entry of the bytes in front of them (the front)
// and its first byte, and is written from its end in 8-byte stores that may
// reach 7 bytes past each piece: into the output where that room is left,
// else held over for the next calls. A string is known (length not 0) when
// it is a single byte or an entry made since the last clear from a known
// string; known strings are at most 7936 bytes. Any other string is walked
// by prefix and suffix on decodeStack; a walk longer than decodeStack ends
// the entry (valid data never need more than 7936 bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "unpack/packed_source.h"
#include "unpack/stage.h"

namespace pellory {

constexpr int ClearCode = 256;
constexpr int FirstFreeCode = 257;
constexpr unsigned kLzwCodeLimit = 8192; // codes are at most 13 bits
constexpr std::size_t kDecodeStackSize = 9103;

class LzwDecoder final : public Stage {
public:
  explicit LzwDecoder(PackedSource &source); // makes the tables once
  // The set-up of an entry whose codes go up to `widthLimit` bits (12 or 13).
  void startEntry(int widthLimit);
  // Decodes into `out` until it is full, the codes end, or a first code is wide.
  std::size_t fill(std::span<std::uint8_t> out) override;

private:
  // One table entry. The small fields share one word, so that an entry is
  // made with two stores (lzw.cpp has their layout).
  struct Entry {
    std::uint64_t tail; // the last 1..8 bytes, as a store lays them in memory
    std::uint64_t fields;
  };
  struct Lent;

  // Where the strings stand between two codes. Invariants: no entry from
  // nextFreeCode up, nor entry 256, is known; the string delivered last is
  // previousCode's, previousFields its fields (length 0 when not known, its
  // first byte there either way) and previousTail its tail; no known string
  // is longer than `longest`.
  struct Strings {
    unsigned nextFreeCode = FirstFreeCode;
    unsigned previousCode = 0;
    std::uint64_t previousTail = 0;
    std::uint64_t previousFields = 0;
    unsigned longest = 1;
  };

  static void writeKnownString(const Entry *t, std::uint8_t *dest, std::uint64_t tail,
                               unsigned length, unsigned front);
  template <bool kMake>
  static void takeKnown(Entry *t, Strings &s, std::uint8_t *&at, unsigned code, std::uint64_t tail,
                        std::uint64_t fields);
  template <unsigned W, bool kMake, bool kRoomy>
  static unsigned decodeGroup(Entry *t, Strings &s, std::uint8_t *&at, const std::uint8_t *end,
                              const std::uint8_t *g);

  template <unsigned W> std::uint8_t *decode(std::uint8_t *at, std::uint8_t *end);
  template <unsigned W>
  bool decodeGroups(Strings &s, Lent &lent, std::uint8_t *&at, const std::uint8_t *end);
  template <unsigned W> bool startGroup(Lent &lent);
  std::uint8_t *decodeFirst(unsigned code, std::uint8_t *at);
  // Every kind of code but a known string with room for it: a clear, a
  // known string held over, the entry about to be made, a walked string.
  std::uint8_t *decodeOther(unsigned code, std::uint8_t *at, std::uint8_t *end);
  void clear();
  std::size_t walkString(unsigned code, std::uint8_t *dest);
  // Makes entry nextFreeCode out of the string delivered last and `suffix`;
  // the width may grow.
  void makeEntry(std::uint8_t suffix);
  void growWidth();
  std::uint8_t *handOutHeld(std::uint8_t *at, std::uint8_t *end);

  PackedSource &source_;
  struct Free {
    void operator()(Entry *p) const { std::free(p); }
  };
  std::unique_ptr<Entry[], Free> table_; // kLzwCodeLimit entries
  std::unique_ptr<std::uint8_t[]> decodeStack_;
  std::unique_ptr<std::uint8_t[]> held_; // a string that did not fit

  // The code reader: `group` holds the codesLeft codes not read yet, next
  // one lowest. widthMaxCode is 2^codeWidth - 1 below widthLimit, and
  // codeCeiling (which no entry number passes) there.
  __extension__ using Group = unsigned __int128;
  Group group_ = 0;
  unsigned codesLeft_ = 0;
  unsigned codeWidth_ = 9;
  unsigned widthMaxCode_ = 511;
  unsigned widthLimit_ = 13;
  unsigned codeCeiling_ = kLzwCodeLimit;

  Strings strings_;
  bool started_ = false; // the first code has been read
  bool ended_ = false;   // no code is left, or a walk ran past decodeStack

  // [heldPos, heldEnd) of held_: bytes decoded and not handed out yet.
  std::size_t heldPos_ = 0;
  std::size_t heldEnd_ = 0;
};

} // namespace pellory
