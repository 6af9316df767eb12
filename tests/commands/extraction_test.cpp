// The Extract command, run wholly in memory: which entries are chosen and
// printed, which files are made and with what name, bytes and date, when
// linefeeds are added, the names refused, the archive never overwritten, an
// unnamed entry on standard output, and a write that fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/memory_platform.h"
#include "shell/program.h"
#include "support/archive_builder.h"
#include "support/encoders.h"
#include "support/expect_decoded.h"
#include "support/reference_unpack.h"
#include "support/run_program.h"

namespace pellory::testing {
namespace {

EntrySpec entry(std::string name, std::string data, std::uint16_t date = 0x1067,
                std::uint16_t time = 0x70B2) {
  return EntrySpec{.name = std::move(name), .packed = bytesOf(data), .date = date, .time = time};
}

std::set<std::string> fileNames(const MemoryRun &run) {
  std::set<std::string> names;
  for (const auto &[name, file] : run.files)
    names.insert(name);
  return names;
}

// --- Choosing entries ---------------------------------------------------------

// Four entries; GAMMA.DOC is of an old method and DELTA has a wrong CRC, so
// reading either of them unchosen would print a warning.
Bytes fourEntries() {
  EntrySpec gamma = entry("GAMMA.DOC", "gamma");
  gamma.method = 6;
  EntrySpec delta = entry("DELTA", "delta");
  delta.crc = 0;
  return ArchiveBuilder()
      .plain(entry("ALPHA.TXT", "alpha"))
      .mac(entry("BETA.TXT", "beta"))
      .plain(gamma)
      .plain(delta)
      .end()
      .bytes();
}

struct SpecCase {
  std::vector<std::string> specs;
  std::vector<std::string> chosen;    // in archive order
  std::vector<std::string> unmatched; // in command-line order
};

// The lines of standard error for file specs that matched no entry.
std::string unmatchedLines(const std::vector<std::string> &specs) {
  std::string lines;
  for (const std::string &spec : specs)
    lines += "pellory: no entry matches \"" + spec + "\"\n";
  return lines;
}

TEST(Extraction, FileSpecsChooseTheEntries) {
  const std::vector<SpecCase> cases = {
      {{"*.TXT"}, {"ALPHA.TXT", "BETA.TXT"}},
      {{"alpha.txt"}, {"ALPHA.TXT"}},
      {{"B:TA.TXT"}, {"BETA.TXT"}},
      {{"BETA.TXT", "ALPHA.TXT"}, {"ALPHA.TXT", "BETA.TXT"}},
      {{"*.T"}, {}, {"*.T"}},
      {{"NOTHING"}, {}, {"NOTHING"}},
      {{"ALPHA"}, {}, {"ALPHA"}},
      {{"ALPHA", "*.TXT", "x*", "BETA.TXT"}, {"ALPHA.TXT", "BETA.TXT"}, {"ALPHA", "x*"}},
  };
  const Bytes archive = fourEntries();
  for (const SpecCase &c : cases) {
    SCOPED_TRACE(c.specs.front());
    std::vector<std::string> args{"x", "A.ARC"};
    args.insert(args.end(), c.specs.begin(), c.specs.end());
    MemoryRun run = runInMemory(args, {{"A.ARC", archive}});
    std::string expected = kBanner;
    std::set<std::string> names{"A.ARC"};
    for (const std::string &name : c.chosen) {
      expected += extracting(name);
      names.insert(name);
    }
    EXPECT_EQ(run.output, expected);
    EXPECT_EQ(run.errors, unmatchedLines(c.unmatched));
    EXPECT_EQ(run.status, c.unmatched.empty() ? 0 : 1);
    EXPECT_EQ(fileNames(run), names);
  }
}

TEST(Extraction, EveryEntryWithoutFileSpecs) {
  const Bytes archive = fourEntries();
  MemoryRun run = runInMemory({"e", "A.ARC"}, {{"A.ARC", archive}});
  EXPECT_EQ(run.output, kBanner + extracting("ALPHA.TXT") + extracting("BETA.TXT") +
                            extracting("GAMMA.DOC") + kOldMethod + extracting("DELTA") +
                            kCrcWarning);
  EXPECT_EQ(run.status, 1);
  expectFile(run, "ALPHA.TXT", bytesOf("alpha"), 0x1067, 0x70B2);
  expectFile(run, "BETA.TXT", bytesOf("beta"), 0x1067, 0x70B2);
  expectFile(run, "GAMMA.DOC", {}, 0x1067, 0x70B2);
  expectFile(run, "DELTA", bytesOf("delta"), 0x1067, 0x70B2);
  EXPECT_EQ(run.files.at("A.ARC").bytes, archive);
}

// --- Linefeeds ------------------------------------------------------------------

struct LinefeedCase {
  const char *label;
  bool macHeader;
  std::string macType; // padded with zero bytes to four
  std::string letters;
  bool linefeeds;
};

TEST(Extraction, LinefeedsOnlyForTextWithoutI) {
  const std::vector<LinefeedCase> cases = {
      {"TEXT", true, "TEXT", "x", true},
      {"TEXT, letters in another order", true, "TEXT", "ex", true},
      {"TEXT with I", true, "TEXT", "xi", false},
      {"TEXT with I first", true, "TEXT", "IX", false},
      {"lower-case type", true, "text", "x", false},
      {"TEX and a blank", true, "TEX ", "x", false},
      {"TEX and a zero byte", true, "TEX", "x", false},
      {"one letter in lower case", true, "TEXt", "x", false},
      {"another type", true, "BINA", "x", false},
      {"plain entry", false, "", "x", false},
  };
  const Bytes data = bytesOf("one\rtwo\r\nthree\r");
  for (const LinefeedCase &c : cases) {
    SCOPED_TRACE(c.label);
    EntrySpec e = entry("NOTE", "one\rtwo\r\nthree\r");
    e.macType = c.macType;
    ArchiveBuilder builder;
    if (c.macHeader)
      builder.mac(e);
    else
      builder.plain(e);
    // A plain entry behind a TEXT one: the switch is set again for every entry.
    EntrySpec after = entry("AFTER", "x\ry");
    const Bytes archive = builder.plain(after).end().bytes();
    MemoryRun run = runInMemory({c.letters, "A.ARC"}, {{"A.ARC", archive}});
    EXPECT_EQ(run.output, kBanner + extracting("NOTE") + extracting("AFTER"));
    EXPECT_EQ(run.status, 0);
    expectFile(run, "NOTE", c.linefeeds ? bytesOf("one\r\ntwo\r\n\nthree\r\n") : data, 0x1067,
               0x70B2);
    expectFile(run, "AFTER", bytesOf("x\ry"), 0x1067, 0x70B2);
  }
}

// --- Names ------------------------------------------------------------------------

TEST(Extraction, SameNameTwiceTheSecondWins) {
  const Bytes archive = ArchiveBuilder()
                            .plain(entry("TWICE", "the first, longer one", 0x1111, 0x2222))
                            .mac(entry("TWICE", "second", 0x3333, 0x4444))
                            .end()
                            .bytes();
  MemoryRun run = runInMemory({"x", "A.ARC"}, {{"A.ARC", archive}, {"TWICE", bytesOf("old file")}});
  EXPECT_EQ(run.output, kBanner + extracting("TWICE") + extracting("TWICE"));
  EXPECT_EQ(run.status, 0);
  expectFile(run, "TWICE", bytesOf("second"), 0x3333, 0x4444);
}

// Names whose length sits at the limits: 13 name bytes of a plain header
// without a zero, and a Macintosh name that runs on through its 32 bytes
// into the type and the carried bytes, cut to its first 32 characters.
TEST(Extraction, LongNamesAreCutTo32Characters) {
  const std::string name32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
  Bytes archive =
      ArchiveBuilder().plain(entry("THIRTEEN.CHRS", "13")).mac(entry(name32, "40")).end().bytes();
  // The Macintosh header starts behind the 29 + 2 bytes of the plain entry;
  // its 4 type bytes and the first 4 carried ones follow the name.
  const std::size_t mac = 31;
  ASSERT_EQ(archive[mac], 0x1B);
  for (std::size_t i = 0; i < 8; ++i)
    archive[mac + 2 + 32 + i] = static_cast<std::uint8_t>("TEXTWXYZ"[i]);
  MemoryRun run = runInMemory({"x", "A.ARC"}, {{"A.ARC", archive}});
  EXPECT_EQ(run.output, kBanner + extracting("THIRTEEN.CHRS") + extracting(name32));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(fileNames(run), (std::set<std::string>{"A.ARC", "THIRTEEN.CHRS", name32}));
  expectFile(run, "THIRTEEN.CHRS", bytesOf("13"), 0x1067, 0x70B2);
  expectFile(run, name32, bytesOf("40"), 0x1067, 0x70B2);

  // A file spec is matched against the cut name too.
  MemoryRun chosen = runInMemory({"x", "A.ARC", name32}, {{"A.ARC", archive}});
  EXPECT_EQ(chosen.output, kBanner + extracting(name32));
}

// A name the current directory cannot hold stops the run: the progress line,
// then the fatal error; the files made before stay whole and dated, nothing
// after is made.
TEST(Extraction, RefusedNamesAreFatal) {
  for (std::string name : {"sub/x", "../x", "/x", "a\\b", "c:x", ":", ".", ".."}) {
    SCOPED_TRACE(name);
    EntrySpec bad = entry(name, "bad");
    bad.macType = "TEXT";
    const Bytes archive = ArchiveBuilder()
                              .plain(entry("GOOD", "good\r", 0x2345, 0x6789))
                              .mac(bad)
                              .plain(entry("LATER", "later"))
                              .end()
                              .bytes();
    MemoryRun run = runInMemory({"x", "A.ARC"}, {{"A.ARC", archive}});
    EXPECT_EQ(run.output, kBanner + extracting("GOOD") + extracting(name) + kFatalOpen);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(fileNames(run), (std::set<std::string>{"A.ARC", "GOOD"}));
    expectFile(run, "GOOD", bytesOf("good\r"), 0x2345, 0x6789);
    EXPECT_EQ(run.files.at("A.ARC").bytes, archive);
  }
}

// A fatal error closes what is open as it unwinds: the archive, and an
// extract file as far as it was written, without the entry's date and time.
TEST(Extraction, AFatalErrorLeavesNoFileOpen) {
  EntrySpec badTree = entry("BAD", "");
  badTree.method = 4; // a squeezed entry without a decode tree
  struct Case {
    const char *what;
    std::vector<std::string> args;
    Bytes archive;
    std::string output;
  };
  const Case cases[] = {
      {"a decode tree",
       {"x", "A.ARC"},
       ArchiveBuilder().plain(entry("GOOD", "good")).plain(badTree).end().bytes(),
       kBanner + extracting("GOOD") + extracting("BAD") +
           "\aFatal error: File has an invalid decode tree\n"},
      {"an extract file",
       {"x", "A.ARC"},
       ArchiveBuilder().plain(entry("sub/x", "x")).end().bytes(),
       kBanner + extracting("sub/x") + kFatalOpen},
      {"a header",
       {"x", "A.ARC"},
       Bytes{0x1A},
       kBanner + "\aFatal error: Invalid header in archive\n"},
      {"an archive in the listing",
       {"l", "A.ARC"},
       Bytes(128, 0x55),
       kBanner + kTableHead + "\aFatal error: A.ARC is not an archive\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    MemoryRun run = runInMemory(c.args, {{"A.ARC", c.archive}});
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.openAtEnd, 0u);
  }
  MemoryRun run = runInMemory(cases[0].args, {{"A.ARC", cases[0].archive}});
  ASSERT_EQ(run.files.count("BAD"), 1u);
  EXPECT_TRUE(run.files.at("BAD").bytes.empty());
  EXPECT_FALSE(run.files.at("BAD").dated);
  expectFile(run, "GOOD", bytesOf("good"), 0x1067, 0x70B2);
}

// Dots with something else are names like any other.
TEST(Extraction, NamesOfDotsAndMoreAreMade) {
  for (std::string name : {"...", ".x", "x.", "..x", " .."}) {
    SCOPED_TRACE(name);
    const Bytes archive = ArchiveBuilder().plain(entry(name, "dots")).end().bytes();
    MemoryRun run = runInMemory({"x", "A.ARC"}, {{"A.ARC", archive}});
    EXPECT_EQ(run.output, kBanner + extracting(name));
    EXPECT_EQ(run.status, 0);
    expectFile(run, name, bytesOf("dots"), 0x1067, 0x70B2);
  }
}

// An entry named like the archive would overwrite it while it is read.
TEST(Extraction, TheArchiveItselfIsNeverOverwritten) {
  struct Case {
    std::string typed;
    std::string file;
  };
  for (const Case &c : {Case{"SELF.ARC", "SELF.ARC"}, Case{"SELF", "SELF.ARC"}}) {
    SCOPED_TRACE(c.typed);
    const Bytes archive = ArchiveBuilder()
                              .plain(entry("FIRST", "first"))
                              .plain(entry("SELF.ARC", "not an archive"))
                              .end()
                              .bytes();
    MemoryRun run = runInMemory({"x", c.typed}, {{c.file, archive}});
    EXPECT_EQ(run.output, kBanner + extracting("FIRST") + extracting("SELF.ARC") + kFatalOpen);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.files.at(c.file).bytes, archive);
    EXPECT_FALSE(run.files.at(c.file).dated);
    expectFile(run, "FIRST", bytesOf("first"), 0x1067, 0x70B2);
  }
}

// --- Standard output --------------------------------------------------------------

// An entry without a name goes to standard output right behind its progress
// line; no file is made. 70000 bytes take more than one buffer.
TEST(Extraction, UnnamedEntryGoesToStandardOutput) {
  Bytes big(70000);
  for (std::size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  EntrySpec unnamed{.name = "", .packed = big, .macType = "TEXT"};
  EntrySpec small{.name = "", .packed = bytesOf("a\rb")};
  const Bytes archive =
      ArchiveBuilder().mac(unnamed).plain(small).plain(entry("NAMED", "named")).end().bytes();
  MemoryRun run = runInMemory({"x", "A.ARC"}, {{"A.ARC", archive}});
  std::string bigText;
  for (std::uint8_t b : big) {
    bigText += static_cast<char>(b);
    if (b == 13)
      bigText += '\n';
  }
  EXPECT_EQ(run.output,
            kBanner + extracting("") + bigText + extracting("") + "a\rb" + extracting("NAMED"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(fileNames(run), (std::set<std::string>{"A.ARC", "NAMED"}));
}

// On standard output too every byte of the entry comes before its CRC
// verdict, and messages stand before the data that follows them.
TEST(Extraction, UnnamedLargeEntryKeepsItsPlaceAroundTheMessages) {
  const Bytes data = sampleData("random", 300000, 8);
  EntrySpec unnamed{.name = "", .packed = data, .crc = static_cast<std::uint16_t>(crc16(data) ^ 1)};
  const Bytes archive =
      ArchiveBuilder().plain(unnamed).plain(entry("NAMED", "named")).end().bytes();
  MemoryRun run = runInMemory({"x", "A.ARC"}, {{"A.ARC", archive}});
  const std::string text(data.begin(), data.end());
  EXPECT_EQ(run.output, kBanner + extracting("") + text + kCrcWarning + extracting("NAMED"));
  EXPECT_EQ(run.status, 1);
}

// --- Dates ------------------------------------------------------------------------

std::string dateEntryName(std::size_t i) {
  std::string name(1, 'D');
  name.append(std::to_string(i));
  return name;
}

// The words reach the platform exactly as the entry holds them, whether or
// not they name a real moment.
TEST(Extraction, DateAndTimeWordsPassUnchanged) {
  const std::vector<std::pair<std::uint16_t, std::uint16_t>> words = {
      {dosDate(1988, 3, 7), dosTime(14, 5, 36)},
      {dosDate(1980, 1, 1), 0},
      {dosDate(1991, 6, 30), 0x001F}, // 62 seconds
      {dosDate(1991, 0, 30), 0x1234}, // month 0
      {dosDate(1991, 13, 0), 0xFFFF}, // month 13, day 0, 31:63:62
      {0xFFFF, 0xFFFF},
      {0, 0},
  };
  ArchiveBuilder builder;
  for (std::size_t i = 0; i < words.size(); ++i)
    builder.plain(entry(dateEntryName(i), "d", words[i].first, words[i].second));
  MemoryRun run = runInMemory({"x", "A.ARC"}, {{"A.ARC", builder.end().bytes()}});
  EXPECT_EQ(run.status, 0);
  for (std::size_t i = 0; i < words.size(); ++i) {
    SCOPED_TRACE(i);
    expectFile(run, dateEntryName(i), bytesOf("d"), words[i].first, words[i].second);
  }
}

// --- Failed writes ----------------------------------------------------------------

struct LimitedRun {
  int status;
  std::string output;
  std::map<std::string, MemoryPlatform::File> files;
};

// The program on a memory platform where no file may grow beyond `limit`.
LimitedRun runWithWriteLimit(const std::vector<std::string> &args, const Bytes &archive,
                             std::size_t limit) {
  MemoryPlatform platform;
  platform.files["A.ARC"].bytes = archive;
  platform.writeLimit = limit;
  LimitedRun run;
  run.status = runPellory(platform, args);
  run.output = platform.output;
  run.files = platform.files;
  return run;
}

// A file that cannot be written whole draws one warning, when the transfer
// fails, and at the latest when the entry's data end: before its CRC
// verdict. The entry is still read to its end (no bad-header line), the file
// keeps what fitted and its date, and the run goes on.
TEST(Extraction, FailedWriteWarnsOnceAndGoesOn) {
  struct Case {
    const char *label;
    std::size_t bigSize;
    bool badCrc;
    std::size_t limit;
  };
  const std::vector<Case> cases = {
      {"short write", 200, false, 50},
      {"no byte written", 200, false, 0},
      {"several buffers", 100000, false, 40000},
      {"behind a CRC failure", 200, true, 50},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    Bytes big(c.bigSize);
    for (std::size_t i = 0; i < big.size(); ++i)
      big[i] = static_cast<std::uint8_t>(i % 251);
    EntrySpec bigEntry{.name = "BIG", .packed = big, .date = 0x1357, .time = 0x2468};
    if (c.badCrc)
      bigEntry.crc = static_cast<std::uint16_t>(crc16(big) ^ 1);
    const std::size_t smallSize = c.limit == 0 ? 0 : c.limit - 1;
    const Bytes archive = ArchiveBuilder()
                              .plain(bigEntry)
                              .plain(EntrySpec{.name = "SMALL", .packed = Bytes(smallSize, 'x')})
                              .end()
                              .bytes();
    LimitedRun run = runWithWriteLimit({"x", "A.ARC"}, archive, c.limit);
    EXPECT_EQ(run.output, kBanner + extracting("BIG") + kCantWrite + (c.badCrc ? kCrcWarning : "") +
                              extracting("SMALL"));
    EXPECT_EQ(run.status, 1);
    ASSERT_TRUE(run.files.count("BIG"));
    const auto &file = run.files.at("BIG");
    EXPECT_LE(file.bytes.size(), c.limit);
    EXPECT_TRUE(std::equal(file.bytes.begin(), file.bytes.end(), big.begin()));
    EXPECT_TRUE(file.dated);
    EXPECT_EQ(file.dosDate, 0x1357);
    EXPECT_EQ(file.dosTime, 0x2468);
    ASSERT_TRUE(run.files.count("SMALL"));
    EXPECT_EQ(run.files.at("SMALL").bytes, Bytes(smallSize, 'x'));
    EXPECT_TRUE(run.files.at("SMALL").dated);
  }
}

// An archive of one plain entry, BIG, holding `data` packed by `method`,
// with `crc` in its header.
Bytes bigEntryArchive(std::uint8_t method, const Bytes &data, std::uint16_t crc) {
  return ArchiveBuilder()
      .plain(EntrySpec{.name = "BIG",
                       .method = method,
                       .packed = packFor(method, data),
                       .unpackedLength = static_cast<std::int32_t>(data.size()),
                       .crc = crc})
      .end()
      .bytes();
}

// A transfer that fails while the entry is still being decoded is reported
// at once, so its warning stands before the entry's CRC verdict, whatever
// the method.
TEST(Extraction, WriteFailureWhileDecodingIsReportedBeforeTheCrcVerdict) {
  const Bytes data = sampleData("text", 100000, 5);
  for (const int m : {2, 3, 4, 8, 9}) {
    const auto method = static_cast<std::uint8_t>(m);
    SCOPED_TRACE(static_cast<int>(method));
    const Bytes archive =
        bigEntryArchive(method, data, static_cast<std::uint16_t>(crc16(data) ^ 1));
    LimitedRun run = runWithWriteLimit({"x", "A.ARC"}, archive, 40000);
    EXPECT_EQ(run.output, kBanner + extracting("BIG") + kCantWrite + kCrcWarning);
    EXPECT_EQ(run.status, 1);
    const Bytes &written = run.files.at("BIG").bytes;
    EXPECT_LE(written.size(), 40000u);
    EXPECT_TRUE(std::equal(written.begin(), written.end(), data.begin()));
  }
}

// The file takes its bytes in transfers of 128 KiB, and the rest at the end
// of the entry.
TEST(Extraction, LargeEntriesGoOutInLargeTransfers) {
  const Bytes data = sampleData("random", 300000, 4);
  for (const int m : {2, 9}) {
    const auto method = static_cast<std::uint8_t>(m);
    SCOPED_TRACE(m);
    const Bytes archive = bigEntryArchive(method, data, crc16(data));
    MemoryPlatform platform;
    platform.files["A.ARC"].bytes = archive;
    EXPECT_EQ(runPellory(platform, {"x", "A.ARC"}), 0);
    EXPECT_EQ(platform.writeSizes, (std::vector<std::size_t>{131072, 131072, 37856}));
    EXPECT_EQ(platform.files["BIG"].bytes, data);
  }
}

// The failed transfer's warning stands before the CRC verdict wherever the
// limit cuts the entry, its last bytes included.
TEST(Extraction, FailedLargeTransferIsReportedBeforeTheVerdict) {
  const Bytes data = sampleData("text", 300000, 6);
  const std::string kBefore = kCantWrite + kCrcWarning;
  const std::vector<std::pair<std::size_t, std::string>> cases = {{100000, kBefore},
                                                                  {200000, kBefore},
                                                                  {294902, kBefore},
                                                                  {294903, kBefore},
                                                                  {299999, kBefore}};
  for (const int m : {2, 3, 9}) {
    const auto method = static_cast<std::uint8_t>(m);
    const Bytes archive =
        bigEntryArchive(method, data, static_cast<std::uint16_t>(crc16(data) ^ 1));
    for (const auto &[limit, order] : cases) {
      SCOPED_TRACE("method " + std::to_string(m) + ", limit " + std::to_string(limit));
      LimitedRun run = runWithWriteLimit({"x", "A.ARC"}, archive, limit);
      EXPECT_EQ(run.output, kBanner + extracting("BIG") + order);
      EXPECT_EQ(run.status, 1);
      const Bytes &written = run.files.at("BIG").bytes;
      EXPECT_LE(written.size(), limit);
      EXPECT_TRUE(std::equal(written.begin(), written.end(), data.begin()));
    }
  }
}

// --- Failed reads ----------------------------------------------------------------

// A fatal error halfway through an entry leaves in the file every byte
// decoded before it: here a packed entry (a marker byte every 100 bytes)
// whose archive fails after 200000 bytes, 29 of them its header.
TEST(Extraction, FatalErrorMidEntryKeepsEveryByteDecodedBeforeIt) {
  Bytes data = sampleData("random", 300000, 3);
  for (std::size_t i = 0; i < data.size(); i += 100)
    data[i] = 0x90;
  const Bytes archive = ArchiveBuilder()
                            .plain(EntrySpec{.name = "BIG",
                                             .method = 3,
                                             .packed = packFor(3, data),
                                             .unpackedLength = 300000,
                                             .crc = crc16(data)})
                            .end()
                            .bytes();
  MemoryPlatform platform;
  platform.files["A.ARC"].bytes = archive;
  platform.readErrorAt = 200000;
  EXPECT_EQ(runPellory(platform, {"x", "A.ARC"}), 2);
  const Bytes &written = platform.files.at("BIG").bytes;
  const Bytes packed = packFor(3, data);
  reference::ReferenceUnpacker reference("");
  std::size_t consumed = 0;
  const Bytes before(packed.begin(), packed.begin() + (200000 - 29));
  const reference::EntryResult decoded =
      reference.unpackEntry({.method = 3, .packedLength = 300000}, before, consumed);
  EXPECT_EQ(written, decoded.file);
  EXPECT_TRUE(std::equal(written.begin(), written.end(), data.begin()));
}

// A read of the archive that fails is no end of the data: the run stops with
// a fatal error, and the file being written is closed as far as it got,
// without the entry's date.
TEST(Extraction, FailedReadOfTheArchiveIsFatal) {
  const Bytes big = sampleData("random", 100000, 9);
  const Bytes archive = ArchiveBuilder()
                            .stored("FIRST", bytesOf("first"))
                            .stored("BIG", big)
                            .stored("LAST", bytesOf("last"))
                            .end()
                            .bytes();
  for (const char *command : {"x", "l"}) {
    SCOPED_TRACE(command);
    MemoryPlatform platform;
    platform.files["A.ARC"].bytes = archive;
    platform.readErrorAt = 50000;
    EXPECT_EQ(runPellory(platform, {command, "A.ARC"}), 2);
    const std::string fatal = "\aFatal error: Can't read archive file.\n";
    if (command[0] == 'x') {
      EXPECT_EQ(platform.output, kBanner + extracting("FIRST") + extracting("BIG") + fatal);
      MemoryRun run{.status = 2, .output = platform.output, .files = platform.files};
      expectFile(run, "FIRST", bytesOf("first"), 0x1067, 0x70B2);
      const auto &file = platform.files.at("BIG");
      EXPECT_FALSE(file.dated);
      EXPECT_GT(file.bytes.size(), 0u);
      EXPECT_TRUE(std::equal(file.bytes.begin(), file.bytes.end(), big.begin()));
      EXPECT_EQ(platform.files.count("LAST"), 0u);
    } else {
      // The listing skips the big entry's data and meets the error at the next header.
      EXPECT_EQ(platform.output.substr(platform.output.size() - fatal.size()), fatal);
      EXPECT_EQ(platform.output.find("LAST"), std::string::npos);
    }
  }
}

// --- Names on a terminal ---------------------------------------------------------

// On a terminal every control byte of a name is shown as "?", one for one, in
// the listing and the progress line; the file keeps the name's own bytes. On
// a pipe or a file the name is printed byte for byte.
TEST(Extraction, ControlBytesOfNamesAreMaskedOnATerminal) {
  const std::string hostile = "\x1b]0;T\x07\x1b[2J\nFile\x7f";
  const std::string masked = "?]0;T??[2J?File?";
  const Bytes archive =
      ArchiveBuilder()
          .mac(EntrySpec{.name = hostile, .packed = bytesOf("x"), .macType = "BINA"})
          .end()
          .bytes();
  for (const bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipe");
    const std::string shown = terminal ? masked : hostile;
    MemoryPlatform extract;
    extract.terminal = terminal;
    extract.files["A.ARC"].bytes = archive;
    EXPECT_EQ(runPellory(extract, {"x", "A.ARC"}), 0);
    EXPECT_EQ(extract.output, kBanner + extracting(shown));
    EXPECT_EQ(extract.files.at(hostile).bytes, bytesOf("x"));

    MemoryPlatform list;
    list.terminal = terminal;
    list.files["A.ARC"].bytes = archive;
    EXPECT_EQ(runPellory(list, {"l", "A.ARC"}), 0);
    EXPECT_EQ(list.output,
              kBanner + kTableHead + shown +
                  "  BINA        1     --           1    0    7 Mar 88   2:05p   2200\n" + kFooter +
                  "Total      1              1                  1    0%  \n");
  }
}

} // namespace
} // namespace pellory::testing
