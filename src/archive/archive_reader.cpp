#include "archive/archive_reader.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace pellory {

namespace {

constexpr std::int64_t kMacBinaryPrefix = 128;
constexpr std::uint8_t kHighestMethod = 9;
// A plain header's bytes after its marker and method byte; an old stored
// header (method 1) lacks the last four, the unpacked length.
constexpr int kPlainBody = 27;
constexpr int kOldStoredBody = 23;
// Sixteen bytes as one value; the mask keeps a plain header's 13 name bytes.
using NameBlock = std::uint8_t __attribute__((vector_size(16)));
constexpr NameBlock kNameMask = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0};

// A plain header's body, the bytes after its marker and method byte, stands
// in the record where a Macintosh header carries its embedded ARC header
// (offset 59); `body` is where it was read from, the record itself or the
// archive buffer. The rest is made as a Macintosh header would hold it: the
// name at the front, NUL-terminated even when it fills all 13 bytes, no Mac
// type, the unpacked length at offset 48, the embedded marker and method,
// and the flag that makes the listing show "ibm".
void completePlainLayout(EntryRecord &rec, const std::uint8_t *body, std::uint8_t method) {
  // The name goes to the front as one 16-byte block, its last three bytes
  // zero: entryName reads it back at once, eight bytes at a time. It is taken
  // from where it was read, not from the copy just made.
  NameBlock name;
  std::memcpy(&name, body, sizeof name);
  name &= kNameMask;
  std::memcpy(rec.bytes + EntryRecord::kFileName, &name, sizeof name);
  std::memset(rec.bytes + sizeof name, 0, EntryRecord::kEmbeddedName - sizeof name);
  rec.put32(EntryRecord::kPlainLength, rec.unpackedLength());
  rec.bytes[EntryRecord::kPlainArcFlag] = 1;
  rec.bytes[EntryRecord::kEmbeddedMarker] = ArcMarker;
  rec.bytes[EntryRecord::kEmbeddedMethod] = method;
}

std::uint16_t archiveBufferSize(std::int32_t freeBlock) {
  std::int32_t size = (freeBlock - 512) / 2;
  return static_cast<std::uint16_t>(std::clamp<std::int32_t>(size, 1, 32767));
}

std::string rightAligned(std::int64_t value, std::size_t width) {
  std::string text = std::to_string(value);
  if (text.size() < width)
    text.insert(0, width - text.size(), ' ');
  return text;
}

} // namespace

void ArchiveReader::openArchive() {
  std::uint16_t size = archiveBufferSize(platform_.largestFreeBlock());
  std::string &name = archiveName_;
  bool ok = archiveFile.openBufferedFile(name, false, size);
  if (!ok && name.find('.') == std::string::npos) {
    name += ".ARC";
    ok = archiveFile.openBufferedFile(name, false, size);
  }
  if (!ok)
    reporter_.fatalError("Can't open archive file.");
  archiveOpen = true;
  archiveAtEnd = archiveFile.atEndOfData();
}

void ArchiveReader::readArchiveBytes(std::uint8_t *dest, int n) {
  if (n > 0 && archiveFile.pendingCount() >= static_cast<std::size_t>(n)) {
    // All of them are in the buffer already.
    std::memcpy(dest, archiveFile.pending(), static_cast<std::size_t>(n));
    archiveFile.consume(static_cast<std::size_t>(n));
    archiveAtEnd = false;
    return;
  }
  for (int i = 0; i < n; ++i)
    dest[i] = static_cast<std::uint8_t>(readArchiveByte());
}

void ArchiveReader::closeArchive() {
  if (archiveOpen)
    archiveFile.closeBufferedFile();
  archiveOpen = false;
}

bool ArchiveReader::readEntryHeader(CurrentEntry &entry) {
  if (archiveAtEnd)
    return false;
  if (!takeBufferedHeader(entry)) {
    const std::optional<HeaderStart> start = findHeaderStart();
    if (!start)
      return false;
    entry.entryMethod = start->method;
    if (entry.entryMethod == EndOfArchive)
      return false;
    readHeaderBody(entry, start->macHeader);
  }
  firstHeader = false;
  return true;
}

// The usual case, taken straight from the buffer: a marker first, a method
// of 2 to 9 and the whole header already fetched. Everything else (the end,
// an old stored entry, a search, a header cut short) goes the long way.
bool ArchiveReader::takeBufferedHeader(CurrentEntry &entry) {
  if (archiveFile.pendingCount() < 2 + EntryRecord::kSize)
    return false;
  const std::uint8_t *p = archiveFile.pending();
  const std::uint8_t method = p[1];
  if ((p[0] != ArcMarker && p[0] != MacMarker) || method < Stored || method > kHighestMethod)
    return false;
  entry.entryMethod = method;
  if (p[0] == MacMarker) {
    std::memcpy(entry.record.bytes, p + 2, EntryRecord::kSize);
    archiveFile.consume(2 + EntryRecord::kSize);
  } else {
    std::memcpy(entry.record.bytes + EntryRecord::kEmbeddedName, p + 2, kPlainBody);
    completePlainLayout(entry.record, p + 2, method);
    archiveFile.consume(2 + kPlainBody);
  }
  archiveAtEnd = false;
  return true;
}

// The marker and method byte of the next header, searched for when the next
// byte is no marker. Nothing when the search finds none.
std::optional<ArchiveReader::HeaderStart> ArchiveReader::findHeaderStart() {
  const std::int16_t c = readArchiveByte();
  if (c != ArcMarker && c != MacMarker)
    return searchForHeader(c >= 0 ? 1 : 0);
  // A marker that came first: its method byte is taken whatever its value.
  const std::int16_t m = readArchiveByte();
  if (m < 0)
    reporter_.fatalError("Invalid header in archive");
  return HeaderStart{c == MacMarker, static_cast<std::uint8_t>(m)};
}

// The search for a marker followed by a method byte of at most 9; `skipped`
// bytes are passed over already. A candidate that fails is passed over with
// its marker and never taken for a marker. The bytes passed over are
// reported, except exactly 128 in front of the first header.
std::optional<ArchiveReader::HeaderStart> ArchiveReader::searchForHeader(std::int64_t skipped) {
  std::optional<HeaderStart> found;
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
      found = HeaderStart{b == MacMarker, static_cast<std::uint8_t>(m)};
      break;
    }
    skipped += m >= 0 ? 2 : 1;
  }
  if (!(firstHeader && skipped == kMacBinaryPrefix))
    reporter_.report("An archive entry has a bad header. " + rightAligned(skipped, 8) +
                     " bytes skipped.");
  if (!found && firstHeader)
    reporter_.fatalError(archiveName_ + " is not an archive");
  return found;
}

// The header's body after its marker and method byte. An old stored entry
// (method 1) is read as stored, its unpacked length being its packed length;
// a plain header has no unpacked length then.
void ArchiveReader::readHeaderBody(CurrentEntry &entry, bool macHeader) {
  EntryRecord &rec = entry.record;
  const bool oldStored = entry.entryMethod == OldStored;
  if (macHeader)
    readArchiveBytes(rec.bytes, EntryRecord::kSize);
  else
    readArchiveBytes(rec.bytes + EntryRecord::kEmbeddedName,
                     oldStored ? kOldStoredBody : kPlainBody);
  if (oldStored) {
    entry.entryMethod = Stored;
    rec.put32(EntryRecord::kUnpackedLength, rec.packedLength());
  }
  if (!macHeader)
    completePlainLayout(rec, rec.bytes + EntryRecord::kEmbeddedName, entry.entryMethod);
}

} // namespace pellory
