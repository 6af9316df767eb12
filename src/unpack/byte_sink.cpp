#include "unpack/byte_sink.h"

#include <algorithm>
#include <cstring>

#include "unpack/crc16.h"

namespace pellory {

void ByteSink::allocate() {
  stage_ = std::make_unique<std::uint8_t[]>(kStageSize);
}

void ByteSink::emitSpan(std::span<const std::uint8_t> bytes) {
  const std::uint8_t *p = bytes.data();
  if (bytes.size() >= kWholeSpan) {
    flushStage();
    emitBlock(p, bytes.size());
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
    put(stage_.get() + stagePos_, done, n);
    stagePos_ += n;
    done += n;
    if (stagePos_ == kStageSize)
      flushStage();
  }
}

void ByteSink::flushStage() {
  if (stagePos_ > 0) {
    std::size_t n = stagePos_;
    stagePos_ = 0;
    emitBlock(stage_.get(), n);
  }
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
