#include "unpack/unpacker.h"

#include <algorithm>
#include <cstring>

#include "shell/shell.h"

namespace pellory {

namespace {
constexpr std::size_t kInputBlock = 32768;
} // namespace

Unpacker::Unpacker(Shell &shell, ArchiveReader &archive, BufferedFile &extractFile,
                   const bool &addLinefeeds, const std::string &password)
    : shell_(shell), archive_(archive), extractFile_(extractFile), addLinefeeds_(addLinefeeds),
      password_(password) {}

void Unpacker::unpackEntry(const EntryRecord &entry) {
  restartCodeReader = true;
  runningCrc = 0;
  packedLeft = static_cast<std::uint32_t>(entry.packedLength());
  runState = RunState::Normal;
  startUnGarble();
  stagePos_ = 0;

  switch (archive_.entryMethod) {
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
    shell_.warn("Old packing method. Use Ombrix to convert");
    archive_.skipArchiveBytes(entry.packedLength());
    return;
  case Crunched:
  case Squashed:
    decodeLzw(archive_.entryMethod);
    break;
  default:
    shell_.warn("Unknown packing method.");
    archive_.skipArchiveBytes(entry.packedLength());
    return;
  }
  flushStage();
  if (runningCrc != entry.crc())
    shell_.warn("File fails CRC check");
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

void Unpacker::emitWideValue(std::int16_t value) {
  const auto low = static_cast<std::uint8_t>(value);
  if (low != 13 || !addLinefeeds_) {
    stage_[stagePos_++] = low;
    if (stagePos_ == kStageSize)
      flushStage();
    return;
  }
  flushStage();
  runningCrc = crcAddByte(runningCrc, low);
  extractFile_.writeBufferedByte(low);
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
    runningCrc = crcAddBlock(runningCrc, stage_.get(), n);
    writeExtractBytes(stage_.get(), n);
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
    shell_.fatalError("File has an invalid decode tree");
  squeezeTree[0].child[0] = squeezeTree[0].child[1] =
      static_cast<std::int16_t>(-(EndOfDataSymbol + 1));
  for (int i = 0; i < treeNodeCount; ++i) {
    squeezeTree[i].child[0] = nextPackedWord();
    squeezeTree[i].child[1] = nextPackedWord();
  }
  // A child that points at a node this tree did not fill would walk into an
  // earlier entry's nodes, or out of the table.
  if (!squeezeTreeValid())
    shell_.fatalError("File has an invalid decode tree");
}

bool Unpacker::squeezeTreeValid() const {
  for (int i = 0; i < treeNodeCount; ++i)
    for (std::int16_t c : squeezeTree[i].child)
      if (c >= treeNodeCount)
        return false;
  return true;
}

std::int16_t Unpacker::nextSqueezedSymbol() {
  int i = 0;
  while (i >= 0) {
    if (++bitPos > 7) {
      currentByte = nextPackedByte();
      if (currentByte < 0)
        return -1;
      bitPos = 0;
    } else {
      currentByte = static_cast<std::int16_t>(static_cast<std::uint16_t>(currentByte) >> 1);
    }
    i = squeezeTree[i].child[currentByte & 1];
  }
  auto symbol = static_cast<std::int16_t>(-(i + 1));
  return symbol == EndOfDataSymbol ? std::int16_t{-1} : symbol;
}

void Unpacker::unpackSqueezed() {
  readSqueezeTree();
  for (;;) {
    std::int16_t symbol = nextSqueezedSymbol();
    if (symbol < 0)
      break;
    expandRun(symbol);
  }
}

} // namespace pellory
