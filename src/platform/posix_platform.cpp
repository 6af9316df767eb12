#include "platform/posix_platform.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace pellory {

namespace {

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
  if (fd >= 0 || errno != EEXIST)
    return fd >= 0 ? aboveStandardStreams(fd) : kNoHandle;

  // The name exists. Whatever it names, through links too, must not be the
  // archive: neither overwritten nor, for a link, replaced.
  struct stat kept {
  }, target{}, existing{};
  if (keep != kNoHandle && ::fstat(keep, &kept) == 0 && ::stat(path.c_str(), &target) == 0 &&
      kept.st_dev == target.st_dev && kept.st_ino == target.st_ino)
    return kNoHandle;
  if (::lstat(path.c_str(), &existing) != 0)
    return kNoHandle;
  if (S_ISLNK(existing.st_mode)) {
    // Replace the link itself by a new file; its target is never opened.
    if (::unlink(path.c_str()) != 0)
      return kNoHandle;
    fd = aboveStandardStreams(::open(path.c_str(), create, 0666));
    return fd >= 0 ? fd : kNoHandle;
  }
  // O_NONBLOCK for anything but a regular file: a FIFO with no reader fails
  // at once instead of hanging the run.
  const bool regular = S_ISREG(existing.st_mode);
  fd = aboveStandardStreams(::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC |
                                                     (regular ? 0 : O_NONBLOCK)));
  if (fd < 0)
    return kNoHandle;
  if (!regular) {
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0)
      ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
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

} // namespace

std::time_t PosixPlatform::localTime(DosDateTime when) {
  // The words name a local date and time; fields that name no real moment
  // (month 0, day 0, minute 63, 62 seconds) are normalised the way mktime
  // normalises them: by plain arithmetic on the fields.
  std::tm fields{};
  fields.tm_year = static_cast<int>(when.year()) - 1900;
  fields.tm_mon = static_cast<int>(when.month()) - 1;
  fields.tm_mday = static_cast<int>(when.day());
  fields.tm_hour = static_cast<int>(when.hour());
  fields.tm_min = static_cast<int>(when.minute());
  fields.tm_sec = static_cast<int>(when.second());
  fields.tm_isdst = -1;

  // The moment these fields name in UTC, shifted by the zone's offset. The
  // offset found for the previous file is tried first: when the zone has that
  // very offset at the resulting moment, that moment is the one mktime gives
  // (and no time zone file is looked at again). Otherwise mktime decides, and
  // its offset is kept for the next file.
  std::int64_t year = 1900 + fields.tm_year;
  int month = fields.tm_mon;
  if (month < 0) {
    month += 12;
    year -= 1;
  } else if (month > 11) {
    month -= 12;
    year += 1;
  }
  const std::int64_t asUtc =
      (daysFromCivil(year, static_cast<unsigned>(month + 1), 1) + fields.tm_mday - 1) * 86400 +
      fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec;
  if (offsetKnown_) {
    auto guess = static_cast<std::time_t>(asUtc - zoneOffset_);
    std::tm check{};
    if (::localtime_r(&guess, &check) != nullptr && check.tm_gmtoff == zoneOffset_)
      return guess;
  }
  std::time_t moment = std::mktime(&fields);
  if (moment != static_cast<std::time_t>(-1)) {
    zoneOffset_ = fields.tm_gmtoff;
    offsetKnown_ = true;
  }
  return moment;
}

void PosixPlatform::setFileTime(Handle handle, DosDateTime when) {
  if (handle == kStandardInput || handle == kStandardOutput || handle < 0)
    return;
  std::time_t moment = localTime(when);
  if (moment == static_cast<std::time_t>(-1))
    return;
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
      writeAll(kStandardOutput, reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
      return;
    }
  }
  std::memcpy(pendingText_ + pendingLength_, text.data(), text.size());
  pendingLength_ += text.size();
}

void PosixPlatform::flushText() {
  if (pendingLength_ == 0)
    return;
  writeAll(kStandardOutput, reinterpret_cast<const std::uint8_t *>(pendingText_), pendingLength_);
  pendingLength_ = 0;
}

} // namespace pellory
