// LZW code sequences and their packing, for tests that build crunched and
// squashed streams code by code: valid ones from data, damaged ones by hand
// or by mutation.
//
//   Bytes squashed = squashCodes({65, 66, 257, 259});  // ABABABA
//   Bytes crunched = crunchCodes(lzwCodes(runLengthEncode(data), 12));
//   Bytes byHand = CodePacker().codes({'A', 'B', 256}, 9).endGroup().code('C', 9).bytes();
#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "support/archive_builder.h"
#include "support/test_random.h"

namespace pellory::testing {

// Writes codes least significant bit first, in groups of `width` bytes that
// hold 8 codes of `width` bits. A group starts where the stream started, where
// the width changed or where endGroup() ended the last one; a group ended
// early is padded out to its whole size. The last group has only the bytes
// its codes need.
class CodePacker {
public:
  // The bits that pad out a group ended early: 0, as compress writes them, or
  // 1, so that a reader that took them for codes would read junk.
  enum class Padding { Zeros, Ones };
  explicit CodePacker(Padding padding = Padding::Zeros) : padding_(padding) {}

  // The low `width` bits of `value`; a width other than the last one's
  // starts a new group.
  CodePacker &code(int value, int width);
  CodePacker &codes(std::initializer_list<int> values, int width);
  // Pads the group out; the next code starts a new one.
  CodePacker &endGroup();
  // The whole bytes written so far, padding included.
  std::size_t bytesSoFar() const { return bitPos_ / 8; }
  const Bytes &bytes() const { return bytes_; }

private:
  void putBit(bool bit);

  Padding padding_;
  Bytes bytes_;
  std::size_t bitPos_ = 0;
  std::size_t groupStart_ = 0;
  int width_ = 9;
};

// Packs any code sequence as the decoder reads it: the width follows the
// decoder's nextFreeCode (a clear is the 256 that the decoder takes for one:
// not the first code of the stream nor the code after a clear), widening to
// widthLimit, and a group is padded out when the width grows and after a
// clear. Codes are cut to the width in force.
class LzwCodeWriter {
public:
  explicit LzwCodeWriter(int widthLimit);
  void put(int code);
  std::size_t bytesSoFar() const { return packer_.bytesSoFar(); }
  const Bytes &bytes() const { return packer_.bytes(); }

private:
  CodePacker packer_;
  int widthLimit_;
  int ceiling_;
  int width_ = 9;
  int maxCode_ = 511;
  int nextFree_ = 257;
  bool first_ = true;
  bool clearPending_ = false;
  bool clearCounts_ = false; // a 256 now would be a clear
};

// When lzwCodes issues a clear code besides every `clearEvery` codes: never;
// as compress does, only once the table is full and the compression ratio
// drops; or as soon as the table is full.
enum class LzwClear { Never, OnRatioDrop, WhenFull };

// The LZW codes of `data`, as compress in block mode makes them: 256 the
// clear code, entries from 257 up to 2^maxBits - 1 (maxBits 9 to 16); a clear
// code after every `clearEvery` codes when that is not 0, and where `clear`
// says.
std::vector<int> lzwCodes(const Bytes &data, int maxBits, std::size_t clearEvery = 0,
                          LzwClear clear = LzwClear::Never);

// The codes packed by an LzwCodeWriter.
Bytes packCodes(const std::vector<int> &codes, int widthLimit);

// The packed data of a squashed entry: the codes at 13 bits.
Bytes squashCodes(const std::vector<int> &codes);
// The packed data of a crunched entry: the byte 12, then the codes at 12 bits.
Bytes crunchCodes(const std::vector<int> &codes);

// 65, then every code from `first` to `last`: each the string about to be
// made, so the strings grow by one byte a code (A A, A A A, ...).
std::vector<int> kwkwkChain(int first, int last);

// `count` literal codes a to z over and over, then `tail`.
std::vector<int> literalsThen(std::size_t count, std::vector<int> tail);

// A few changes at the level of codes, at or after code index `from`: the
// code about to be made or one above it, clear codes (some doubled), a first
// code of 90h or above 255, codes dropped, any code inserted.
std::vector<int> mutateCodes(Rng &rng, std::vector<int> codes, std::size_t from = 0);

} // namespace pellory::testing
