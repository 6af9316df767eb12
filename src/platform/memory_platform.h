// A Platform held wholly in memory: files are byte vectors in a map, standard
// input is a byte vector, standard output a string. Tests and the fuzzer run
// the whole program on it, without a disk.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace pellory {

class MemoryPlatform final : public Platform {
public:
  struct File {
    std::vector<std::uint8_t> bytes;
    std::uint16_t dosDate = 0;
    std::uint16_t dosTime = 0;
    bool dated = false;
  };

  explicit MemoryPlatform(std::int32_t freeBlock = 1 << 20) : freeBlock_(freeBlock) {}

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
  char *reserveText(std::size_t size) override {
    reserved_.resize(size);
    return reserved_.data();
  }
  void printReserved(std::size_t length) override { printText({reserved_.data(), length}); }
  void flushText() override {}
  void printError(std::string_view line) override { errors.append(line); }
  bool outputIsTerminal() override { return terminal; }
  bool inputIsTerminal() override { return inputTerminal; }
  bool standardOutputFailed() const override { return outputFailed_; }
  void concealArgument(int n, std::size_t from) override { concealed.emplace_back(n, from); }

  // The files by name; tests put archives here and read extracted files back.
  std::map<std::string, File> files;
  std::vector<std::uint8_t> standardInput;
  // Everything written to standard output: messages and unnamed entries.
  std::string output;
  // Everything written to standard error.
  std::string errors;
  // Standard output refuses every write (it is closed, or full); nothing
  // reaches `output`.
  bool standardOutputBroken = false;
  // Each concealArgument call: the argument and the first character hidden.
  std::vector<std::pair<int, std::size_t>> concealed;
  // A file may grow to at most this many bytes; writes beyond fail.
  std::size_t writeLimit = SIZE_MAX;
  // Reading a file or standard input at or beyond this position fails, as a
  // failing disk would: the bytes before it are delivered, then an error.
  std::size_t readErrorAt = SIZE_MAX;
  // Standard output stands for a terminal.
  bool terminal = false;
  // Standard input stands for a terminal.
  bool inputTerminal = false;
  // Standard input cannot seek, as a pipe: a skip on it moves nothing.
  bool standardInputIsPipe = false;
  // How many files are open now (the standard streams not counted).
  std::size_t openFiles() const { return open_.size(); }
  // Counts of transfers, for tests of the channel.
  std::vector<std::size_t> writeSizes;
  std::vector<std::size_t> readSizes;

private:
  struct Open {
    std::string name; // empty for the standard streams
    std::size_t position = 0;
    bool writing = false;
  };
  Open *find(Handle handle);

  std::int32_t freeBlock_;
  int lastError_ = 0;
  std::string reserved_;
  std::map<Handle, Open> open_;
  Handle nextHandle_ = 3;
  std::size_t stdinPosition_ = 0;
  bool outputFailed_ = false;
};

} // namespace pellory
