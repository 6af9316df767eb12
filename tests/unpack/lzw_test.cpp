// Crunched (method 8) and squashed (method 9) entries on hand-packed code
// streams: the code reader's groups and widths, the string table, clear
// codes, the KwKwK case and the tables kept across entries, through the
// packed-byte source and the byte sink; and the entry-level errors, through
// the whole program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/encoders.h"
#include "support/expect_decoded.h"
#include "support/lzw_code_streams.h"
#include "support/run_program.h"
#include "support/unpack_road.h"

namespace pellory::testing {
namespace {

constexpr int kClear = 256;
const std::string kWrongBits = "\aFatal error: File crunched with wrong number of bits\n";

// Codes at the widths each case names, packed by the one code packer; the
// unused bits of a group that is ended early are set, so that a reader that
// took them would read junk codes.
CodePacker codeStream() {
  return CodePacker(CodePacker::Padding::Ones);
}

// The packed data of a crunched entry: the byte 12, then the codes.
Bytes crunched(const CodePacker &s) {
  return cat({{12}, s.bytes()});
}

// The byte of literal code number k in the long streams below.
std::uint8_t letter(std::size_t k) {
  return static_cast<std::uint8_t>('a' + k % 26);
}

// The width of code number k (from 0) of a stream that never clears: the
// first code makes no entry, every later one makes one, and the width grows
// once the next entry no longer fits.
int widthOf(std::size_t k, int limit) {
  int w = k < 256 ? 9 : k < 768 ? 10 : k < 1792 ? 11 : k < 3840 ? 12 : 13;
  return std::min(w, limit);
}

// `count` literal codes letter(0), letter(1), ... from the start of an entry.
CodePacker literals(std::size_t count, int limit) {
  CodePacker s = codeStream();
  for (std::size_t k = 0; k < count; ++k)
    s.code(letter(k), widthOf(k, limit));
  return s;
}
Bytes literalBytes(std::size_t count) {
  Bytes out;
  for (std::size_t k = 0; k < count; ++k)
    out.push_back(letter(k));
  return out;
}

struct StreamCase {
  const char *name;
  std::uint8_t method;
  Bytes packed;
  Bytes expected;
};

class LzwStreams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(LzwStreams, DecodeExactly) {
  const StreamCase &c = GetParam();
  expectDecoded({{c.method, c.packed, c.expected}});
}

CodePacker abc() {
  return codeStream().codes({'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}, 9);
}

const StreamCase kStreamCases[] = {
    {"KwKwKAtTheEnd", 9, codeStream().codes({65, 66, 257, 259}, 9).bytes(), bytesOf("ABABABA")},
    {"EntriesAreMadeInOrder", 9, codeStream().codes({65, 66, 257, 259, 258, 259, 257}, 9).bytes(),
     bytesOf("ABABABA"
             "BA"
             "ABA"
             "AB")},
    {"CodeEqualToNextFreeRightAfterTheFirst", 9, codeStream().codes({65, 257}, 9).bytes(),
     bytesOf("AAA")},
    {"CodeAboveNextFreeIsKwKwK", 9, codeStream().codes({65, 66, 400}, 9).bytes(), bytesOf("ABBB")},
    {"SameStreamCrunched", 8, crunched(codeStream().codes({65, 66, 257, 259}, 9)),
     bytesOf("ABABABA")},
    // 36 bits in 5 bytes; the last 4 bits are set and make no code.
    {"LastGroupOfFiveBytesYieldsFourCodes", 9,
     [] {
       Bytes b = codeStream().codes({'W', 'X', 'Y', 'Z'}, 9).bytes();
       b.back() = static_cast<std::uint8_t>(b.back() | 0xF0);
       return b;
     }(),
     bytesOf("WXYZ")},
    {"GroupOfNineBytesYieldsEightCodes", 9, abc().bytes(), bytesOf("ABCDEFGH")},
    {"TwoByteLastGroupYieldsOneCode", 9, abc().code('I', 9).bytes(), bytesOf("ABCDEFGHI")},
    {"SingleTrailingByteYieldsNoCode", 9, cat({abc().bytes(), {0xFF}}), bytesOf("ABCDEFGH")},
    {"SingleTrailingByteOfACrunchedEntry", 8, cat({crunched(abc()), {0x01}}), bytesOf("ABCDEFGH")},
    {"SingleByteEntryYieldsNothing", 9, {'A'}, {}},
    {"ClearStartsAFreshGroup", 9,
     codeStream().codes({'A', 'B', kClear}, 9).endGroup().codes({'C', 'D', 257}, 9).bytes(),
     bytesOf("AB"
             "C"
             "D"
             "CD")},
    {"ClearAsTheLastCode", 9, codeStream().codes({'A', 'B', kClear}, 9).bytes(), bytesOf("AB")},
    // The code after a clear is not tested for 256: it is the entry about to
    // be made (256 itself), the previous string and its first byte.
    {"ClearFollowedBy256", 9,
     codeStream().codes({'A', 'B', kClear}, 9).endGroup().codes({256, 257}, 9).bytes(),
     bytesOf("AB"
             "BB"
             "BBB")},
    // Entry 256, made by the code after a clear, reached as a prefix.
    {"Entry256IsReachedAsAPrefix", 9,
     codeStream().codes({'A', kClear}, 9).endGroup().codes({kClear, 'C', 257}, 9).bytes(),
     bytesOf("A"
             "AA"
             "C"
             "AAC")},
    // The 257th code is the first of 10 bits, in a fresh group; a clear
    // read at 10 bits drops the rest of its 10-byte group and goes back to 9.
    {"ClearAtTenBits", 9,
     literals(256, 13)
         .codes({'x', 301, kClear}, 10)
         .endGroup()
         .codes({'y', 'z', 257, 'y'}, 9)
         .bytes(),
     cat({literalBytes(256),
          {'x', letter(44), letter(45)},
          bytesOf("y"
                  "z"
                  "yz"
                  "y")})},
    {"WidthGrowsAtTheFirstCodeAfterEntry511", 9,
     literals(256, 13).codes({511, 512, 257}, 10).bytes(),
     cat({literalBytes(256),
          {letter(254), letter(255), letter(255), letter(254), letter(0), letter(1)}})},
    {"CrunchedDataPassThroughTheRunLengthStep", 8, crunched(codeStream().codes({'A', 0x90, 5}, 9)),
     bytesOf("AAAAA")},
    // A damaged first code above 255: its low 8 bits are written; in a
    // crunched entry the whole value goes to the run-length step, where it
    // is the literal that a count repeats.
    {"FirstCodeAbove255Crunched",
     8,
     crunched(codeStream().codes({400, 0x90, 3}, 9)),
     {0x90, 0x90, 0x90}},
    // The first value was delivered whole; the KwKwK string after it is laid
    // down as bytes: 00h 00h 90h, whose 90h is a marker with no count.
    {"FirstCodeAbove255ThenKwKwKCrunched",
     8,
     crunched(codeStream().codes({400, 257}, 9)),
     {0x90, 0, 0}},
    // The tables are zero-filled at start-up: entry 300 is the string 00h.
    {"FirstCodeAbove255Squashed", 9, codeStream().codes({300, 257}, 9).bytes(), {',', 0, 0, ','}},
    // Entry 258 is made from entry 260, never made in this run: a zero-filled
    // entry, whose string is 00h.
    {"ChainThroughAnEntryNeverMade", 9, codeStream().codes({'A', 260, 'B', 258}, 9).bytes(),
     cat({bytesOf("AAAB"), {0, 0, 'B'}})},
    // Entry 258 is made from itself (code 258 was the code before 'B'): its
    // chain never ends, so decoding stops there; 'C' is not written either.
    {"EndlessChainEndsTheEntry", 9, codeStream().codes({'A', 258, 'B', 258, 'C'}, 9).bytes(),
     bytesOf("AAAB")},
    {"EndlessChainInACrunchedEntry", 8, crunched(codeStream().codes({'A', 258, 'B', 258, 'C'}, 9)),
     bytesOf("AAAB")},
};

INSTANTIATE_TEST_SUITE_P(Lzw, LzwStreams, ::testing::ValuesIn(kStreamCases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(Lzw, CrunchedEntriesStayAtTwelveBitsOnceTheTableIsFull) {
  // 3840 codes fill entries 257 to 4095; the codes after them are still 12
  // bits wide and make no entry.
  CodePacker s = literals(3840, 12);
  s.codes({4095, 'A', 4094, 'B', 'C', 'D', 'E', 'F', 'G', 'H', 4095}, 12);
  auto pair = [&](std::size_t k) { return Bytes{letter(k - 1), letter(k)}; };
  const Bytes expected = cat(
      {literalBytes(3840), pair(3839), bytesOf("A"), pair(3838), bytesOf("BCDEFGH"), pair(3839)});
  expectDecoded({{8, crunched(s), expected}});
}

TEST(Lzw, SquashedEntriesGrowToThirteenBitsAndStayThere) {
  // 3840 codes bring the width to 13; 7936 codes fill entries up to 8191.
  CodePacker s = literals(7936, 13);
  s.codes({8191, 4096, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 8190, 8191}, 13);
  auto pair = [&](std::size_t k) { return Bytes{letter(k - 1), letter(k)}; };
  const Bytes expected = cat(
      {literalBytes(7936), pair(7935), pair(3840), bytesOf("ABCDEFGHI"), pair(7934), pair(7935)});
  expectDecoded({{9, s.bytes(), expected}});
}

TEST(Lzw, TablesAreKeptAcrossEntries) {
  // The first entry makes 257 = XY, 258 = YZ, 259 = ZW, 260 = WV. The second
  // makes 258 out of 260, which it never made itself: the first entry's
  // string WV is reached.
  const PackedEntry first{9, codeStream().codes({'X', 'Y', 'Z', 'W', 'V'}, 9).bytes(),
                          bytesOf("XYZWV")};
  const PackedEntry second{9, codeStream().codes({'A', 260, 'B', 258}, 9).bytes(),
                           bytesOf("AAABWVB")};
  expectDecoded({first, second});
  // A crunched entry shares the same tables.
  const PackedEntry crunchedSecond{8, crunched(codeStream().codes({'A', 260, 'B', 258}, 9)),
                                   bytesOf("AAABWVB")};
  expectDecoded({first, crunchedSecond});
}

TEST(Lzw, EveryEntryStartsAtNineBitsInAFreshGroup) {
  // The first entry ends at 10 bits; the second ends its decoding in the
  // middle of a group (an endless chain, code 'C' unread). The entries after
  // them start over with 9-bit codes from their own packed bytes.
  Bytes wide = literals(260, 13).bytes();
  expectDecoded({
      {9, wide, literalBytes(260)},
      {9, codeStream().codes({'P', 'Q', 257}, 9).bytes(), bytesOf("PQPQ")},
      {9, codeStream().codes({'A', 258, 'B', 258, 'C'}, 9).bytes(), bytesOf("AAAB")},
      {9, codeStream().codes({'D', 'E', 257}, 9).bytes(), bytesOf("DEDE")},
      {8, crunched(codeStream().codes({'A', 258, 'B', 258, 'C'}, 9)), bytesOf("AAAB")},
      {8, crunched(codeStream().codes({'F', 'G'}, 9)), bytesOf("FG")},
  });
}

struct EntryCase {
  const char *name;
  std::uint8_t method;
  Bytes packed;
  std::uint16_t crc;
  std::string messages; // after the progress line
  int status;
};

class LzwEntries : public ::testing::TestWithParam<EntryCase> {};

TEST_P(LzwEntries, EmptyOrFatal) {
  const EntryCase &c = GetParam();
  Bytes archive =
      ArchiveBuilder()
          .plain(EntrySpec{.name = "L", .method = c.method, .packed = c.packed, .crc = c.crc})
          .stored("AFTER", bytesOf("after"))
          .end()
          .bytes();
  MemoryRun run = runInMemory({"x", "T.ARC"}, {{"T.ARC", archive}});
  const bool fatal = c.status == 2;
  EXPECT_EQ(run.output,
            kBanner + "Extracting: L\n" + c.messages + (fatal ? "" : "Extracting: AFTER\n"));
  EXPECT_EQ(run.status, c.status);
  ASSERT_EQ(run.files.count("L"), 1u);
  EXPECT_TRUE(run.files["L"].bytes.empty());
  EXPECT_EQ(run.files.count("AFTER"), fatal ? 0u : 1u);
}

const EntryCase kEntryCases[] = {
    {"CrunchedWithNoPackedData", 8, {}, 0, kWrongBits, 2},
    {"CrunchedWithThirteenBits", 8, cat({{13}, codeStream().codes({'A'}, 9).bytes()}), 0,
     kWrongBits, 2},
    {"CrunchedWithZeroBits", 8, {0}, 0, kWrongBits, 2},
    {"CrunchedWithOnlyTheBitsByte", 8, {12}, 0, "", 0},
    {"SquashedWithNoPackedData", 9, {}, 0, "", 0},
    {"SquashedWithNoPackedDataAndACrc", 9, {}, 0x1234, kCrcWarning, 1},
};

INSTANTIATE_TEST_SUITE_P(Lzw, LzwEntries, ::testing::ValuesIn(kEntryCases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(Lzw, EncoderStreamsWithClearCodesDecode) {
  // The test-side encoder, clearing as soon as the table is full, at both
  // limits; the data make several clears and every width.
  const Bytes data = cat({sampleData("text", 120000, 3), sampleData("random", 40000, 4)});
  Bytes packedCrunch = cat({{12}, lzwEncode(runLengthEncode(data), 12, LzwClear::WhenFull)});
  expectDecoded({{9, lzwEncode(data, 13, LzwClear::WhenFull), data}, {8, packedCrunch, data}});
}

} // namespace
} // namespace pellory::testing
