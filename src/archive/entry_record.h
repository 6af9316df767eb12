// One archive entry's header, in the layout of the 86 bytes that follow the
// marker and method byte of a Macintosh header. A plain ARC header is
// converted into the same layout, so everything after the header reader sees
// one kind of record.
//
//  offset size  field
//     0    32   fileName         NUL-terminated
//    32     4   macType          "TEXT" and so on; four zero bytes when plain
//    36    12   (carried)
//    48     4   a length no one reads; a converted plain header puts
//               unpackedLength here
//    52     4   (carried)
//    56     1   plainArcFlag     1 for a converted plain header
//    57    29   the embedded plain ARC header: marker, method, 13-byte name,
//               then the four fields below
//    72     4   packedLength     signed, little-endian
//    76     2   dosDate
//    78     2   dosTime
//    80     2   crc              CRC-16 of the unpacked data
//    82     4   unpackedLength   signed, little-endian
#pragma once

#include <cstdint>

#include "platform/dos_date_time.h"

namespace pellory {

// The method byte that follows a header's marker.
enum PackingMethod : std::uint8_t {
  EndOfArchive = 0,
  OldStored = 1,
  Stored = 2,
  Packed = 3,
  Squeezed = 4,
  OldCrunched5 = 5,
  OldCrunched6 = 6,
  OldCrunched7 = 7,
  Crunched = 8,
  Squashed = 9,
};

struct EntryRecord {
  static constexpr int kSize = 86;
  // Where the fields stand.
  enum Offset : int {
    kFileName = 0,
    kMacType = 32,
    kPlainLength = 48,
    kPlainArcFlag = 56,
    kEmbeddedMarker = 57,
    kEmbeddedMethod = 58,
    kEmbeddedName = 59,
    kPackedLength = 72,
    kDosDate = 76,
    kDosTime = 78,
    kCrc = 80,
    kUnpackedLength = 82,
  };

  std::uint8_t bytes[kSize] = {};

  const std::uint8_t *fileName() const { return bytes + kFileName; }
  const std::uint8_t *macType() const { return bytes + kMacType; }
  std::uint8_t plainArcFlag() const { return bytes[kPlainArcFlag]; }
  std::int32_t packedLength() const { return get32(kPackedLength); }
  std::uint16_t dosDate() const { return get16(kDosDate); }
  std::uint16_t dosTime() const { return get16(kDosTime); }
  DosDateTime dateTime() const { return {dosDate(), dosTime()}; }
  std::uint16_t crc() const { return get16(kCrc); }
  std::int32_t unpackedLength() const { return get32(kUnpackedLength); }

  std::uint16_t get16(int at) const {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
  }
  std::int32_t get32(int at) const {
    std::uint32_t v = bytes[at] | (std::uint32_t{bytes[at + 1]} << 8) |
                      (std::uint32_t{bytes[at + 2]} << 16) | (std::uint32_t{bytes[at + 3]} << 24);
    return static_cast<std::int32_t>(v);
  }
  void put32(int at, std::int32_t value) {
    auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
      bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
};

// The entry under way: its header, its method and the length of its name.
// One value, filled anew for every entry.
struct CurrentEntry {
  EntryRecord record;
  // The method that follows the header's marker, old stored (1) read as
  // stored (2); the record's own method byte is never read.
  std::uint8_t entryMethod = EndOfArchive;
  // The record's bytes up to the first NUL, at most 79: the name.
  std::uint8_t nameLength = 0;
};

} // namespace pellory
