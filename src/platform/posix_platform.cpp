#include "platform/posix_platform.h"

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
  std::string path(name);
  int fd = aboveStandardStreams(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd < 0)
    return kNoHandle;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return kNoHandle;
  }
  return fd;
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
    return kNoHandle;

  // The name exists. It is opened as it is now, whatever was there a moment
  // ago: not through a link, without waiting (a FIFO with no reader fails at
  // once), and not emptied yet. Only the open descriptor tells what it is.
  fd = aboveStandardStreams(
      ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd < 0) {
    if (errno != ELOOP && errno != EMLINK) // EMLINK: a link, on the BSDs
      return kNoHandle;
    // A symbolic link: the link goes, and a new file takes its name. Removing
    // a name changes no file, whatever the name has come to stand for.
    if (::unlink(path.c_str()) != 0)
      return kNoHandle;
    fd = ::open(path.c_str(), create, 0666);
    return fd >= 0 ? aboveStandardStreams(fd) : kNoHandle;
  }
  // The archive itself, under another name (a hard link), is never written.
  struct stat opened {
  }, kept{};
  if (::fstat(fd, &opened) != 0 || (keep != kNoHandle && ::fstat(keep, &kept) == 0 &&
                                    kept.st_dev == opened.st_dev && kept.st_ino == opened.st_ino)) {
    ::close(fd);
    return kNoHandle;
  }
  // Only now is a regular file emptied; anything else (a FIFO with a reader,
  // a device) is written as it is, and writes wait again as they should.
  const int flags = ::fcntl(fd, F_GETFL);
  if ((S_ISREG(opened.st_mode) && ::ftruncate(fd, 0) != 0) || flags < 0 ||
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return kNoHandle;
  }
  return fd;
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
  if (handle != kStandardOutput)
    return writeAll(handle, src, count);
  flushText();
  const long n = writeStandardOutput(src, count);
  return n == 0 && count > 0 ? -1 : n;
}

long PosixPlatform::writeStandardOutput(const std::uint8_t *src, std::size_t count) {
  const long n = writeAll(kStandardOutput, src, count);
  if (n != static_cast<long>(count) && !outputFailed_) {
    outputFailed_ = true;
    std::string line = "pellory: can't write standard output: ";
    line += std::strerror(errno);
    line += '\n';
    writeAll(STDERR_FILENO, reinterpret_cast<const std::uint8_t *>(line.data()), line.size());
  }
  return n;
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
    if (n < 0)
      return false; // the next refill meets the error and reports it
    if (n == 0)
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

namespace {

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// The local clock's reading at an instant as a count of seconds, by plain
// calendar arithmetic on the fields localtime gives. `leap` is set for a
// leap second (23:59:60 in a zone that counts them), which no pair of words
// names: 60 seconds are the next minute's 0.
bool wallClock(std::time_t instant, std::int64_t &wall, bool &leap) {
  std::tm fields{};
  if (::localtime_r(&instant, &fields) == nullptr)
    return false;
  wall =
      (daysFromCivil(std::int64_t{fields.tm_year} + 1900, static_cast<unsigned>(fields.tm_mon + 1),
                     static_cast<unsigned>(fields.tm_mday))) *
          86400 +
      fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec;
  leap = fields.tm_sec >= 60;
  return true;
}

// How far the local clock is ahead of the system's count at an instant: the
// zone's offset, less the leap seconds counted so far in a zone that counts
// them.
std::int64_t clockLead(std::int64_t instant) {
  std::int64_t wall = 0;
  bool leap = false;
  if (!wallClock(static_cast<std::time_t>(instant), wall, leap))
    return 0;
  return wall - instant;
}

// The local reading the words name, as seconds of the local clock. Fields
// that name no real moment (month 0, day 0, minute 63, 62 seconds) are
// normalised by plain arithmetic on the fields, as mktime normalises them.
std::int64_t wallSeconds(DosDateTime when) {
  std::int64_t year = when.year();
  int month = static_cast<int>(when.month()) - 1;
  if (month < 0) {
    month += 12;
    year -= 1;
  } else if (month > 11) {
    month -= 12;
    year += 1;
  }
  return (daysFromCivil(year, static_cast<unsigned>(month + 1), 1) + when.day() - 1) * 86400 +
         std::int64_t{when.hour()} * 3600 + when.minute() * 60 + when.second();
}

// The moments that read `wall` on the local clock lie within a day of it
// either way: no zone is that far from UTC. The clock's lead over the
// system's count is a step function of the moment; its steps in that reach
// (changes of the zone's offset, leap seconds) are found by bisection, and
// where the two ends agree the lead is taken as one throughout: no zone of
// the time zone database changes its offset and changes it back within two
// days, in the years 1980 to 2107 that the words can name.
constexpr std::int64_t kReach = 26 * 3600;
constexpr int kMostSteps = 8;
struct LeadPiece {
  std::int64_t from; // the first moment of this lead
  std::int64_t lead;
};

// The pieces of equal lead around `wall`, earliest first; returns how many.
int leadPieces(std::int64_t wall, LeadPiece (&pieces)[kMostSteps + 1]) {
  int count = 0;
  const std::int64_t last = wall + kReach;
  const std::int64_t lastLead = clockLead(last);
  pieces[count++] = {wall - kReach, clockLead(wall - kReach)};
  while (pieces[count - 1].lead != lastLead && count <= kMostSteps) {
    std::int64_t same = pieces[count - 1].from;
    std::int64_t other = last;
    while (other - same > 1) {
      const std::int64_t middle = same + (other - same) / 2;
      (clockLead(middle) == pieces[count - 1].lead ? same : other) = middle;
    }
    pieces[count++] = {other, clockLead(other)};
  }
  return count;
}

} // namespace

std::time_t PosixPlatform::localTime(DosDateTime when) {
  const std::int64_t wall = wallSeconds(when);
  LeadPiece pieces[kMostSteps + 1];
  const int count = leadPieces(wall, pieces);

  // The earliest moment that reads exactly `wall`: one for each lead at most.
  bool found = false;
  std::int64_t earliest = 0;
  for (int i = 0; i < count; ++i) {
    const std::int64_t moment = wall - pieces[i].lead;
    std::int64_t reading = 0;
    bool leap = false;
    if (wallClock(static_cast<std::time_t>(moment), reading, leap) && reading == wall && !leap &&
        (!found || moment < earliest)) {
      earliest = moment;
      found = true;
    }
  }
  if (found)
    return static_cast<std::time_t>(earliest);

  // No moment reads `wall`: the clocks skipped it. It is read with the lead
  // in force just before the step that jumped over it.
  for (int i = 0; i + 1 < count; ++i)
    if (wall - pieces[i].lead >= pieces[i + 1].from &&
        wall - pieces[i + 1].lead < pieces[i + 1].from)
      return static_cast<std::time_t>(wall - pieces[i].lead);
  return static_cast<std::time_t>(wall - pieces[0].lead);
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

void PosixPlatform::concealArgument(int n, std::size_t from) {
  if (argv_ == nullptr || n < 1 || n >= argc_ || argv_[n] == nullptr)
    return;
  char *arg = argv_[n];
  for (std::size_t i = std::strlen(arg); i > from; --i)
    arg[i - 1] = '*';
}

} // namespace pellory
