// The archive's entry headers: the search for a header, the silent MacBinary
// prefix, the bad-header line, both kinds of header, the end of the archive,
// and the opening of the archive by its name. Mostly seen through listings
// run in memory; a few tests read the record itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "support/archive_builder.h"
#include "support/open_archive.h"
#include "support/run_program.h"

namespace pellory::testing {
namespace {

const Bytes kAbc = bytesOf("abc");
const Bytes kSecond = bytesOf("second");
const std::string kLineA =
    "A.TXT          ibm        3     --           3    0    7 Mar 88   2:05p   9738\n";
const std::string kLineB =
    "B.TXT          ibm        6     --           6    0    7 Mar 88   2:05p   D944\n";
const std::string kTotalA = "Total      1              3                  3    0%  \n";
const std::string kTotalB = "Total      1              6                  6    0%  \n";
const std::string kTotalAB = "Total      2              9                  9    0%  \n";

std::string badHeader(const std::string &count) {
  std::string field = count.size() < 8 ? std::string(8 - count.size(), ' ') + count : count;
  return "An archive entry has a bad header. " + field + " bytes skipped.\n";
}

struct Listing {
  int status;
  std::string text; // standard output after the banner
};

Listing list(const Bytes &archive, const std::string &name = "A.ARC") {
  MemoryRun run = runInMemory({"l", name}, {{name, archive}});
  EXPECT_EQ(run.output.substr(0, kBanner.size()), kBanner);
  return {run.status, run.output.substr(std::min(kBanner.size(), run.output.size()))};
}

ArchiveBuilder withA() {
  ArchiveBuilder b;
  b.stored("A.TXT", kAbc);
  return b;
}

Bytes junk(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i)
    b[i] = static_cast<std::uint8_t>('0' + i % 40); // '0' to 'W': never a marker
  return b;
}

TEST(EntryHeaders, PlainArchiveListsWithoutAnyLine) {
  Listing l = list(withA().stored("B.TXT", kSecond).end().bytes());
  EXPECT_EQ(l.text, kTableHead + kLineA + kLineB + kFooter + kTotalAB);
  EXPECT_EQ(l.status, 0);
}

// Exactly 128 bytes in front of the first header: a MacBinary header, passed
// over without a word, whatever the bytes hold.
TEST(EntryHeaders, ExactlyOneHundredTwentyEightBytesBeforeTheFirstHeaderAreSilent) {
  // A first byte that is no marker starts the search; markers inside it are
  // followed by candidates above 9.
  Bytes withMarkers = {'j'};
  for (int i = 0; i < 63; ++i)
    withMarkers.insert(withMarkers.end(), {0x1A, static_cast<std::uint8_t>(10 + i)});
  withMarkers.push_back('j');
  Bytes withMacMarkers = {0};
  for (int i = 0; i < 63; ++i)
    withMacMarkers.insert(withMacMarkers.end(), {0x1B, 0xFF});
  withMacMarkers.push_back(0);
  for (const Bytes &prefix : {junk(128), Bytes(128, 0), withMarkers, withMacMarkers}) {
    Listing l = list(ArchiveBuilder().raw(prefix).stored("A.TXT", kAbc).end().bytes());
    EXPECT_EQ(l.text, kTableHead + kLineA + kFooter + kTotalA);
    EXPECT_EQ(l.status, 0);
  }
}

struct PrefixCase {
  std::size_t before;
  std::string reported;
};

TEST(EntryHeaders, OtherCountsBeforeTheFirstHeaderAreReported) {
  for (const PrefixCase &c : {PrefixCase{1, "1"}, PrefixCase{127, "127"}, PrefixCase{129, "129"},
                              PrefixCase{256, "256"}, PrefixCase{12345678, "12345678"}}) {
    SCOPED_TRACE(c.before);
    Listing l = list(ArchiveBuilder().raw(junk(c.before)).stored("A.TXT", kAbc).end().bytes());
    EXPECT_EQ(l.text, kTableHead + badHeader(c.reported) + kLineA + kFooter + kTotalA);
    EXPECT_EQ(l.status, 1);
  }
}

// The count is the true number of bytes: no wrap at 16 bits, and a count that
// a 16-bit counter would wrap to 128 in front of the first header is reported.
TEST(EntryHeaders, LargeCountsArePrintedWhole) {
  for (const PrefixCase &c :
       {PrefixCase{32767, "32767"}, PrefixCase{32768, "32768"}, PrefixCase{65536, "65536"},
        PrefixCase{65536 + 128, "65664"}, PrefixCase{1000000, "1000000"}}) {
    SCOPED_TRACE(c.before);
    Listing first = list(ArchiveBuilder().raw(junk(c.before)).stored("A.TXT", kAbc).end().bytes());
    EXPECT_EQ(first.text, kTableHead + badHeader(c.reported) + kLineA + kFooter + kTotalA);
    EXPECT_EQ(first.status, 1);
    Listing later = list(withA().raw(junk(c.before)).stored("B.TXT", kSecond).end().bytes());
    EXPECT_EQ(later.text,
              kTableHead + kLineA + badHeader(c.reported) + kLineB + kFooter + kTotalAB);
    EXPECT_EQ(later.status, 1);
  }
}

TEST(EntryHeaders, OneHundredTwentyEightBytesBeforeALaterHeaderAreReported) {
  Listing l = list(ArchiveBuilder()
                       .raw(junk(128))
                       .stored("A.TXT", kAbc)
                       .raw(junk(128))
                       .stored("B.TXT", kSecond)
                       .end()
                       .bytes());
  EXPECT_EQ(l.text, kTableHead + kLineA + badHeader("128") + kLineB + kFooter + kTotalAB);
  EXPECT_EQ(l.status, 1);
}

TEST(EntryHeaders, MissingEndOfArchiveHeaderReportsZeroBytes) {
  Listing l = list(withA().bytes());
  EXPECT_EQ(l.text, kTableHead + kLineA + badHeader("0") + kFooter + kTotalA);
  EXPECT_EQ(l.status, 1);
}

TEST(EntryHeaders, EmptyFileListsAnEmptyTable) {
  Listing l = list(Bytes{});
  EXPECT_EQ(l.text, kTableHead + kFooter + kEmptyTotals);
  EXPECT_EQ(l.status, 0);
}

TEST(EntryHeaders, EndOfArchiveHeaderAloneListsAnEmptyTable) {
  for (const Bytes &arc : {Bytes{0x1A, 0x00}, Bytes{0x1B, 0x00}}) {
    Listing l = list(arc);
    EXPECT_EQ(l.text, kTableHead + kFooter + kEmptyTotals);
    EXPECT_EQ(l.status, 0);
  }
}

TEST(EntryHeaders, MacBinaryPrefixThenEndIsAnEmptyArchive) {
  Listing silent = list(ArchiveBuilder().raw(junk(128)).end().bytes());
  EXPECT_EQ(silent.text, kTableHead + kFooter + kEmptyTotals);
  EXPECT_EQ(silent.status, 0);
  Listing reported = list(ArchiveBuilder().raw(junk(10)).end().bytes());
  EXPECT_EQ(reported.text, kTableHead + badHeader("10") + kFooter + kEmptyTotals);
  EXPECT_EQ(reported.status, 1);
}

TEST(EntryHeaders, NothingAfterTheEndOfArchiveHeaderIsRead) {
  Listing l = list(withA().end().stored("B.TXT", kSecond).raw(junk(50)).bytes());
  EXPECT_EQ(l.text, kTableHead + kLineA + kFooter + kTotalA);
  EXPECT_EQ(l.status, 0);
}

TEST(EntryHeaders, FileWithoutAMarkerIsNotAnArchive) {
  Listing l = list(junk(500));
  EXPECT_EQ(l.text, kTableHead + badHeader("500") + "\aFatal error: A.ARC is not an archive\n");
  EXPECT_EQ(l.status, 2);
}

TEST(EntryHeaders, ExactlyOneHundredTwentyEightBytesWithoutAMarkerAreFatalWithoutTheLine) {
  Listing l = list(junk(128));
  EXPECT_EQ(l.text, kTableHead + "\aFatal error: A.ARC is not an archive\n");
  EXPECT_EQ(l.status, 2);
}

// A marker as the last byte of the search is passed over too.
TEST(EntryHeaders, MarkerAtTheVeryEndOfASearch) {
  Listing first = list(ArchiveBuilder().raw(junk(5)).raw(1, 0x1A).bytes());
  EXPECT_EQ(first.text, kTableHead + badHeader("6") + "\aFatal error: A.ARC is not an archive\n");
  EXPECT_EQ(first.status, 2);
  Listing later = list(withA().raw(junk(3)).raw(1, 0x1B).bytes());
  EXPECT_EQ(later.text, kTableHead + kLineA + badHeader("4") + kFooter + kTotalA);
  EXPECT_EQ(later.status, 1);
}

// A search meets 1Ah 1Bh 05h: 1Bh is the rejected candidate of 1Ah and never a marker
// itself; the search goes on at 05h.
TEST(EntryHeaders, ARejectedCandidateIsNeverTakenForAMarker) {
  Listing l = list(
      withA().raw(Bytes{'j', 0x1A, 0x1B, 0x05, 'q', 'q'}).stored("B.TXT", kSecond).end().bytes());
  EXPECT_EQ(l.text, kTableHead + kLineA + badHeader("6") + kLineB + kFooter + kTotalAB);
  EXPECT_EQ(l.status, 1);
}

// The Macintosh header that 1Bh would have opened is not seen; the search
// finds the complete plain header embedded in it instead, 57 bytes into its
// record.
TEST(EntryHeaders, AMacHeaderBehindARejectedCandidateIsFoundByItsEmbeddedHeader) {
  Listing l = list(withA()
                       .raw(Bytes{'j', 0x1A})
                       .mac(EntrySpec{.name = "Hidden",
                                      .method = 5,
                                      .packed = bytesOf("wxyz"),
                                      .unpackedLength = 10,
                                      .crc = 0x1234})
                       .stored("B.TXT", kSecond)
                       .end()
                       .bytes());
  EXPECT_EQ(l.text, kTableHead + kLineA + badHeader("61") +
                        "Hidden         ibm       10  crunched        4   60    7 Mar 88   2:05p   "
                        "1234\n" +
                        kLineB + kFooter +
                        "Total      3             19                 13   32%  \n");
  EXPECT_EQ(l.status, 1);
}

// The search finds a Macintosh header as well as a plain one.
TEST(EntryHeaders, SearchFindsAMacHeader) {
  Listing l =
      list(withA()
               .raw(Bytes{'j', 'k'})
               .mac(EntrySpec{.name = "Found", .method = 4, .packed = kAbc, .macType = "APPL"})
               .end()
               .bytes());
  EXPECT_EQ(l.text, kTableHead + kLineA + badHeader("2") +
                        "Found         APPL        3  Squeezed        3    0    7 Mar 88   2:05p   "
                        "9738\n" +
                        kFooter + "Total      2              6                  6    0%  \n");
  EXPECT_EQ(l.status, 1);
}

// A marker right in front of a real header takes the real marker as its
// candidate (26 > 9), so that header is passed over with its data.
TEST(EntryHeaders, AStrayMarkerSwallowsTheNextHeadersMarker) {
  Listing l = list(ArchiveBuilder()
                       .stored("Z", kAbc)
                       .raw(Bytes{'x', 0x1A})
                       .stored("A.TXT", kAbc)
                       .stored("B.TXT", kSecond)
                       .end()
                       .bytes());
  const std::string lineZ =
      "Z              ibm        3     --           3    0    7 Mar 88   2:05p   9738\n";
  // x, 1Ah and its candidate 1Ah, A's method byte, its 27-byte body, its 3 bytes.
  EXPECT_EQ(l.text, kTableHead + lineZ + badHeader("34") + kLineB + kFooter + kTotalAB);
  EXPECT_EQ(l.status, 1);
}

// After a marker found by the search, a method above 9 is passed over.
TEST(EntryHeaders, SearchPassesOverAMarkerWithAMethodAboveNine) {
  Listing l =
      list(withA().raw(Bytes{'j', 0x1A, 0x0A, 0x1B, 0xFF}).stored("B.TXT", kSecond).end().bytes());
  EXPECT_EQ(l.text, kTableHead + kLineA + badHeader("5") + kLineB + kFooter + kTotalAB);
  EXPECT_EQ(l.status, 1);
}

// After a marker that came first, any method byte is taken.
TEST(EntryHeaders, MarkerFirstTakesAMethodAboveNine) {
  for (std::uint8_t method : Bytes{10, 27, 255}) {
    SCOPED_TRACE(method);
    Listing l = list(ArchiveBuilder()
                         .plain(EntrySpec{.name = "ODD.BIN", .method = method, .packed = kAbc})
                         .stored("B.TXT", kSecond)
                         .end()
                         .bytes());
    EXPECT_EQ(l.text, kTableHead +
                          "ODD.BIN        ibm        3  Unknown!        3    0    7 Mar 88   "
                          "2:05p   9738\n" +
                          kLineB + kFooter +
                          "Total      2              9                  9    0%  \n");
    EXPECT_EQ(l.status, 0);
  }
}

TEST(EntryHeaders, MarkerThenEndIsAnInvalidHeader) {
  for (std::uint8_t marker : Bytes{0x1A, 0x1B}) {
    Listing first = list(Bytes{marker});
    EXPECT_EQ(first.text, kTableHead + "\aFatal error: Invalid header in archive\n");
    EXPECT_EQ(first.status, 2);
    Listing later = list(withA().raw(1, marker).bytes());
    EXPECT_EQ(later.text, kTableHead + kLineA + "\aFatal error: Invalid header in archive\n");
    EXPECT_EQ(later.status, 2);
  }
}

// A plain header of method 1 is 25 bytes: no unpacked length. The listing
// shows the packed length as the length, and the next header follows at once.
TEST(EntryHeaders, PlainMethodOneHeaderIsTwentyFiveBytes) {
  Bytes arc = ArchiveBuilder()
                  .plain(EntrySpec{.name = "OLD.TXT", .method = 1, .packed = kSecond})
                  .stored("A.TXT", kAbc)
                  .end()
                  .bytes();
  ASSERT_EQ(arc.size(), 25 + 6 + 29 + 3 + 2u);
  Listing l = list(arc);
  EXPECT_EQ(l.text, kTableHead +
                        "OLD.TXT        ibm        6     --           6    0    7 Mar 88   2:05p   "
                        "D944\n" +
                        kLineA + kFooter + kTotalAB);
  EXPECT_EQ(l.status, 0);
}

TEST(EntryHeaders, MacMethodOneHeaderReadsAllOfItsRecord) {
  Listing l = list(ArchiveBuilder()
                       .mac(EntrySpec{.name = "Mac old",
                                      .method = 1,
                                      .packed = kSecond,
                                      .unpackedLength = 999,
                                      .macType = "TEXT"})
                       .stored("A.TXT", kAbc)
                       .end()
                       .bytes());
  EXPECT_EQ(l.text, kTableHead +
                        "Mac old       TEXT        6     --           6    0    7 Mar 88   2:05p   "
                        "D944\n" +
                        kLineA + kFooter + kTotalAB);
  EXPECT_EQ(l.status, 0);
}

TEST(EntryHeaders, ThirteenCharacterPlainNameWithoutANul) {
  Listing l = list(ArchiveBuilder().stored("ABCDEFGHIJKLM", kAbc).end().bytes());
  EXPECT_EQ(l.text,
            kTableHead +
                "ABCDEFGHIJKLM   ibm        3     --           3    0    7 Mar 88   2:05p   "
                "9738\n" +
                kFooter + kTotalA);
}

// A header cut off by the end of the archive is completed with FFh bytes and
// listed; the archive is then at its end.
TEST(EntryHeaders, HeaderCutShortIsCompletedWithFF) {
  Listing l = list(Bytes{0x1A, 0x02, 'S', 'H', 'O', 'R', 'T'});
  EXPECT_EQ(l.text,
            kTableHead +
                "SHORT\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF   ibm       -1     --          -1    "
                "0   31      7  19:63p   FFFF\n" +
                kFooter + "Total      1             -1  \n");
  EXPECT_EQ(l.status, 0);
}

// A packed length with its top bit set never moves the archive back: its data
// are then searched through and reported, and the listing goes on.
TEST(EntryHeaders, NegativePackedLengthDoesNotMoveBack) {
  Listing l = list(withA()
                       .plain(EntrySpec{.name = "NEG",
                                        .method = 2,
                                        .packed = bytesOf("zzzzz"),
                                        .packedLength = -5,
                                        .unpackedLength = 5})
                       .stored("B.TXT", kSecond)
                       .end()
                       .bytes());
  EXPECT_EQ(l.text, kTableHead + kLineA +
                        "NEG            ibm        5     --          -5  200    7 Mar 88   2:05p   "
                        "8843\n" +
                        badHeader("5") + kLineB + kFooter +
                        "Total      3             14                  4   72%  \n");
  EXPECT_EQ(l.status, 1);
}

TEST(EntryHeaders, MostNegativePackedLengthAtTheEnd) {
  Listing l = list(
      withA().plain(EntrySpec{.name = "NEG", .packedLength = INT32_MIN, .crc = 0}).end().bytes());
  EXPECT_EQ(l.text,
            kTableHead + kLineA +
                "NEG            ibm        0     --   -2147483648         7 Mar 88   2:05p   "
                "0000\n" +
                kFooter + "Total      2              3        -214748364571582788266%  \n");
  EXPECT_EQ(l.status, 0);
}

// The Kind and the method come from the outer header: a Mac header's embedded
// method is not read, and its plainArcFlag of 1 shows "ibm".
TEST(EntryHeaders, MacHeaderTakesTheOuterMethod) {
  Listing l =
      list(ArchiveBuilder()
               .mac(EntrySpec{.name = "Notes", .method = 4, .packed = kAbc, .embeddedMethod = 8})
               .mac(EntrySpec{.name = "Flagged", .packed = kAbc, .plainArcFlag = 1})
               .end()
               .bytes());
  EXPECT_EQ(l.text, kTableHead +
                        "Notes         TEXT        3  Squeezed        3    0    7 Mar 88   2:05p   "
                        "9738\n"
                        "Flagged        ibm        3     --           3    0    7 Mar 88   2:05p   "
                        "9738\n" +
                        kFooter + "Total      2              6                  6    0%  \n");
}

// Opening by name: ".ARC" is added to a name without a dot when the name as
// typed opens nothing; a name with a dot anywhere is tried once.
TEST(EntryHeaders, ArcExtensionIsTriedForANameWithoutADot) {
  Bytes good = withA().end().bytes();
  Bytes other = ArchiveBuilder().stored("B.TXT", kSecond).end().bytes();
  MemoryRun extended = runInMemory({"l", "ARCH"}, {{"ARCH.ARC", good}});
  EXPECT_EQ(extended.output, kBanner + kTableHead + kLineA + kFooter + kTotalA);
  EXPECT_EQ(extended.status, 0);

  MemoryRun asTyped = runInMemory({"l", "ARCH"}, {{"ARCH", good}, {"ARCH.ARC", other}});
  EXPECT_EQ(asTyped.output, kBanner + kTableHead + kLineA + kFooter + kTotalA);

  MemoryRun inDirectory = runInMemory({"l", "dir/ARCH"}, {{"dir/ARCH.ARC", good}});
  EXPECT_EQ(inDirectory.output, kBanner + kTableHead + kLineA + kFooter + kTotalA);

  for (std::string name : {"dir.d/ARCH", "ARCH.", ".ARCH", "ARCH.X", "./ARCH"}) {
    SCOPED_TRACE(name);
    MemoryRun once = runInMemory({"l", name}, {{name + ".ARC", good}});
    EXPECT_EQ(once.output, kBanner + kCantOpenArchive);
    EXPECT_EQ(once.status, 2);
  }

  MemoryRun neither = runInMemory({"l", "ARCH"}, {});
  EXPECT_EQ(neither.output, kBanner + kCantOpenArchive);
  EXPECT_EQ(neither.status, 2);
}

TEST(EntryHeaders, TheExtendedNameAppearsInTheNotAnArchiveMessage) {
  MemoryRun run = runInMemory({"l", "JUNK"}, {{"JUNK.ARC", junk(500)}});
  EXPECT_EQ(run.output, kBanner + kTableHead + badHeader("500") +
                            "\aFatal error: JUNK.ARC is not an archive\n");
  EXPECT_EQ(run.status, 2);
}

TEST(EntryHeaders, TheNameAsTypedAppearsInTheNotAnArchiveMessage) {
  MemoryRun run = runInMemory({"l", "sub.dir/junk"}, {{"sub.dir/junk", junk(3)}});
  EXPECT_EQ(run.output, kBanner + kTableHead + badHeader("3") +
                            "\aFatal error: sub.dir/junk is not an archive\n");
}

// The same archive read from standard input, with entries skipped over and
// junk behind them.
TEST(EntryHeaders, StandardInputListsLikeTheNamedFile) {
  Bytes arc = ArchiveBuilder()
                  .raw(junk(128))
                  .stored("A.TXT", kAbc)
                  .plain(EntrySpec{.name = "BIG", .packed = junk(100000)})
                  .raw(junk(77))
                  .stored("B.TXT", kSecond)
                  .end()
                  .bytes();
  MemoryRun named = runInMemory({"l", "A.ARC", "*.TXT"}, {{"A.ARC", arc}});
  MemoryRun piped = runInMemory({"l"}, {}, arc);
  MemoryRun pipedWithSpec = runInMemory({"l", "", "*.TXT"}, {}, arc);
  EXPECT_EQ(named.output,
            kBanner + kTableHead + kLineA + badHeader("77") + kLineB + kFooter + kTotalAB);
  EXPECT_EQ(pipedWithSpec.output, named.output);
  EXPECT_EQ(pipedWithSpec.status, 1);
  EXPECT_NE(piped.output.find("\nBIG "), std::string::npos);
  EXPECT_EQ(piped.status, 1);
}

// The listing is the same whatever the size of the archive buffer.
TEST(EntryHeaders, ListingDoesNotDependOnTheBufferSize) {
  Bytes arc = ArchiveBuilder()
                  .raw(junk(128))
                  .mac(EntrySpec{.name = "Budget Notes", .method = 4, .packed = junk(1000)})
                  .raw(Bytes{0x1A, 0x1B, 0x05})
                  .stored("A.TXT", kAbc)
                  .plain(EntrySpec{.name = "OLD.TXT", .method = 1, .packed = kSecond})
                  .raw(junk(40000))
                  .stored("B.TXT", kSecond)
                  .end()
                  .bytes();
  MemoryRun reference = runInMemory({"l", "A.ARC"}, {{"A.ARC", arc}});
  EXPECT_EQ(reference.status, 1);
  // Buffers of 1 to 120 bytes put header and buffer boundaries everywhere.
  std::vector<std::int32_t> freeBlocks = {0, 1000, 66046};
  for (std::int32_t size = 1; size <= 120; ++size)
    freeBlocks.push_back(512 + 2 * size);
  for (std::int32_t freeBlock : freeBlocks) {
    SCOPED_TRACE(freeBlock);
    MemoryRun run = runInMemory({"l", "A.ARC"}, {{"A.ARC", arc}}, {}, freeBlock);
    EXPECT_EQ(run.output, reference.output);
    EXPECT_EQ(run.status, 1);
  }
}

Bytes le32(std::int32_t v) {
  auto u = static_cast<std::uint32_t>(v);
  return {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
          static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
}

TEST(EntryRecordLayout, PlainHeaderIsConvertedIntoTheMacLayout) {
  OpenArchive r(ArchiveBuilder()
                    .plain(EntrySpec{.name = "READ.ME",
                                     .method = 3,
                                     .packed = bytesOf("data"),
                                     .unpackedLength = 0x01020304,
                                     .crc = 0xBEEF,
                                     .date = 0x1234,
                                     .time = 0x5678})
                    .end()
                    .bytes());
  CurrentEntry entry;
  EntryRecord &rec = entry.record;
  std::memset(rec.bytes, 0x55, sizeof rec.bytes);
  ASSERT_EQ(r.archive.readEntryHeader(entry), HeaderResult::Entry);
  EXPECT_EQ(entry.entryMethod, 3);
  EXPECT_FALSE(r.archive.firstHeader());
  Bytes expected(86, 0);
  const std::string name = "READ.ME";
  std::copy(name.begin(), name.end(), expected.begin());
  for (std::size_t i = 0; i < 4; ++i)
    expected[48 + i] = le32(0x01020304)[i];
  expected[56] = 1;
  expected[57] = 0x1A;
  expected[58] = 3;
  std::copy(name.begin(), name.end(), expected.begin() + 59);
  const Bytes fields = {4, 0, 0, 0, 0x34, 0x12, 0x78, 0x56, 0xEF, 0xBE, 4, 3, 2, 1};
  std::copy(fields.begin(), fields.end(), expected.begin() + 72);
  EXPECT_EQ(Bytes(rec.bytes, rec.bytes + 86), expected);
  EXPECT_EQ(rec.packedLength(), 4);
  EXPECT_EQ(rec.unpackedLength(), 0x01020304);
  EXPECT_EQ(rec.crc(), 0xBEEF);
  EXPECT_EQ(rec.dosDate(), 0x1234);
  EXPECT_EQ(rec.dosTime(), 0x5678);
  EXPECT_EQ(entryName(rec), "READ.ME");
  // The archive stands at the packed data.
  EXPECT_EQ(r.archive.readArchiveByte(), 'd');
}

TEST(EntryRecordLayout, PlainMethodOneBecomesStored) {
  OpenArchive r(ArchiveBuilder()
                    .plain(EntrySpec{.name = "OLD", .method = 1, .packed = bytesOf("xyz")})
                    .end()
                    .bytes());
  CurrentEntry entry;
  EntryRecord &rec = entry.record;
  ASSERT_EQ(r.archive.readEntryHeader(entry), HeaderResult::Entry);
  EXPECT_EQ(entry.entryMethod, Stored);
  EXPECT_EQ(rec.unpackedLength(), 3);
  EXPECT_EQ(rec.get32(EntryRecord::kPlainLength), 3);
  EXPECT_EQ(rec.bytes[EntryRecord::kEmbeddedMethod], Stored);
  EXPECT_EQ(r.archive.readArchiveByte(), 'x');
}

// A Macintosh header fills the whole record; bytes that are carried keep
// their values, and method 1 overwrites only the unpacked length.
TEST(EntryRecordLayout, MacHeaderFillsTheWholeRecord) {
  Bytes body(86);
  for (std::size_t i = 0; i < body.size(); ++i)
    body[i] = static_cast<std::uint8_t>(0x40 + i);
  const Bytes packedLength = le32(2);
  std::copy(packedLength.begin(), packedLength.end(), body.begin() + 72);
  Bytes arc = {0x1B, 0x01};
  arc.insert(arc.end(), body.begin(), body.end());
  arc.insert(arc.end(), {'p', 'q', 0x1A, 0x00});
  OpenArchive r(arc);
  CurrentEntry entry;
  EntryRecord &rec = entry.record;
  ASSERT_EQ(r.archive.readEntryHeader(entry), HeaderResult::Entry);
  EXPECT_EQ(entry.entryMethod, Stored);
  Bytes expected = body;
  std::copy(packedLength.begin(), packedLength.end(), expected.begin() + 82);
  EXPECT_EQ(Bytes(rec.bytes, rec.bytes + 86), expected);
  // The name runs on to the first zero byte: the packed length's second byte.
  EXPECT_EQ(entryName(rec), std::string(expected.begin(), expected.begin() + 73));
  EXPECT_EQ(r.archive.readArchiveByte(), 'p');
  r.archive.skipArchiveBytes(1);
  EXPECT_EQ(r.archive.readEntryHeader(entry), HeaderResult::End);
}

TEST(EntryRecordLayout, EndOfArchiveLeavesFirstHeaderSet) {
  OpenArchive r(Bytes{0x1A, 0x00, 0x1A, 0x02});
  CurrentEntry entry;
  EXPECT_EQ(r.archive.readEntryHeader(entry), HeaderResult::End);
  EXPECT_TRUE(r.archive.firstHeader());
  EXPECT_EQ(r.archive.skippedBytes(), -1) << "nothing to report";
}

TEST(EntryRecordLayout, EmptyArchiveReadsNothing) {
  OpenArchive r(Bytes{});
  CurrentEntry entry;
  EXPECT_EQ(r.archive.readEntryHeader(entry), HeaderResult::End);
  EXPECT_EQ(r.archive.readEntryHeader(entry), HeaderResult::End);
  EXPECT_EQ(r.archive.skippedBytes(), -1) << "nothing to report";
  EXPECT_EQ(r.input.readSizes, std::vector<std::size_t>{0}) << "one read, which found the end";
}

TEST(EntryRecordLayout, EntryNameStopsAtTheFirstNulAndAtSeventyNine) {
  EntryRecord rec;
  EXPECT_EQ(entryName(rec), "");
  const std::string name = "mixed Case \xE9t\xE9";
  std::copy(name.begin(), name.end(), rec.bytes);
  EXPECT_EQ(entryName(rec), name);
  std::memset(rec.bytes, 'n', sizeof rec.bytes);
  EXPECT_EQ(entryName(rec), std::string(79, 'n'));
  rec.bytes[40] = 0;
  EXPECT_EQ(entryName(rec), std::string(40, 'n'));
}

} // namespace
} // namespace pellory::testing
