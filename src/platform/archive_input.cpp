/*
 * Supplies archive bytes from a descriptor, memory or callbacks behind one read and skip
 * interface. The descriptor steps are free functions that report through an `error` argument, and
 * FdInput passes its own error_ to them. A skip may move less than asked, and the caller reads the
 * remainder, so sources that cannot seek need no separate path.
 */
#include "platform/archive_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace pellory {

FdInput::~FdInput() {
  if (owned_)
    ::close(fd_);
}

int openToRead(const char *path, int &error) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    // errno is taken before close, which may change it. `st` starts zeroed, so a failed fstat is
    // not mistaken for a folder.
    error = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return -1;
  }
  return fd;
}

long long readDescriptor(int fd, std::uint8_t *dest, std::size_t count, int &error) {
  for (;;) {
    const ssize_t n = ::read(fd, dest, count);
    if (n >= 0)
      return n;
    // Only an interrupted read is repeated; 0 is the end of the data and is returned at once.
    if (errno != EINTR) {
      error = errno;
      return -1;
    }
  }
}

long long seekDescriptor(int fd, std::uint64_t count, int &error) {
  // The counts are an entry's packed length at most, well inside an off_t.
  if (::lseek(fd, static_cast<off_t>(count), SEEK_CUR) >= 0)
    return static_cast<long long>(count);
  if (errno == ESPIPE)
    return 0;
  error = errno;
  return -1;
}

long long FdInput::read(std::uint8_t *dest, std::size_t count) {
  return readDescriptor(fd_, dest, count, error_);
}

long long FdInput::skip(std::uint64_t count) {
  if (!seekable_)
    return 0;
  const long long moved = seekDescriptor(fd_, count, error_);
  // Since count is at least 1, 0 can only mean "cannot seek"; a failed move (-1) leaves seeking
  // on.
  seekable_ = moved != 0; // a descriptor that cannot seek is read from now on
  return moved;
}

std::unique_ptr<FdInput> openFileInput(const std::string &path, int &error) {
  const int fd = openToRead(path.c_str(), error);
  return fd < 0 ? nullptr : std::make_unique<FdInput>(fd, true);
}

long long MemoryInput::read(std::uint8_t *dest, std::size_t count) {
  // at_ never passes size_, so the subtraction cannot wrap.
  const std::size_t n = std::min(count, size_ - at_);
  if (n > 0)
    std::memcpy(dest, data_ + at_, n);
  at_ += n;
  return static_cast<long long>(n);
}

long long MemoryInput::skip(std::uint64_t count) {
  const std::size_t left = size_ - at_;
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, left));
  // With 100 bytes and at_ 90, a skip of 50 stops at 100 but returns 50; the next read gives 0.
  at_ += n;
  // Beyond the end is no error: the data have ended there.
  return static_cast<long long>(
      std::min<std::uint64_t>(count, std::numeric_limits<long long>::max()));
}

long long CallbackInput::read(std::uint8_t *dest, std::size_t count) {
  const long long n = read_(user_, dest, count);
  if (n < 0)
    return -1;
  // A callback that claims more than it was asked for has failed.
  return static_cast<std::uint64_t>(n) <= count ? n : -1;
}

long long CallbackInput::skip(std::uint64_t count) {
  if (skip_ == nullptr)
    return 0;
  const auto asked =
      static_cast<long long>(std::min<std::uint64_t>(count, std::numeric_limits<long long>::max()));
  const long long n = skip_(user_, asked);
  if (n < 0)
    return -1;
  // A callback claiming more than asked is cut to `asked`, keeping the result within 0 to count.
  return std::min(n, asked);
}

} // namespace pellory
