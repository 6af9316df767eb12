/*
 * Moves bytes between one file and one memory block, with bufferPos as the cursor for both
 * directions. Reading starts empty, and refill loads the block again once the cursor has reached
 * bufferEnd. Writing fills the block up to transferSize_, where writeOut passes it on and rewinds
 * the cursor. An open must come first, since it supplies the block, and a close flushes what a
 * writer left waiting.
 */
#include "archive/buffered_file.h"

#include <algorithm>
#include <cstring>

namespace pellory {

bool BufferedFile::openBufferedFile(std::string_view name, bool forWriting, std::uint16_t size,
                                    Platform::Handle keep) {
  if (size == 0)
    size = 1;
  reserve(size);
  bufferSize = size;
  bufferPos = 0;
  bufferEnd = 0;
  transferSize_ = size;
  handedOn_ = 0;
  writeFailed = false;
  handle = forWriting ? platform_.createForWriting(name, keep) : platform_.openForReading(name);
  if (handle == Platform::kNoHandle) {
    buffer_ = nullptr;
    bufferSize = 0;
    channelMode = ChannelMode::Closed;
    return false;
  }
  channelMode = forWriting ? ChannelMode::Writing : ChannelMode::Reading;
  return true;
}

void BufferedFile::reserve(std::size_t size) {
  if (capacity_ < size) {
    // A 16-byte tail, zeroed, lets block readers look a few bytes past the
    // end. The rest is filled before it is read, so its pages are touched
    // only as far as they are used.
    storage_ = std::make_unique_for_overwrite<std::uint8_t[]>(size + 16);
    std::memset(storage_.get() + size, 0, 16);
    capacity_ = size;
  }
  buffer_ = storage_.get();
}

bool BufferedFile::refill() {
  long n = platform_.readBytes(handle, buffer_, bufferSize);
  if (n < 0)
    reporter_.fatalError("Can't read archive file.");
  bufferPos = 0;
  bufferEnd = n > 0 ? static_cast<std::uint16_t>(n) : 0;
  return bufferEnd == 0;
}

void BufferedFile::skipBufferedBytes(std::int32_t count) {
  if (count < 0)
    return;
  const auto wanted = static_cast<std::uint32_t>(count);
  const auto fetched = static_cast<std::uint32_t>(bufferEnd - bufferPos);
  if (wanted <= fetched) {
    bufferPos += wanted;
    return;
  }
  // The file already stands past the fetched bytes, so only the rest is moved: with 100 wanted and
  // 30 fetched, 70. A failed move leaves the cursor where it was.
  if (platform_.moveForward(handle, wanted - fetched)) {
    bufferPos = 0;
    bufferEnd = 0;
  }
}

void BufferedFile::writeBufferedBytes(const std::uint8_t *src, std::size_t n) {
  while (n > 0) {
    // Never 0 on an open channel, because a full buffer is written out at once; each pass
    // therefore makes progress.
    std::size_t room = transferSize_ - bufferPos;
    std::size_t take = std::min(room, n);
    std::memcpy(buffer_ + bufferPos, src, take);
    bufferPos += static_cast<std::uint32_t>(take);
    src += take;
    n -= take;
    if (bufferPos == transferSize_)
      writeOut();
  }
}

void BufferedFile::writeOut() {
  if (bufferPos > 0 && !writeFailed) {
    long n = platform_.writeBytes(handle, buffer_, bufferPos);
    if (n != static_cast<long>(bufferPos)) {
      writeFailed = true;
      reporter_.warn("Can't write extract file.");
    }
  }
  // Bytes dropped after a failure count too, so buffer boundaries stay in step with the bytes
  // accepted.
  handedOn_ += bufferPos;
  bufferPos = 0;
}

void BufferedFile::gatherTransfers(std::size_t largest) {
  if (channelMode != ChannelMode::Writing || largest <= transferSize_)
    return;
  if (capacity_ < largest) {
    // Holds the old block until its waiting bytes are copied, since reserve replaces storage_
    // without keeping them.
    std::unique_ptr<std::uint8_t[]> waiting = std::move(storage_);
    capacity_ = 0;
    reserve(largest);
    std::memcpy(buffer_, waiting.get(), bufferPos);
  }
  transferSize_ = largest;
}

void BufferedFile::writeOutWholeBuffers() {
  if (channelMode != ChannelMode::Writing)
    return;
  const std::uint64_t total = handedOn_ + bufferPos;
  // With bufferSize 1000, handedOn_ 3000 and bufferPos 2500, total is 5500 and whole 5000: 2000
  // bytes go out and 500 stay.
  const std::uint64_t whole = total - total % bufferSize;
  if (whole <= handedOn_)
    return;
  const auto n = static_cast<std::uint32_t>(whole - handedOn_);
  const std::uint32_t kept = bufferPos - n;
  bufferPos = n;
  writeOut();
  // writeOut only resets bufferPos, so the tail is still in memory; the ranges may overlap, hence
  // memmove.
  std::memmove(buffer_, buffer_ + n, kept);
  bufferPos = kept;
}

void BufferedFile::closeBufferedFile() {
  if (channelMode == ChannelMode::Writing)
    writeOut();
  if (channelMode != ChannelMode::Closed)
    platform_.close(handle);
  handle = Platform::kNoHandle;
  channelMode = ChannelMode::Closed;
  buffer_ = nullptr;
  bufferSize = 0;
  bufferPos = 0;
  bufferEnd = 0;
  transferSize_ = 0;
}

} // namespace pellory
