// Squeezed entries (method 4): a Huffman code whose symbols are the bytes of
// run-length encoded data. Stream layout: a node count N (0 to 256), then N
// nodes of two children (for bit 0, bit 1), all words high byte first, then
// the codes, each byte from its least significant bit up. A child of 0 or
// more is the index of a node; a negative child c is a leaf of symbol
// -(c + 1): -1 the byte 0, -256 the byte 255, -257 the end of the data
// (symbol 256), and a leaf below -257 a symbol above 256, which only damaged
// data hold and which goes on whole. Every symbol walks the tree from the
// root, node 0, one bit a step, to a leaf.
//
// Codes of bytes of up to lookupBits bits are looked up whole instead (for
// an entry of 4096 packed bytes or more, two bytes at a time where both
// codes fit); the rest are walked. A packed byte is taken only when a bit of
// it is needed.
//
// Invariants between calls: nodes 0 to treeNodeCount - 1 of squeezeTree are
// this entry's, every child that is an index lies below treeNodeCount; `hold`
// holds the bitCount (0 to 7) unused bits of the last byte taken, next one
// lowest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "unpack/packed_source.h"
#include "unpack/stage.h"

namespace pellory {

struct SqueezeNode {
  std::int16_t child[2];
};
constexpr std::int16_t EndOfDataSymbol = 256;

class SqueezeDecoder final : public Stage {
public:
  explicit SqueezeDecoder(PackedSource &source);

  // The node count and nodes, and the lookup tables; false for an invalid tree.
  bool readSqueezeTree();

  std::size_t fill(std::span<std::uint8_t> out) override;

private:
  // A lookup entry: the length in bits of its codes in bits 0 to 5, the
  // count of bytes (1 or 2) in bits 6 and 7, the bytes from bit 8 up, first
  // byte lowest; 0 when the next code must be walked.
  using SqueezeCode = std::uint32_t;
  static constexpr int kMaxLookupBits = 12;

  void fillLookup();
  void fillPairs();
  // Symbols looked up from the bits held and the packed bytes lent behind
  // them while the table knows the next code and its bits are at hand; the
  // bytes whose bits were used are taken, the others given back.
  std::uint8_t *lookUpSymbols(std::uint8_t *at, std::uint8_t *end);
  // The next symbol by the walk; -1 at the end symbol or the end of the data.
  std::int16_t nextSqueezedSymbol();

  PackedSource &source_;
  SqueezeNode squeezeTree_[257] = {}; // not cleared between entries
  std::int16_t treeNodeCount_ = 0;
  std::uint64_t hold_ = 0;
  int bitCount_ = 0;
  bool ended_ = false;
  // The tables of 2^lookupBits entries, one byte an entry and up to two; the
  // nodes that filling them reaches at one depth and the next.
  int lookupBits_ = 0;
  bool pairsOn_ = false;
  std::unique_ptr<SqueezeCode[]> lookup_;
  std::unique_ptr<SqueezeCode[]> pairs_;
  std::unique_ptr<std::uint32_t[]> reached_;
};

} // namespace pellory
