#include "unpack/squeeze.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "unpack/little_endian.h"

namespace pellory {

namespace {
// The table of two bytes an entry costs about as much to fill as it saves on
// a bit stream of this many bytes.
constexpr std::uint32_t kPairsFrom = 4096;
// A node reached while filling the table: its index in the low bits, its
// code's bits above them.
constexpr int kNodeBits = 9;
constexpr std::uint32_t kNodeMask = (1u << kNodeBits) - 1;
} // namespace

// Left uninitialised: an entry fills every index of the table it looks up in,
// and a run without squeezed entries never touches its pages.
SqueezeDecoder::SqueezeDecoder(PackedSource &source)
    : source_(source),
      lookup_(std::make_unique_for_overwrite<SqueezeCode[]>(std::size_t{1} << kMaxLookupBits)),
      pairs_(std::make_unique_for_overwrite<SqueezeCode[]>(std::size_t{1} << kMaxLookupBits)),
      reached_(std::make_unique_for_overwrite<std::uint32_t[]>(std::size_t{1} << kMaxLookupBits)) {}

bool SqueezeDecoder::readSqueezeTree() {
  SqueezeNode *const tree = squeezeTree_;
  hold_ = 0; // the first bit comes from a fresh byte
  bitCount_ = 0;
  ended_ = false;
  wide_ = {};
  treeNodeCount_ = source_.nextPackedWord();
  if (treeNodeCount_ < 0 || treeNodeCount_ > 256)
    return false;
  tree[0].child[0] = tree[0].child[1] = static_cast<std::int16_t>(-(EndOfDataSymbol + 1));
  // A child that points at a node this tree does not fill would walk into an
  // earlier entry's nodes, or out of the table: the tree is invalid.
  bool valid = true;
  for (int i = 0; i < treeNodeCount_; ++i) {
    for (std::int16_t &child : tree[i].child) {
      child = source_.nextPackedWord();
      valid = valid && child < treeNodeCount_;
    }
  }
  if (!valid)
    return false;
  const std::uint32_t packed = source_.packedLeft();
  // A table of about twice as many entries as there are packed bytes, so
  // that filling it stays a small part of a small entry's cost.
  lookupBits_ = std::clamp(static_cast<int>(std::bit_width(packed)) + 1, 6, kMaxLookupBits);
  fillLookup();
  pairsOn_ = packed >= kPairsFrom;
  if (pairsOn_)
    fillPairs();
  return true;
}

std::size_t SqueezeDecoder::fill(std::span<std::uint8_t> out) {
  std::uint8_t *at = out.data();
  std::uint8_t *const end = at + out.size();
  while (at < end && wide_.count == 0 && !ended_) {
    at = lookUpSymbols(at, end);
    if (at == end)
      break;
    const std::int16_t symbol = nextSqueezedSymbol();
    if (symbol < 0)
      ended_ = true;
    else if (symbol > 255)
      wide_ = {symbol, 1};
    else
      *at++ = static_cast<std::uint8_t>(symbol);
  }
  return static_cast<std::size_t>(at - out.data());
}

std::int16_t SqueezeDecoder::nextSqueezedSymbol() {
  int i = 0;
  while (i >= 0) {
    // A byte is taken only when a bit is needed and none is left.
    if (bitCount_ == 0) {
      const std::int16_t byte = source_.nextPackedByte();
      if (byte < 0)
        return -1;
      hold_ = static_cast<std::uint64_t>(byte);
      bitCount_ = 8;
    }
    i = squeezeTree_[i].child[hold_ & 1];
    hold_ >>= 1;
    --bitCount_;
  }
  const auto symbol = static_cast<std::int16_t>(-(i + 1));
  return symbol == EndOfDataSymbol ? std::int16_t{-1} : symbol;
}

// An entry's bytes go down as one 2-byte store, so the room must hold two;
// the last byte of the room is walked. Four lookups go to a pull of eight
// bytes while eight are lent and eight bytes of room are left: a pull leaves
// at least 56 bits at hand, and an entry's codes take 12 at most.
std::uint8_t *SqueezeDecoder::lookUpSymbols(std::uint8_t *at, std::uint8_t *const end) {
  const std::span<const std::uint8_t> lent = source_.lendPacked();
  const std::uint8_t *next = lent.data();
  const std::uint8_t *const last = next + lent.size();
  const SqueezeCode *const table = pairsOn_ ? pairs_.get() : lookup_.get();
  const std::uint64_t mask = (std::uint64_t{1} << lookupBits_) - 1;
  std::uint64_t hold = hold_;
  int count = bitCount_;
  const auto take = [&](SqueezeCode code) {
    storeLittleEndian16(at, static_cast<std::uint16_t>(code >> 8));
    at += (code >> 6) & 3;
    hold >>= code & 63;
    count -= static_cast<int>(code & 63);
  };
  for (bool going = true; going && end - at >= 8 && last - next >= 8;) {
    // Only the whole bytes that fit count as pulled.
    hold |= loadLittleEndian64(next) << count;
    next += (63 - count) >> 3;
    count |= 56;
#pragma GCC unroll 4
    for (int k = 0; k < 4 && going; ++k) {
      const SqueezeCode code = table[hold & mask];
      going = code != 0;
      if (going)
        take(code);
    }
  }
  while (end - at >= 2) {
    for (; next != last && count <= 56; count += 8)
      hold |= std::uint64_t{*next++} << count;
    const SqueezeCode code = table[hold & mask];
    if (code == 0 || static_cast<int>(code & 63) > count)
      break;
    take(code);
  }
  // The bytes pulled in whose bits are all unused go back to the source; the
  // partly used one is taken.
  const auto unused = static_cast<std::size_t>(count >> 3);
  source_.dropPacked(static_cast<std::size_t>(next - lent.data()) - unused);
  count &= 7;
  hold_ = hold & ((std::uint64_t{1} << count) - 1);
  bitCount_ = count;
  return at;
}

// The paths from the root reach every table index once: at a leaf of at
// most lookupBits bits or at a node lookupBits bits down. They go one depth
// at a time, the nodes reached queued in `reached`: the codes that end at
// depth d go to their own index, below 2^d, and the indexes below 2^d are
// then copied above themselves, so that each code stands at every index of
// d + 1 bits whose low bits it is. A damaged tree may reach a node by more
// than one path; there are still fewer paths than indexes.
void SqueezeDecoder::fillLookup() {
  SqueezeCode *const table = lookup_.get();
  std::uint32_t *const reached = reached_.get();
  std::size_t first = 0;
  std::size_t last = 1;
  reached[0] = 0; // the root, with no bits
  for (int depth = 0; depth < lookupBits_; ++depth) {
    const int length = depth + 1;
    std::size_t queued = last;
    for (std::size_t q = first; q < last; ++q) {
      const SqueezeNode node = squeezeTree_[reached[q] & kNodeMask];
      for (unsigned bit = 0; bit < 2; ++bit) {
        const int child = node.child[bit];
        const unsigned path = (reached[q] >> kNodeBits) | (bit << depth);
        if (child < 0 && child > -(EndOfDataSymbol + 1))
          table[path] = static_cast<SqueezeCode>((-(child + 1)) << 8 | 1 << 6 | length);
        else if (child >= 0 && length < lookupBits_)
          reached[queued++] = (path << kNodeBits) | static_cast<std::uint32_t>(child);
        else
          table[path] = 0;
      }
    }
    first = last;
    last = queued;
    if (length < lookupBits_)
      std::memcpy(table + (1u << length), table, sizeof(SqueezeCode) << length);
  }
}

// The byte at index i, and behind it the byte whose code is the low bits of
// i above the first code, where that code is a byte's and fits too. Without
// branches, as whether it fits is data.
void SqueezeDecoder::fillPairs() {
  const SqueezeCode *const one = lookup_.get();
  SqueezeCode *const two = pairs_.get();
  const auto bits = static_cast<unsigned>(lookupBits_);
  for (unsigned i = 0; i < (1u << bits); ++i) {
    const SqueezeCode first = one[i];
    const unsigned length = first & 63;
    // With no first code, i itself: no second code either.
    const SqueezeCode second = one[i >> length];
    const SqueezeCode fits = 0u - static_cast<SqueezeCode>(length + (second & 63) <= bits);
    two[i] = first + (((second & 0xFF) + ((second >> 8) << 16)) & fits);
  }
}

} // namespace pellory
