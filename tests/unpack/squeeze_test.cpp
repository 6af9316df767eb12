// Squeezed entries (method 4): the decode tree, the bit stream and the
// symbols handed to the run-length step, on hand-built trees, through the
// packed-byte source and the byte sink; and what an invalid tree or bytes
// left behind the end symbol do to the run, through the whole program.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/archive_builder.h"
#include "support/encoders.h"
#include "support/expect_decoded.h"
#include "support/run_program.h"
#include "support/unpack_road.h"

namespace pellory::testing {
namespace {

const std::string kInvalidTree = "\aFatal error: File has an invalid decode tree\n";

// A leaf's child word for a symbol (256 is the end of the data).
constexpr int leaf(int symbol) {
  return -(symbol + 1);
}
constexpr int kEnd = leaf(256);

// The packed data of a squeezed entry: the node count, the nodes, then the
// bits ('0' and '1'; blanks are ignored), each byte filled from its least
// significant bit up; `fill` sets the unused high bits of the last byte.
Bytes squeezed(int count, const std::vector<std::pair<int, int>> &nodes, std::string_view bits,
               bool fill = false) {
  Bytes out;
  putSqueezeWord(out, count);
  for (auto [zero, one] : nodes) {
    putSqueezeWord(out, zero);
    putSqueezeWord(out, one);
  }
  int used = 0;
  for (char b : bits) {
    if (b == ' ')
      continue;
    if (used == 0)
      out.push_back(0);
    if (b == '1')
      out.back() = static_cast<std::uint8_t>(out.back() | (1u << used));
    used = (used + 1) % 8;
  }
  if (fill && used != 0)
    out.back() = static_cast<std::uint8_t>(out.back() | (0xFFu << used));
  return out;
}

MemoryRun extract(const Bytes &archive) {
  return runInMemory({"x", "T.ARC"}, {{"T.ARC", archive}});
}

// A tree of A = 0, B = 10, end = 11.
const std::vector<std::pair<int, int>> kAbTree = {{leaf('A'), 1}, {leaf('B'), kEnd}};

struct DecodeCase {
  const char *name;
  Bytes packed;
  Bytes expected;
};

class SqueezeDecodes : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(SqueezeDecodes, ExtractsTheSymbols) {
  const DecodeCase &c = GetParam();
  expectDecoded({{Squeezed, c.packed, c.expected}});
}

// 256 nodes in a chain: node i's 0 child is the letter 'a' + i % 26, its 1
// child node i + 1; node 255's 1 child is the end.
Bytes chainOf256() {
  std::vector<std::pair<int, int>> nodes;
  for (int i = 0; i < 256; ++i)
    nodes.emplace_back(leaf('a' + i % 26), i == 255 ? kEnd : i + 1);
  std::string bits = "0 10 " + std::string(255, '1') + "0 " + std::string(256, '1');
  return squeezed(256, nodes, bits);
}
Bytes chainOf256Expected() {
  return {'a', 'b', 'v'};
} // 255 % 26 = 21

// Eight symbols of three bits each: codes run across byte boundaries.
Bytes threeBitCodes() {
  std::vector<std::pair<int, int>> nodes = {{1, 2},
                                            {3, 4},
                                            {5, 6},
                                            {leaf('p'), leaf('q')},
                                            {leaf('r'), leaf('s')},
                                            {leaf('t'), leaf('u')},
                                            {leaf('v'), kEnd}};
  // p=000 q=001 r=010 s=011 t=100 u=101 v=110 end=111
  return squeezed(7, nodes, "000 001 010 011 100 101 110 110 101 100 011 010 001 000 111", true);
}

const DecodeCase kDecodeCases[] = {
    {"NoNodesTakesOneByteAndEnds", {0, 0, 0x5A}, {}},
    {"NoNodesAndNoBits", {0, 0}, {}},
    {"OneNodeByteFiveDecodesLowBitFirst",
     squeezed(1, {{leaf('A'), leaf('B')}}, "10100000 11111111"),
     {'B', 'A', 'B', 'A', 'A', 'A', 'A', 'A', 'B', 'B', 'B', 'B', 'B', 'B', 'B', 'B'}},
    {"EndInTheMiddleOfAByte", squeezed(2, kAbTree, "0 10 11", true), {'A', 'B'}},
    {"BitPositionCarriesAcrossSymbols", threeBitCodes(), bytesOf("pqrstuvvutsrqp")},
    {"TreeOf256Nodes", chainOf256(), chainOf256Expected()},
    {"SymbolsPassThroughTheRunLengthStep",
     squeezed(3, {{1, 2}, {leaf('A'), leaf(0x90)}, {leaf(5), kEnd}}, "00 01 10 11"),
     {'A', 'A', 'A', 'A', 'A'}},
    // Symbol 400 is a literal (its low 8 bits, 90h, are written) and the
    // byte that a later count repeats.
    {"SymbolAbove256IsALiteral",
     squeezed(3, {{1, 2}, {leaf(400), leaf(0x90)}, {leaf(3), kEnd}}, "00 01 10 11"),
     {0x90, 0x90, 0x90}},
    // After the marker the whole symbol is the count: 259 gives 258 more.
    {"SymbolAbove256IsAWholeCount",
     squeezed(3, {{1, 2}, {leaf('A'), leaf(0x90)}, {leaf(259), kEnd}}, "00 01 10 11"),
     Bytes(259, 'A')},
    // The packed data end inside the tree: each missing word is the end leaf.
    {"TreeCutShortReadsEndLeaves", {0, 2, 0xFF, 0xBE}, {}},
    {"DataEndInsideASymbol", squeezed(2, kAbTree, "0 10 0 0 0 0 1"), bytesOf("ABAAAA")},
};

INSTANTIATE_TEST_SUITE_P(Squeeze, SqueezeDecodes, ::testing::ValuesIn(kDecodeCases),
                         [](const auto &p) { return std::string(p.param.name); });

struct InvalidCase {
  const char *name;
  Bytes packed;
};

class SqueezeInvalidTree : public ::testing::TestWithParam<InvalidCase> {};

TEST_P(SqueezeInvalidTree, StopsBeforeWritingAnyByte) {
  const InvalidCase &c = GetParam();
  // The first entry fills nodes 0 to 2 of the table; a later tree must not
  // reach them.
  Bytes archive = ArchiveBuilder()
                      .plain(EntrySpec{
                          .name = "FIRST",
                          .method = 4,
                          .packed = squeezed(3, {{1, 2}, {leaf('x'), leaf('y')}, {leaf('z'), kEnd}},
                                             "00 01 10 11"),
                          .crc = crc16(bytesOf("xyz"))})
                      .plain(EntrySpec{.name = "BAD", .method = 4, .packed = c.packed, .crc = 0})
                      .stored("AFTER", bytesOf("never reached"))
                      .end()
                      .bytes();
  MemoryRun run = extract(archive);
  EXPECT_EQ(run.output, kBanner + "Extracting: FIRST\nExtracting: BAD\n" + kInvalidTree);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.files["FIRST"].bytes, bytesOf("xyz"));
  ASSERT_EQ(run.files.count("BAD"), 1u);
  EXPECT_TRUE(run.files["BAD"].bytes.empty());
  EXPECT_EQ(run.files.count("AFTER"), 0u);
}

const InvalidCase kInvalidCases[] = {
    {"Count257", squeezed(257, {}, "")},
    {"CountMinusOne", {0xFF, 0xFF, 0, 0}},
    {"NoPackedData", {}},
    {"OneByteOfCount", {0}},
    {"ChildIndexEqualToTheCount", squeezed(1, {{leaf('A'), 1}}, "0000")},
    {"ChildReachesAnEarlierEntrysNode", squeezed(2, {{leaf('A'), 1}, {2, kEnd}}, "0000")},
    {"ChildOutsideTheTable", squeezed(2, {{leaf('A'), 1}, {0x7FFF, kEnd}}, "0000")},
    {"ChildIndex257", squeezed(1, {{257, kEnd}}, "0")},
};

INSTANTIATE_TEST_SUITE_P(Squeeze, SqueezeInvalidTree, ::testing::ValuesIn(kInvalidCases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(Squeeze, BytesBehindTheEndSymbolGoToTheHeaderSearch) {
  // The end comes in the first byte; the two packed bytes behind it are
  // reported by the search for the next header.
  Bytes packed = cat({squeezed(2, kAbTree, "0 10 11", true), {0x77, 0x77}});
  Bytes archive =
      ArchiveBuilder()
          .plain(EntrySpec{.name = "S", .method = 4, .packed = packed, .crc = crc16(bytesOf("AB"))})
          .stored("NEXT", bytesOf("next"))
          .end()
          .bytes();
  MemoryRun run = extract(archive);
  EXPECT_EQ(run.output, kBanner + "Extracting: S\n"
                                  "An archive entry has a bad header.        2 bytes skipped.\n"
                                  "Extracting: NEXT\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.files["S"].bytes, bytesOf("AB"));
  EXPECT_EQ(run.files["NEXT"].bytes, bytesOf("next"));
}

TEST(Squeeze, NodesOfAnEarlierEntryDoNotLeakIntoASmallerTree) {
  // A one-node tree after a three-node one: only node 0 is walked.
  expectDecoded({
      {Squeezed, squeezed(3, {{1, 2}, {leaf('x'), leaf('y')}, {leaf('z'), kEnd}}, "00 01 10 11"),
       bytesOf("xyz")},
      {Squeezed, squeezed(1, {{leaf('k'), kEnd}}, "0 0 1"), bytesOf("kk")},
      {Squeezed, {0, 0, 0x00}, {}},
  });
}

TEST(Squeeze, EncoderTreesDecode) {
  // The test-side encoder, with either tree: no data (only the end symbol),
  // one distinct symbol, and every byte value.
  Bytes every;
  for (int i = 0; i < 256; ++i)
    every.push_back(static_cast<std::uint8_t>(i));
  const Bytes cases[] = {{}, {'q'}, Bytes(5000, 'q'), bytesOf("abracadabra"), every};
  for (const Bytes &data : cases) {
    expectDecoded({{Squeezed, squeezeEntry(data), data}});
    const Bytes rle = runLengthEncode(data);
    expectDecoded({{Squeezed, squeezeEncode(rle, SqueezeTree::Balanced), data}});
  }
  EXPECT_EQ(squeezeEncode({}), (Bytes{0, 0, 0}));
  EXPECT_EQ(squeezeEncode({}, SqueezeTree::Balanced), (Bytes{0, 0, 0}));
  // The balanced tree of three symbols and the end: every code two bits long.
  EXPECT_EQ(squeezeEncode(bytesOf("abc"), SqueezeTree::Balanced),
            squeezed(3, {{1, 2}, {leaf('a'), leaf('b')}, {leaf('c'), kEnd}}, "00 01 10 11"));
}

} // namespace
} // namespace pellory::testing
