// The Platform on a POSIX system: file descriptors, lseek, futimens, and a
// held-back standard output so that a long listing costs few system calls.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace pellory {

class PosixPlatform final : public Platform {
public:
  // `freeBlock` stands in for the largest free block of memory; the default
  // gives every file buffer its largest size.
  explicit PosixPlatform(std::int32_t freeBlock = 1 << 20);
  ~PosixPlatform() override;

  // The program's own argument memory (main's argc and argv), for
  // concealArgument.
  void setArgumentMemory(int argc, char **argv) {
    argc_ = argc;
    argv_ = argv;
  }

  Handle openForReading(std::string_view name) override;
  Handle createForWriting(std::string_view name, Handle keep) override;
  long readBytes(Handle handle, std::uint8_t *dest, std::size_t count) override;
  long writeBytes(Handle handle, const std::uint8_t *src, std::size_t count) override;
  long long skipForward(Handle handle, std::uint64_t count) override;
  void close(Handle handle) override;
  int lastError() const override { return lastError_; }
  void setFileTime(Handle handle, DosDateTime when) override;
  std::int32_t largestFreeBlock() override { return freeBlock_; }
  void printText(std::string_view text) override;
  char *reserveText(std::size_t size) override;
  void printReserved(std::size_t length) override;
  void flushText() override;
  void printError(std::string_view line) override;
  bool outputIsTerminal() override { return toTerminal_; }
  bool inputIsTerminal() override;
  bool standardOutputFailed() const override { return outputFailed_; }
  void concealArgument(int n, std::size_t from) override;

private:
  // Notes errno as the last error and returns `result`.
  template <class T> T failed(T result) {
    lastError_ = errno;
    return result;
  }

  // Writes to standard output; a failure is noted and told on standard error
  // once. Returns what the write returned.
  long writeStandardOutput(const std::uint8_t *src, std::size_t count);

  std::int32_t freeBlock_;
  // Standard output is a terminal: every line goes out as soon as it ends.
  bool toTerminal_ = false;
  bool outputFailed_ = false;
  int lastError_ = 0;
  int argc_ = 0;
  char **argv_ = nullptr;
  // Messages held back, flushed when full, before standard output is
  // written, at each line end on a terminal, and at the end.
  static constexpr std::size_t kTextBufferSize = 1 << 16;
  char pendingText_[kTextBufferSize];
  std::size_t pendingLength_ = 0;
};

} // namespace pellory
