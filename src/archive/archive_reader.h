// The archive: its byte channel and its entry headers.
//
// An archive is a run of entries, each a header and its packed data, closed
// by an end-of-archive header (a marker and method 0). A plain ARC header
// opens with 1Ah; a Macintosh header opens with 1Bh and carries the Mac name
// and type in front of a complete ARC header. Bytes between one entry's data
// and the next marker are searched through and reported, except exactly 128
// in front of the first header: the MacBinary header a Mac download carries.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "archive/buffered_file.h"
#include "archive/entry_record.h"
#include "archive/reporter.h"

namespace pellory {

constexpr std::uint8_t ArcMarker = 0x1A;
constexpr std::uint8_t MacMarker = 0x1B;

class ArchiveReader {
public:
  // `archiveName` is the name as typed; openArchive may extend it.
  ArchiveReader(Platform &platform, Reporter &reporter, std::string &archiveName)
      : archiveFile(platform, reporter), platform_(platform), reporter_(reporter),
        archiveName_(archiveName) {}

  // Opens archiveName, adding ".ARC" to a name without a dot when the name as
  // typed cannot be opened. Fatal when neither opens.
  void openArchive();

  // Finds and reads the next entry header. True with the entry's record and
  // entryMethod filled and the archive at its packed data; false at the end.
  bool readEntryHeader(CurrentEntry &entry);

  // The next archive byte 0..255, or -1 at the end (which sets archiveAtEnd).
  std::int16_t readArchiveByte() {
    archiveAtEnd = archiveFile.atEndOfData();
    if (archiveAtEnd)
      return -1;
    return archiveFile.readBufferedByte();
  }
  // n bytes into dest; a byte beyond the end is stored as FFh.
  void readArchiveBytes(std::uint8_t *dest, int n);
  void skipArchiveBytes(std::int32_t count) { archiveFile.skipBufferedBytes(count); }
  void closeArchive();

  // The archive bytes already fetched and not yet read, lent without reading
  // the file: they stay the next bytes of the archive until dropped. The 16
  // bytes behind them may be looked at too (the buffer's tail); they are no
  // bytes of the archive.
  std::span<const std::uint8_t> lendArchiveBytes() const {
    return {archiveFile.pending(), archiveFile.pendingCount()};
  }
  // Takes n of the lent bytes, as n calls of readArchiveByte would.
  void dropArchiveBytes(std::size_t n) { archiveFile.consume(n); }

  BufferedFile archiveFile;
  bool archiveOpen = false;
  bool archiveAtEnd = false;
  bool firstHeader = true;

private:
  struct HeaderStart {
    bool macHeader;
    std::uint8_t method;
  };
  bool takeBufferedHeader(CurrentEntry &entry);
  std::optional<HeaderStart> findHeaderStart();
  std::optional<HeaderStart> searchForHeader(std::int64_t skipped);
  void readHeaderBody(CurrentEntry &entry, bool macHeader);

  Platform &platform_;
  Reporter &reporter_;
  std::string &archiveName_;
};

// The archive open for one command: opened when this is made, closed when the
// command's scope ends, also when a fatal error unwinds through it.
class OpenedArchive {
public:
  explicit OpenedArchive(ArchiveReader &archive) : archive_(archive) { archive_.openArchive(); }
  OpenedArchive(const OpenedArchive &) = delete;
  OpenedArchive &operator=(const OpenedArchive &) = delete;
  ~OpenedArchive() { archive_.closeArchive(); }

private:
  ArchiveReader &archive_;
};

// The entry's name: the record's bytes up to the first NUL, at most 79.
// Eight bytes at a time: the lowest byte of a word that is zero is found
// exactly (a borrow only runs towards the higher bytes).
inline std::string_view entryName(const EntryRecord &rec) {
  constexpr std::size_t kLimit = 79;
  const auto *text = reinterpret_cast<const char *>(rec.bytes);
  if constexpr (std::endian::native == std::endian::little) {
    for (std::size_t at = 0; at < kLimit; at += 8) {
      std::uint64_t word;
      std::memcpy(&word, rec.bytes + at, 8);
      const std::uint64_t zero = (word - 0x0101010101010101u) & ~word & 0x8080808080808080u;
      if (zero != 0) {
        std::size_t n = at + static_cast<std::size_t>(std::countr_zero(zero)) / 8;
        return {text, n < kLimit ? n : kLimit};
      }
    }
    return {text, kLimit};
  } else {
    std::size_t n = 0;
    while (n < kLimit && rec.bytes[n] != 0)
      ++n;
    return {text, n};
  }
}

} // namespace pellory
