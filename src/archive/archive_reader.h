// The archive: its byte channel and its entry headers.
//
// An archive is a run of entries, each a header and its packed data, closed
// by an end-of-archive header (a marker and method 0). A plain ARC header
// opens with 1Ah; a Macintosh header opens with 1Bh and carries the Mac name
// and type in front of a complete ARC header. Bytes between one entry's data
// and the next marker are searched through and reported, except exactly 128
// in front of the first header: the MacBinary header a Mac download carries.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "archive/buffered_file.h"
#include "archive/entry_record.h"
#include "platform/archive_input.h"

namespace pellory {

constexpr std::uint8_t ArcMarker = 0x1A;
constexpr std::uint8_t MacMarker = 0x1B;

// What readEntryHeader found: an entry, the end of the archive, or a reason
// to read no further (fatalMessage()).
enum class HeaderResult : std::uint8_t { Entry, End, Fatal };

class ArchiveReader {
public:
  // Attaches the archive's channel to `input` with a buffer of `bufferSize`
  // bytes. `archiveName` is the name that "is not an archive" gives. Nothing
  // is read yet: the first header's search starts with the first read.
  void openArchive(ArchiveInput &input, std::size_t bufferSize, std::string archiveName);

  // Finds and reads the next entry header: Entry with the entry's record and
  // entryMethod filled and the archive at its packed data; End at the end of
  // the archive. Either way skippedBytes() tells what the search passed over
  // and reports.
  HeaderResult readEntryHeader(CurrentEntry &entry);
  // The bytes the last search passed over, or -1 when there is nothing to
  // report: a marker stood where the archive was, the data had ended, or
  // exactly 128 bytes stood before the first header.
  std::int64_t skippedBytes() const { return skipped_; }
  // What made readEntryHeader return Fatal.
  const std::string &fatalMessage() const { return fatalMessage_; }

  // The next archive byte 0..255, or -1 at the end (which sets archiveAtEnd).
  std::int16_t readArchiveByte() {
    archiveAtEnd_ = archiveFile_.atEndOfData();
    if (archiveAtEnd_)
      return -1;
    return archiveFile_.readBufferedByte();
  }
  // n bytes into dest, a span of fetched bytes at a time; a byte beyond the
  // end is stored as FFh.
  void readArchiveBytes(std::uint8_t *dest, int n) {
    if (n > 0)
      readArchiveBytesAcross(dest, static_cast<std::size_t>(n));
  }
  // Moves past `count` bytes; a negative count moves nothing, so the archive
  // never goes back over bytes it has passed.
  void skipArchiveBytes(std::int32_t count) {
    if (count > 0)
      skipForward(static_cast<std::uint32_t>(count));
  }
  void skipForward(std::uint64_t count) { archiveFile_.skipBufferedBytes(count); }

  // The archive bytes already fetched and not yet read, lent without reading
  // the input: they stay the next bytes of the archive until dropped. The 16
  // bytes behind them may be looked at too (the buffer's tail); they are no
  // bytes of the archive.
  std::span<const std::uint8_t> lendArchiveBytes() const { return archiveFile_.pending(); }
  // Takes n of the lent bytes, as n calls of readArchiveByte would.
  void dropArchiveBytes(std::size_t n) { archiveFile_.consume(n); }

  void closeArchive();

  bool archiveOpen() const { return archiveOpen_; }
  // True until the first entry has been read: the 128 bytes in front of it
  // are passed over silently, and a search that finds no header there is
  // fatal.
  bool firstHeader() const { return firstHeader_; }
  // A read of the input failed: the data ended there, and nothing after it
  // can be trusted. readError() is the input's error number.
  bool readFailed() const { return archiveFile_.readFailed(); }
  int readError() const { return archiveFile_.readError(); }

private:
  struct HeaderStart {
    bool found;
    bool macHeader;
    std::uint8_t method;
  };
  HeaderResult fatal(std::string message);
  void readArchiveBytesAcross(std::uint8_t *dest, std::size_t n);
  // The next n bytes, taken: where they lie in the buffer when it holds them
  // all, else gathered into `gathered` as readArchiveBytes gives them.
  const std::uint8_t *takeArchiveBytes(std::size_t n, std::uint8_t *gathered);
  HeaderStart searchForHeader(std::int64_t skipped);
  void readHeaderBody(CurrentEntry &entry, bool macHeader);

  BufferedFile archiveFile_;
  bool archiveOpen_ = false;
  bool archiveAtEnd_ = false;
  bool firstHeader_ = true;
  // The first search has looked whether the archive holds a byte at all.
  bool started_ = false;
  std::string archiveName_;
  std::int64_t skipped_ = -1;
  std::string fatalMessage_;
};

// How many of the bytes at p come before the first NUL, at most `limit`;
// the bytes up to `limit` rounded up to a multiple of 8 are read. Eight at a
// time: a name is short, and a call of memchr costs more than its scan.
inline std::size_t lengthBeforeNul(const std::uint8_t *p, std::size_t limit) {
  for (std::size_t at = 0; at < limit; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + at, 8);
    if constexpr (std::endian::native == std::endian::big)
      word = __builtin_bswap64(word);
    // A high bit for each zero byte, the first one lowest (no false one
    // below the first zero).
    const std::uint64_t zeros = (word - 0x0101010101010101u) & ~word & 0x8080808080808080u;
    if (zeros != 0)
      return std::min(limit, at + static_cast<std::size_t>(std::countr_zero(zeros)) / 8);
  }
  return limit;
}

// The entry's name: the record's bytes up to the first NUL, at most 79.
constexpr std::size_t kNameLimit = 79;
inline std::string_view entryName(const EntryRecord &rec) {
  return {reinterpret_cast<const char *>(rec.bytes), lengthBeforeNul(rec.bytes, kNameLimit)};
}
// The same, with the length the header reader found.
inline std::string_view entryName(const CurrentEntry &entry) {
  return {reinterpret_cast<const char *>(entry.record.bytes), entry.nameLength};
}

} // namespace pellory
