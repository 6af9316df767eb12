// The run-length step (repeat marker 90h), driven on packed entries (method
// 3) through the packed-byte source and the byte sink.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/encoders.h"
#include "support/expect_decoded.h"
#include "support/unpack_road.h"

namespace pellory::testing {
namespace {

Bytes repeat(std::size_t n, std::uint8_t b) {
  return Bytes(n, b);
}

struct RunCase {
  const char *name;
  Bytes packed;
  Bytes expected;
};

class RunLengthCases : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunLengthCases, ExpandsOnePackedEntry) {
  // A literal Z first, so that a count before any literal of this entry
  // repeats a known byte.
  const RunCase &c = GetParam();
  expectDecoded({{3, {'Z'}, {'Z'}}, {3, c.packed, c.expected}});
}

const RunCase kRunCases[] = {
    {"CountFiveGivesFiveInAll", {'A', 0x90, 5}, repeat(5, 'A')},
    {"CountTwo", {'A', 0x90, 2}, {'A', 'A'}},
    {"CountOneAddsNothing", {'A', 0x90, 1}, {'A'}},
    {"MarkerZeroIsALiteralMarker", {0x90, 0}, {0x90}},
    {"TwoLiteralMarkers", {0x90, 0, 0x90, 0}, {0x90, 0x90}},
    {"CountAfterLiteralMarkerRepeatsTheByteBefore", {'A', 0x90, 0, 0x90, 3}, {'A', 0x90, 'A', 'A'}},
    {"CountAfterARepeatRepeatsTheSameLiteral", {'A', 0x90, 3, 0x90, 3}, repeat(5, 'A')},
    {"MarkerAsCountRepeats143Times", {'B', 0x90, 0x90}, repeat(144, 'B')},
    {"MarkerAsCountAtTheStartRepeatsTheEarlierEntrysLiteral",
     {0x90, 0x90, 'C'},
     cat({repeat(143, 'Z'), {'C'}})},
    {"CountBeforeAnyLiteralOfTheEntry", {0x90, 4, 'D'}, {'Z', 'Z', 'Z', 'D'}},
    {"TrailingMarkerDeliversNothing", {'E', 'F', 0x90}, {'E', 'F'}},
    {"LargestCount", {'G', 0x90, 255}, repeat(255, 'G')},
    {"LiteralZeroAndCount", {0, 0x90, 4}, repeat(4, 0)},
    {"MarkerByteIsNotALiteralForLaterCounts",
     {'H', 0x90, 0, 0x90, 0, 0x90, 2},
     {'H', 0x90, 0x90, 'H'}},
    {"EmptyEntry", {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Packed, RunLengthCases, ::testing::ValuesIn(kRunCases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(RunLength, LastByteIsKeptAcrossEntriesAndMethods) {
  // Stored and squashed entries do not pass through the run-length step, so
  // they leave the last literal alone; squeezed and crunched data do pass.
  expectDecoded({
      {3, {'Q', 'R'}, {'Q', 'R'}},
      {2, {'S', 'T'}, {'S', 'T'}},
      {9, squashEncode({'U', 'V'}), {'U', 'V'}},
      {3, {0x90, 3}, {'R', 'R'}},
      {4, squeezeEncode({'W'}), {'W'}},
      {3, {0x90, 2}, {'W'}},
      {8, crunchEncode({'X', 'Y'}), {'X', 'Y'}},
      {3, {0x90, 3}, {'Y', 'Y'}},
  });
}

TEST(RunLength, AMarkerAtTheEndOfAnEntryDoesNotCarryOver) {
  // The next entry starts in the normal state: its 90h is a marker, not the
  // count 144 of the first entry's trailing marker.
  expectDecoded({{3, {'A', 0x90}, {'A'}}, {3, {0x90, 3}, {'A', 'A'}}});
}

TEST(RunLength, LastByteIsZeroBeforeTheFirstLiteral) {
  expectDecoded({{3, {0x90, 4, 'x'}, {0, 0, 0, 'x'}}});
}

TEST(RunLength, MarkerAndCountAcrossLargeBlocks) {
  // Markers and counts that straddle every 32 KB boundary of the packed data
  // and of the output.
  Bytes packed;
  Bytes expected;
  for (std::size_t i = 0; packed.size() < 140000; ++i) {
    const auto b = static_cast<std::uint8_t>('a' + i % 26);
    const auto n = static_cast<std::uint8_t>(3 + i % 11);
    packed.insert(packed.end(), {b, 0x90, n, 0x90, 0});
    expected.insert(expected.end(), n, b);
    expected.push_back(0x90);
  }
  expectDecoded({{3, packed, expected}});
}

TEST(RunLength, EncoderFormsMatchTheMarkerRules) {
  // The test-side encoder, checked against hand-written forms.
  struct Case {
    Bytes data;
    Bytes packed;
  };
  const Case cases[] = {
      {{}, {}},
      {{'A', 'A'}, {'A', 'A'}},
      {repeat(3, 'A'), {'A', 0x90, 3}},
      {repeat(255, 'A'), {'A', 0x90, 255}},
      {repeat(256, 'A'), {'A', 0x90, 255, 'A'}},
      {repeat(257, 'A'), {'A', 0x90, 255, 'A', 'A'}},
      {repeat(300, 'A'), {'A', 0x90, 255, 'A', 0x90, 45}},
      {repeat(3, 0x90), {0x90, 0, 0x90, 0, 0x90, 0}},
      {{'B', 0x90, 0x90, 'B'}, {'B', 0x90, 0, 0x90, 0, 'B'}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(runLengthEncode(c.data), c.packed);
}

} // namespace
} // namespace pellory::testing
