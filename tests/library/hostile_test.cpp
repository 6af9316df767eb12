// Damaged and hostile archives through the interface: an archive of every
// method cut at every byte, and changed in every byte. Every call returns a
// status the interface names (walkArchive checks each one, and that every
// call after PELLORY_FATAL is refused), and where the command line can
// extract what the interface read, it writes the same files and reports the
// same verdicts.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "library/library_archives.h"
#include "pellory.h"
#include "support/archive_builder.h"
#include "support/interface_walk.h"
#include "support/run_program.h"
#include "support/test_random.h"

namespace pellory::testing {
namespace {

// Small entries of every method, a TEXT file among them, junk between two.
Bytes multiMethod() {
  std::vector<ArchiveEntry> entries = everyMethodEntries(60, 3);
  ArchiveBuilder b;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    addEntry(b, entries[i]);
    if (i == 4)
      b.raw(bytesOf("junk"));
  }
  return b.end().bytes();
}
const Bytes kArchive = multiMethod();

// A name the command line writes a file under: any other stops its run (or,
// empty, writes the entry to standard output).
bool commandLineWrites(const std::string &name) {
  const std::string cut = extractedName(name);
  return !cut.empty() && cut.find_first_of(":\\/") == std::string::npos && cut != "." &&
         cut != ".." && cut != "A.ARC";
}

// The walk's rules, and the command line's run of the same archive where
// it writes every entry as a file: the same transcript and the same bytes
// in each file (the last entry of a name wins, as the file is written again).
std::string checkArchive(const Bytes &archive, std::size_t span) {
  const Walk walk = walkMemory(archive, [span] { return span; }, {.archiveName = "A.ARC"});
  if (!walk.broken.empty())
    return walk.broken + "\n" + describeWalk(walk);
  std::map<std::string, Bytes> files;
  for (const WalkedEntry &e : walk.entries) {
    if (!commandLineWrites(e.name))
      return {};
    files[extractedName(e.name)] = e.data;
  }
  const MemoryRun run = runInMemory({"x", "A.ARC"}, {{"A.ARC", archive}});
  if (run.output != extractionTranscript(walk))
    return "the command line printed\n" + run.output + "where the interface read\n" +
           describeWalk(walk);
  for (const auto &[name, bytes] : files) {
    auto file = run.files.find(name);
    if (file == run.files.end() || file->second.bytes != bytes)
      return "the command line wrote other bytes for " + name + "\n" + describeWalk(walk);
  }
  if (run.files.size() != files.size() + 1)
    return "the command line wrote other files\n" + describeWalk(walk);
  return {};
}

TEST(Hostile, AnArchiveCutAtEveryByte) {
  for (std::size_t cut = 0; cut < kArchive.size(); ++cut) {
    const Bytes archive(kArchive.begin(), kArchive.begin() + static_cast<std::ptrdiff_t>(cut));
    const std::string failure = checkArchive(archive, 1 + cut % 97);
    if (!failure.empty()) {
      ADD_FAILURE() << "cut at " << cut << ": " << failure;
      break;
    }
  }
}

TEST(Hostile, AnArchiveChangedInEveryByte) {
  // Values that make and break markers, method bytes, lengths and trees.
  const std::uint8_t values[] = {0x00, 0xFF, 0x1A, 0x1B, 0x09, 0x80};
  // Under the sanitizers, every third byte.
  const std::size_t step = kSanitized ? 3 : 1;
  for (std::size_t at = 0; at < kArchive.size(); at += step) {
    for (const std::uint8_t value : values) {
      if (kArchive[at] == value)
        continue;
      Bytes archive = kArchive;
      archive[at] = value;
      const std::string failure = checkArchive(archive, 1 + (at * 7 + value) % 300);
      if (!failure.empty()) {
        ADD_FAILURE() << "byte " << at << " made " << int{value} << ": " << failure;
        return;
      }
    }
  }
}

TEST(Hostile, RandomBytesAndRandomChanges) {
  Rng rng(2024);
  for (int round = 0; round < caseCount(400); ++round) {
    Bytes archive;
    if (rng.chance(30)) {
      archive = rng.bytes(rng.size(3000));
    } else {
      archive = kArchive;
      for (std::size_t k = 1 + rng.size(8); k > 0; --k)
        archive[rng.size(archive.size())] = rng.byte();
    }
    const std::string failure = checkArchive(archive, 1 + rng.size(2000));
    if (!failure.empty()) {
      ADD_FAILURE() << "round " << round << ": " << failure;
      return;
    }
  }
}

} // namespace
} // namespace pellory::testing
