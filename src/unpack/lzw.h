// Crunched (method 8) and squashed (method 9) entries: LZW with codes that
// grow from 9 bits to 12 or 13.
//
// Stream layout. Crunched data begin with one byte that must be 12 (the
// unpacker reads it), and their decoded bytes are run-length encoded;
// squashed data have no such byte and their decoded bytes are the file's.
// Then the codes, least significant bit first, in groups: a group is
// codeWidth bytes taken at once and holds 8 codes of codeWidth bits. A new
// group starts when the last one is used up, when the width grows and after
// a clear code; the unread rest of the old group is dropped. The last group
// may be short, k bytes: it holds the whole codes that fit in 8 x k bits.
//
// Codes: 0 to 255 stand for themselves, 256 is the clear code, and every code
// decoded after an entry's first makes one table entry, numbered from 257 up
// while numbers are left below codeCeiling (2^widthLimit). An entry is the
// string of the code before it followed by the first byte of its own code's
// string; a code at or above nextFreeCode stands for the entry about to be
// made: the string delivered last and its own first byte again. The width
// grows by one once nextFreeCode passes widthMaxCode, up to widthLimit (12
// crunched, 13 squashed). After a clear the width is 9 again and numbering
// starts at 256: the code after the clear is decoded as any code (256 is then
// no clear) and makes entry 256 out of the code before the clear. Entries
// from 256 up keep their prefix and suffix from earlier entries of the run
// until they are made again, so a damaged stream can reach them.
//
// String tails. Every entry also keeps its string's length, its last 1 to 8
// bytes in one word (the tail), the entry of the string in front of them (the
// front) and its first byte. A string is written from its end, one 8-byte
// store a piece, each store reaching up to 7 bytes past the piece: it goes
// straight into the output where that much room is left, and is otherwise
// held over and handed out by the next calls. A string is known (length not
// 0) when it is a single byte or an entry made since the last clear from a
// known string; known strings are at most 7936 bytes long. Any other string
// is found by the format's walk of prefix and suffix on decodeStack; a walk
// longer than decodeStack ends the entry's decoding (valid data never need
// more than 7936 bytes).
#pragma once

#include <cstddef>
#include <cstdint>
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
  // Makes the tables, with the single bytes in them, once.
  explicit LzwDecoder(PackedSource &source);
  ~LzwDecoder();
  LzwDecoder(const LzwDecoder &) = delete;
  LzwDecoder &operator=(const LzwDecoder &) = delete;

  // The set-up of an entry whose codes go up to `widthLimit` bits (12 or 13).
  void startEntry(int widthLimit);

  // Decodes into `out` until it is full, the codes end, or the entry's first
  // code is above 255.
  std::size_t fill(std::span<std::uint8_t> out) override;

private:
  struct Entry; // lzw.cpp
  struct Lent;

  // Where the strings stand between two codes. Invariants: every entry from
  // nextFreeCode up, and entry 256 always, is not known; the string
  // delivered last is that of previousCode, with previousFields its entry's
  // fields (length 0 when it is not known; its first byte is kept there
  // either way) and previousTail its tail; no known string is longer than
  // `longest`.
  struct Strings {
    unsigned nextFreeCode = FirstFreeCode;
    unsigned previousCode = 0;
    std::uint64_t previousTail = 0;
    std::uint64_t previousFields = 0;
    unsigned longest = 1;
  };

  // The steps of the decoding loop (lzw.cpp).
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
  void forgetEntries(unsigned from, unsigned to);
  std::uint8_t *holdOver(std::size_t length, std::uint8_t *at, std::uint8_t *end);
  std::uint8_t *handOutHeld(std::uint8_t *at, std::uint8_t *end);

  PackedSource &source_;
  struct TableFree {
    void operator()(Entry *p) const;
  };
  std::unique_ptr<Entry[], TableFree> table_; // kLzwCodeLimit entries
  std::unique_ptr<std::uint8_t[]> decodeStack_;
  std::unique_ptr<std::uint8_t[]> held_; // a string that did not fit

  // The code reader. Invariant: `group` holds the codes of the group not yet
  // read, codesLeft of them, the next one lowest. widthMaxCode is
  // 2^codeWidth - 1 while codeWidth is below widthLimit, and codeCeiling
  // (which no entry number passes) once it is there.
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
