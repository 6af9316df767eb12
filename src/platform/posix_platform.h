// The Platform on a POSIX system: file descriptors, lseek, futimens, and a
// held-back standard output so that a long listing costs few system calls.
#pragma once

#include <ctime>
#include <string>
#include <unistd.h>

#include "platform/platform.h"

namespace pellory {

class PosixPlatform final : public Platform {
public:
  // `freeBlock` stands in for the largest free block of memory; the default
  // gives every file buffer its largest size.
  explicit PosixPlatform(std::int32_t freeBlock = 1 << 20) : freeBlock_(freeBlock) {}
  ~PosixPlatform() override;

  Handle openForReading(std::string_view name) override;
  Handle createForWriting(std::string_view name, Handle keep) override;
  long readBytes(Handle handle, std::uint8_t *dest, std::size_t count) override;
  long writeBytes(Handle handle, const std::uint8_t *src, std::size_t count) override;
  bool moveForward(Handle handle, std::uint32_t count) override;
  void close(Handle handle) override;
  void setFileTime(Handle handle, DosDateTime when) override;
  std::int32_t largestFreeBlock() override { return freeBlock_; }
  void printText(std::string_view text) override;
  void flushText() override;
  bool outputIsTerminal() override { return outputIsTerminal_; }

  // The moment an entry's local date and time words stand for.
  std::time_t localTime(DosDateTime when);

private:
  std::int32_t freeBlock_;
  bool outputIsTerminal_ = ::isatty(kStandardOutput) == 1;
  long zoneOffset_ = 0; // seconds east of UTC at the last file's moment
  bool offsetKnown_ = false;
  // Messages held back, flushed when full, before standard output is
  // written, and at the end.
  static constexpr std::size_t kTextBufferSize = 1 << 16;
  char pendingText_[kTextBufferSize];
  std::size_t pendingLength_ = 0;
};

} // namespace pellory
