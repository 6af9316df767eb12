// The archive's byte channel: one memory buffer over an ArchiveInput.
//
// The header reader and the decoders take the archive a byte or a span at a
// time; the channel turns that into transfers of whole buffers. Bytes pass
// unchanged (1Ah is data like any other), and the channel ends only when the
// input has no byte left.
//
// State: 0 <= bufferPos <= bufferEnd <= bufferSize. The logical position is
// the input's position of buffer[bufferPos]; the input's own position is
// bufferEnd - bufferPos bytes ahead of it. Behind the buffer 16 zero bytes may
// be read by a loader of whole words; they are no bytes of the archive.
//
// A failed read of the input ends the data, and the channel remembers it:
// whoever finds the end asks readFailed() whether it was a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/archive_input.h"

namespace pellory {

class BufferedFile {
public:
  // The bytes behind the buffer that may be read, and are zero.
  static constexpr std::size_t kTail = 16;

  BufferedFile() = default;
  BufferedFile(const BufferedFile &) = delete;
  BufferedFile &operator=(const BufferedFile &) = delete;

  // Attaches a buffer of `size` bytes (at least 1) to the input. Nothing is
  // read yet.
  void openBufferedFile(ArchiveInput &input, std::size_t size);

  // True when no byte is left; refills an empty buffer first.
  bool atEndOfData() {
    if (bufferPos_ < bufferEnd_)
      return false;
    return refill();
  }
  // The next byte; only after atEndOfData() answered false.
  std::uint8_t readBufferedByte() { return buffer_[bufferPos_++]; }

  // The bytes fetched and not yet delivered; consume(n) delivers the first n.
  std::span<const std::uint8_t> pending() const {
    return {buffer_.get() + bufferPos_, bufferEnd_ - bufferPos_};
  }
  void consume(std::size_t n) { bufferPos_ += n; }

  // Moves the logical position forward by `count` bytes. A move among the
  // bytes already fetched advances in the buffer; a longer one moves the
  // input, whose bytes are read and dropped where it cannot move (a pipe).
  void skipBufferedBytes(std::uint64_t count) {
    if (count <= bufferEnd_ - bufferPos_)
      bufferPos_ += static_cast<std::size_t>(count);
    else
      skipBeyondBuffer(count);
  }

  // Detaches the input; the buffer's memory is kept for the next open.
  void closeBufferedFile();

  bool readFailed() const { return readFailed_; }
  // The input's error number of the failed read.
  int readError() const { return input_ != nullptr ? input_->error() : 0; }

private:
  bool refill();
  void skipBeyondBuffer(std::uint64_t count);

  ArchiveInput *input_ = nullptr;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t bufferSize_ = 0;
  std::size_t bufferPos_ = 0;
  std::size_t bufferEnd_ = 0;
  bool readFailed_ = false;
};

} // namespace pellory
