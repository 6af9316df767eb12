#include "archive/buffered_file.h"

#include <algorithm>
#include <cstring>

namespace pellory {

bool BufferedFile::openBufferedFile(std::string_view name, bool forWriting, std::uint16_t size,
                                    Platform::Handle keep) {
  if (size == 0)
    size = 1;
  if (capacity_ < size) {
    // A 16-byte tail lets block readers look a few bytes past the end.
    storage_ = std::make_unique<std::uint8_t[]>(std::size_t{size} + 16);
    capacity_ = size;
  }
  buffer_ = storage_.get();
  bufferSize = size;
  bufferPos = 0;
  bufferEnd = 0;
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
    bufferPos = static_cast<std::uint16_t>(bufferPos + wanted);
    return;
  }
  if (platform_.moveForward(handle, wanted - fetched)) {
    bufferPos = 0;
    bufferEnd = 0;
  }
}

void BufferedFile::writeBufferedBytes(const std::uint8_t *src, std::size_t n) {
  while (n > 0) {
    std::size_t room = std::size_t{bufferSize} - bufferPos;
    std::size_t take = std::min(room, n);
    std::memcpy(buffer_ + bufferPos, src, take);
    bufferPos = static_cast<std::uint16_t>(bufferPos + take);
    src += take;
    n -= take;
    if (bufferPos == bufferSize)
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
  bufferPos = 0;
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
}

} // namespace pellory
