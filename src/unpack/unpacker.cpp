#include "unpack/unpacker.h"

#include <algorithm>
#include <cstring>

namespace pellory {

namespace {
constexpr std::size_t kInputBlock = 32768;
} // namespace

Unpacker::Unpacker(Reporter &reporter, ArchiveReader &archive, BufferedFile &extractFile,
                   const CurrentEntry &entry, const std::string &password)
    : reporter_(reporter), archive_(archive), extractFile_(extractFile),
      addLinefeeds_(entry.addLinefeeds), password_(password) {}

void Unpacker::unpackEntry(const CurrentEntry &current) {
  const EntryRecord &entry = current.record;
  restartCodeReader = true;
  runningCrc = 0;
  packedLeft = static_cast<std::uint32_t>(entry.packedLength());
  runState = RunState::Normal;
  startUnGarble();
  stagePos_ = 0;

  switch (current.entryMethod) {
  case OldStored:
  case Stored:
    unpackStored();
    break;
  case Packed:
    unpackPacked();
    break;
  case Squeezed:
    unpackSqueezed();
    break;
  case OldCrunched5:
  case OldCrunched6:
  case OldCrunched7:
    reporter_.warn("Old packing method. Use Ombrix to convert");
    archive_.skipArchiveBytes(entry.packedLength());
    return;
  case Crunched:
  case Squashed:
    decodeLzw(current.entryMethod);
    break;
  default:
    reporter_.warn("Unknown packing method.");
    archive_.skipArchiveBytes(entry.packedLength());
    return;
  }
  flushStage();
  if (runningCrc != entry.crc())
    reporter_.warn("File fails CRC check");
}

std::size_t Unpacker::takePackedBytes(std::uint8_t *dest, std::size_t max) {
  std::size_t want = std::min<std::size_t>(max, packedLeft);
  if (want == 0)
    return 0;
  std::size_t got = archive_.readArchiveBlock(dest, want);
  // The byte that found the archive at its end was counted too.
  packedLeft -= static_cast<std::uint32_t>(got < want ? got + 1 : got);
  if (garbleIndex != 0) {
    const std::size_t length = password_.size();
    std::size_t g = static_cast<std::size_t>(garbleIndex);
    for (std::size_t i = 0; i < got; ++i) {
      if (g > length)
        g = 1;
      dest[i] = static_cast<std::uint8_t>(dest[i] ^ static_cast<std::uint8_t>(password_[g - 1]));
      ++g;
    }
    garbleIndex = static_cast<std::int16_t>(g);
  }
  return got;
}

void Unpacker::emitRepeat(std::uint8_t b, std::size_t count) {
  while (count > 0) {
    std::size_t take = std::min(count, kStageSize - stagePos_);
    std::memset(stage_.get() + stagePos_, b, take);
    stagePos_ += take;
    count -= take;
    if (stagePos_ == kStageSize)
      flushStage();
  }
}

void Unpacker::emitWideValue(std::int16_t value, std::size_t count) {
  const auto low = static_cast<std::uint8_t>(value);
  if (low != 13 || !addLinefeeds_) {
    emitRepeat(low, count);
    return;
  }
  flushStage();
  std::uint8_t returns[256];
  std::memset(returns, 13, sizeof returns);
  while (count > 0) {
    std::size_t n = std::min(count, sizeof returns);
    runningCrc = crcAddBlock(runningCrc, returns, n);
    extractFile_.writeBufferedBytes(returns, n);
    count -= n;
  }
}

void Unpacker::emitSpan(const std::uint8_t *p, std::size_t n) {
  while (n > 0) {
    std::size_t take = std::min(n, kStageSize - stagePos_);
    std::memcpy(stage_.get() + stagePos_, p, take);
    stagePos_ += take;
    p += take;
    n -= take;
    if (stagePos_ == kStageSize)
      flushStage();
  }
}

void Unpacker::expandRunBlock(const std::uint8_t *p, std::size_t n) {
  const std::uint8_t *const end = p + n;
  while (p < end) {
    if (runState == RunState::AfterMarker) {
      expandRun(*p++);
      continue;
    }
    const auto *marker = static_cast<const std::uint8_t *>(
        std::memchr(p, RepeatMarker, static_cast<std::size_t>(end - p)));
    const std::uint8_t *literalsEnd = marker != nullptr ? marker : end;
    if (literalsEnd > p) {
      emitSpan(p, static_cast<std::size_t>(literalsEnd - p));
      lastByte = literalsEnd[-1];
      p = literalsEnd;
    }
    if (marker != nullptr) {
      runState = RunState::AfterMarker;
      ++p;
    }
  }
}

void Unpacker::emitBytes(const std::uint8_t *p, std::size_t n) {
  if (p != stage_.get())
    flushStage();
  runningCrc = crcAddBlock(runningCrc, p, n);
  writeExtractBytes(p, n);
}

void Unpacker::writeExtractBytes(const std::uint8_t *p, std::size_t n) {
  if (!addLinefeeds_) {
    extractFile_.writeBufferedBytes(p, n);
    return;
  }
  while (n > 0) {
    const void *cr = std::memchr(p, 13, n);
    if (cr == nullptr) {
      extractFile_.writeBufferedBytes(p, n);
      return;
    }
    std::size_t upTo = static_cast<std::size_t>(static_cast<const std::uint8_t *>(cr) - p) + 1;
    extractFile_.writeBufferedBytes(p, upTo);
    extractFile_.writeBufferedByte(10);
    p += upTo;
    n -= upTo;
  }
}

void Unpacker::unpackStored() {
  for (;;) {
    std::size_t n = takePackedBytes(stage_.get(), kStageSize);
    if (n == 0)
      break;
    emitBytes(stage_.get(), n);
  }
}

void Unpacker::unpackPacked() {
  std::uint8_t *input = window_.get();
  for (;;) {
    std::size_t n = takePackedBytes(input, kInputBlock);
    if (n == 0)
      break;
    expandRunBlock(input, n);
  }
}

// Squeezed data: a node count N (a word, high byte first, 0 to 256), N nodes
// of two child words each, then the bit stream, each byte taken from its
// least significant bit up. The bit position carries from one symbol to the
// next.
void Unpacker::readSqueezeTree() {
  bitPos = 99;
  treeNodeCount = nextPackedWord();
  if (treeNodeCount < 0 || treeNodeCount > 256)
    reporter_.fatalError("File has an invalid decode tree");
  squeezeTree[0].child[0] = squeezeTree[0].child[1] =
      static_cast<std::int16_t>(-(EndOfDataSymbol + 1));
  for (int i = 0; i < treeNodeCount; ++i) {
    squeezeTree[i].child[0] = nextPackedWord();
    squeezeTree[i].child[1] = nextPackedWord();
  }
  // A child that points at a node this tree did not fill would walk into an
  // earlier entry's nodes, or out of the table.
  if (!squeezeTreeValid())
    reporter_.fatalError("File has an invalid decode tree");
}

bool Unpacker::squeezeTreeValid() const {
  for (int i = 0; i < treeNodeCount; ++i)
    for (std::int16_t c : squeezeTree[i].child)
      if (c >= treeNodeCount)
        return false;
  return true;
}

std::int16_t Unpacker::nextSqueezedSymbol() {
  // The bit reader's state in locals while the tree is walked: the stores
  // the symbols lead to could otherwise make every step reload it.
  int position = bitPos;
  auto byte = static_cast<unsigned>(static_cast<std::uint16_t>(currentByte));
  int i = 0;
  while (i >= 0) {
    if (++position > 7) {
      std::int16_t next = nextPackedByte();
      if (next < 0) {
        bitPos = static_cast<std::int16_t>(position);
        currentByte = next;
        return -1;
      }
      byte = static_cast<unsigned>(next);
      position = 0;
    } else {
      byte >>= 1;
    }
    i = squeezeTree[i].child[byte & 1];
  }
  bitPos = static_cast<std::int16_t>(position);
  currentByte = static_cast<std::int16_t>(byte);
  auto symbol = static_cast<std::int16_t>(-(i + 1));
  return symbol == EndOfDataSymbol ? std::int16_t{-1} : symbol;
}

void Unpacker::fillSqueezeLookup(int node, int depth, unsigned code) {
  for (unsigned bit = 0; bit < 2; ++bit) {
    const int child = squeezeTree[node].child[bit];
    const unsigned path = code | (bit << depth);
    const int length = depth + 1;
    if (child < 0) {
      // A leaf: every table index whose low `length` bits are this path.
      const SqueezeLookup entry{static_cast<std::int16_t>(-(child + 1)),
                                static_cast<std::uint8_t>(length)};
      for (unsigned rest = 0; rest < (1u << (kSqueezeLookupBits - length)); ++rest)
        squeezeLookup_[path | (rest << length)] = entry;
    } else if (length < kSqueezeLookupBits) {
      fillSqueezeLookup(child, length, path);
    } else {
      // A code longer than the table: walked bit by bit.
      squeezeLookup_[path] = SqueezeLookup{0, 0};
    }
  }
}

// Every node has two children, so the paths from the root reach every table
// index exactly once: at a leaf of at most 12 bits or at a node 12 bits down.
void Unpacker::buildSqueezeLookup() {
  fillSqueezeLookup(0, 0, 0);
}

// The symbols of a squeezed entry. Where the next code's bits are all at
// hand (the unused bits of currentByte and the following packed bytes, still
// in the archive buffer) and the code is short, it is looked up at once and
// exactly the bytes its bits came from are taken, as the walk bit by bit
// would take them; otherwise the walk decodes it. Either way the bit position
// and currentByte end as the walk leaves them.
void Unpacker::unpackSqueezed() {
  readSqueezeTree();
  // Building the table costs about a microsecond: worth it for all but the
  // smallest entries.
  const bool lookup = packedLeft >= 512;
  if (lookup)
    buildSqueezeLookup();
  constexpr unsigned kMask = (1u << kSqueezeLookupBits) - 1;
  BufferedFile &file = archive_.archiveFile;
  // bitPos and currentByte in locals while codes are looked up.
  int position = bitPos;
  unsigned current = static_cast<std::uint16_t>(currentByte);
  // Byte symbols decoded in bursts, handed to the run-length step together.
  constexpr std::size_t kBatchSize = 1024;
  std::uint8_t batch[kBatchSize];
  const SqueezeLookup *const table = squeezeLookup_.get();
  for (;;) {
    if (lookup && garbleIndex == 0) {
      // Runs of codes through a 64-bit bit buffer: the unused bits of
      // currentByte, then the packed bytes still in the archive buffer,
      // refilled whole bytes at a time, four codes of up to 12 bits after
      // each refill. The bytes the codes reached into are then taken at
      // once, and the bit position and currentByte set as the walk would.
      const std::uint8_t *const start = file.pending();
      const std::uint8_t *const limit =
          start + std::min<std::size_t>(file.pendingCount(), packedLeft);
      const int unused = position <= 7 ? 7 - position : 0;
      std::uint64_t bitBuffer = (current >> 1) & ((1u << unused) - 1);
      int bitCount = unused;
      const std::uint8_t *in = start;
      std::size_t k = 0;
      bool ended = false;
      while (!ended && limit - in >= 8 && k <= kBatchSize - 4) {
        bitBuffer |= crc_detail::load64le(in) << bitCount;
        in += (63 - bitCount) >> 3;
        bitCount |= 56;
        int codes = 0;
        for (; codes < 4; ++codes) {
          const SqueezeLookup entry = table[bitBuffer & kMask];
          if (entry.length == 0)
            break;
          bitBuffer >>= entry.length;
          bitCount -= entry.length;
          if (entry.symbol < EndOfDataSymbol) {
            batch[k++] = static_cast<std::uint8_t>(entry.symbol);
          } else if (entry.symbol == EndOfDataSymbol) {
            ended = true;
            break;
          } else {
            expandRunBlock(batch, k);
            k = 0;
            expandRun(entry.symbol);
          }
        }
        if (codes < 4)
          break;
      }
      const int consumed = unused + 8 * static_cast<int>(in - start) - bitCount;
      if (consumed <= unused) {
        position += consumed;
        current >>= consumed;
      } else {
        // Whole bytes up to the one holding the last bit used; that one is
        // the new currentByte, `used` of its bits taken.
        const int further = consumed - unused;
        const int bytes = (further + 7) / 8;
        const int used = further - 8 * (bytes - 1);
        position = used - 1;
        current = static_cast<unsigned>(start[bytes - 1]) >> (used - 1);
        file.consume(static_cast<std::size_t>(bytes));
        packedLeft -= static_cast<std::uint32_t>(bytes);
      }
      const bool progress = consumed > 0;
      expandRunBlock(batch, k);
      if (ended)
        break;
      if (progress)
        continue;
    }
    if (lookup && packedLeft >= 2 && file.pendingCount() >= 2) {
      // The unused bits of currentByte, then two more packed bytes.
      const int unused = position <= 7 ? 7 - position : 0;
      const unsigned held = (current >> 1) & ((1u << unused) - 1);
      unsigned next0 = file.pending()[0];
      unsigned next1 = file.pending()[1];
      if (garbleIndex != 0) {
        const std::size_t length = password_.size();
        std::size_t g = static_cast<std::size_t>(garbleIndex) > length
                            ? 1
                            : static_cast<std::size_t>(garbleIndex);
        next0 ^= static_cast<std::uint8_t>(password_[g - 1]);
        next1 ^= static_cast<std::uint8_t>(password_[g % length]);
      }
      const unsigned bits = held | (next0 << unused) | (next1 << (unused + 8));
      const SqueezeLookup entry = squeezeLookup_[bits & kMask];
      const int length = entry.length;
      if (length != 0) {
        if (length <= unused) {
          position += length;
          current >>= length;
        } else {
          // Take the bytes the code's further bits lie in; the last one is
          // the new currentByte, `used` of its bits taken.
          const int further = length - unused;
          std::int16_t byte = nextPackedByte();
          int used = further;
          if (further > 8) {
            byte = nextPackedByte();
            used = further - 8;
          }
          position = used - 1;
          current = static_cast<unsigned>(byte) >> (used - 1);
        }
        if (entry.symbol == EndOfDataSymbol)
          break;
        expandRun(entry.symbol);
        continue;
      }
    }
    bitPos = static_cast<std::int16_t>(position);
    currentByte = static_cast<std::int16_t>(current);
    std::int16_t symbol = nextSqueezedSymbol();
    position = bitPos;
    current = static_cast<std::uint16_t>(currentByte);
    if (symbol < 0)
      break;
    expandRun(symbol);
  }
  bitPos = static_cast<std::int16_t>(position);
  currentByte = static_cast<std::int16_t>(current);
}

} // namespace pellory
