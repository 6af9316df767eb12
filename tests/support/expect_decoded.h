// Checks of what was decoded: entries on the unpacking road
// (support/unpack_road.h), and files that a run in memory extracted
// (support/run_program.h). Header-only, since the checks use GoogleTest and
// the support library does not.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/unpack_road.h"

namespace pellory::testing {

// Decodes the entries one after another through one road (so that what a
// decoder keeps from one entry to the next carries over) and checks every
// file and its CRC.
inline void expectDecoded(const std::vector<PackedEntry> &entries, std::size_t readSize = 32767) {
  UnpackRoad road(concatenated(entries), "", readSize);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const PackedEntry &e = entries[i];
    const UnpackRoad::Output out = road.decode(
        e.method, static_cast<std::uint32_t>(e.packed.size()), false, crc16(e.expected));
    EXPECT_EQ(out.file, e.expected) << "entry " << i;
    EXPECT_EQ(out.crc, crc16(e.expected)) << "entry " << i;
    EXPECT_TRUE(out.warnings.empty()) << "entry " << i;
    EXPECT_EQ(out.fatal, "") << "entry " << i;
  }
}

// The run extracted `name` with these bytes, and dated it with the entry's
// date and time words.
inline void expectFile(const MemoryRun &run, const std::string &name, const Bytes &bytes,
                       std::uint16_t date, std::uint16_t time) {
  ASSERT_TRUE(run.files.count(name)) << name;
  const auto &file = run.files.at(name);
  EXPECT_EQ(file.bytes, bytes) << name;
  EXPECT_TRUE(file.dated) << name;
  EXPECT_EQ(file.dosDate, date) << name;
  EXPECT_EQ(file.dosTime, time) << name;
}

} // namespace pellory::testing
