// Damaged archives by the thousand: every prefix of the bundled example
// archive, and every single-byte change of a small archive that holds an
// entry of every method, each listed and extracted in memory. Whatever the
// bytes, the run must end with 0, 1 or 2, leave the archive alone, create no
// name that leaves the directory, write no more than a bounded amount, and
// explain a status of 2 with a fatal error.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/lzw_code_streams.h"
#include "support/run_program.h"
#include "support/source_files.h"

namespace pellory::testing {
namespace {

constexpr const char *kArchive = "A.ARC";
// No run on these small archives may write more than this to one file: a
// run-length pair gives at most 255 bytes and an LZW string at most the
// table's length, so even a wildly damaged entry stays far below it.
constexpr std::size_t kWriteBound = 4u << 20;

struct Entry {
  std::string name;
  Bytes contents;
};

// Every method once, both header kinds, a TEXT file, an old method; the
// packed data are laid out by hand.
const std::vector<Entry> kExpected = {
    {"STORED.TXT", bytesOf("Hello\r")}, {"Packed Notes", bytesOf("AAAAAB\x90")},
    {"SQUEEZE.DAT", bytesOf("ABA")},    {"CRUNCH.DAT", bytesOf("ABABABA")},
    {"Squashed", bytesOf("ABABABA")},   {"OLD.ARC", {}},
};

Bytes multiMethodArchive() {
  // Squeeze tree: node 0 = (leaf 'A', node 1), node 1 = (leaf 'B', end).
  // "ABA" then the end: bits 0, 10, 0, 11 give the byte 32h.
  const Bytes squeezed = {0x00, 0x02, 0xFF, 0xBE, 0x00, 0x01, 0xFF, 0xBD, 0xFE, 0xFF, 0x32};
  // 65, 66, 257, 259: A B AB ABA.
  const std::vector<int> codes = {65, 66, 257, 259};
  auto entryOf = [](const Entry &e, std::uint8_t method, const Bytes &packed) {
    return EntrySpec{.name = e.name,
                     .method = method,
                     .packed = packed,
                     .unpackedLength = static_cast<std::int32_t>(e.contents.size()),
                     .crc = crc16(e.contents)};
  };
  return ArchiveBuilder()
      .stored(kExpected[0].name, kExpected[0].contents)
      .mac(entryOf(kExpected[1], 3, Bytes{'A', 0x90, 5, 'B', 0x90, 0}))
      .plain(entryOf(kExpected[2], 4, squeezed))
      .plain(entryOf(kExpected[3], 8, crunchCodes(codes)))
      .mac(entryOf(kExpected[4], 9, squashCodes(codes)))
      .plain(entryOf(kExpected[5], 6, bytesOf("old crunch")))
      .end()
      .bytes();
}

bool staysHere(const std::string &name) {
  return !name.empty() && name.size() <= 32 && name.find_first_of("/\\:") == std::string::npos &&
         name != "." && name != "..";
}

// Runs one command on `archive` and checks what holds for any archive. Returns
// false (after reporting) when something failed, so a sweep stops at its
// first bad case.
bool runsWell(const std::string &command, const Bytes &archive, const std::string &what) {
  SCOPED_TRACE(command + " on " + what);
  MemoryRun run = runInMemory({command, kArchive}, {{kArchive, archive}});
  bool ok = true;
  auto check = [&ok](bool condition, const std::string &failure) {
    EXPECT_TRUE(condition) << failure;
    ok = ok && condition;
  };
  check(run.status >= 0 && run.status <= 2, "exit status " + std::to_string(run.status));
  check(run.status != 2 || run.output.find("Fatal error: ") != std::string::npos,
        "status 2 without a fatal error");
  check(run.files.count(kArchive) == 1 && run.files.at(kArchive).bytes == archive,
        "the archive was changed");
  if (command == "l")
    check(run.files.size() == 1, "a listing created a file");
  for (const auto &[name, file] : run.files) {
    if (name == kArchive)
      continue;
    check(staysHere(name), "a file named \"" + name + "\"");
    check(file.bytes.size() <= kWriteBound, name + " holds " + std::to_string(file.bytes.size()));
  }
  check(run.output.size() <= kWriteBound,
        "standard output of " + std::to_string(run.output.size()));
  return ok;
}

TEST(Sweep, TheHandMadeArchiveExtractsWhole) {
  // The sweeps below damage this archive; undamaged, it must be right.
  MemoryRun run = runInMemory({"x", kArchive}, {{kArchive, multiMethodArchive()}});
  EXPECT_EQ(run.status, 1) << run.output; // the old method's warning
  EXPECT_EQ(run.output.find("CRC"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(kOldMethod), std::string::npos);
  for (const Entry &e : kExpected) {
    ASSERT_EQ(run.files.count(e.name), 1u) << e.name;
    EXPECT_EQ(run.files.at(e.name).bytes, e.contents) << e.name;
  }
}

TEST(Sweep, EveryPrefixOfTheExampleArchive) {
  const Bytes example = sourceFile("examples/EXAMPLE.ARC");
  ASSERT_GT(example.size(), 100u);
  for (std::size_t length = 0; length <= example.size(); ++length) {
    const Bytes prefix(example.begin(), example.begin() + static_cast<std::ptrdiff_t>(length));
    const std::string what = "the first " + std::to_string(length) + " bytes";
    if (!runsWell("l", prefix, what) || !runsWell("x", prefix, what))
      return;
  }
}

TEST(Sweep, EverySingleByteChangeOfAMultiMethodArchive) {
  const Bytes original = multiMethodArchive();
  for (std::size_t at = 0; at < original.size(); ++at) {
    const std::uint8_t was = original[at];
    for (int value : {0x00, 0xFF, 0x1A, 0x90, was ^ 0x01}) {
      if (value == was)
        continue;
      Bytes damaged = original;
      damaged[at] = static_cast<std::uint8_t>(value);
      const std::string what =
          "byte " + std::to_string(at) + " changed to " + std::to_string(value);
      if (!runsWell("l", damaged, what) || !runsWell("x", damaged, what))
        return;
    }
  }
}

} // namespace
} // namespace pellory::testing
