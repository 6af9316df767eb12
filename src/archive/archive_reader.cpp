#include "archive/archive_reader.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace pellory {

namespace {

constexpr std::int64_t kMacBinaryPrefix = 128;
constexpr std::uint8_t kHighestMethod = 9;
// Sixteen bytes as one value; the mask keeps a plain header's 13 name bytes.
using NameBlock = std::uint8_t __attribute__((vector_size(16)));
constexpr NameBlock kNameMask = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0};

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
  EntryRecord &rec = entry.record;
  std::uint8_t &entryMethod = entry.entryMethod;
  if (archiveAtEnd)
    return false;
  // The usual case, taken straight from the buffer: a marker, a method of 2
  // to 9 and the whole header already fetched. Everything else (the end, an
  // old stored entry, a search, a header cut short) goes the long way.
  if (archiveFile.pendingCount() >= 2 + EntryRecord::kSize) {
    const std::uint8_t *p = archiveFile.pending();
    const std::uint8_t method = p[1];
    if ((p[0] == ArcMarker || p[0] == MacMarker) && method >= Stored && method <= kHighestMethod) {
      entryMethod = method;
      if (p[0] == MacMarker) {
        std::memcpy(rec.bytes, p + 2, EntryRecord::kSize);
        archiveFile.consume(2 + EntryRecord::kSize);
      } else {
        // The 13-byte name goes in as one 16-byte store (its last three
        // bytes zero), so the reads of the name that follow at once take
        // their bytes from that one store.
        NameBlock name;
        std::memcpy(&name, p + 2, sizeof name);
        name &= kNameMask;
        std::memcpy(rec.bytes + EntryRecord::kFileName, &name, sizeof name);
        std::memset(rec.bytes + 16, 0, EntryRecord::kEmbeddedName - 16);
        std::memcpy(rec.bytes + EntryRecord::kEmbeddedName, p + 2, 27);
        // unpackedLength, the header's last four bytes, in the Mac place too.
        std::memcpy(rec.bytes + EntryRecord::kPlainLength, p + 2 + 23, 4);
        rec.bytes[EntryRecord::kEmbeddedMarker] = ArcMarker;
        rec.bytes[EntryRecord::kEmbeddedMethod] = method;
        rec.bytes[EntryRecord::kPlainArcFlag] = 1;
        archiveFile.consume(2 + 27);
      }
      archiveAtEnd = false;
      firstHeader = false;
      return true;
    }
  }
  std::int16_t c = readArchiveByte();
  bool methodRead = false;
  bool macHeader = c == MacMarker;
  if (c != ArcMarker && c != MacMarker) {
    // Search for a marker followed by a method byte of at most 9. A candidate
    // that fails is passed over with its marker and never taken for a marker.
    std::int64_t skipped = c >= 0 ? 1 : 0;
    bool found = false;
    for (;;) {
      std::int16_t b = readArchiveByte();
      if (b < 0)
        break;
      if (b != ArcMarker && b != MacMarker) {
        ++skipped;
        continue;
      }
      std::int16_t m = readArchiveByte();
      if (m >= 0 && m <= kHighestMethod) {
        found = true;
        macHeader = b == MacMarker;
        entryMethod = static_cast<std::uint8_t>(m);
        methodRead = true;
        break;
      }
      skipped += m >= 0 ? 2 : 1;
    }
    if (!(firstHeader && skipped == kMacBinaryPrefix)) {
      reporter_.report("An archive entry has a bad header. " + rightAligned(skipped, 8) +
                       " bytes skipped.");
    }
    if (!found) {
      if (firstHeader)
        reporter_.fatalError(archiveName_ + " is not an archive");
      return false;
    }
  }
  if (!methodRead) {
    std::int16_t m = readArchiveByte();
    if (m < 0)
      reporter_.fatalError("Invalid header in archive");
    entryMethod = static_cast<std::uint8_t>(m);
  }
  if (entryMethod == EndOfArchive)
    return false;

  if (macHeader) {
    readArchiveBytes(rec.bytes, EntryRecord::kSize);
  } else {
    std::memset(rec.bytes, 0, sizeof rec.bytes);
    readArchiveBytes(rec.bytes + EntryRecord::kEmbeddedName, entryMethod == OldStored ? 23 : 27);
  }
  if (entryMethod == OldStored) {
    entryMethod = Stored;
    rec.put32(EntryRecord::kUnpackedLength, rec.packedLength());
  }
  if (!macHeader) {
    rec.put32(EntryRecord::kPlainLength, rec.unpackedLength());
    rec.bytes[EntryRecord::kEmbeddedMarker] = ArcMarker;
    rec.bytes[EntryRecord::kEmbeddedMethod] = entryMethod;
    rec.bytes[EntryRecord::kPlainArcFlag] = 1;
    std::memcpy(rec.bytes + EntryRecord::kFileName, rec.bytes + EntryRecord::kEmbeddedName, 13);
  }
  firstHeader = false;
  return true;
}

} // namespace pellory
