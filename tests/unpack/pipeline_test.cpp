// The unpack pipeline of one entry: the byte source with its packed-length
// limit and unGarbling, the byte sink with its linefeeds, the CRC verdict and
// the methods that are not decoded, the whole program run in memory on
// stored entries. The CRC itself is tested in crc16_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/expect_decoded.h"
#include "support/run_program.h"
#include "support/test_random.h"

namespace pellory::testing {
namespace {

constexpr std::uint16_t kDate = 0x1234; // 18 Jan 1989
constexpr std::uint16_t kTime = 0x5A6B; // 11:19:22

// --- Stored entries through the whole pipeline ------------------------------

EntrySpec stored(std::string name, Bytes packed) {
  return EntrySpec{
      .name = std::move(name), .packed = std::move(packed), .date = kDate, .time = kTime};
}

EntrySpec textEntry(std::string name, Bytes packed) {
  EntrySpec e = stored(std::move(name), std::move(packed));
  e.macType = "TEXT";
  return e;
}

EntrySpec withCrc(EntrySpec e, std::uint16_t crc) {
  e.crc = crc;
  return e;
}

// The run's output, its status, and every extracted file (name to bytes),
// each of which must carry the entry date and time kDate, kTime.
struct Expected {
  std::string messages; // after the banner
  int status;
  std::map<std::string, Bytes> files;
};

void expectRun(const MemoryRun &run, const Bytes &archive, const Expected &want) {
  EXPECT_EQ(run.output, kBanner + want.messages);
  EXPECT_EQ(run.status, want.status);
  EXPECT_EQ(run.files.size(), want.files.size() + 1) << "files other than the archive";
  for (const auto &[name, bytes] : want.files)
    expectFile(run, name, bytes, kDate, kTime);
  ASSERT_TRUE(run.files.count("A.ARC"));
  EXPECT_EQ(run.files.at("A.ARC").bytes, archive) << "the archive was changed";
}

struct PipelineCase {
  const char *label;
  std::string letters;
  Bytes archive;
  Expected want;
};

// A plain stored entry that claims the ten digits, with the archive cut
// `present` bytes into them (no end-of-archive header).
Bytes cutShort(std::size_t present, const Bytes &packed, std::uint16_t crc) {
  Bytes whole = ArchiveBuilder().plain(withCrc(stored("CUT", packed), crc)).bytes();
  whole.resize(29 + present);
  return whole;
}

std::vector<PipelineCase> pipelineCases() {
  const Bytes ten = bytesOf("0123456789");
  const Bytes tail = ArchiveBuilder().raw(bytesOf("tail")).end().bytes();
  EntrySpec toTheEnd = withCrc(stored("ALL", bytesOf("ab")), crc16(cat({bytesOf("ab"), tail})));
  toTheEnd.packedLength = -1;
  auto plain = [](const EntrySpec &e) { return ArchiveBuilder().plain(e).end().bytes(); };
  auto mac = [](const EntrySpec &e) { return ArchiveBuilder().mac(e).end().bytes(); };
  return {
      {"empty entry, header CRC 0",
       "x",
       plain(withCrc(stored("E", {}), 0)),
       {extracting("E"), 0, {{"E", {}}}}},
      {"empty entry, header CRC 1234h",
       "x",
       plain(withCrc(stored("E", {}), 0x1234)),
       {extracting("E") + kCrcWarning, 1, {{"E", {}}}}},
      {"header CRC BB3Dh over the digits",
       "x",
       plain(withCrc(stored("D", bytesOf("123456789")), 0xBB3D)),
       {extracting("D"), 0, {{"D", bytesOf("123456789")}}}},
      {"CRC mismatch keeps every byte",
       "x",
       plain(withCrc(stored("BAD", bytesOf("hello world")), 0xBB3D)),
       {extracting("BAD") + kCrcWarning, 1, {{"BAD", bytesOf("hello world")}}}},
      {"archive ends inside the data",
       "x",
       cutShort(4, ten, crc16(ten)),
       {extracting("CUT") + kCrcWarning, 1, {{"CUT", bytesOf("0123")}}}},
      {"archive ends right behind the header",
       "x",
       cutShort(0, ten, crc16(ten)),
       {extracting("CUT") + kCrcWarning, 1, {{"CUT", {}}}}},
      {"archive ends inside the data, CRC of the bytes there",
       "x",
       cutShort(4, ten, crc16(bytesOf("0123"))),
       {extracting("CUT"), 0, {{"CUT", bytesOf("0123")}}}},
      {"archive ends inside garbled data",
       "xgab",
       cutShort(5, garble(ten, "AB"), crc16(ten)),
       {extracting("CUT") + kCrcWarning, 1, {{"CUT", bytesOf("01234")}}}},
      // All the bytes are there, but no end-of-archive header follows.
      {"archive ends behind the last byte",
       "x",
       cutShort(10, ten, crc16(ten)),
       {extracting("CUT") + "An archive entry has a bad header.        0 bytes skipped.\n",
        1,
        {{"CUT", ten}}}},
      // A packed length with its top bit set reads on to the end of the archive.
      {"packed length -1",
       "x",
       ArchiveBuilder().plain(toTheEnd).raw(tail).bytes(),
       {extracting("ALL"), 0, {{"ALL", cat({bytesOf("ab"), tail})}}}},
      // The header holds the CRC of the decoded bytes: added linefeeds are not in it.
      {"TEXT: a linefeed behind each carriage return",
       "x",
       mac(textEntry("T", bytesOf("a\rb\r"))),
       {extracting("T"), 0, {{"T", bytesOf("a\r\nb\r\n")}}}},
      {"TEXT: a carriage return already followed by a linefeed",
       "x",
       mac(textEntry("T", bytesOf("\r\n"))),
       {extracting("T"), 0, {{"T", bytesOf("\r\n\n")}}}},
      {"TEXT: carriage returns in a row",
       "x",
       mac(textEntry("T", bytesOf("\r\r\r"))),
       {extracting("T"), 0, {{"T", bytesOf("\r\n\r\n\r\n")}}}},
      {"TEXT: linefeeds alone are left alone",
       "x",
       mac(textEntry("T", bytesOf("\n\n\x8D"))),
       {extracting("T"), 0, {{"T", bytesOf("\n\n\x8D")}}}},
      {"TEXT with I: the bytes as decoded",
       "xi",
       mac(textEntry("T", bytesOf("a\rb\r"))),
       {extracting("T"), 0, {{"T", bytesOf("a\rb\r")}}}},
      {"TEXT: CRC mismatch, linefeeds still added",
       "x",
       mac(withCrc(textEntry("T", bytesOf("\r")), 0)),
       {extracting("T") + kCrcWarning, 1, {{"T", bytesOf("\r\n")}}}},
      {"plain entry: no linefeeds",
       "x",
       plain(stored("P", bytesOf("a\rb"))),
       {extracting("P"), 0, {{"P", bytesOf("a\rb")}}}},
  };
}

TEST(Pipeline, StoredEntries) {
  for (const PipelineCase &c : pipelineCases()) {
    SCOPED_TRACE(c.label);
    MemoryRun run = runInMemory({c.letters, "A.ARC"}, {{"A.ARC", c.archive}});
    expectRun(run, c.archive, c.want);
  }
}

// --- The password -----------------------------------------------------------

struct PasswordCase {
  const char *label;
  std::string letters; // as typed
  std::string key;     // what the program must XOR with
};

// Two entries, each garbled from the first character of the key: the first
// of odd length, so carrying the position over would shift the second.
TEST(Pipeline, PasswordCyclesAndRestartsAtEveryEntry) {
  const std::string eighty = std::string(40, 'Q') + std::string(40, 'Z');
  const std::vector<PasswordCase> cases = {
      {"two characters", "xgab", "AB"},
      {"typed in lower and mixed case", "XGaB", "AB"},
      {"only a to z are upper-cased", "xga1~", "A1~"},
      {"I after G belongs to the password", "xgabi", "ABI"},
      {"empty password", "xg", ""},
      {"cut to 80 characters", "xg" + eighty + "tail", eighty},
  };
  const Bytes first = bytesOf("HELLO");
  const Bytes second = cat({bytesOf("WORLD!\r"), Bytes(150, 0)});
  for (const PasswordCase &c : cases) {
    SCOPED_TRACE(c.label);
    EntrySpec a = stored("FIRST", garble(first, c.key));
    a.crc = crc16(first);
    EntrySpec b = textEntry("SECOND", garble(second, c.key));
    b.crc = crc16(second);
    const Bytes archive = ArchiveBuilder().plain(a).mac(b).end().bytes();
    MemoryRun run = runInMemory({c.letters, "A.ARC"}, {{"A.ARC", archive}});
    expectRun(run, archive,
              {extracting("FIRST") + extracting("SECOND"),
               0,
               {{"FIRST", first}, {"SECOND", withLinefeeds(second)}}});
  }
}

// The key goes over the packed bytes in turn: first, second, first, ...
TEST(Pipeline, PasswordAlternatesOverTheBytes) {
  const Bytes packed = bytesOf("ABABAB\x01\x02");
  EntrySpec e = stored("Z", packed);
  e.crc = crc16(Bytes{0, 0, 0, 0, 0, 0, 'A' ^ 1, 'B' ^ 2});
  const Bytes archive = ArchiveBuilder().plain(e).end().bytes();
  MemoryRun run = runInMemory({"xGab", "A.ARC"}, {{"A.ARC", archive}});
  expectRun(run, archive, {extracting("Z"), 0, {{"Z", Bytes{0, 0, 0, 0, 0, 0, 'A' ^ 1, 'B' ^ 2}}}});
}

// --- Methods that are not decoded -------------------------------------------

struct SkippedCase {
  const char *label;
  bool macHeader;
  std::uint8_t method;
  std::optional<std::uint8_t> embeddedMethod;
  std::string message; // empty: the entry is stored after all
};

// The entry's packed data are a complete stored entry DECOY: passing over
// exactly packedLength bytes leads to NEXT, with no bad-header line; reading
// them as headers would extract DECOY.
TEST(Pipeline, OldAndUnknownMethodsLeaveAnEmptyDatedFile) {
  const std::vector<SkippedCase> cases = {
      {"method 5", false, 5, {}, kOldMethod},
      {"method 6", false, 6, {}, kOldMethod},
      {"method 7", false, 7, {}, kOldMethod},
      {"method 10", false, 10, {}, kUnknownMethod},
      {"method 255", false, 255, {}, kUnknownMethod},
      {"Macintosh header, method 6", true, 6, {}, kOldMethod},
      {"Macintosh header, method 10", true, 10, {}, kUnknownMethod},
      {"Macintosh header 6 over an embedded 2", true, 6, 2, kOldMethod},
      {"Macintosh header 2 over an embedded 6", true, 2, 6, ""},
  };
  const Bytes decoy = ArchiveBuilder().stored("DECOY", bytesOf("decoy")).bytes();
  for (const SkippedCase &c : cases) {
    SCOPED_TRACE(c.label);
    EntrySpec odd = stored("ODD", decoy);
    odd.method = c.method;
    odd.embeddedMethod = c.embeddedMethod;
    ArchiveBuilder builder;
    builder.plain(stored("FIRST", bytesOf("1")));
    if (c.macHeader)
      builder.mac(odd);
    else
      builder.plain(odd);
    const Bytes archive = builder.plain(stored("NEXT", bytesOf("next"))).end().bytes();
    MemoryRun run = runInMemory({"x", "A.ARC"}, {{"A.ARC", archive}});
    const bool skipped = !c.message.empty();
    expectRun(
        run, archive,
        {extracting("FIRST") + extracting("ODD") + c.message + extracting("NEXT"),
         skipped ? 1 : 0,
         {{"FIRST", bytesOf("1")}, {"ODD", skipped ? Bytes{} : decoy}, {"NEXT", bytesOf("next")}}});
  }
}

// An old-method entry whose packed length has its top bit set: the archive
// is not moved at all, so the next header is read right behind this one.
TEST(Pipeline, OldMethodWithNegativePackedLengthMovesNothing) {
  EntrySpec odd = stored("ODD", {});
  odd.method = 6;
  odd.packedLength = -100;
  const Bytes archive =
      ArchiveBuilder().plain(odd).plain(stored("NEXT", bytesOf("next"))).end().bytes();
  MemoryRun run = runInMemory({"x", "A.ARC"}, {{"A.ARC", archive}});
  expectRun(run, archive,
            {extracting("ODD") + kOldMethod + extracting("NEXT"),
             1,
             {{"ODD", {}}, {"NEXT", bytesOf("next")}}});
}

// --- Large entries through small buffers --------------------------------------

// 70001 bytes, one in eight a carriage return, garbled with a three-character
// key: the archive's and the file's buffers split the data (and the linefeed
// insertion, and the key's cycle) at every kind of place.
class LargeEntry : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(LargeEntry, SameBytesWhateverTheBufferSizes) {
  Bytes data = Rng(99).bytes(70001);
  for (std::size_t i = 0; i < data.size(); i += 8)
    data[i] = 13;
  data.back() = 13;
  EntrySpec text = textEntry("TEXT.BIG", garble(data, "K3Y"));
  text.crc = crc16(data);
  EntrySpec binary = stored("DATA.BIG", garble(data, "K3Y"));
  binary.crc = crc16(data);
  binary.macType = "BINA";
  const Bytes archive = ArchiveBuilder().mac(text).mac(binary).end().bytes();
  MemoryRun run = runInMemory({"xgk3y", "A.ARC"}, {{"A.ARC", archive}}, {}, GetParam());
  expectRun(run, archive,
            {extracting("TEXT.BIG") + extracting("DATA.BIG"),
             0,
             {{"TEXT.BIG", withLinefeeds(data)}, {"DATA.BIG", data}}});
}

// Free blocks giving (archive, file) buffers of (32767, 32767), (3840, 7168),
// (544, 576) and (256, 1) bytes.
INSTANTIATE_TEST_SUITE_P(Pipeline, LargeEntry, ::testing::Values(1 << 20, 8192, 1600, 1025),
                         [](const auto &p) { return "FreeMemory" + std::to_string(p.param); });

} // namespace
} // namespace pellory::testing
