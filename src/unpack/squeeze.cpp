#include "unpack/squeeze.h"

#include <bit>
#include <cstring>
#include <span>

namespace pellory {

namespace {
// The lookup bits for a bit stream of `packed` bytes: the table about twice
// as many entries as there are bytes, so that filling it stays a small part
// of a small entry's cost, and up to 12.
int lookupBitsFor(std::uint32_t packed, int most) {
  constexpr int kLeast = 6;
  const int bits = static_cast<int>(std::bit_width(packed)) + 1;
  return bits < kLeast ? kLeast : bits > most ? most : bits;
}
// The table of two bytes an entry costs about as much to fill as it saves on
// a bit stream of this many bytes.
constexpr std::uint32_t kTwoCodesFrom = 4096;
// A node reached while filling the table: its index in the low bits, its
// code's bits above them.
constexpr int kNodeBits = 9;
constexpr std::uint32_t kNodeMask = (1u << kNodeBits) - 1;

std::int16_t highByteFirst(const std::uint8_t *p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] << 8 | p[1]));
}
} // namespace

// Left uninitialised: an entry fills every index of the tables it looks up
// in, and a run without squeezed entries never touches their pages.
void SqueezeDecoder::allocate() {
  constexpr std::size_t kSize = std::size_t{1} << kMaxLookupBits;
  oneCode_ = std::make_unique_for_overwrite<SqueezeCodes[]>(kSize);
  twoCodes_ = std::make_unique_for_overwrite<SqueezeCodes[]>(kSize);
  reached_ = std::make_unique_for_overwrite<std::uint32_t[]>(kSize);
}

void SqueezeDecoder::decodeSqueezed() {
  readSqueezeTree();
  const std::uint32_t packed = source_.packedLeft();
  lookupBits_ = lookupBitsFor(packed, kMaxLookupBits);
  fillOneCode();
  twoCodesOn_ = packed >= kTwoCodesFrom;
  if (twoCodesOn_)
    fillTwoCodes();
  for (;;) {
    if (lookUpSymbols())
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
  // The nodes straight from the packed bytes at hand when they hold them all.
  const auto nodeBytes = static_cast<std::size_t>(4 * state_.treeNodeCount);
  const std::span<const std::uint8_t> lent = source_.lendPacked();
  if (lent.size() >= nodeBytes) {
    for (int i = 0; i < state_.treeNodeCount; ++i) {
      const std::uint8_t *const words = lent.data() + 4 * i;
      tree[i].child[0] = highByteFirst(words);
      tree[i].child[1] = highByteFirst(words + 2);
    }
    source_.dropPacked(nodeBytes);
  } else {
    for (int i = 0; i < state_.treeNodeCount; ++i) {
      tree[i].child[0] = source_.nextPackedWord();
      tree[i].child[1] = source_.nextPackedWord();
    }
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
// index exactly once: at a leaf of at most lookupBits bits, or at a node
// lookupBits bits down, whose codes are longer. Only the leaves of bytes
// are looked up; the end of the data and the symbols above it are walked.
// The paths go one depth at a time, the nodes reached at a depth queued in
// `reached`: the codes that end at depth d are put at their own index, below
// 2 to the d, and then the indexes below 2 to the d are copied above
// themselves, so that each code that has ended stands at every index of d + 1
// bits whose low bits it is. A damaged tree may reach a node by more than one
// path; there are still fewer paths than indexes.
void SqueezeDecoder::fillOneCode() {
  SqueezeCodes *const oneCode = oneCode_.get();
  std::uint32_t *const reached = reached_.get();
  std::size_t first = 0;
  std::size_t last = 1;
  reached[0] = 0; // the root, with no bits
  for (int depth = 0; depth < lookupBits_; ++depth) {
    const int length = depth + 1;
    std::size_t queued = last;
    for (std::size_t q = first; q < last; ++q) {
      const SqueezeNode node = state_.squeezeTree[reached[q] & kNodeMask];
      for (unsigned bit = 0; bit < 2; ++bit) {
        const int child = node.child[bit];
        const unsigned path = (reached[q] >> kNodeBits) | (bit << depth);
        if (child < 0 && child > -(EndOfDataSymbol + 1)) {
          oneCode[path] = (static_cast<SqueezeCodes>(-(child + 1)) << 8) + (1u << 6) +
                          static_cast<SqueezeCodes>(length);
        } else if (child >= 0 && length < lookupBits_) {
          reached[queued++] = (path << kNodeBits) | static_cast<std::uint32_t>(child);
        } else {
          oneCode[path] = 0;
        }
      }
    }
    first = last;
    last = queued;
    if (length < lookupBits_)
      std::memcpy(oneCode + (1u << length), oneCode, sizeof(SqueezeCodes) << length);
  }
}

// The byte at index i, and behind it the byte whose code is the low bits of
// i above the first code, where that code is a byte's and fits too. Without
// branches, as whether it fits is data.
void SqueezeDecoder::fillTwoCodes() {
  const SqueezeCodes *const one = oneCode_.get();
  SqueezeCodes *const two = twoCodes_.get();
  const auto bits = static_cast<unsigned>(lookupBits_);
  for (unsigned i = 0; i < (1u << bits); ++i) {
    const SqueezeCodes first = one[i];
    const unsigned length = first & 63;
    // With no first code, i itself: no second code either.
    const SqueezeCodes second = one[i >> length];
    const SqueezeCodes fits = 0u - static_cast<SqueezeCodes>(length + (second & 63) <= bits);
    two[i] = first + (((second & 0xFF) + ((second >> 8) << 16)) & fits);
  }
}

// Symbols looked up whole, from the bits of currentByte and the packed bytes
// lent behind it, four lookups of up to two bytes to a 64-bit pull, while
// eight bytes are there to pull; then the rest of the span's bytes by
// lookUpTail. Then the bytes whose bits were used are taken, as the walk
// would have taken them, and the rest given back; currentByte is the last
// one used. False when nothing was decoded: the next symbol must be walked.
bool SqueezeDecoder::lookUpSymbols() {
  const std::span<const std::uint8_t> lent = source_.lendPacked();
  const std::uint8_t *next = lent.data();
  const std::uint8_t *const end = next + lent.size();
  const SqueezeCodes *const codes = twoCodesOn_ ? twoCodes_.get() : oneCode_.get();
  const int lookupBits = lookupBits_;
  BitReader bits = state_.bits;
  const int held = bits.bitCount;
  constexpr std::size_t kBatchSize = 1024;
  std::uint8_t batch[kBatchSize];
  std::size_t k = 0;
  while (end - next >= 8 && k <= kBatchSize - 8) {
    bits.needFromWord(4 * kMaxLookupBits, next);
    int lookups = 0;
    for (; lookups < 4; ++lookups) {
      const SqueezeCodes entry = codes[bits.peek(lookupBits)];
      if (entry == 0)
        break;
      bits.drop(static_cast<int>(entry & 63));
      storeLittleEndian16(batch + k, static_cast<std::uint16_t>(entry >> 8));
      k += (entry >> 6) & 3;
    }
    if (lookups < 4)
      break;
  }
  if (end - next < 8)
    k += lookUpTail(oneCode_.get(), lookupBits, bits, next, end, batch + k, kBatchSize - k);
  const auto pulled = static_cast<std::size_t>(next - lent.data());
  const bool progress = held + 8 * static_cast<int>(pulled) > bits.bitCount;
  source_.dropPacked(pulled - bits.giveBack());
  state_.bits = bits;
  runLength_.expandRunSpan({batch, k});
  return progress;
}

// The last bytes of a span, fewer than a word: pulled in one at a time while
// they fit, and one byte looked up at a time while its code's bits are all
// held. How many bytes went to out, at most room.
std::size_t SqueezeDecoder::lookUpTail(const SqueezeCodes *table, int lookupBits, BitReader &bits,
                                       const std::uint8_t *&next, const std::uint8_t *end,
                                       std::uint8_t *out, std::size_t room) {
  std::size_t k = 0;
  while (k < room) {
    while (next != end && bits.bitCount <= BitReader::kHoldBits - 8)
      bits.pushByte(*next++);
    const SqueezeCodes code = table[bits.peek(lookupBits)];
    const auto length = static_cast<int>(code & 63);
    if (code == 0 || length > bits.bitCount)
      break;
    bits.drop(length);
    out[k++] = static_cast<std::uint8_t>(code >> 8);
  }
  return k;
}

} // namespace pellory
