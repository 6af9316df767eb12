// Extracting archives of plain entries E0, E1, ... in memory, each given by
// its method, its packed bytes and the file it must give. Header-only, since
// the checks use GoogleTest and the support library does not.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/run_program.h"

namespace pellory::testing {

struct PackedEntry {
  std::uint8_t method;
  Bytes packed;
  Bytes expected; // the extracted file
};

// E0, E1, ...
// (Not "E" + std::to_string(i): GCC 12 warns falsely about that with -O3.)
inline std::string numberedEntryName(std::size_t i) {
  std::string name = std::to_string(i);
  name.insert(name.begin(), 'E');
  return name;
}

// Extracts an archive of the entries, each with the CRC of its expected bytes.
inline MemoryRun extractEntries(const std::vector<PackedEntry> &entries) {
  ArchiveBuilder builder;
  for (std::size_t i = 0; i < entries.size(); ++i)
    builder.plain(EntrySpec{.name = numberedEntryName(i),
                            .method = entries[i].method,
                            .packed = entries[i].packed,
                            .unpackedLength = static_cast<std::int32_t>(entries[i].expected.size()),
                            .crc = crc16(entries[i].expected)});
  return runInMemory({"x", "T.ARC"}, {{"T.ARC", builder.end().bytes()}});
}

// Extracts the entries and checks every file and the run's output: no
// warning, status 0.
inline void expectEntriesExtracted(const std::vector<PackedEntry> &entries) {
  MemoryRun run = extractEntries(entries);
  std::string progress;
  for (std::size_t i = 0; i < entries.size(); ++i)
    progress += "Extracting: " + numberedEntryName(i) + "\n";
  EXPECT_EQ(run.output, kBanner + progress);
  EXPECT_EQ(run.status, 0);
  for (std::size_t i = 0; i < entries.size(); ++i)
    EXPECT_EQ(run.files[numberedEntryName(i)].bytes, entries[i].expected) << "entry " << i;
}

} // namespace pellory::testing
