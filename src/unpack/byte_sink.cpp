#include "unpack/byte_sink.h"

#include <algorithm>
#include <cstring>

#include "unpack/crc16.h"

namespace pellory {

void ByteSink::allocate() {
  ownStage_ = std::make_unique_for_overwrite<std::uint8_t[]>(kStageSize);
  stage_ = ownStage_.get();
}

// The block holds kStageSize bytes wherever it lies, so the file receives
// the bytes at the same points either way (a fatal error leaves the same
// bytes in it): the file's room serves only while it has that much.
void ByteSink::openStage() {
  stagePos_ = 0;
  std::span<std::uint8_t> room = extractFile_.writeRoom();
  stagedInFile_ = !addLinefeeds_ && room.size() >= kStageSize;
  stage_ = stagedInFile_ ? room.data() : ownStage_.get();
}

void ByteSink::emitSpan(std::span<const std::uint8_t> bytes) {
  const std::uint8_t *p = bytes.data();
  if (bytes.size() >= kWholeSpan) {
    flushStage();
    emitBlock(p, bytes.size());
    openStage();
    return;
  }
  stageBytes(bytes.size(), [p](std::uint8_t *dest, std::size_t done, std::size_t n) {
    std::memcpy(dest, p + done, n);
  });
}

void ByteSink::emitRepeat(std::int16_t value, std::size_t count) {
  if (value > 255) [[unlikely]] {
    emitWide(value, count);
    return;
  }
  stageBytes(count, [value](std::uint8_t *dest, std::size_t, std::size_t n) {
    std::memset(dest, value, n);
  });
}

template <class Put> void ByteSink::stageBytes(std::size_t count, Put put) {
  for (std::size_t done = 0; done < count;) {
    const std::size_t n = std::min(count - done, kStageSize - stagePos_);
    put(stage_ + stagePos_, done, n);
    stagePos_ += n;
    done += n;
    if (stagePos_ == kStageSize)
      flushStage();
  }
}

void ByteSink::flushStage() {
  if (stagePos_ == 0)
    return;
  if (stagedInFile_) {
    runningCrc_ = crcAddBlock(runningCrc_, stage_, stagePos_);
    extractFile_.commitBytes(stagePos_);
  } else {
    emitBlock(stage_, stagePos_);
  }
  openStage();
}

void ByteSink::emitBlock(const std::uint8_t *p, std::size_t n) {
  runningCrc_ = crcAddBlock(runningCrc_, p, n);
  writeExtractBytes(p, n);
}

void ByteSink::writeExtractBytes(const std::uint8_t *p, std::size_t n) {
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

// The low byte of a wide value is staged like any byte unless it is 13 and
// linefeeds are added: then it goes to the CRC and the file past the
// linefeed rule.
void ByteSink::emitWide(std::int16_t value, std::size_t count) {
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
    runningCrc_ = crcAddBlock(runningCrc_, returns, n);
    extractFile_.writeBufferedBytes(returns, n);
    count -= n;
  }
}

} // namespace pellory
