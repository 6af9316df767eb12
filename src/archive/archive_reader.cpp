#include "archive/archive_reader.h"

#include <cstring>
#include <utility>

namespace pellory {

namespace {

constexpr std::int64_t kMacBinaryPrefix = 128;
constexpr std::uint8_t kHighestMethod = 9;
// A plain header's bytes after its marker and method byte; an old stored
// header (method 1) lacks the last four, the unpacked length.
constexpr int kPlainBody = 27;
constexpr int kOldStoredBody = 23;
constexpr int kPlainNameSize = 13;

} // namespace

void ArchiveReader::openArchive(ArchiveInput &input, std::size_t bufferSize,
                                std::string archiveName) {
  archiveFile_.openBufferedFile(input, bufferSize);
  archiveName_ = std::move(archiveName);
  archiveOpen_ = true;
  archiveAtEnd_ = false;
  firstHeader_ = true;
  started_ = false;
  skipped_ = -1;
}

// The bytes fetched go across a span at a time; a byte beyond the end is
// FFh, the low 8 bits of the -1 that readArchiveByte gives there.
void ArchiveReader::readArchiveBytesAcross(std::uint8_t *dest, std::size_t left) {
  while (left > 0) {
    archiveAtEnd_ = archiveFile_.atEndOfData();
    if (archiveAtEnd_) {
      std::memset(dest, 0xFF, left);
      return;
    }
    const std::span<const std::uint8_t> fetched = archiveFile_.pending();
    const std::size_t take = fetched.size() < left ? fetched.size() : left;
    std::memcpy(dest, fetched.data(), take);
    archiveFile_.consume(take);
    dest += take;
    left -= take;
  }
}

void ArchiveReader::closeArchive() {
  if (archiveOpen_)
    archiveFile_.closeBufferedFile();
  archiveOpen_ = false;
}

HeaderResult ArchiveReader::fatal(std::string message) {
  fatalMessage_ = std::move(message);
  return HeaderResult::Fatal;
}

// Flattened: a listing of small entries spends most of its time here, and
// the calls of its steps cost more than the steps.
[[gnu::flatten]] HeaderResult ArchiveReader::readEntryHeader(CurrentEntry &entry) {
  skipped_ = -1;
  if (!started_) {
    // An empty archive ends here, before any search.
    started_ = true;
    archiveAtEnd_ = archiveFile_.atEndOfData();
  }
  if (archiveAtEnd_)
    return readFailed() ? fatal("Can't read archive file.") : HeaderResult::End;
  HeaderStart start{};
  const std::int16_t c = readArchiveByte();
  if (c == ArcMarker || c == MacMarker) {
    // A marker that came first: its method byte is taken whatever its value.
    const std::int16_t m = readArchiveByte();
    if (m < 0)
      return readFailed() ? fatal("Can't read archive file.") : fatal("Invalid header in archive");
    start = {true, c == MacMarker, static_cast<std::uint8_t>(m)};
  } else {
    start = searchForHeader(c >= 0 ? 1 : 0);
    if (readFailed()) {
      skipped_ = -1;
      return fatal("Can't read archive file.");
    }
    if (!start.found)
      return firstHeader_ ? fatal(archiveName_ + " is not an archive") : HeaderResult::End;
  }
  entry.entryMethod = start.method;
  if (entry.entryMethod == EndOfArchive)
    return HeaderResult::End;
  readHeaderBody(entry, start.macHeader);
  if (readFailed())
    return fatal("Can't read archive file.");
  firstHeader_ = false;
  return HeaderResult::Entry;
}

// The search for a marker followed by a method byte of at most 9; `skipped`
// bytes are passed over already. A candidate that fails is passed over with
// its marker and never taken for a marker. The bytes passed over are
// reported, except exactly 128 in front of the first header.
ArchiveReader::HeaderStart ArchiveReader::searchForHeader(std::int64_t skipped) {
  HeaderStart found{};
  for (;;) {
    const std::int16_t b = readArchiveByte();
    if (b < 0)
      break;
    if (b != ArcMarker && b != MacMarker) {
      ++skipped;
      continue;
    }
    const std::int16_t m = readArchiveByte();
    if (m >= 0 && m <= kHighestMethod) {
      found = {true, b == MacMarker, static_cast<std::uint8_t>(m)};
      break;
    }
    skipped += m >= 0 ? 2 : 1;
  }
  if (!(firstHeader_ && skipped == kMacBinaryPrefix))
    skipped_ = skipped;
  return found;
}

const std::uint8_t *ArchiveReader::takeArchiveBytes(std::size_t n, std::uint8_t *gathered) {
  const std::span<const std::uint8_t> fetched = archiveFile_.pending();
  if (fetched.size() >= n) {
    archiveFile_.consume(n);
    archiveAtEnd_ = false;
    return fetched.data();
  }
  readArchiveBytes(gathered, static_cast<int>(n));
  return gathered;
}

// The header's body after its marker and method byte. An old stored entry
// (method 1) is read as stored, its unpacked length being its packed length;
// a plain header has no unpacked length then.
//
// A plain header's body stands in the record where a Macintosh header
// carries its embedded ARC header (offset 59). The rest is made as a
// Macintosh header would hold it: the name at the front, NUL-terminated even
// when it fills all 13 bytes, no Mac type, the unpacked length at offset 48,
// the embedded marker and method, and the flag that makes the listing show
// "ibm". Every field is taken from the body where it was read, never from
// the record just written, and so is the name's length.
void ArchiveReader::readHeaderBody(CurrentEntry &entry, bool macHeader) {
  EntryRecord &rec = entry.record;
  const bool oldStored = entry.entryMethod == OldStored;
  std::uint8_t gathered[EntryRecord::kSize];
  if (macHeader) {
    const std::uint8_t *body = takeArchiveBytes(EntryRecord::kSize, gathered);
    std::memcpy(rec.bytes, body, EntryRecord::kSize);
    entry.nameLength = static_cast<std::uint8_t>(lengthBeforeNul(body, kNameLimit));
  } else {
    const std::size_t size = oldStored ? kOldStoredBody : kPlainBody;
    const std::uint8_t *body = takeArchiveBytes(size, gathered);
    // Each byte is written once; the zeros between the fields are two short
    // runs, whose stores the compiler makes inline.
    std::memcpy(rec.bytes + EntryRecord::kFileName, body, kPlainNameSize);
    std::memset(rec.bytes + kPlainNameSize, 0, EntryRecord::kPlainLength - kPlainNameSize);
    std::memset(rec.bytes + EntryRecord::kPlainLength + 4, 0,
                EntryRecord::kPlainArcFlag - EntryRecord::kPlainLength - 4);
    std::memcpy(rec.bytes + EntryRecord::kEmbeddedName, body, size);
    if (oldStored)
      std::memset(rec.bytes + EntryRecord::kUnpackedLength, 0, 4);
    const int lengthAt = oldStored ? EntryRecord::kPackedLength : EntryRecord::kUnpackedLength;
    std::memcpy(rec.bytes + EntryRecord::kPlainLength,
                body + (lengthAt - EntryRecord::kEmbeddedName), 4);
    rec.bytes[EntryRecord::kPlainArcFlag] = 1;
    rec.bytes[EntryRecord::kEmbeddedMarker] = ArcMarker;
    rec.bytes[EntryRecord::kEmbeddedMethod] = oldStored ? std::uint8_t{Stored} : entry.entryMethod;
    entry.nameLength = static_cast<std::uint8_t>(lengthBeforeNul(body, kPlainNameSize));
  }
  if (oldStored) {
    entry.entryMethod = Stored;
    rec.put32(EntryRecord::kUnpackedLength, rec.packedLength());
  }
}

} // namespace pellory
