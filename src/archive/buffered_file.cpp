#include "archive/buffered_file.h"

#include <algorithm>
#include <cstring>

namespace pellory {

void BufferedFile::openBufferedFile(ArchiveInput &input, std::size_t size) {
  size = std::max<std::size_t>(size, 1);
  if (capacity_ < size) {
    // The tail is zeroed; the rest is filled before it is read, so its pages
    // are touched only as far as they are used.
    buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(size + kTail);
    capacity_ = size;
  }
  std::memset(buffer_.get() + size, 0, kTail);
  input_ = &input;
  bufferSize_ = size;
  bufferPos_ = 0;
  bufferEnd_ = 0;
  readFailed_ = false;
}

bool BufferedFile::refill() {
  bufferPos_ = 0;
  bufferEnd_ = 0;
  if (input_ == nullptr || readFailed_)
    return true;
  const long long n = input_->read(buffer_.get(), bufferSize_);
  if (n < 0) {
    readFailed_ = true;
    return true;
  }
  bufferEnd_ = static_cast<std::size_t>(n);
  return bufferEnd_ == 0;
}

void BufferedFile::skipBeyondBuffer(std::uint64_t count) {
  count -= bufferEnd_ - bufferPos_;
  bufferPos_ = bufferEnd_ = 0;
  if (input_ == nullptr || readFailed_)
    return;
  // A move shorter than the buffer reads on instead: the read that follows
  // it would have to be made anyway, and takes those bytes along.
  const long long moved = count < bufferSize_ ? 0 : input_->skip(count);
  if (moved < 0) {
    readFailed_ = true;
    return;
  }
  // What the input could not move over is read and dropped.
  for (count -= static_cast<std::uint64_t>(moved); count > 0;) {
    if (refill())
      return;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, bufferEnd_));
    bufferPos_ = n;
    count -= n;
  }
}

void BufferedFile::closeBufferedFile() {
  input_ = nullptr;
  bufferPos_ = bufferEnd_ = 0;
}

} // namespace pellory
