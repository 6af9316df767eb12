// Reading an archive through the interface in spans of every size from one
// byte up to a few thousand, and of random sizes, gives the bytes and the
// verdicts that the command line's extraction of the same archive gives:
// every packing method, both kinds of header, a password, TEXT files with
// linefeeds and without, failed CRCs, methods not decoded, bytes passed
// over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/library_archives.h"
#include "pellory.h"
#include "support/archive_builder.h"
#include "support/encoders.h"
#include "support/interface_walk.h"
#include "support/run_program.h"
#include "support/test_random.h"

namespace pellory::testing {
namespace {

constexpr std::size_t kLargestSpan = 3000;

struct Case {
  std::string name;
  Bytes archive;
  std::vector<std::string> args; // the command line's letters and archive name
  WalkSettings settings;         // the same for the interface
};

// Verdicts of every kind, and bytes to pass over before, between and after
// the entries, with no end-of-archive header.
Bytes withEveryVerdict() {
  std::vector<ArchiveEntry> entries = everyMethodEntries(400, 77);
  entries[2].crcMatches = false;
  entries[6].crcMatches = false;
  ArchiveBuilder b;
  b.raw(128, 'M');
  for (std::size_t i = 0; i < entries.size(); ++i) {
    addEntry(b, entries[i]);
    if (i == 3)
      b.raw(bytesOf("junk between entries"));
    if (i == 5) {
      // An old and an unknown method right behind an entry.
      addEntry(b, {.name = "OLD.ARC", .method = 6, .data = bytesOf("old crunched")});
      addEntry(b, {.name = "NEW.ARC", .method = 10, .data = bytesOf("unknown")});
    }
  }
  b.raw(bytesOf("and a tail"));
  return b.bytes();
}

// One entry longer than the largest span, through every method.
Bytes withLongEntries() {
  std::vector<ArchiveEntry> entries;
  for (const int method : {2, 3, 4, 8, 9})
    entries.push_back({.name = "LONG" + std::to_string(method),
                       .method = static_cast<std::uint8_t>(method),
                       .data = sampleData(method % 2 == 0 ? "text" : "runs", 7000,
                                          static_cast<std::uint32_t>(method)),
                       .mac = method % 2 == 1});
  return buildArchive(entries);
}

std::vector<Case> cases() {
  const std::vector<ArchiveEntry> entries = everyMethodEntries(700, 12);
  return {
      {"every method", buildArchive(entries), {"x", "A.ARC"}, {}},
      {"every method, no linefeeds", buildArchive(entries), {"xI", "A.ARC"}, {.linefeeds = false}},
      {"every method garbled",
       buildArchive(entries, "PASSWORD"),
       {"xGPASSWORD", "A.ARC"},
       {.password = "PASSWORD"}},
      {"every verdict", withEveryVerdict(), {"x", "A.ARC"}, {}},
      {"long entries", withLongEntries(), {"x", "A.ARC"}, {}},
  };
}

// The command line's run of the case, and the walk of the interface that
// must match it: the same transcript, the same file for every entry.
Walk expectedWalk(const Case &c) {
  const MemoryRun run = runInMemory(c.args, {{"A.ARC", c.archive}});
  const Walk walk = walkMemory(
      c.archive, [] { return kLargestSpan; }, c.settings);
  EXPECT_EQ(walk.broken, "");
  EXPECT_EQ(run.output, extractionTranscript(walk));
  EXPECT_EQ(run.files.size(), walk.entries.size() + 1);
  for (const WalkedEntry &e : walk.entries) {
    auto file = run.files.find(e.name);
    if (file == run.files.end())
      ADD_FAILURE() << "the command line wrote no " << e.name;
    else
      EXPECT_EQ(file->second.bytes, e.data) << e.name;
  }
  return walk;
}

TEST(Agreement, EverySpanSizeGivesWhatTheCommandLineExtracts) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    const Walk expected = expectedWalk(c);
    const std::size_t readSizes[] = {32767, 1, 13, 4096, 100000};
    for (std::size_t span = 1; span <= kLargestSpan; ++span) {
      WalkSettings settings = c.settings;
      settings.readSize = readSizes[span % 5];
      const std::string difference =
          walkDifference(expected, walkMemory(
                                       c.archive, [span] { return span; }, settings));
      if (!difference.empty()) {
        ADD_FAILURE() << "spans of " << span << " bytes: " << difference;
        break;
      }
    }
  }
}

TEST(Agreement, SpansOfRandomSizesGiveWhatTheCommandLineExtracts) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    const Walk expected = expectedWalk(c);
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
      Rng rng(seed);
      // Mostly small spans, now and then a large one.
      const auto span = [&rng] { return 1 + (rng.chance(10) ? rng.size(20000) : rng.size(64)); };
      WalkSettings settings = c.settings;
      settings.readSize = 1 + rng.size(5000);
      const std::string difference =
          walkDifference(expected, walkMemory(c.archive, span, settings));
      if (!difference.empty()) {
        ADD_FAILURE() << "seed " << seed << ": " << difference;
        break;
      }
    }
  }
}

// The callbacks and the descriptor give what memory gives, a byte or a few
// at a time.
TEST(Agreement, CallbacksGivingSmallPiecesGiveWhatTheCommandLineExtracts) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    const Walk expected = expectedWalk(c);
    for (const std::size_t piece : {1u, 2u, 5u, 1000u}) {
      CallbackSource source(c.archive);
      source.piece = [piece] { return piece; };
      ArchivePtr archive = newArchive();
      pellory_set_password(archive.get(), c.settings.password.c_str());
      pellory_set_linefeeds(archive.get(), c.settings.linefeeds ? 1 : 0);
      ASSERT_EQ(source.open(archive.get(), piece % 2 == 0), PELLORY_OK);
      EXPECT_EQ(walkDifference(expected, walkArchive(archive.get(), 3 * piece)), "")
          << "pieces of " << piece;
      EXPECT_FALSE(source.askedForNothing);
    }
  }
}

} // namespace
} // namespace pellory::testing
