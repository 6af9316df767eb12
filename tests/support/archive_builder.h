// Builds archives byte by byte for the tests: plain and Macintosh entry
// headers, end-of-archive headers, prefixes and junk.
//
//   auto arc = ArchiveBuilder()
//                  .stored("README.TXT", bytesOf("hello\r"))
//                  .mac(EntrySpec{.name = "Budget Notes", .macType = "TEXT", ...})
//                  .end()
//                  .bytes();
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellory::testing {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text);
// The parts one after the other: cat({packed, {0x90, 0}, bytesOf("tail")}).
Bytes cat(std::initializer_list<Bytes> parts);
// CRC-16/ARC computed bit by bit, independent of the program's tables: a
// 16-bit shift register, starting at `start`, into which each bit of the
// bytes (bit 0 of a byte first) is XORed with the bit shifted out; if that is
// 1, A001h (the polynomial x^16 + x^15 + x^2 + 1 without x^16, reflected) is
// fed back.
std::uint16_t crc16(std::uint16_t start, const std::uint8_t *p, std::size_t n);
// The CRC of the bytes from 0, as an entry header holds it.
std::uint16_t crc16(const Bytes &data);
// MS-DOS date and time words.
std::uint16_t dosDate(int year, int month, int day);
std::uint16_t dosTime(int hour, int minute, int second);

struct EntrySpec {
  std::string name;        // plain: up to 13 bytes; Mac: up to 32 bytes (no NUL added when full)
  std::uint8_t method = 2; // the method byte after the marker
  Bytes packed;            // the packed data written after the header
  std::optional<std::int32_t> packedLength;   // default: packed.size()
  std::optional<std::int32_t> unpackedLength; // default: packed.size()
  std::optional<std::uint16_t> crc;           // default: crc16(packed)
  std::uint16_t date = 0x1067;                // 7 Mar 1988
  std::uint16_t time = 0x70B2;                // 14:05:36
  // Macintosh headers only:
  std::string macType = "TEXT"; // 4 bytes; shorter is padded with NULs
  std::uint8_t plainArcFlag = 0;
  std::optional<std::uint8_t> embeddedMethod; // default: method
};

class ArchiveBuilder {
public:
  // A plain ARC header (1Ah) and its packed data. Method 1 headers are 25 bytes.
  ArchiveBuilder &plain(const EntrySpec &e);
  // A Macintosh header (1Bh, 88 bytes) and its packed data.
  ArchiveBuilder &mac(const EntrySpec &e);
  // A plain stored entry of `data` with the right CRC.
  ArchiveBuilder &stored(std::string_view name, const Bytes &data);
  // The end-of-archive header, 1Ah 00h.
  ArchiveBuilder &end();
  // Any bytes: a MacBinary prefix, junk between entries.
  ArchiveBuilder &raw(const Bytes &bytes);
  ArchiveBuilder &raw(std::size_t count, std::uint8_t value);

  const Bytes &bytes() const { return bytes_; }

private:
  Bytes bytes_;
};

// XORs packed data with a password, as Garbling does (the password upper-cased
// by the caller, as the program stores it).
Bytes garble(const Bytes &packed, std::string_view password);

} // namespace pellory::testing
