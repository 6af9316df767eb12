// An entry's data through pellory_read_data: counts, the verdicts at the
// end (a good CRC, a failed one, a method not decoded, a fatal error), what
// later calls give, linefeeds after the carriage returns of TEXT files, and
// unGarbling with a password taken as given.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "library/library_archives.h"
#include "pellory.h"
#include "support/archive_builder.h"
#include "support/encoders.h"
#include "support/interface_walk.h"
#include "support/run_program.h"

namespace pellory::testing {
namespace {

// Builds small archives in memory and reads them back through the C interface, comparing bytes,
// return values, messages and source positions. Tests that need a whole run go through walkOf and
// examine the finished Walk; tests about the order or the repetition of calls open an archive
// themselves and step through it with pellory_next_entry and pellory_read_data. In both cases an
// entry must be current before its data are read, and a verdict belongs to the call that ends the
// data. Most tests put a second entry behind the first, to show where reading goes on or that it
// stops.
const Bytes kText = sampleData("text", 3000, 21);

// The walk asks the callback for the span of each read, and here gets the same number every time.
// With the default of 500, the 3000 bytes of kText take at least six calls, so an entry is not
// delivered in one piece.
Walk walkOf(const Bytes &archive, const WalkSettings &settings = {}, std::size_t span = 500) {
  return walkMemory(
      archive, [span] { return span; }, settings);
}

TEST(ReadData, CountsStayWithinTheSpanAndTheEndIsZero) {
  const Bytes archive = buildArchive(everyMethodEntries(2000, 4));
  // A span of 1 stops after every byte, 3 does not divide 2000 evenly, and 4096 is larger than the
  // size asked for, so a full buffer cannot be what ends the read.
  for (const std::size_t span : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
    SCOPED_TRACE(span);
    const Walk walk = walkOf(archive, {}, span);
    EXPECT_EQ(walk.broken, "");
    EXPECT_EQ(walk.end, PELLORY_EOF);
    for (const WalkedEntry &e : walk.entries)
      EXPECT_EQ(e.verdict, 0) << e.name << ": " << e.message;
  }
}

// A return of 0 is ambiguous: it is the answer to an empty span and also to a good end of data.
// The test tells them apart by reading on after each empty call and checking that no byte was lost
// or repeated.
TEST(ReadData, ASpanOfNoBytesReadsNothingAndDoesNotEndTheEntry) {
  const Bytes data = sampleData("runs", 700, 2);
  const Bytes archive =
      buildArchive({{.name = "A.DAT", .method = 4, .data = data}, {.name = "B", .data = kText}});
  ArchivePtr a = newArchive();
  ASSERT_EQ(pellory_open_memory(a.get(), archive.data(), archive.size()), PELLORY_OK);
  pellory_entry *entry = nullptr;
  ASSERT_EQ(pellory_next_entry(a.get(), &entry), PELLORY_OK);
  // The ten spare bytes keep the last span from being empty. With a buffer of exactly data.size(),
  // the loop's final call would ask for 0 bytes and get 0 without showing that the entry had
  // ended.
  Bytes got(data.size() + 10);
  // Before the first byte, in the middle, and at the end of the data.
  EXPECT_EQ(pellory_read_data(a.get(), got.data(), 0), 0);
  ASSERT_EQ(pellory_read_data(a.get(), got.data(), 100), 100);
  EXPECT_EQ(pellory_read_data(a.get(), got.data() + 100, 0), 0);
  std::size_t at = 100;
  long long n = 0;
  while ((n = pellory_read_data(a.get(), got.data() + at, got.size() - at)) > 0)
    at += static_cast<std::size_t>(n);
  EXPECT_EQ(n, 0);
  got.resize(at);
  EXPECT_EQ(got, data);
  EXPECT_EQ(pellory_read_data(a.get(), got.data(), 0), 0);
  // The empty read after the end must not disturb the archive's position either, so the next
  // header is still found.
  ASSERT_EQ(pellory_next_entry(a.get(), &entry), PELLORY_OK);
  EXPECT_STREQ(pellory_entry_name(entry), "B");
}

// The verdicts, and the calls after them for the same entry.
struct VerdictCase {
  const char *name;
  ArchiveEntry entry;
  long long verdict;
  const char *message;
};

// A squeeze tree's node count (high byte first), its nodes, then some bits.
Bytes badTree(std::uint8_t countHigh, std::uint8_t countLow, const Bytes &nodes) {
  // The eight bytes beyond the count and nodes keep their 0x55 filling and serve as packed bits,
  // so a case is refused for its tree and not for running out of input. With no nodes the result
  // is 10 bytes long.
  Bytes packed(2 + nodes.size() + 8, 0x55);
  packed[0] = countHigh;
  packed[1] = countLow;
  std::copy(nodes.begin(), nodes.end(), packed.begin() + 2);
  return packed;
}

// A failed CRC is only a warning, since the data were decoded. A method that is not decoded gives
// PELLORY_FAILED, with one message for 5 to 7 and another for numbers above 9. The values 200 and
// 255 have their top bit set and would turn negative if read as a signed byte.
std::vector<VerdictCase> verdictCases() {
  std::vector<VerdictCase> cases = {
      {"a matching CRC", {.name = "A", .method = 3, .data = kText}, 0, ""},
      {"a failed CRC",
       {.name = "A", .method = 9, .data = kText, .crcMatches = false},
       PELLORY_WARN,
       "File fails CRC check"},
  };
  for (const int m : {5, 6, 7})
    cases.push_back({"an old method",
                     {.name = "A", .method = static_cast<std::uint8_t>(m), .data = kText},
                     PELLORY_FAILED,
                     "Old packing method. Use Ombrix to convert"});
  for (const int m : {10, 11, 12, 200, 255})
    cases.push_back({"an unknown method",
                     {.name = "A", .method = static_cast<std::uint8_t>(m), .data = kText},
                     PELLORY_FAILED,
                     "Unknown packing method."});
  return cases;
}

TEST(ReadData, EachVerdictComesOnceAndLaterCallsGiveNothing) {
  for (const VerdictCase &c : verdictCases()) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.entry.method));
    // The entry stands first, where a header of any method is taken.
    const Bytes archive = buildArchive({c.entry, {.name = "NEXT", .data = kText}});
    ArchivePtr a = newArchive();
    ASSERT_EQ(pellory_open_memory(a.get(), archive.data(), archive.size()), PELLORY_OK);
    pellory_entry *entry = nullptr;
    ASSERT_EQ(pellory_next_entry(a.get(), &entry), PELLORY_OK);
    std::vector<std::uint8_t> buffer(1024);
    long long n = 0;
    std::size_t total = 0;
    // The loop ends on 0 and on a negative verdict alike, so n must be kept: it is the one place
    // where the verdict can be seen.
    while ((n = pellory_read_data(a.get(), buffer.data(), buffer.size())) > 0)
      total += static_cast<std::size_t>(n);
    EXPECT_EQ(n, c.verdict);
    if (c.verdict != 0) {
      EXPECT_EQ(pellory_error_string(a.get()), std::string(c.message));
    }
    // These verdicts come from the archive's contents and not from a failed system call, so there
    // is no error number to report.
    EXPECT_EQ(pellory_errno(a.get()), 0);
    // The CRC can be judged only after the last byte, so a warning comes after all 3000 bytes; an
    // undecoded method gives its verdict before any byte.
    EXPECT_EQ(total, c.verdict == PELLORY_FAILED ? 0 : kText.size());
    // Once the verdict is out, further calls return 0 even after a warning or a failure, so a
    // later 0 says nothing about the CRC.
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(pellory_read_data(a.get(), buffer.data(), buffer.size()), 0);
    // The packed data were passed over: the next header stands right there.
    EXPECT_EQ(pellory_next_entry(a.get(), &entry), PELLORY_OK);
    EXPECT_STREQ(pellory_entry_name(entry), "NEXT");
  }
}

TEST(ReadData, AMethodNotDecodedIsPassedOverBeforeTheCallReturns) {
  const Bytes archive = buildArchive({{.name = "OLD", .method = 6, .data = kText}});
  // The header takes 29 bytes and the packed data 3000, so the source should stand at 3029 once
  // the entry is passed over.
  const std::size_t packedEnd = 29 + kText.size();
  CallbackSource source(archive);
  ArchivePtr a = newArchive();
  // Reads of one byte: the library holds nothing it has not taken.
  pellory_set_read_size(a.get(), 1);
  ASSERT_EQ(source.open(a.get(), true), PELLORY_OK);
  pellory_entry *entry = nullptr;
  ASSERT_EQ(pellory_next_entry(a.get(), &entry), PELLORY_OK);
  // Taking the header must not touch the packed data; the move to packedEnd then belongs to the
  // read call alone.
  EXPECT_EQ(source.at, 29u);
  std::uint8_t buffer[64];
  EXPECT_EQ(pellory_read_data(a.get(), buffer, sizeof buffer), PELLORY_FAILED);
  EXPECT_EQ(source.at, packedEnd);
  EXPECT_EQ(pellory_next_entry(a.get(), &entry), PELLORY_EOF);
  EXPECT_EQ(pellory_skipped_bytes(a.get()), -1);
}

TEST(ReadData, AMethodNotDecodedWithANegativeLengthStaysWhereItIs) {
  ArchiveBuilder b;
  // A length of -8 gives no distance to pass over, although eight packed bytes really follow. The
  // digits stand between this header and the next one and must be searched through.
  b.plain(EntrySpec{.name = "OLD", .method = 7, .packed = bytesOf("01234567"), .packedLength = -8})
      .stored("NEXT", kText)
      .end();
  ArchivePtr a = newArchive();
  ASSERT_EQ(pellory_open_memory(a.get(), b.bytes().data(), b.bytes().size()), PELLORY_OK);
  pellory_entry *entry = nullptr;
  ASSERT_EQ(pellory_next_entry(a.get(), &entry), PELLORY_OK);
  std::uint8_t buffer[64];
  EXPECT_EQ(pellory_read_data(a.get(), buffer, sizeof buffer), PELLORY_FAILED);
  // The search passes over the packed data.
  EXPECT_EQ(pellory_next_entry(a.get(), &entry), PELLORY_WARN);
  // The eight skipped bytes are exactly the digits. The warning does not withhold the entry: NEXT
  // is current and can be used.
  EXPECT_EQ(pellory_skipped_bytes(a.get()), 8);
  EXPECT_STREQ(pellory_entry_name(entry), "NEXT");
}

TEST(ReadData, DataThatCannotBeDecodedAreFatal) {
  const Bytes crunched = crunchEncode(kText);
  struct Case {
    const char *name;
    std::uint8_t method;
    Bytes packed;
    const char *message;
  };
  // The first byte of crunched data holds the number of bits. One case overwrites it with 13;
  // another drops it, so that the first byte of the codes is taken in its place.
  Bytes wrongBits = crunched;
  wrongBits[0] = 13;
  // The count 0x01 0x01 is 1 * 256 + 1 = 257, and 0xFF 0xFE is -2 as a signed 16-bit number. The
  // packed bytes are given directly because an encoder would not produce such data.
  const Case cases[] = {
      {"257 nodes", 4, badTree(0x01, 0x01, {}), "File has an invalid decode tree"},
      {"a negative node count", 4, badTree(0xFF, 0xFE, {}), "File has an invalid decode tree"},
      {"a child beyond the nodes", 4, badTree(0, 1, {0, 1, 0xFE, 0xFF}),
       "File has an invalid decode tree"},
      {"crunched with 13 bits", 8, wrongBits, "File crunched with wrong number of bits"},
      {"crunched without its bits byte", 8, Bytes(crunched.begin() + 1, crunched.end()),
       "File crunched with wrong number of bits"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes archive =
        ArchiveBuilder()
            .plain(EntrySpec{.name = "BAD", .method = c.method, .packed = c.packed})
            .stored("NEXT", kText)
            .end()
            .bytes();
    const Walk walk = walkOf(archive);
    EXPECT_EQ(walk.broken, "");
    EXPECT_EQ(walk.end, PELLORY_FATAL);
    EXPECT_EQ(walk.endMessage, c.message);
    EXPECT_EQ(walk.endErrno, 0);
    // NEXT is in the archive but must not appear: unlike a warning or a failed method, a fatal
    // error ends the whole walk. The assertion also guards the indexing below.
    ASSERT_EQ(walk.entries.size(), 1u);
    EXPECT_EQ(walk.entries[0].verdict, PELLORY_FATAL);
    EXPECT_TRUE(walk.entries[0].data.empty());
  }
}

TEST(ReadData, NothingAfterTheEndOfTheArchive) {
  const Bytes archive = ArchiveBuilder().stored("A", kText).end().bytes();
  ArchivePtr a = newArchive();
  ASSERT_EQ(pellory_open_memory(a.get(), archive.data(), archive.size()), PELLORY_OK);
  pellory_entry *entry = nullptr;
  ASSERT_EQ(pellory_next_entry(a.get(), &entry), PELLORY_OK);
  // The data of A were never read, so this call has to pass over them itself before it finds the
  // end mark.
  ASSERT_EQ(pellory_next_entry(a.get(), &entry), PELLORY_EOF);
  std::uint8_t buffer[64];
  // The two calls alternate, so that neither one can bring the finished archive back to life for
  // the other.
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(pellory_read_data(a.get(), buffer, sizeof buffer), 0);
    EXPECT_EQ(pellory_next_entry(a.get(), &entry), PELLORY_EOF);
  }
}

// --- Linefeeds ----------------------------------------------------------------

// Carriage returns alone, in runs, at the start and at the very end.
Bytes carriageReturns() {
  Bytes data = bytesOf("\rline one\rline two\r\r\r\r\r\r\r\r\r\rrun\x90\r");
  const Bytes more = sampleData("text", 2500, 8);
  data.insert(data.end(), more.begin(), more.end());
  // A carriage return as the very last byte still needs its linefeed after the entry's own data
  // are used up.
  data.push_back('\r');
  return data;
}

TEST(ReadData, ALinefeedFollowsEveryCarriageReturnOfATextEntryWhenAsked) {
  const Bytes data = carriageReturns();
  struct Case {
    const char *name;
    bool mac;
    const char *macType;
    bool linefeeds;
    bool added;
  };
  // A linefeed is added only when three things hold together: the entry is a mac one, its type is
  // exactly TEXT, and linefeeds are on. Each of the other cases breaks one of them.
  const Case cases[] = {
      {"a TEXT entry", true, "TEXT", true, true},
      {"a TEXT entry, linefeeds off", true, "TEXT", false, false},
      {"a plain entry", false, "", true, false},
      {"an entry of another type", true, "BINA", true, false},
      {"a type that is only like TEXT", true, "text", true, false},
  };
  for (const Case &c : cases) {
    for (const int method : {2, 3, 4, 8, 9}) {
      SCOPED_TRACE(std::string(c.name) + ", method " + std::to_string(method));
      const Bytes archive = buildArchive({{.name = "T",
                                           .method = static_cast<std::uint8_t>(method),
                                           .data = data,
                                           .mac = c.mac,
                                           .macType = c.macType}});
      // With a span of 1 a carriage return fills the whole buffer, so its linefeed must be held
      // over to the next call. A span of 2 splits some pairs and not others.
      for (const std::size_t span : {std::size_t{1}, std::size_t{2}, std::size_t{777}}) {
        const Walk walk = walkOf(archive, {.linefeeds = c.linefeeds}, span);
        ASSERT_EQ(walk.entries.size(), 1u);
        EXPECT_EQ(walk.entries[0].data, c.added ? withLinefeeds(data) : data) << span;
        // The CRC is that of the entry's own bytes.
        EXPECT_EQ(walk.entries[0].verdict, 0);
      }
    }
  }
}

// --- Passwords ----------------------------------------------------------------

TEST(ReadData, APasswordIsTakenAsGivenWhereTheCommandLineUpperCasesIt) {
  std::vector<ArchiveEntry> entries = everyMethodEntries(900, 31);
  // Secret can be matched only if its lower-case letters reach the library unchanged.
  for (const char *password : {"SECRET", "Secret"}) {
    SCOPED_TRACE(password);
    const Bytes archive = buildArchive(entries, password);
    const Walk given = walkOf(archive, {.password = password});
    ASSERT_EQ(given.entries.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const ArchiveEntry &e = entries[i];
      // The settings name only the password, so the linefeeds expected here come from the default,
      // which is on.
      const bool text = e.mac && e.macType == "TEXT";
      EXPECT_EQ(given.entries[i].data, text ? withLinefeeds(e.data) : e.data) << e.name;
      EXPECT_EQ(given.entries[i].verdict, 0) << e.name;
    }
    // No password, or another case of it: other bytes and a failed CRC
    // (and later, as like as not, a fatal squeeze tree).
    for (const char *other : {"", "secret"}) {
      const Walk wrong = walkOf(archive, {.password = other});
      // The number of entries is left open because a wrong password may end the walk early; only
      // the first entry is sure to be there.
      ASSERT_FALSE(wrong.entries.empty());
      EXPECT_NE(wrong.entries[0].data, given.entries[0].data);
      EXPECT_EQ(wrong.entries[0].verdict, PELLORY_WARN);
    }
    // The command line's "Gsecret" is the password SECRET.
    MemoryRun run = runInMemory({"xGsecret", "A.ARC"}, {{"A.ARC", archive}});
    // In the round garbled with Secret, SECRET is itself a wrong password. The program and the
    // library must then agree on the failures too, so the transcript is built from this walk and
    // not from the original entries.
    const Walk upper = walkOf(archive, {.password = "SECRET"});
    EXPECT_EQ(run.output, extractionTranscript(upper));
    for (const WalkedEntry &e : upper.entries)
      EXPECT_EQ(run.files[e.name].bytes, e.data) << e.name;
  }
}

} // namespace
} // namespace pellory::testing
