// The program's decoders against the reference decoder (tests/support/
// reference_unpack.h), which follows the format's steps literally, one byte
// per call. Archives of packed, squeezed, crunched and squashed entries, with
// and without a password and linefeeds, are extracted by the whole program in
// memory, with large buffers and with small ones, and read through the
// library's interface in spans of random sizes from 1 byte up; every
// extracted file, every message, verdict and exit status must be what the
// reference predicts for the same archive, for valid and damaged streams
// alike: random bytes, mutated valid streams, LZW streams that walk stale
// table entries or loop until decodeStack's 9103 bytes are used up, and runs
// of several entries that carry lastByte, the squeeze tree and the LZW tables
// from one entry to the next.
//
// The reference itself is first held to the format's worked examples, so that
// a fault in the oracle shows as such and not as a difference.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/archive_builder.h"
#include "support/encoders.h"
#include "support/interface_walk.h"
#include "support/lzw_code_streams.h"
#include "support/reference_unpack.h"
#include "support/test_random.h"

namespace pellory {
namespace {

using reference::Bytes;
using reference::EntryInput;
using reference::EntryResult;
using reference::PlannedEntry;
using reference::Prediction;
using reference::ReferenceUnpacker;

using testing::caseCount;
using testing::kSanitized;
using testing::Rng;
using testing::Walk;
using testing::WalkSettings;

// --- Valid streams ----------------------------------------------------------
// Only to start the mutations from; the reference is the judge of whatever
// they yield.

using testing::cat;
using testing::crunchCodes;
using testing::kwkwkChain;
using testing::literalsThen;
using testing::lzwCodes;
using testing::mutateBytes;
using testing::mutateCodes;
using testing::putSqueezeWord;
using testing::runLengthEncode;
using testing::sampleData;
using testing::squashCodes;
using testing::squeezeEncode;

// The valid packed data of `data` for a method, before garbling: for the LZW
// methods a clear code after every `clearEvery` codes when that is not 0,
// and none besides.
Bytes validPacked(std::uint8_t method, const Bytes &data, std::size_t clearEvery = 0) {
  switch (method) {
  case 8:
    return crunchCodes(lzwCodes(runLengthEncode(data), 12, clearEvery));
  case 9:
    return squashCodes(lzwCodes(data, 13, clearEvery));
  default:
    return testing::packFor(method, data);
  }
}

// --- Generators of damaged packed data ---------------------------------------

constexpr std::uint8_t kDecodedMethods[] = {2, 3, 4, 8, 9};

std::uint8_t anyMethod(Rng &rng) {
  if (rng.chance(6)) {
    static const std::uint8_t kOthers[] = {1, 5, 6, 7, 10, 200};
    return kOthers[rng.below(6)];
  }
  return kDecodedMethods[rng.below(5)];
}

// A squeeze tree of random shape: mostly valid, some with a node count out
// of range or a child index beyond the nodes read; leaves are bytes, the end
// symbol, the marker, or now and then a symbol above 256.
Bytes randomSqueezeTree(Rng &rng) {
  Bytes out;
  int count;
  std::uint32_t roll = rng.below(100);
  if (roll < 4) {
    static const int kBad[] = {257, -1, 0x7FFF, -257};
    count = kBad[rng.below(4)];
  } else if (roll < 8) {
    count = 0;
  } else {
    count = 1 + static_cast<int>(rng.below(rng.chance(50) ? 8 : 256));
  }
  putSqueezeWord(out, count);
  const bool badIndex = rng.chance(5);
  for (int i = 0; i < count && i < 256; ++i)
    for (int side = 0; side < 2; ++side) {
      int child;
      if (badIndex && rng.chance(10))
        child = count + static_cast<int>(rng.below(300));
      else if (rng.chance(i + 1 < count ? 45 : 0))
        child = i + 1 + static_cast<int>(rng.below(static_cast<std::uint32_t>(count - i - 1)));
      else if (rng.chance(3))
        child = static_cast<int>(rng.below(static_cast<std::uint32_t>(count))); // a loop
      else {
        std::uint32_t s = rng.below(100);
        int symbol = s < 80   ? static_cast<int>(rng.below(256))
                     : s < 88 ? 256
                     : s < 95 ? 0x90
                              : 257 + static_cast<int>(rng.below(rng.chance(10) ? 32000 : 400));
        child = -(symbol + 1);
      }
      putSqueezeWord(out, child);
    }
  return out;
}

// Random packed data for a method, before garbling: the bytes that make a
// stream decodable at all (a crunched entry's 12, a squeeze tree) are there
// most of the time.
Bytes randomPacked(Rng &rng, std::uint8_t method) {
  std::size_t n = rng.chance(20) ? rng.size(12) : rng.size(rng.chance(50) ? 300 : 2500);
  Bytes out;
  if (method == 8 && rng.chance(90))
    out.push_back(12);
  if (method == 4 && rng.chance(85))
    out = randomSqueezeTree(rng);
  Bytes tail = rng.bytes(n);
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// --- Running a case ----------------------------------------------------------

struct Totals {
  int cases = 0;
  int entries = 0;
  int stringsCut = 0;
  int fatalErrors = 0;
  int crcFailures = 0;
  int badHeaderLines = 0;
  int capped = 0;
  int differences = 0;
  int wideCarriageReturns = 0;
};

std::string randomPassword(Rng &rng) {
  if (rng.chance(60))
    return "";
  static const char kChars[] = "abcXYZ019 !~mq";
  std::string pw;
  std::size_t n = 1 + rng.size(rng.chance(5) ? 90 : 6);
  for (std::size_t k = 0; k < n; ++k)
    pw.push_back(kChars[rng.below(sizeof kChars - 1)]);
  return pw;
}

// The entry as stored: garbled with the password and given a header kind.
PlannedEntry planned(Rng &rng, std::uint8_t method, const Bytes &plain, const std::string &pw) {
  PlannedEntry e;
  e.method = method;
  e.packed = testing::garble(plain, reference::storedPassword(pw));
  e.crcMatches = rng.chance(60);
  e.macHeader = rng.chance(50);
  e.macType = rng.chance(70) ? "TEXT" : "BINA";
  if (rng.chance(4) && !e.packed.empty())
    e.packedLength = static_cast<std::int32_t>(rng.size(e.packed.size()));
  if (method > 4 && method < 8 && rng.chance(30))
    e.packedLength = -1 - static_cast<std::int32_t>(rng.below(100));
  return e;
}

// Values above 255 reach writeExtractByte from a squashed entry's first code,
// a crunched entry's first code through the run-length step, and squeezed
// symbols above 256 (as literals, or as lastByte repeated). One whose low
// byte is 13 is written as 13 without a linefeed, since the value is not 13.
std::vector<std::vector<PlannedEntry>> wideCarriageReturnCases() {
  auto entry = [](std::uint8_t method, Bytes packed) {
    PlannedEntry e;
    e.method = method;
    e.packed = std::move(packed);
    e.macHeader = true;
    e.macType = "TEXT";
    return e;
  };
  return {
      {entry(9, squashCodes({0x10D}))},
      {entry(8, crunchCodes({0x10D, 'a'}))},
      // One node: bit 0 is symbol 10Dh, bit 1 the end of the data.
      {entry(4, {0, 1, 0xFE, 0xF2, 0xFE, 0xFF, 0x02})},
      // lastByte 10Dh from a squeezed symbol, repeated by a packed entry.
      {entry(4, {0, 1, 0xFE, 0xF2, 0xFE, 0xFF, 0x02}), entry(3, {0x90, 3})},
  };
}

// Extracts the archive with the program and compares it with the prediction;
// reports the first few differences in full.
void report(const Totals &t) {
  ::testing::Test::RecordProperty(
      "totals", "cases " + std::to_string(t.cases) + ", entries " + std::to_string(t.entries) +
                    ", strings cut " + std::to_string(t.stringsCut) + ", fatal " +
                    std::to_string(t.fatalErrors) + ", CRC failures " +
                    std::to_string(t.crcFailures) + ", bad headers " +
                    std::to_string(t.badHeaderLines) + ", capped " + std::to_string(t.capped) +
                    ", wide carriage returns " + std::to_string(t.wideCarriageReturns));
}

// The interface's reading of the archive, each entry's data in spans of
// random sizes from 1 byte up, with the archive buffer the program's free
// memory gives it, as the prediction has it.
std::string differenceFromInterface(const Prediction &p, std::uint64_t seed) {
  const std::string &letters = p.args[0];
  const std::size_t g = letters.find('G');
  WalkSettings settings;
  settings.password =
      reference::storedPassword(g == std::string::npos ? "" : letters.substr(g + 1));
  settings.linefeeds = letters.substr(0, g).find('I') == std::string::npos;
  settings.readSize = static_cast<std::size_t>(std::clamp((p.freeBlock - 512) / 2, 1, 32767));
  Rng rng(seed);
  const Walk got = testing::walkMemory(
      p.archive, [&rng] { return 1 + rng.size(rng.chance(50) ? 8 : 70000); }, settings);
  const std::string difference = testing::walkDifference(testing::predictedWalk(p), got);
  return difference.empty() ? "" : difference + "\n" + testing::describeWalk(got);
}

void check(const Prediction &p, const std::string &label, Totals &totals) {
  ++totals.cases;
  if (p.outputCapped) {
    ++totals.capped;
    return;
  }
  totals.entries += p.entriesDecoded;
  totals.stringsCut += p.stringsCut;
  totals.fatalErrors += p.fatalErrors;
  totals.crcFailures += p.crcFailures;
  totals.badHeaderLines += p.badHeaderLines;
  totals.wideCarriageReturns += p.wideCarriageReturns;
  std::string diff = reference::differenceFromProgram(p);
  if (diff.empty())
    diff = differenceFromInterface(p, 0x5EED0000u + static_cast<std::uint64_t>(totals.cases));
  if (diff.empty())
    return;
  if (++totals.differences <= 3) {
    std::string hex;
    for (std::size_t k = 0; k < p.archive.size() && k < 512; ++k) {
      char h[4];
      std::snprintf(h, sizeof h, "%02X", p.archive[k]);
      hex += h;
    }
    ADD_FAILURE() << label << ": args " << p.args[0] << "\n"
                  << diff << "archive (" << p.archive.size() << " bytes): " << hex;
  }
}

constexpr std::size_t kOutputLimit = 8u << 20;

// ============================================================================
// The reference against the format's worked examples.

struct WorkedExample {
  const char *name;
  std::uint8_t method;
  Bytes packed;
  Bytes expected;
  const char *fatal = "";
  bool addLinefeeds = false;
  const char *password = "";
};

TEST(ReferenceUnpacker, FollowsTheFormatsWorkedExamples) {
  const Bytes A5 = {'A', 'A', 'A', 'A', 'A'};
  const std::vector<WorkedExample> examples = {
      {"the CRC check value over 1 to 9", 2, testing::bytesOf("123456789"),
       testing::bytesOf("123456789")},
      {"a carriage return gets a linefeed that the CRC leaves out",
       2,
       {'a', 13, 'b'},
       {'a', 13, 10, 'b'},
       "",
       true},
      {"unGarbling with a two-character password",
       2,
       {'a' ^ 'P', 'b' ^ 'W', 'c' ^ 'P'},
       testing::bytesOf("abc"),
       "",
       false,
       "PW"},
      {"A, 90h, 5: five As", 3, {'A', 0x90, 5}, A5},
      {"A, 90h, 1: a single A", 3, {'A', 0x90, 1}, {'A'}},
      {"90h, 0, 90h, 0: two literal 90h", 3, {0x90, 0, 0x90, 0}, {0x90, 0x90}},
      {"a count after a literal 90h repeats the byte before it",
       3,
       {'A', 0x90, 0, 0x90, 3},
       {'A', 0x90, 'A', 'A'}},
      {"a count after a repeat repeats the same literal", 3, {'A', 0x90, 3, 0x90, 3}, A5},
      {"90h, 90h: a count of 144 of lastByte", 3, {'B', 0x90, 0x90}, Bytes(144, 'B')},
      {"a marker as the last value delivers nothing", 3, {'A', 0x90}, {'A'}},
      {"squeeze: one node -66/-67, the byte 05h",
       4,
       {0, 1, 0xFF, 0xBE, 0xFF, 0xBD, 0x05},
       {66, 65, 66, 65, 65, 65, 65, 65}},
      {"squeeze: node count 0 is an empty file", 4, {0, 0, 0x55}, {}},
      {"squeeze: node count 257 is fatal", 4, {1, 1}, {}, "File has an invalid decode tree"},
      {"squeeze: no packed byte at all is fatal", 4, {}, {}, "File has an invalid decode tree"},
      {"squeeze: a child index of N or more is fatal",
       4,
       {0, 1, 0, 1, 0xFF, 0xBE, 0x05},
       {},
       "File has an invalid decode tree"},
      {"squash: 65 66 257 259 gives ABABABA", 9, squashCodes({65, 66, 257, 259}),
       testing::bytesOf("ABABABA")},
      {"squash: 65 257 gives AAA", 9, squashCodes({65, 257}), testing::bytesOf("AAA")},
      {"squash: a clear directly followed by 256",
       9,
       squashCodes({65, 256, 256, 66}),
       {'A', 'A', 'A', 'B'}},
      {"squash: a one-byte last group yields no code",
       9,
       cat({squashCodes({65, 0, 0, 0, 0, 0, 0, 0}), {0x41}}),
       {'A', 0, 0, 0, 0, 0, 0, 0}},
      {"squash: a first code above 255 is delivered as its low byte",
       9,
       squashCodes({0x141, 0x101}),
       {0x41, 0, 0, 0x41}},
      {"squash: a self-loop ends the entry before its string",
       9,
       squashCodes({65, 258, 259, 258, 66, 67}),
       {'A', 'A', 'A', 0, 0, 'A'}},
      {"crunch: only the byte 12", 8, {12}, {}},
      {"crunch: a first byte of 13 is fatal",
       8,
       {13, 65, 0},
       {},
       "File crunched with wrong number of bits"},
      {"crunch: no packed byte is fatal", 8, {}, {}, "File crunched with wrong number of bits"},
      {"crunch: a first code of 190h is a literal, not the marker",
       8,
       crunchCodes({0x190, 0x90, 4}),
       {0x90, 0x90, 0x90, 0x90}},
  };
  for (const WorkedExample &ex : examples) {
    SCOPED_TRACE(ex.name);
    ReferenceUnpacker ref(ex.password);
    EntryInput in;
    in.method = ex.method;
    in.packedLength = static_cast<std::uint32_t>(ex.packed.size());
    in.addLinefeeds = ex.addLinefeeds;
    std::size_t consumed = 0;
    EntryResult r = ref.unpackEntry(in, ex.packed, consumed);
    EXPECT_EQ(r.file, ex.expected);
    EXPECT_EQ(r.fatal, ex.fatal);
    if (ex.fatal[0] == 0) {
      EXPECT_EQ(r.warnings.size(), ex.expected.empty() ? 0u : 1u); // header CRC 0: a mismatch
    }
  }
  // The check value of CRC-16/ARC, and the stack bound reached by the loop.
  ReferenceUnpacker ref("");
  std::size_t consumed = 0;
  Bytes digits = testing::bytesOf("123456789");
  EXPECT_EQ(ref.unpackEntry({2, 9, 0xBB3D, false}, digits, consumed).warnings.size(), 0u);
  Bytes loop = squashCodes({65, 258, 259, 258});
  EXPECT_TRUE(
      ref.unpackEntry({9, static_cast<std::uint32_t>(loop.size()), 0, false}, loop, consumed)
          .stringCut);
}

TEST(ReferenceUnpacker, CarriesItsStateFromOneEntryToTheNext) {
  ReferenceUnpacker ref("");
  std::size_t consumed = 0;
  auto entry = [&](std::uint8_t method, const Bytes &packed) {
    return ref.unpackEntry({method, static_cast<std::uint32_t>(packed.size()), 0, false}, packed,
                           consumed);
  };
  // lastByte is 0 before the first literal ever, and kept across entries.
  EXPECT_EQ(entry(3, {0x90, 4}).file, Bytes(3, 0));
  EXPECT_EQ(entry(3, {'Z'}).file, Bytes{'Z'});
  EXPECT_EQ(entry(3, {0x90, 3}).file, Bytes(2, 'Z'));
  // A squeezed entry leaves the tree, but a later tree cannot reach its nodes.
  EXPECT_EQ(entry(4, {0, 2, 0, 1, 0xFF, 0xFE, 0xFF, 0xBE, 0xFF, 0xBD, 0x02}).fatal, "");
  EXPECT_EQ(entry(4, {0, 1, 0, 1, 0xFF, 0xBE, 0x00}).fatal, "File has an invalid decode tree");
  // Entries of an earlier LZW entry stay in the tables: a chain that runs
  // through them into the entry being made loops and is cut.
  EXPECT_FALSE(entry(9, squashCodes(kwkwkChain(257, 400))).stringCut);
  EntryResult second = entry(9, squashCodes({300, 257, 258, 66}));
  EXPECT_TRUE(second.stringCut);
  // 300 as one byte; then 257: its firstByte, the 44 entries 300 down to 257, and 65.
  EXPECT_EQ(second.file.size(), 1u + 46u);
}

// ============================================================================
// The program against the reference.

TEST(UnpackDifferential, RandomPackedDataOfEveryMethod) {
  Rng rng(0x5EED0001);
  Totals totals;
  const int n = caseCount(6000);
  for (int i = 0; i < n; ++i) {
    std::string pw = randomPassword(rng);
    std::uint8_t method = anyMethod(rng);
    std::vector<PlannedEntry> entries = {planned(rng, method, randomPacked(rng, method), pw)};
    check(reference::predictExtraction(entries, pw, rng.chance(70), true, kOutputLimit),
          "random case " + std::to_string(i), totals);
  }
  report(totals);
  EXPECT_EQ(totals.differences, 0);
  EXPECT_GT(totals.fatalErrors, 0);
  EXPECT_GT(totals.crcFailures, 0);
  EXPECT_GT(totals.badHeaderLines, 0);
}

TEST(UnpackDifferential, MutatedValidStreams) {
  Rng rng(0x5EED0002);
  Totals totals;
  const int n = caseCount(4000);
  for (int i = 0; i < n; ++i) {
    std::string pw = randomPassword(rng);
    std::uint8_t method = kDecodedMethods[rng.below(5)];
    Bytes data = sampleData(rng, rng.size(rng.chance(80) ? 3000 : 40000));
    Bytes plain;
    if ((method == 8 || method == 9) && rng.chance(60)) {
      const bool crunch = method == 8;
      std::vector<int> codes = lzwCodes(crunch ? runLengthEncode(data) : data, crunch ? 12 : 13,
                                        rng.chance(30) ? 50 + rng.size(600) : 0);
      codes = mutateCodes(rng, codes);
      plain = crunch ? crunchCodes(codes) : squashCodes(codes);
    } else {
      plain = mutateBytes(rng, validPacked(method, data, rng.chance(20) ? 300 : 0));
    }
    std::vector<PlannedEntry> entries = {planned(rng, method, plain, pw)};
    check(reference::predictExtraction(entries, pw, rng.chance(70), true, kOutputLimit),
          "mutated case " + std::to_string(i), totals);
  }
  report(totals);
  EXPECT_EQ(totals.differences, 0);
  EXPECT_GT(totals.stringsCut, 0);
  EXPECT_GT(totals.crcFailures, 0);
}

// Two to five entries of any method: random bytes, valid streams of up to
// `size` bytes of data, or mutated ones.
std::vector<PlannedEntry> mixedEntries(Rng &rng, const std::string &pw, std::size_t size) {
  std::vector<PlannedEntry> entries;
  const std::size_t count = 2 + rng.size(4);
  for (std::size_t k = 0; k < count; ++k) {
    std::uint8_t method = anyMethod(rng);
    Bytes plain;
    std::uint32_t kind = rng.below(3);
    if (kind == 0)
      plain = randomPacked(rng, method);
    else if (kind == 1)
      plain = validPacked(method, sampleData(rng, rng.size(size)));
    else if (method == 8 || method == 9)
      plain =
          method == 8
              ? crunchCodes(mutateCodes(rng, lzwCodes(runLengthEncode(sampleData(rng, 2000)), 12)))
              : squashCodes(mutateCodes(rng, lzwCodes(sampleData(rng, 2000), 13)));
    else
      plain = mutateBytes(rng, validPacked(method, sampleData(rng, rng.size(size * 3 / 5))));
    entries.push_back(planned(rng, method, plain, pw));
  }
  return entries;
}

TEST(UnpackDifferential, StateCarriesAcrossEntries) {
  Rng rng(0x5EED0003);
  Totals totals;
  const int n = caseCount(2000);
  for (int i = 0; i < n; ++i) {
    std::string pw = randomPassword(rng);
    std::vector<PlannedEntry> entries = mixedEntries(rng, pw, 5000);
    check(reference::predictExtraction(entries, pw, rng.chance(70), rng.chance(90), kOutputLimit),
          "sequence case " + std::to_string(i), totals);
  }
  report(totals);
  EXPECT_EQ(totals.differences, 0);
  EXPECT_GT(totals.entries, n);
}

// The same mixes through small buffers (archive buffers of 3840, 544 and 256
// bytes, file buffers down to one byte), half of them with a password: the
// spans the source lends end at every buffer's end, the password's block is
// topped up there, and LZW groups and squeezed codes that a span cannot hold
// go byte by byte.
TEST(UnpackDifferential, SmallBuffers) {
  Rng rng(0x5EED0006);
  Totals totals;
  const std::int32_t kFreeBlocks[] = {8192, 1600, 1025};
  const int n = caseCount(600);
  for (int i = 0; i < n; ++i) {
    std::string pw = rng.chance(50) ? "K" + randomPassword(rng) : "";
    std::vector<PlannedEntry> entries = mixedEntries(rng, pw, 20000);
    Prediction p =
        reference::predictExtraction(entries, pw, rng.chance(70), rng.chance(90), kOutputLimit);
    p.freeBlock = kFreeBlocks[rng.below(3)];
    check(p, "small-buffer case " + std::to_string(i), totals);
  }
  report(totals);
  EXPECT_EQ(totals.differences, 0);
  EXPECT_GT(totals.entries, n);
}

// Squeezed data over a balanced tree of `alphabet` bytes (90h left out, so
// that the bytes are the data) and the end: codes of one length or of two
// lengths next to each other. About `streamBytes` bytes of bit stream.
Bytes squeezedOverAlphabet(Rng &rng, std::size_t alphabet, std::size_t streamBytes) {
  const std::size_t codeBits = std::bit_width(alphabet);
  Bytes data(streamBytes * 8 / codeBits);
  for (std::uint8_t &b : data) {
    const std::uint32_t j = rng.below(static_cast<std::uint32_t>(alphabet));
    b = static_cast<std::uint8_t>(j < 0x90 ? j : j + 1);
  }
  return squeezeEncode(data, testing::SqueezeTree::Balanced);
}

// A tree whose node i has node i + 1 as both children, down to a node of
// two byte leaves 12 bits down: 4096 paths, every one 12 bits long.
Bytes everyPathTree(Rng &rng, std::size_t streamBytes) {
  Bytes out;
  putSqueezeWord(out, 12);
  for (int i = 0; i < 11; ++i) {
    putSqueezeWord(out, i + 1);
    putSqueezeWord(out, i + 1);
  }
  putSqueezeWord(out, -('A' + 1));
  putSqueezeWord(out, -('B' + 1));
  Bytes bits = rng.bytes(streamBytes);
  out.insert(out.end(), bits.begin(), bits.end());
  return out;
}

// Squeezed entries whose bit streams straddle the sizes where the lookup
// tables change (fewer lookup bits for a small entry, two bytes an entry from
// 4096 bytes on): codes all of 6 bits, two of which fill the lookup bits
// exactly, of 6 and 7 bits, where a second code is longer than the bits left,
// and of other lengths; whole, mutated, or random bits behind a random tree,
// one or two entries, through large and small buffers.
TEST(UnpackDifferential, SqueezeTablesAtEverySize) {
  Rng rng(0x5EED0007);
  Totals totals;
  const std::int32_t kFreeBlocks[] = {8192, 1600, 1025};
  const std::size_t kStreamBytes[] = {1,   16,   32,   64,   128,  256,  512,
                                      768, 1024, 2048, 3000, 4096, 6000, 9000};
  const std::size_t kAlphabets[] = {1, 2, 15, 63, 64, 100, 255};
  const int n = caseCount(1500);
  for (int i = 0; i < n; ++i) {
    std::string pw = rng.chance(50) ? "K" + randomPassword(rng) : "";
    std::vector<PlannedEntry> entries;
    const std::size_t count = 1 + rng.size(2);
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t size = kStreamBytes[rng.below(14)] * (90 + rng.size(21)) / 100;
      const std::size_t alphabet = kAlphabets[rng.below(7)];
      const std::uint32_t kind = rng.below(20);
      Bytes plain = kind < 10   ? squeezedOverAlphabet(rng, alphabet, size)
                    : kind < 15 ? mutateBytes(rng, squeezedOverAlphabet(rng, alphabet, size))
                    : kind < 19 ? randomSqueezeTree(rng)
                                : everyPathTree(rng, size);
      if (kind >= 15 && kind < 19) {
        Bytes bits = rng.bytes(size);
        plain.insert(plain.end(), bits.begin(), bits.end());
      }
      entries.push_back(planned(rng, 4, plain, pw));
    }
    Prediction p =
        reference::predictExtraction(entries, pw, rng.chance(70), rng.chance(90), kOutputLimit);
    p.freeBlock = kFreeBlocks[rng.below(3)];
    check(p, "squeeze size case " + std::to_string(i), totals);
  }
  report(totals);
  EXPECT_EQ(totals.differences, 0);
  EXPECT_GT(totals.entries, n);
}

TEST(UnpackDifferential, ArchiveEndsInsideTheLastEntry) {
  Rng rng(0x5EED0004);
  Totals totals;
  const int n = caseCount(600);
  for (int i = 0; i < n; ++i) {
    std::string pw = randomPassword(rng);
    std::uint8_t method = kDecodedMethods[rng.below(5)];
    Bytes plain = validPacked(method, sampleData(rng, 1 + rng.size(4000)));
    PlannedEntry e = planned(rng, method, plain, pw);
    std::size_t cut = rng.size(e.packed.size() + 1);
    e.packedLength = rng.chance(20) ? -1 - static_cast<std::int32_t>(rng.below(1000))
                                    : static_cast<std::int32_t>(e.packed.size() + rng.size(50));
    e.packed.resize(cut);
    std::vector<PlannedEntry> entries;
    if (rng.chance(50))
      entries.push_back(planned(rng, 9, validPacked(9, sampleData(rng, 2000)), pw));
    entries.push_back(e);
    check(reference::predictExtraction(entries, pw, rng.chance(70), false, kOutputLimit),
          "cut case " + std::to_string(i), totals);
  }
  report(totals);
  EXPECT_EQ(totals.differences, 0);
}

TEST(UnpackDifferential, WideValueWithLowByte13GetsNoLinefeed) {
  for (const auto &entries : wideCarriageReturnCases()) {
    Prediction p = reference::predictExtraction(entries, "", true);
    ASSERT_GE(p.wideCarriageReturns, 1);
    EXPECT_EQ(reference::differenceFromProgram(p), "");
  }
}

// Entries whose output runs far past the first few hundred kilobytes, so that
// late strings reach back to strings written long before, with damage near
// the end; then a damaged entry on the tables they leave.
TEST(UnpackDifferential, LongEntriesAndWhatTheyLeave) {
  Rng rng(0x5EED0005);
  Totals totals;
  const int n = kSanitized ? 2 : 10;
  for (int i = 0; i < n; ++i) {
    std::string pw = randomPassword(rng);
    const std::uint8_t method = rng.chance(50) ? 8 : 9;
    Bytes data = sampleData(rng, 300000 + rng.size(400000));
    std::vector<int> codes =
        lzwCodes(method == 8 ? runLengthEncode(data) : data, method == 8 ? 12 : 13,
                 rng.chance(50) ? 0 : 3000 + rng.size(9000));
    codes = mutateCodes(rng, codes, codes.size() - codes.size() / 8);
    std::vector<PlannedEntry> entries = {
        planned(rng, method, method == 8 ? crunchCodes(codes) : squashCodes(codes), pw),
        planned(rng, 9, randomPacked(rng, 9), pw), planned(rng, 8, randomPacked(rng, 8), pw)};
    check(reference::predictExtraction(entries, pw, rng.chance(70), true, kOutputLimit),
          "long case " + std::to_string(i), totals);
  }
  report(totals);
  EXPECT_EQ(totals.differences, 0);
}

// Hand-made LZW streams and run-length starts, each a step that a fast
// decoder may take differently from the table walk.
struct CraftedCase {
  const char *name;
  std::vector<std::pair<std::uint8_t, Bytes>> entries; // method, packed data before garbling
  int cut = 0;       // 1: some entry's string runs past decodeStack; 0: none does; -1: either
  bool once = false; // run without password and with linefeeds only (a long case)
};

TEST(UnpackDifferential, CraftedChainsAndCarriedState) {
  const int longest = kSanitized ? 3000 : 8190; // 8190: the 7936-byte string of a valid stream
  Rng rng(7);
  const Bytes text = sampleData(rng, 4000);
  const std::vector<CraftedCase> cases = {
      {"a self-loop made by codes above nextFreeCode",
       {{9, squashCodes({65, 258, 259, 258, 66, 67})}},
       1},
      {"the same loop in a crunched entry", {{8, crunchCodes({65, 258, 259, 258, 66})}}, 1},
      {"a self-loop made after a clear", {{9, squashCodes({65, 66, 256, 257, 258, 257, 67})}}, 1},
      {"a loop through entries an earlier entry made",
       {{9, squashCodes(kwkwkChain(257, 400))}, {9, squashCodes({300, 257, 258, 66})}},
       1},
      {"the same across methods 9 then 8",
       {{9, squashCodes(kwkwkChain(257, 400))}, {8, crunchCodes({300, 257, 258, 66})}},
       1},
      {"a string walked through entries an earlier entry left",
       {{9, squashCodes(kwkwkChain(257, 1100))},
        {9, squashCodes(literalsThen(300, {1000, 1001, 65, 66}))}}},
      {"...and on into the entry it made from them: a loop",
       {{9, squashCodes(kwkwkChain(257, 1100))},
        {9, squashCodes(literalsThen(300, {1000, 1001, 1002, 65}))}},
       1},
      {"stale entries after a valid squashed text",
       {{9, validPacked(9, text)}, {9, squashCodes({65, 400, 401, 402, 300, 301, 450})}},
       -1},
      {"stale entries after a valid crunched text",
       {{8, validPacked(8, text)}, {8, crunchCodes({65, 500, 501, 502, 300, 301, 510})}},
       -1},
      {"the longest string of a valid stream",
       {{9, squashCodes(kwkwkChain(257, longest))}},
       0,
       true},
      {"a crunched first code of 190h then a count", {{8, crunchCodes({0x190, 0x90, 5, 65})}}},
      {"a crunched first code of 90h takes lastByte of an earlier entry",
       {{3, {'Q'}}, {8, crunchCodes({0x90, 4, 66})}}},
      {"a first code of 256 is a byte", {{9, squashCodes({256, 65, 256, 66, 256, 256, 67})}}},
      {"a one-byte last group after a whole group",
       {{9, cat({squashCodes({65, 66, 67, 68, 69, 70, 71, 72}), {0x41}})}}},
      {"a single packed byte", {{9, {0x41}}, {8, {12, 0x41}}}},
      {"width growth with codes above nextFreeCode",
       {{9, squashCodes(literalsThen(254, {511, 300, 512, 513, 1023, 1000}))}}},
      {"lastByte before any literal", {{3, {0x90, 4, 'x'}}}},
      {"lastByte from a squeezed symbol above 255",
       {{4, {0, 1, 0xFE, 0x6E, 0xFE, 0xFE, 0x00}}, {3, {0x90, 3}}}},
      {"a squeeze count above 255", {{4, {0, 2, 0, 1, 0xFF, 0x6F, 0xFF, 0xBE, 0xFE, 0xD3, 0x14}}}},
      {"a marker at the end of an entry", {{3, {'A', 0x90}}, {3, {0, 0x90, 2}}}},
      {"a later squeeze tree reaching an earlier tree's node",
       {{4, validPacked(4, text)}, {4, {0, 1, 0, 5, 0xFF, 0xBE, 0x00}}}},
  };
  for (const CraftedCase &c : cases) {
    for (const char *pw : {"", "Key9"}) {
      for (bool linefeeds : {true, false}) {
        if (c.once && (pw[0] != 0 || !linefeeds))
          continue;
        SCOPED_TRACE(std::string(c.name) + (pw[0] ? " (password)" : "") +
                     (linefeeds ? "" : " (option I)"));
        std::vector<PlannedEntry> entries;
        for (const auto &[method, plain] : c.entries) {
          PlannedEntry e;
          e.method = method;
          e.packed = testing::garble(plain, reference::storedPassword(pw));
          e.macHeader = true;
          entries.push_back(e);
        }
        Prediction p = reference::predictExtraction(entries, pw, linefeeds);
        if (c.cut >= 0) {
          EXPECT_EQ(p.stringsCut > 0, c.cut == 1);
        }
        EXPECT_EQ(reference::differenceFromProgram(p), "");
      }
    }
  }
}

} // namespace
} // namespace pellory
