// Archives for the tests of the C interface, built with the test encoders:
// entries of every packing method in both kinds of header, TEXT files among
// them, garbled with a password when one is given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/archive_builder.h"
#include "support/encoders.h"

namespace pellory::testing {

struct ArchiveEntry {
  std::string name;
  std::uint8_t method = 2;
  Bytes data; // what the entry holds; a method not decoded stores it as it is
  bool mac = false;
  std::string macType = "TEXT";
  bool crcMatches = true;
};

inline EntrySpec entrySpec(const ArchiveEntry &e, std::string_view password = "") {
  Bytes packed = packFor(e.method, e.data);
  if (!password.empty())
    packed = garble(packed, password);
  const std::uint16_t crc = crc16(e.data);
  return EntrySpec{.name = e.name,
                   .method = e.method,
                   .packed = packed,
                   .unpackedLength = static_cast<std::int32_t>(e.data.size()),
                   .crc = e.crcMatches ? crc : static_cast<std::uint16_t>(crc ^ 0x5A5A),
                   .macType = e.macType};
}

inline ArchiveBuilder &addEntry(ArchiveBuilder &builder, const ArchiveEntry &e,
                                std::string_view password = "") {
  return e.mac ? builder.mac(entrySpec(e, password)) : builder.plain(entrySpec(e, password));
}

inline Bytes buildArchive(const std::vector<ArchiveEntry> &entries,
                          std::string_view password = "") {
  ArchiveBuilder builder;
  for (const ArchiveEntry &e : entries)
    addEntry(builder, e, password);
  return builder.end().bytes();
}

// Entries of every decoded method (and old stored, method 1), plain and
// Macintosh headers in turn, TEXT files and others, text, runs and random
// bytes: about `size` bytes of data each.
inline std::vector<ArchiveEntry> everyMethodEntries(std::size_t size, std::uint32_t seed) {
  struct Kind {
    std::uint8_t method;
    bool mac;
    const char *macType;
    const char *data;
  };
  const Kind kinds[] = {
      {2, false, "", "text"},      {3, true, "TEXT", "text"}, {4, false, "", "runs"},
      {8, true, "TEXT", "text"},   {9, false, "", "random"},  {1, false, "", "text"},
      {9, true, "TEXT", "runs"},   {4, true, "BINA", "text"}, {3, false, "", "runs"},
      {8, true, "APPL", "random"}, {2, true, "TEXT", "text"},
  };
  std::vector<ArchiveEntry> entries;
  for (std::size_t i = 0; i < std::size(kinds); ++i) {
    const Kind &k = kinds[i];
    ArchiveEntry e;
    e.method = k.method;
    e.mac = k.mac;
    e.macType = k.macType;
    e.name = (k.mac ? "Entry number " : "ENTRY") + std::to_string(i) + (k.mac ? "" : ".DAT");
    e.data = sampleData(k.data, size + 37 * i, seed + static_cast<std::uint32_t>(i));
    entries.push_back(e);
  }
  return entries;
}

} // namespace pellory::testing
