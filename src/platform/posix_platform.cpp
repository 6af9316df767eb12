#include "platform/posix_platform.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace pellory {

namespace {

constexpr std::size_t kTextFlushSize = 1 << 16;

// Writes all of `count` bytes, going on after short writes and interrupts.
long writeAll(int fd, const std::uint8_t *src, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = ::write(fd, src + done, count - done);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return done > 0 ? static_cast<long>(done) : -1;
    }
    if (n == 0)
      break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long>(done);
}

} // namespace

PosixPlatform::~PosixPlatform() {
  flushText();
}

Platform::Handle PosixPlatform::openForReading(std::string_view name) {
  if (name.empty())
    return kStandardInput;
  std::string path(name);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return kNoHandle;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return kNoHandle;
  }
  return fd;
}

Platform::Handle PosixPlatform::createForWriting(std::string_view name) {
  if (name.empty())
    return kStandardOutput;
  std::string path(name);
  // O_NOFOLLOW: never write through a symbolic link. O_NONBLOCK: a FIFO of
  // that name with no reader fails at once instead of hanging the run.
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0 && errno == ELOOP) {
    // The name is a symbolic link: replace the link itself by a new file.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::unlink(path.c_str()) == 0)
      fd = ::open(path.c_str(), flags | O_EXCL, 0666);
  }
  if (fd < 0)
    return kNoHandle;
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0)
    ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

bool PosixPlatform::namesOpenFile(std::string_view name, Handle open) {
  std::string path(name);
  struct stat named {
  }, opened{};
  if (::stat(path.c_str(), &named) != 0 || ::fstat(open, &opened) != 0)
    return false;
  return named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

long PosixPlatform::readBytes(Handle handle, std::uint8_t *dest, std::size_t count) {
  for (;;) {
    ssize_t n = ::read(handle, dest, count);
    if (n < 0 && errno == EINTR)
      continue;
    return static_cast<long>(n);
  }
}

long PosixPlatform::writeBytes(Handle handle, const std::uint8_t *src, std::size_t count) {
  if (handle == kStandardOutput)
    flushText();
  return writeAll(handle, src, count);
}

bool PosixPlatform::moveForward(Handle handle, std::uint32_t count) {
  if (count == 0)
    return true;
  if (::lseek(handle, static_cast<off_t>(count), SEEK_CUR) >= 0)
    return true;
  if (errno != ESPIPE)
    return false;
  // A pipe or terminal: read the bytes and drop them.
  std::uint8_t scratch[8192];
  std::uint32_t left = count;
  while (left > 0) {
    std::size_t want = left < sizeof scratch ? left : sizeof scratch;
    long n = readBytes(handle, scratch, want);
    if (n <= 0)
      break; // the end of the data: a move beyond the end is no error
    left -= static_cast<std::uint32_t>(n);
  }
  return true;
}

void PosixPlatform::close(Handle handle) {
  if (handle == kStandardInput || handle == kStandardOutput || handle < 0)
    return;
  ::close(handle);
}

void PosixPlatform::setFileTime(Handle handle, std::uint16_t dosDate, std::uint16_t dosTime) {
  if (handle == kStandardInput || handle == kStandardOutput || handle < 0)
    return;
  // The words name a local date and time; mktime normalises fields that name
  // no real moment (month 0, minute 63, 62 seconds) the way it always does.
  std::tm tm{};
  tm.tm_year = 80 + (dosDate >> 9);
  tm.tm_mon = ((dosDate >> 5) & 15) - 1;
  tm.tm_mday = dosDate & 31;
  tm.tm_hour = dosTime >> 11;
  tm.tm_min = (dosTime >> 5) & 63;
  tm.tm_sec = 2 * (dosTime & 31);
  tm.tm_isdst = -1;
  std::time_t when = std::mktime(&tm);
  if (when == static_cast<std::time_t>(-1))
    return;
  struct timespec times[2];
  times[0].tv_sec = when;
  times[0].tv_nsec = 0;
  times[1] = times[0];
  ::futimens(handle, times);
}

void PosixPlatform::printText(std::string_view text) {
  pendingText_.append(text);
  if (pendingText_.size() >= kTextFlushSize)
    flushText();
}

void PosixPlatform::flushText() {
  if (pendingText_.empty())
    return;
  writeAll(kStandardOutput, reinterpret_cast<const std::uint8_t *>(pendingText_.data()),
           pendingText_.size());
  pendingText_.clear();
}

} // namespace pellory
