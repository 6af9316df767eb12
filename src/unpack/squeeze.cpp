#include "unpack/squeeze.h"

#include <span>

namespace pellory {

namespace {
// Filling the lookup table costs about a microsecond: worth it for all but
// the smallest entries.
constexpr std::uint32_t kLookupFrom = 512;
} // namespace

void SqueezeDecoder::allocate() {
  lookup_ = std::make_unique<SqueezeLookup[]>(std::size_t{1} << kLookupBits);
}

void SqueezeDecoder::decodeSqueezed() {
  readSqueezeTree();
  const bool lookup = source_.packedLeft() >= kLookupFrom;
  if (lookup)
    fillLookup(0, 0, 0);
  for (;;) {
    if (lookup && lookUpSymbols())
      continue;
    const std::int16_t symbol = nextSqueezedSymbol();
    if (symbol < 0)
      return;
    runLength_.expandRun(symbol);
  }
}

void SqueezeDecoder::readSqueezeTree() {
  SqueezeNode *const tree = state_.squeezeTree;
  state_.bits.clear(); // the first bit comes from a fresh byte
  state_.treeNodeCount = source_.nextPackedWord();
  if (state_.treeNodeCount < 0 || state_.treeNodeCount > 256)
    reporter_.fatalError("File has an invalid decode tree");
  tree[0].child[0] = tree[0].child[1] = static_cast<std::int16_t>(-(EndOfDataSymbol + 1));
  for (int i = 0; i < state_.treeNodeCount; ++i) {
    tree[i].child[0] = source_.nextPackedWord();
    tree[i].child[1] = source_.nextPackedWord();
  }
  // A child that points at a node this tree did not fill would walk into an
  // earlier entry's nodes, or out of the table.
  if (!squeezeTreeValid())
    reporter_.fatalError("File has an invalid decode tree");
}

bool SqueezeDecoder::squeezeTreeValid() const {
  for (int i = 0; i < state_.treeNodeCount; ++i)
    for (std::int16_t c : state_.squeezeTree[i].child)
      if (c >= state_.treeNodeCount)
        return false;
  return true;
}

std::int16_t SqueezeDecoder::nextSqueezedSymbol() {
  BitReader &bits = state_.bits;
  int i = 0;
  while (i >= 0) {
    // need(1): a byte is taken only when a bit is needed and none is left.
    if (bits.bitCount == 0) {
      const std::int16_t byte = source_.nextPackedByte();
      if (byte < 0)
        return -1;
      bits.pushByte(static_cast<std::uint8_t>(byte));
    }
    i = state_.squeezeTree[i].child[bits.peek(1)];
    bits.drop(1);
  }
  const auto symbol = static_cast<std::int16_t>(-(i + 1));
  return symbol == EndOfDataSymbol ? std::int16_t{-1} : symbol;
}

// Every node has two children, so the paths from the root reach every table
// index exactly once: at a leaf of at most kLookupBits bits, or at a node
// kLookupBits bits down, whose codes are longer. Only the leaves of bytes
// are looked up; the end of the data and the symbols above it are walked.
void SqueezeDecoder::fillLookup(int node, int depth, unsigned code) {
  for (unsigned bit = 0; bit < 2; ++bit) {
    const int child = state_.squeezeTree[node].child[bit];
    const unsigned path = code | (bit << depth);
    const int length = depth + 1;
    if (child < 0) {
      const int symbol = -(child + 1);
      const SqueezeLookup entry{static_cast<std::uint8_t>(symbol < 256 ? length : 0),
                                static_cast<std::uint8_t>(symbol)};
      for (unsigned rest = 0; rest < (1u << (kLookupBits - length)); ++rest)
        lookup_[path | (rest << length)] = entry;
    } else if (length < kLookupBits) {
      fillLookup(child, length, path);
    } else {
      lookup_[path] = SqueezeLookup{0, 0};
    }
  }
}

// Symbols looked up whole, from the bits of currentByte and the packed bytes
// lent behind it, four codes to a 64-bit pull, while eight bytes are there
// to pull. Then the bytes whose bits were used are taken, as the walk would
// have taken them, and the rest given back; currentByte is the last one
// used. False when nothing was decoded: the next symbol must be walked.
bool SqueezeDecoder::lookUpSymbols() {
  const std::span<const std::uint8_t> lent = source_.lendPacked();
  const std::uint8_t *next = lent.data();
  const std::uint8_t *const end = next + lent.size();
  const SqueezeLookup *const table = lookup_.get();
  BitReader bits = state_.bits;
  const int held = bits.bitCount;
  constexpr std::size_t kBatchSize = 1024;
  std::uint8_t batch[kBatchSize];
  std::size_t k = 0;
  while (end - next >= 8 && k <= kBatchSize - 4) {
    bits.needFromWord(4 * kLookupBits, next);
    int codes = 0;
    for (; codes < 4; ++codes) {
      const SqueezeLookup entry = table[bits.peek(kLookupBits)];
      if (entry.length == 0)
        break;
      bits.drop(entry.length);
      batch[k++] = entry.byte;
    }
    if (codes < 4)
      break;
  }
  const auto pulled = static_cast<std::size_t>(next - lent.data());
  const bool progress = held + 8 * static_cast<int>(pulled) > bits.bitCount;
  source_.dropPacked(pulled - bits.giveBack());
  state_.bits = bits;
  runLength_.expandRunSpan({batch, k});
  return progress;
}

} // namespace pellory
