// The LZW decoder, with its string tails, on the unpacking road against the
// reference decoder, which walks the format's prefix and suffix tables one
// byte at a time: compress-made streams, every width, clear codes, KwKwK,
// codes not yet made, stale entries carried from one entry to the next, loops
// cut at decodeStack's 9103 bytes, random and mutated streams, with and
// without a password. Every case runs with archive buffers of 1 byte, a few
// bytes, or the most, so that groups fall on both sides of what the source
// lends.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/encoders.h"
#include "support/lzw_code_streams.h"
#include "support/lzw_tails_check.h"
#include "support/run_program.h"
#include "support/source_files.h"
#include "support/test_random.h"

namespace pellory::testing {
namespace {

// Lend nothing, 1 byte, group-straddling sizes, a buffer, everything.
constexpr std::size_t kLendChunks[] = {0, 1, 7, 13, 4096, std::size_t{1} << 30};

std::size_t lendChunk(Rng &rng) {
  return kLendChunks[rng.below(std::size(kLendChunks))];
}

// --- Named streams -------------------------------------------------------------

struct Entry {
  std::uint8_t method;
  Bytes packed;
};

struct NamedCase {
  const char *name;
  std::vector<Entry> entries;
  std::vector<Bytes> expected = {}; // the files, where the format's examples give them
  bool slow = false;                // the reference takes long: two sources only
};

std::vector<NamedCase> namedCases() {
  const Bytes text = sampleData("text", 3000, 5);
  return {
      {"KwKwK", {{9, squashCodes({65, 66, 257, 259})}}, {bytesOf("ABABABA")}},
      {"EntriesAreMadeInOrder",
       {{9, squashCodes({65, 66, 257, 259, 258, 259, 257})}},
       {bytesOf("ABABABABAABAAB")}},
      {"CodeEqualToNextFreeRightAfterTheFirst", {{9, squashCodes({65, 257})}}, {bytesOf("AAA")}},
      {"CodeAboveNextFree", {{9, squashCodes({65, 66, 400})}}, {bytesOf("ABBB")}},
      {"Crunched", {{8, crunchCodes({65, 66, 257, 259, 'A', 0x90, 5})}}, {bytesOf("ABABABAAAAAA")}},
      {"ClearStartsAFreshGroup",
       {{9, squashCodes({'A', 'B', 256, 'C', 'D', 257})}},
       {bytesOf("ABCDCD")}},
      {"ClearAsTheLastCode", {{9, squashCodes({'A', 'B', 256})}}, {bytesOf("AB")}},
      {"ClearFollowedBy256", {{9, squashCodes({'A', 'B', 256, 256, 257})}}, {bytesOf("ABBBBBB")}},
      {"Entry256ReachedAsAPrefix",
       {{9, squashCodes({'A', 256, 256, 'C', 257})}},
       {bytesOf("AAACAAC")}},
      {"ClearAtTenBits",
       {{9, squashCodes(literalsThen(300, {'x', 301, 256, 'y', 'z', 257, 'y'}))}}},
      {"ClearAtThirteenBits",
       {{9, squashCodes(literalsThen(5000, {4000, 256, 'y', 'z', 257, 258, 'q', 259}))}}},
      {"WidthGrowsAfterEntry511",
       {{9, squashCodes(literalsThen(256, {511, 512, 257, 600, 1000}))}}},
      {"FirstCodeAbove255Squashed", {{9, squashCodes({300, 257})}}, {{',', 0, 0, ','}}},
      {"FirstCodeAbove255Crunched", {{8, crunchCodes({400, 0x90, 3})}}, {{0x90, 0x90, 0x90}}},
      {"FirstCodeAbove255ThenKwKwKCrunched", {{8, crunchCodes({400, 257})}}, {{0x90, 0, 0}}},
      {"FirstCodeOf190hIsALiteral", {{8, crunchCodes({0x190, 0x90, 4, 65})}}},
      {"FirstCode256IsAByte", {{9, squashCodes({256, 65, 256, 66, 256, 256, 67})}}},
      {"ChainThroughAnEntryNeverMade",
       {{9, squashCodes({'A', 260, 'B', 258})}},
       {cat({bytesOf("AAAB"), {0, 0, 'B'}})}},
      {"EndlessChainEndsTheEntry",
       {{9, squashCodes({'A', 258, 'B', 258, 'C'})}},
       {bytesOf("AAAB")}},
      {"EndlessChainCrunched", {{8, crunchCodes({'A', 258, 'B', 258, 'C'})}}, {bytesOf("AAAB")}},
      {"SelfLoopAfterAClear", {{9, squashCodes({65, 66, 256, 257, 258, 257, 67})}}},
      {"LoopThroughEntriesAnEarlierEntryMade",
       {{9, squashCodes(kwkwkChain(257, 400))}, {9, squashCodes({300, 257, 258, 66})}}},
      {"TheSameAcrossMethods",
       {{9, squashCodes(kwkwkChain(257, 400))}, {8, crunchCodes({300, 257, 258, 66})}}},
      {"StaleEntriesWalked",
       {{9, squashCodes(kwkwkChain(257, 1100))},
        {9, squashCodes(literalsThen(300, {1000, 1001, 65, 66}))}}},
      {"StaleEntriesIntoANewOneLoop",
       {{9, squashCodes(kwkwkChain(257, 1100))},
        {9, squashCodes(literalsThen(300, {1000, 1001, 1002, 65}))}}},
      {"StaleEntriesAfterValidText",
       {{9, squashEncode(text)}, {9, squashCodes({65, 400, 401, 402, 300, 301, 450})}}},
      {"StaleEntriesAfterValidCrunched",
       {{8, crunchEncode(text)}, {8, crunchCodes({65, 500, 501, 502, 300, 301, 510})}}},
      {"TablesKeptAcrossEntries",
       {{9, squashCodes({'X', 'Y', 'Z', 'W', 'V'})}, {8, crunchCodes({'A', 260, 'B', 258})}},
       {bytesOf("XYZWV"), bytesOf("AAABWVB")}},
      {"LongestStringOfAValidStream", {{9, squashCodes(kwkwkChain(257, 8191))}}, {}, true},
      {"LongestCrunchedString", {{8, crunchCodes(kwkwkChain(257, 4095))}}, {}, true},
      {"WidthGrowthWithCodesAboveNextFree",
       {{9, squashCodes(literalsThen(254, {511, 300, 512, 513, 1023, 1000}))}}},
      {"CrunchedTableFull",
       {{8, crunchCodes(literalsThen(3840, {4095, 'A', 4094, 'B', 'C', 'D', 'E', 'F', 4095}))}}},
      {"SquashedTableFull",
       {{9, squashCodes(literalsThen(7936, {8191, 4096, 'A', 'B', 'C', 'D', 'E', 8190, 8191}))}}},
      {"LastGroupOfFiveBytes",
       {{9,
         [] {
           Bytes b = squashCodes({'W', 'X', 'Y', 'Z'});
           b.back() = static_cast<std::uint8_t>(b.back() | 0xF0);
           return b;
         }()}},
       {bytesOf("WXYZ")}},
      {"OneByteLastGroup", {{9, cat({squashCodes({65, 66, 67, 68, 69, 70, 71, 72}), {0x41}})}}},
      {"SingleByteEntries", {{9, {0x41}}, {8, {12, 0x41}}}, {{}, {}}},
      {"CrunchedOnlyTheBitsByte", {{8, {12}}}, {{}}},
      {"CrunchedFirstByte13", {{8, {13, 65, 0}}}, {{}}},
      {"CrunchedEmpty", {{8, {}}}, {{}}},
      {"SquashedEmpty", {{9, {}}}, {{}}},
  };
}

TEST(LzwTails, NamedStreamsDecodeAsTheReference) {
  for (const NamedCase &c : namedCases()) {
    for (std::size_t k = 0; k < std::size(kLendChunks); ++k) {
      const std::size_t chunk = kLendChunks[k];
      if (c.slow && chunk != 0 && chunk != 7)
        continue;
      // Every other buffer size with a password.
      const std::string password = k % 2 == 1 ? "Pellory9" : "";
      SCOPED_TRACE(std::string(c.name) + ", lent in pieces of " + std::to_string(chunk) +
                   (password.empty() ? "" : ", with a password"));
      LzwTailsCheck check(0, password);
      for (std::size_t i = 0; i < c.entries.size(); ++i) {
        Bytes file;
        EXPECT_EQ(check.entry(c.entries[i].method, c.entries[i].packed, chunk, &file), "")
            << "entry " << i;
        if (i < c.expected.size()) {
          EXPECT_EQ(file, c.expected[i]) << "entry " << i;
        }
      }
    }
  }
}

TEST(LzwTails, TheCasesReachWhatTheyAimAt) {
  struct Reached {
    int stringsCut = 0, valuesDelivered = 0, wrongBitCounts = 0;
  };
  auto run = [](const char *name) {
    for (const NamedCase &c : namedCases())
      if (std::string(c.name) == name) {
        LzwTailsCheck check;
        for (const Entry &e : c.entries)
          check.entry(e.method, e.packed);
        return Reached{check.stringsCut, check.valuesDelivered, check.wrongBitCounts};
      }
    ADD_FAILURE() << "no case " << name;
    return Reached{};
  };
  EXPECT_EQ(run("EndlessChainEndsTheEntry").stringsCut, 1);
  EXPECT_EQ(run("LoopThroughEntriesAnEarlierEntryMade").stringsCut, 1);
  EXPECT_EQ(run("StaleEntriesWalked").stringsCut, 0);
  EXPECT_EQ(run("StaleEntriesIntoANewOneLoop").stringsCut, 1);
  EXPECT_EQ(run("FirstCodeAbove255Crunched").valuesDelivered, 1);
  EXPECT_EQ(run("CrunchedFirstByte13").wrongBitCounts, 1);
  EXPECT_EQ(run("CrunchedEmpty").wrongBitCounts, 1);
}

// --- Streams made by compress -----------------------------------------------------

TEST(LzwTails, CompressFixtures) {
  const Bytes squashInput = fixture("squash-input.txt");
  const Bytes crunchInput = fixture("crunch-input.txt");
  for (std::size_t chunk : kLendChunks) {
    SCOPED_TRACE("lent in pieces of " + std::to_string(chunk));
    LzwTailsCheck check;
    Bytes file;
    EXPECT_EQ(check.entry(9, fixture("squashed.lzw"), chunk, &file), "");
    EXPECT_EQ(file, squashInput);
    EXPECT_EQ(check.entry(8, fixture("crunched.lzw"), chunk, &file), "");
    EXPECT_EQ(file, crunchInput);
  }
}

// Text, random bytes (the ratio drops and compress clears its table), runs
// and text again: several blocks of output, every width, clear codes.
TEST(LzwTails, LongStreamsWithClearsAndEveryWidth) {
  const Bytes data =
      cat({sampleData("text", kSanitized ? 150000 : 700000, 21), sampleData("random", 60000, 22),
           sampleData("runs", kSanitized ? 90000 : 300000, 23), sampleData("text", 60000, 24)});
  const Bytes rle = runLengthEncode(data);
  std::vector<std::pair<const char *, Entry>> streams = {
      {"squashEncode", {9, squashEncode(data)}},
      {"crunchEncode", {8, crunchEncode(data)}},
      {"clear when full, 13 bits", {9, lzwEncode(data, 13, LzwClear::WhenFull)}},
      {"clear when full, 12 bits", {8, cat({{12}, lzwEncode(rle, 12, LzwClear::WhenFull)})}},
  };
  if (Bytes z = compressStream(data, 13); !z.empty())
    streams.push_back({"compress -b13", {9, z}});
  if (Bytes z = compressStream(rle, 12); !z.empty())
    streams.push_back({"compress -b12", {8, cat({{12}, z})}});
  for (const auto &[name, e] : streams) {
    for (std::size_t chunk : {std::size_t{0}, std::size_t{4096}, std::size_t{1} << 30}) {
      SCOPED_TRACE(std::string(name) + ", lent in pieces of " + std::to_string(chunk));
      LzwTailsCheck check;
      Bytes file;
      EXPECT_EQ(check.entry(e.method, e.packed, chunk, &file), "");
      EXPECT_TRUE(file == data);
    }
  }
}

// --- Random and mutated streams ------------------------------------------------------

// A damaged or valid entry of either method, as a generator picks it.
Entry someEntry(Rng &rng) {
  const std::uint8_t method = rng.chance(50) ? 8 : 9;
  const int bits = method == 8 ? 12 : 13;
  const std::uint32_t kind = rng.below(4);
  if (kind == 0) {
    // Random bytes, mostly behind a right bits byte.
    Bytes packed(rng.below(rng.chance(50) ? 300 : 6000), 0);
    for (auto &b : packed)
      b = static_cast<std::uint8_t>(rng.next());
    if (method == 8 && rng.chance(90))
      packed.insert(packed.begin(), 12);
    return {method, packed};
  }
  const Bytes data = sampleData(rng, rng.below(rng.chance(80) ? 4000 : 60000));
  const Bytes plain = method == 8 ? runLengthEncode(data) : data;
  std::vector<int> codes =
      lzwCodes(plain, bits, rng.chance(30) ? 20 + rng.below(900) : std::size_t{0});
  if (kind == 1)
    codes = mutateCodes(rng, codes);
  Bytes packed = method == 8 ? crunchCodes(codes) : packCodes(codes, bits);
  if (kind == 2)
    packed = mutateBytes(rng, packed);
  return {method, packed};
}

constexpr std::size_t kOutputCap = 4u << 20;

TEST(LzwTails, RandomAndMutatedEntries) {
  Rng rng(0x7A115001);
  int cut = 0, capped = 0;
  const int n = caseCount(4000);
  for (int i = 0; i < n; ++i) {
    LzwTailsCheck check(kOutputCap, rng.chance(30) ? "Pg" : "");
    const Entry e = someEntry(rng);
    // Now and then a packedLength short of the bytes, or past them.
    std::size_t length = e.packed.size();
    if (rng.chance(5))
      length = rng.below(static_cast<std::uint32_t>(length + 1));
    else if (rng.chance(5))
      length += 1 + rng.below(40);
    const std::string diff = check.entry(e.method, e.packed, length, lendChunk(rng));
    ASSERT_EQ(diff, "") << "case " << i;
    cut += check.stringsCut;
    capped += check.capped;
  }
  EXPECT_GT(cut, n / 50);
  EXPECT_LT(capped, n / 20);
}

// Runs of entries on one set of tables: later entries walk what earlier ones
// left, through stale entries and into loops.
TEST(LzwTails, StateCarriesAcrossEntries) {
  Rng rng(0x7A115002);
  int cut = 0, capped = 0;
  const int n = caseCount(1500);
  for (int i = 0; i < n; ++i) {
    LzwTailsCheck check(kOutputCap, rng.chance(30) ? "Pg" : "");
    const std::size_t count = 2 + rng.below(5);
    for (std::size_t k = 0; k < count; ++k) {
      const Entry e = someEntry(rng);
      ASSERT_EQ(check.entry(e.method, e.packed, lendChunk(rng)), "")
          << "case " << i << ", entry " << k;
    }
    cut += check.stringsCut;
    capped += check.capped;
  }
  EXPECT_GT(cut, n / 20);
  EXPECT_LT(capped, n / 10);
}

// Entries that start with codes referring to the entries a long valid entry
// left, at every width.
TEST(LzwTails, StaleEntriesOfALongEntry) {
  Rng rng(0x7A115003);
  const Bytes data = sampleData("text", 200000, 31);
  const Bytes first = squashEncode(data);
  int cut = 0;
  const int n = caseCount(300);
  for (int i = 0; i < n; ++i) {
    LzwTailsCheck check(kOutputCap);
    ASSERT_EQ(check.entry(9, first, lendChunk(rng)), "");
    // Codes anywhere in the table, and about nextFreeCode (256 plus the
    // code's index, with no clear before it), which make loops.
    std::vector<int> codes = literalsThen(rng.below(5000), {});
    for (int k = 0; k < 40; ++k)
      codes.push_back(rng.chance(70) ? static_cast<int>(rng.below(8192))
                                     : 256 + static_cast<int>(codes.size() + rng.below(3)));
    const std::uint8_t method = rng.chance(50) ? 8 : 9;
    const Bytes packed = method == 8 ? crunchCodes(codes) : squashCodes(codes);
    ASSERT_EQ(check.entry(method, packed, lendChunk(rng)), "") << "case " << i;
    cut += check.stringsCut;
  }
  EXPECT_GT(cut, 0);
}

} // namespace
} // namespace pellory::testing
