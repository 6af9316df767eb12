// Squeezed entries (method 4): a Huffman code whose symbols are the bytes of
// run-length encoded data.
//
// Stream layout:
//   node count N   a word, high byte first, 0 to 256
//   N nodes        each two child words, high byte first: for bit 0, bit 1
//   bit stream     the symbols' codes, each byte from its least significant
//                  bit up; a code may begin in one byte and end in the next
// A child of 0 or more is the index of a node; a negative child c is a leaf
// of symbol -(c + 1): -1 is the byte 0, -256 the byte 255, -257 the end of
// the data (symbol 256). Node 0 is the root. Every symbol walks the tree from
// the root, one bit a step, to a leaf.
//
// Invariants: nodes 0 to treeNodeCount - 1 of squeezeTree are this entry's
// and every child that is an index lies below treeNodeCount (a tree that
// points elsewhere is rejected as invalid). `bits` holds what is left of
// currentByte, the packed byte whose bits are being used: its bitCount
// unused bits, the next one lowest (7 - bitPos of them, in the terms of a
// bit position counted from the byte's first bit; none after bitPos 99).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "archive/reporter.h"
#include "unpack/bit_reader.h"
#include "unpack/packed_source.h"
#include "unpack/run_length.h"

namespace pellory {

struct SqueezeNode {
  std::int16_t child[2];
};
constexpr std::int16_t EndOfDataSymbol = 256;

struct SqueezeState {
  // Not cleared between entries.
  SqueezeNode squeezeTree[257] = {};
  std::int16_t treeNodeCount = 0;
  BitReader bits;
};

class SqueezeDecoder {
public:
  SqueezeDecoder(PackedSource &source, RunLength &runLength, Reporter &reporter)
      : source_(source), runLength_(runLength), reporter_(reporter) {}

  // Start-up: the lookup tables.
  void allocate();

  // A squeezed entry (method 4): the tree, then every symbol to the
  // run-length step. Fatal when the tree is invalid.
  void decodeSqueezed();

private:
  // Reads the node count and the nodes.
  void readSqueezeTree();
  // The next symbol (0 to 255, or above 256 from damaged data) by the walk
  // one bit a step; -1 at the end symbol or the end of the data.
  std::int16_t nextSqueezedSymbol();

  // The codes of bytes of up to lookupBits bits (kMaxLookupBits, or fewer for
  // a small entry, whose tables are then quicker to fill) are looked up
  // whole: the entry at index i of a table is that of the codes whose bits
  // are the low bits of i. An entry holds one byte, or two whose codes, one
  // after the other, fill at most lookupBits bits, as one word: the codes'
  // length in bits in bits 0 to 5 (so that the word itself is the count of
  // bits to drop), the count of bytes in bits 6 and 7, the bytes from bit 8
  // up. 0: the first code is walked.
  using SqueezeCodes = std::uint32_t;
  static constexpr int kMaxLookupBits = 12;

  bool squeezeTreeValid() const;
  void fillOneCode();
  void fillTwoCodes();
  bool lookUpSymbols();
  static std::size_t lookUpTail(const SqueezeCodes *table, int lookupBits, BitReader &bits,
                                const std::uint8_t *&next, const std::uint8_t *end,
                                std::uint8_t *out, std::size_t room);

  SqueezeState state_;
  PackedSource &source_;
  RunLength &runLength_;
  Reporter &reporter_;
  // The tables of this entry: oneCode_ of one byte an entry, twoCodes_ of
  // up to two; the lookup takes twoCodes_ when twoCodesOn_ is set.
  int lookupBits_ = 0;
  bool twoCodesOn_ = false;
  std::unique_ptr<SqueezeCodes[]> oneCode_;
  std::unique_ptr<SqueezeCodes[]> twoCodes_;
  // The nodes that fillOneCode reaches at one depth and the next, each with
  // its code's bits above it.
  std::unique_ptr<std::uint32_t[]> reached_;
};

} // namespace pellory
