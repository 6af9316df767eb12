// Where an archive's bytes come from: a file or a pipe, bytes in memory, or
// a caller's callbacks. The archive channel reads through one of these and
// knows nothing else of the source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace pellory {

class ArchiveInput {
public:
  virtual ~ArchiveInput() = default;

  // Up to `count` bytes (1 or more) into dest: how many were read, 0 at the
  // end of the data, -1 when the read failed (error() tells why).
  virtual long long read(std::uint8_t *dest, std::size_t count) = 0;

  // Moves forward by `count` bytes (1 or more) without reading them: how far
  // it moved, from 0 to count; the caller reads and drops the rest (a pipe
  // moves 0). -1 when the move failed. A move beyond the end is no error.
  virtual long long skip(std::uint64_t count) = 0;

  // The system's error number of the last failed read or move; 0 for a
  // source that has none (memory, a callback).
  int error() const { return error_; }

protected:
  int error_ = 0;
};

// A descriptor: read(2), and lseek(2) where it can seek. `owned`: closed
// with the input.
class FdInput final : public ArchiveInput {
public:
  FdInput(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~FdInput() override;
  FdInput(const FdInput &) = delete;
  FdInput &operator=(const FdInput &) = delete;

  long long read(std::uint8_t *dest, std::size_t count) override;
  long long skip(std::uint64_t count) override;

private:
  int fd_;
  bool owned_;
  bool seekable_ = true;
};

// Opens the file `path` for reading: an input, or nothing with `error` set
// (EISDIR for a folder, which is no file to read).
std::unique_ptr<FdInput> openFileInput(const std::string &path, int &error);

// The steps on a descriptor that FdInput and the command line's platform
// share; each sets `error` when it fails.
// The file `path` opened for reading, or -1 (EISDIR for a folder).
int openToRead(const char *path, int &error);
// read(2), made again when a signal cuts it short: the count, or -1.
long long readDescriptor(int fd, std::uint8_t *dest, std::size_t count, int &error);
// lseek(2) forward by `count`: count, 0 where the descriptor cannot seek (a
// pipe, a terminal: its bytes are to be read and dropped), or -1.
long long seekDescriptor(int fd, std::uint64_t count, int &error);

// Bytes in memory, which stay valid as long as the input.
class MemoryInput final : public ArchiveInput {
public:
  MemoryInput(const void *data, std::size_t size)
      : data_(static_cast<const std::uint8_t *>(data)), size_(size) {}

  long long read(std::uint8_t *dest, std::size_t count) override;
  long long skip(std::uint64_t count) override;

private:
  const std::uint8_t *data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A caller's callbacks: `read` as ArchiveInput::read (any value below 0 a
// failed read), and `skip`, when given, as ArchiveInput::skip.
class CallbackInput final : public ArchiveInput {
public:
  using ReadFunction = long long (*)(void *user, void *buffer, std::size_t size);
  using SkipFunction = long long (*)(void *user, long long count);
  CallbackInput(ReadFunction reader, SkipFunction skipper, void *user)
      : read_(reader), skip_(skipper), user_(user) {}

  long long read(std::uint8_t *dest, std::size_t count) override;
  long long skip(std::uint64_t count) override;

private:
  ReadFunction read_;
  SkipFunction skip_;
  void *user_;
};

} // namespace pellory
