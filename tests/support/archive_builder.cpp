/*
 * Lays archive headers and packed data down byte by byte, numbers with the low byte first. Each
 * builder method appends to the one buffer and returns the builder, so the order of the calls is
 * the order of the bytes in the archive. Lengths and CRC come from the packed bytes unless the
 * spec gives them, and given values are written as they stand, so a header can contradict its
 * data.
 */
#include "support/archive_builder.h"

#include <algorithm>

namespace pellory::testing {

namespace {

void put16(Bytes &out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(Bytes &out, std::int32_t value) {
  // Shifting the unsigned form keeps the bit pattern of a negative length: -1 is written as FF FF
  // FF FF.
  auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Writes exactly `field` bytes: a longer name is cut, a shorter one filled with NULs, and one that
// fills the field gets no NUL.
void putName(Bytes &out, std::string_view name, std::size_t field) {
  for (std::size_t i = 0; i < field; ++i)
    out.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
}

// The 27 (or 23, for method 1) bytes after a plain header's method byte.
void putPlainBody(Bytes &out, const EntrySpec &e, std::uint8_t method) {
  putName(out, e.name, 13);
  put32(out, e.packedLength.value_or(static_cast<std::int32_t>(e.packed.size())));
  put16(out, e.date);
  put16(out, e.time);
  // The default suits stored data only. An entry holding compressed bytes needs `crc`, and
  // likewise `unpackedLength`, set from the original data.
  put16(out, e.crc.value_or(crc16(e.packed)));
  if (method != 1)
    put32(out, e.unpackedLength.value_or(static_cast<std::int32_t>(e.packed.size())));
}

} // namespace

Bytes bytesOf(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

Bytes cat(std::initializer_list<Bytes> parts) {
  std::size_t size = 0;
  for (const Bytes &p : parts)
    size += p.size();
  Bytes out;
  out.reserve(size);
  for (const Bytes &p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::uint16_t crc16(std::uint16_t start, const std::uint8_t *p, std::size_t n) {
  std::uint16_t crc = start;
  for (std::size_t i = 0; i < n; ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      const bool feedback = ((crc ^ (p[i] >> bit)) & 1) != 0;
      crc = static_cast<std::uint16_t>(crc >> 1);
      if (feedback)
        crc ^= 0xA001;
    }
  }
  return crc;
}

std::uint16_t crc16(const Bytes &data) {
  return crc16(0, data.data(), data.size());
}

std::uint16_t dosDate(int year, int month, int day) {
  return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

// Seconds are kept in units of two, so 36 becomes 18 and 37 does too. The parts are ORed together,
// so each must be within its range or it spills into its neighbour.
std::uint16_t dosTime(int hour, int minute, int second) {
  return static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

ArchiveBuilder &ArchiveBuilder::plain(const EntrySpec &e) {
  bytes_.push_back(0x1A);
  bytes_.push_back(e.method);
  putPlainBody(bytes_, e, e.method);
  bytes_.insert(bytes_.end(), e.packed.begin(), e.packed.end());
  return *this;
}

ArchiveBuilder &ArchiveBuilder::mac(const EntrySpec &e) {
  bytes_.push_back(0x1B);
  bytes_.push_back(e.method);
  putName(bytes_, e.name, 32);
  putName(bytes_, e.macType, 4);
  bytes_.insert(bytes_.end(), 12, 0);
  put32(bytes_, e.unpackedLength.value_or(static_cast<std::int32_t>(e.packed.size())));
  bytes_.insert(bytes_.end(), 4, 0);
  bytes_.push_back(e.plainArcFlag);
  // The embedded plain header: 29 bytes, always with the unpacked length.
  bytes_.push_back(0x1A);
  std::uint8_t embedded = e.embeddedMethod.value_or(e.method);
  bytes_.push_back(embedded);
  // Passing 2 instead of the embedded method keeps the unpacked length in the header even when
  // that method is 1, so the size stays 88 bytes.
  putPlainBody(bytes_, e, 2);
  bytes_.insert(bytes_.end(), e.packed.begin(), e.packed.end());
  return *this;
}

ArchiveBuilder &ArchiveBuilder::stored(std::string_view name, const Bytes &data) {
  return plain(EntrySpec{.name = std::string(name), .method = 2, .packed = data});
}

ArchiveBuilder &ArchiveBuilder::end() {
  bytes_.push_back(0x1A);
  bytes_.push_back(0x00);
  return *this;
}

ArchiveBuilder &ArchiveBuilder::raw(const Bytes &bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

ArchiveBuilder &ArchiveBuilder::raw(std::size_t count, std::uint8_t value) {
  bytes_.insert(bytes_.end(), count, value);
  return *this;
}

// The password restarts at its first character for each call and repeats: with "AB", bytes 0, 2
// and 4 are XORed with 'A'. A second call with the same password restores the data. The empty case
// returns early because the modulo below would divide by zero.
Bytes garble(const Bytes &packed, std::string_view password) {
  Bytes out = packed;
  if (password.empty())
    return out;
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::uint8_t>(out[i] ^
                                       static_cast<std::uint8_t>(password[i % password.size()]));
  return out;
}

} // namespace pellory::testing
