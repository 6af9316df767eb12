// The byte sink: single values, spans and repeats, in any mix and through
// file buffers of any size, must give the file and the CRC that emitByte
// one value at a time gives: the low 8 bits of each value, a linefeed behind
// each 13 while linefeeds are added (not behind a wider value whose low
// byte is 13), and a CRC that leaves the linefeeds out.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/unpack_road.h"

namespace pellory::testing {
namespace {

// One delivery to the sink.
struct Delivery {
  enum Kind { Byte, Span, Repeat } kind;
  std::int16_t value = 0; // Byte and Repeat
  std::size_t count = 0;  // Repeat
  Bytes span;             // Span
};

// The deliveries as single values.
std::vector<std::int16_t> values(const std::vector<Delivery> &deliveries) {
  std::vector<std::int16_t> out;
  for (const Delivery &d : deliveries) {
    if (d.kind == Delivery::Span)
      out.insert(out.end(), d.span.begin(), d.span.end());
    else
      out.insert(out.end(), d.kind == Delivery::Repeat ? d.count : 1, d.value);
  }
  return out;
}

// The deliveries made at random: short and long spans, short and long
// repeats, bytes, carriage returns and values above 255.
std::vector<Delivery> randomDeliveries(std::uint32_t seed) {
  std::mt19937 gen(seed);
  const std::int16_t kValues[] = {13, 10, 0x90, 0, 255, 0x10D, 0x141, 'a'};
  std::vector<Delivery> out;
  for (std::size_t total = 0; total < 200000;) {
    Delivery d{static_cast<Delivery::Kind>(gen() % 3)};
    if (d.kind == Delivery::Span) {
      d.span.resize(gen() % 8 == 0 ? 1000 + gen() % 70000 : gen() % 40);
      for (auto &b : d.span)
        b = static_cast<std::uint8_t>(gen() % 4 == 0 ? 13 : gen() & 0xFF);
      total += d.span.size();
    } else {
      d.value = gen() % 2 == 0 ? kValues[gen() % 8] : static_cast<std::int16_t>(gen() & 0xFF);
      d.count = d.kind == Delivery::Byte ? 1 : gen() % 8 == 0 ? gen() % 70000 : gen() % 300;
      total += d.count;
    }
    out.push_back(std::move(d));
  }
  return out;
}

TEST(ByteSink, SpansRepeatsAndBytesGiveWhatSingleValuesGive) {
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    const std::vector<Delivery> deliveries = randomDeliveries(seed);
    for (bool linefeeds : {false, true}) {
      // Free blocks giving file buffers of 32767, 576 and 1 bytes, the
      // first also gathered into transfers of 128 KiB as the extraction's.
      for (std::int32_t freeBlock : {-1, 1 << 20, 1600, 1025}) {
        const std::size_t gather = freeBlock < 0 ? 128 * 1024 : 0;
        freeBlock = freeBlock < 0 ? 1 << 20 : freeBlock;
        SCOPED_TRACE("seed " + std::to_string(seed) + (linefeeds ? ", linefeeds" : "") +
                     ", free block " + std::to_string(freeBlock) + ", gathered " +
                     std::to_string(gather));
        Bytes file;
        Bytes delivered;
        for (std::int16_t v : values(deliveries)) {
          delivered.push_back(static_cast<std::uint8_t>(v));
          file.push_back(static_cast<std::uint8_t>(v));
          if (linefeeds && v == 13)
            file.push_back(10);
        }
        UnpackRoad road({}, "", freeBlock);
        road.gather = gather;
        road.startEntry(0, linefeeds);
        for (const Delivery &d : deliveries) {
          if (d.kind == Delivery::Byte)
            road.sink.emitByte(d.value);
          else if (d.kind == Delivery::Span)
            road.sink.emitSpan(d.span);
          else
            road.sink.emitRepeat(d.value, d.count);
        }
        UnpackRoad::Output out = road.finishEntry();
        EXPECT_EQ(out.file, file);
        EXPECT_EQ(out.crc, crc16(delivered));
      }
    }
  }
}

TEST(ByteSink, EveryEntryStartsAFreshCrcAndItsOwnLinefeedRule) {
  UnpackRoad road({});
  road.startEntry(0, true);
  road.sink.emitSpan(bytesOf("1234\r"));
  road.sink.emitByte('5');
  EXPECT_EQ(road.finishEntry().file, bytesOf("1234\r\n5"));
  road.startEntry(0, false);
  road.sink.emitSpan(bytesOf("1234\r5678"));
  road.sink.emitByte('9');
  UnpackRoad::Output out = road.finishEntry();
  EXPECT_EQ(out.file, bytesOf("1234\r56789"));
  EXPECT_EQ(out.crc, crc16(bytesOf("1234\r56789")));
}

} // namespace
} // namespace pellory::testing
