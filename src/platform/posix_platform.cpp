#include "platform/posix_platform.h"

#include "platform/archive_input.h"
#include "platform/local_time.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace pellory {

namespace {

// Writes all of `count` bytes, going on after short writes and interrupts,
// and waiting when a descriptor someone else made non-blocking is full.
// Returns the number written; when that is short, errno tells why.
long writeAll(int fd, const std::uint8_t *src, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = ::write(fd, src + done, count - done);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        struct pollfd ready {
          fd, POLLOUT, 0
        };
        if (::poll(&ready, 1, -1) >= 0 || errno == EINTR)
          continue;
      }
      break;
    }
    if (n == 0) {
      errno = EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long>(done);
}

// Moves a new descriptor above the standard streams: with standard output
// closed, the first file opened would otherwise get descriptor 1 and be taken
// for standard output.
int aboveStandardStreams(int fd) {
  if (fd < 0 || fd > 2)
    return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

} // namespace

PosixPlatform::PosixPlatform(std::int32_t freeBlock)
    : freeBlock_(freeBlock), toTerminal_(::isatty(kStandardOutput) == 1) {
  // The zone's rules, read once for every file's local time.
  ::tzset();
}

PosixPlatform::~PosixPlatform() {
  flushText();
}

Platform::Handle PosixPlatform::openForReading(std::string_view name) {
  if (name.empty())
    return kStandardInput;
  int error = 0;
  const int fd = aboveStandardStreams(openToRead(std::string(name).c_str(), error));
  if (fd >= 0)
    return fd;
  lastError_ = error != 0 ? error : errno; // else the descriptor could not be moved
  return kNoHandle;
}

Platform::Handle PosixPlatform::createForWriting(std::string_view name, Handle keep) {
  if (name.empty())
    return kStandardOutput;
  std::string path(name);
  // A new file first: O_EXCL can neither follow a link nor empty anything.
  const int create = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(path.c_str(), create, 0666);
  if (fd >= 0)
    return aboveStandardStreams(fd);
  if (errno != EEXIST)
    return failed(kNoHandle);

  // The name exists. It is opened as it is now, whatever was there a moment
  // ago: not through a link, without waiting (a FIFO with no reader fails at
  // once), and not emptied yet. Only the open descriptor tells what it is.
  fd = aboveStandardStreams(
      ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd < 0) {
    if (errno != ELOOP && errno != EMLINK) // EMLINK: a link, on the BSDs
      return failed(kNoHandle);
    // A symbolic link: the link goes, and a new file takes its name. Removing
    // a name changes no file, whatever the name has come to stand for.
    if (::unlink(path.c_str()) != 0)
      return failed(kNoHandle);
    fd = ::open(path.c_str(), create, 0666);
    return fd >= 0 ? aboveStandardStreams(fd) : failed(kNoHandle);
  }
  // The archive itself, under another name (a hard link), is never written.
  // Filled by fstat before they are read.
  struct stat opened, kept;
  if (::fstat(fd, &opened) != 0) {
    lastError_ = errno;
    ::close(fd);
    return kNoHandle;
  }
  if (keep != kNoHandle && ::fstat(keep, &kept) == 0 && kept.st_dev == opened.st_dev &&
      kept.st_ino == opened.st_ino) {
    lastError_ = kIsKept;
    ::close(fd);
    return kNoHandle;
  }
  // Only now is a regular file emptied; anything else (a FIFO with a reader,
  // a device) is written as it is, and writes wait again as they should.
  const int flags = ::fcntl(fd, F_GETFL);
  if ((S_ISREG(opened.st_mode) && ::ftruncate(fd, 0) != 0) || flags < 0 ||
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    lastError_ = errno;
    ::close(fd);
    return kNoHandle;
  }
  return fd;
}

long PosixPlatform::readBytes(Handle handle, std::uint8_t *dest, std::size_t count) {
  return static_cast<long>(readDescriptor(handle, dest, count, lastError_));
}

long PosixPlatform::writeBytes(Handle handle, const std::uint8_t *src, std::size_t count) {
  if (handle != kStandardOutput) {
    const long n = writeAll(handle, src, count);
    if (n != static_cast<long>(count))
      lastError_ = errno;
    return n;
  }
  flushText();
  const long n = writeStandardOutput(src, count);
  return n == 0 && count > 0 ? -1 : n;
}

long PosixPlatform::writeStandardOutput(const std::uint8_t *src, std::size_t count) {
  const long n = writeAll(kStandardOutput, src, count);
  if (n != static_cast<long>(count))
    lastError_ = errno;
  if (n != static_cast<long>(count) && !outputFailed_) {
    outputFailed_ = true;
    std::string line = "pellory: can't write standard output: ";
    line += std::strerror(errno);
    line += '\n';
    writeAll(STDERR_FILENO, reinterpret_cast<const std::uint8_t *>(line.data()), line.size());
  }
  return n;
}

long long PosixPlatform::skipForward(Handle handle, std::uint64_t count) {
  return count == 0 ? 0 : seekDescriptor(handle, count, lastError_);
}

void PosixPlatform::close(Handle handle) {
  if (handle == kStandardInput || handle == kStandardOutput || handle < 0)
    return;
  ::close(handle);
}

void PosixPlatform::setFileTime(Handle handle, DosDateTime when) {
  if (handle == kStandardInput || handle == kStandardOutput || handle < 0)
    return;
  const std::time_t moment = localTime(when);
  struct timespec times[2];
  times[0].tv_sec = moment;
  times[0].tv_nsec = 0;
  times[1] = times[0];
  ::futimens(handle, times);
}

void PosixPlatform::printText(std::string_view text) {
  if (text.size() > kTextBufferSize - pendingLength_) {
    flushText();
    if (text.size() > kTextBufferSize) {
      writeStandardOutput(reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
      return;
    }
  }
  std::memcpy(pendingText_ + pendingLength_, text.data(), text.size());
  pendingLength_ += text.size();
  if (toTerminal_ && std::memchr(text.data(), '\n', text.size()) != nullptr)
    flushText();
}

char *PosixPlatform::reserveText(std::size_t size) {
  if (size > kTextBufferSize - pendingLength_)
    flushText();
  return pendingText_ + pendingLength_;
}

void PosixPlatform::printReserved(std::size_t length) {
  const char *text = pendingText_ + pendingLength_;
  pendingLength_ += length;
  if (toTerminal_ && std::memchr(text, '\n', length) != nullptr)
    flushText();
}

void PosixPlatform::flushText() {
  if (pendingLength_ == 0)
    return;
  writeStandardOutput(reinterpret_cast<const std::uint8_t *>(pendingText_), pendingLength_);
  pendingLength_ = 0;
}

void PosixPlatform::printError(std::string_view line) {
  flushText();
  writeAll(STDERR_FILENO, reinterpret_cast<const std::uint8_t *>(line.data()), line.size());
}

bool PosixPlatform::inputIsTerminal() {
  return ::isatty(kStandardInput) == 1;
}

void PosixPlatform::concealArgument(int n, std::size_t from) {
  if (argv_ == nullptr || n < 1 || n >= argc_ || argv_[n] == nullptr)
    return;
  char *arg = argv_[n];
  for (std::size_t i = std::strlen(arg); i > from; --i)
    arg[i - 1] = '*';
}

} // namespace pellory
