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
// the data (symbol 256), and a leaf below -257 a symbol above 256, which only
// damaged data hold and which goes on whole (wide_run.h). Node 0 is the root.
// Every symbol walks the tree from the root, one bit a step, to a leaf.
//
// The decoder looks the symbols up instead, a whole code at a time, in a
// table filled from the tree for the codes of bytes of up to lookupBits
// bits; the end of the data, wider symbols and longer codes are walked.
// Either way a packed byte is taken only when a bit of it is needed. For an
// entry of 4096 packed bytes or more, a second table, made from the first,
// looks up two bytes at once where both codes fit in lookupBits bits.
//
// Invariants between calls: nodes 0 to treeNodeCount - 1 of squeezeTree are
// this entry's, and every child that is an index lies below treeNodeCount (a
// tree that points elsewhere is invalid). `hold` holds the bits of the last
// packed byte taken that are not used yet, bitCount of them (0 to 7), the
// next one lowest: the format's currentByte shifted right as its bits go, and
// bitPos 99 is a bitCount of 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "unpack/packed_source.h"
#include "unpack/wide_run.h"

namespace pellory {

struct SqueezeNode {
  std::int16_t child[2];
};
constexpr std::int16_t EndOfDataSymbol = 256;

class SqueezeDecoder {
public:
  // Makes the lookup table once.
  explicit SqueezeDecoder(PackedSource &source);

  // Reads the node count and the nodes of the entry, and fills the lookup
  // table; false when the tree is invalid.
  bool readSqueezeTree();

  // Decodes symbols into `out` until it is full, the end symbol or the end of
  // the packed data comes, or a symbol above 255 is to be handed on
  // (wideRun()): how many bytes it wrote.
  std::size_t fill(std::span<std::uint8_t> out);

  WideRun &wideRun() { return wide_; }

private:
  // A lookup entry: the length in bits of its codes in bits 0 to 5, the
  // count of bytes (1 or 2) in bits 6 and 7, the bytes from bit 8 up, first
  // byte lowest; 0 when the next code must be walked.
  using SqueezeCode = std::uint32_t;
  static constexpr int kMaxLookupBits = 12;

  bool squeezeTreeValid() const;
  void fillLookup();
  void fillPairs();
  // Symbols looked up from the bits held and the packed bytes lent behind
  // them, into [at, end), as long as the table knows the next code and its
  // bits are at hand; then the bytes whose bits were used are taken and the
  // others given back.
  std::uint8_t *lookUpSymbols(std::uint8_t *at, std::uint8_t *end);
  // The next symbol by the walk, one bit a step; -1 at the end symbol or the
  // end of the data.
  std::int16_t nextSqueezedSymbol();

  PackedSource &source_;
  SqueezeNode squeezeTree_[257] = {}; // not cleared between entries
  std::int16_t treeNodeCount_ = 0;
  std::uint64_t hold_ = 0;
  int bitCount_ = 0;
  bool ended_ = false;
  WideRun wide_;
  // The tables of this entry, 2^lookupBits entries (fewer for a small
  // entry, whose tables are then quicker to fill): lookup_ of one byte an
  // entry, pairs_ of up to two when pairsOn_; and the nodes that filling
  // lookup_ reaches at one depth and the next.
  int lookupBits_ = 0;
  bool pairsOn_ = false;
  std::unique_ptr<SqueezeCode[]> lookup_;
  std::unique_ptr<SqueezeCode[]> pairs_;
  std::unique_ptr<std::uint32_t[]> reached_;
};

} // namespace pellory
