// The packed-byte source: the packedLength limit, unGarbling, and the spans
// it lends, which must hold the very bytes nextPackedByte would give, leave
// the archive as it was for every byte not taken, and let every decoder's
// fast path decode the same with a password and with the smallest buffers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "support/archive_builder.h"
#include "support/encoders.h"
#include "support/test_input.h"
#include "support/test_random.h"
#include "support/unpack_road.h"
#include "unpack/packed_source.h"
#include "unpack/squeeze.h"

namespace pellory::testing {
namespace {

Bytes slice(const Bytes &b, std::size_t from, std::size_t to) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
               b.begin() + static_cast<std::ptrdiff_t>(to));
}

const std::string kEighty = std::string(40, 'Q') + std::string(39, 'Z') + "~";

// Archive buffers as the program makes them from free blocks of 1 MiB, 8192,
// 1600 and 1025 bytes.
const std::size_t kReadSizes[] = {32767, 3840, 544, 256};
const std::string kPasswords[] = {"", "K3Y", kEighty};

// A packed-byte source on an archive held in memory.
struct SourceOn {
  SourceOn(Bytes archive, std::string key, std::size_t readSize = 32767)
      : input(std::move(archive)), password(std::move(key)), source(reader, password) {
    reader.openArchive(input, readSize, "A");
  }
  // The archive's bytes from where it stands to its end.
  Bytes rest() {
    Bytes out;
    for (std::int16_t c = reader.readArchiveByte(); c >= 0; c = reader.readArchiveByte())
      out.push_back(static_cast<std::uint8_t>(c));
    return out;
  }
  TestInput input;
  ArchiveReader reader;
  std::string password;
  PackedSource source;
};

// How an entry's bytes are taken: one at a time, copied into spans of
// several sizes, or lent spans taken in part with single bytes between them.
enum class Taking { Bytes, Spans, Mixed };

Bytes takeAll(PackedSource &source, Taking taking) {
  Bytes out;
  if (taking == Taking::Spans) {
    for (std::size_t round = 0;; ++round) {
      Bytes span(1 + round % 7 * 1000);
      const std::size_t n = source.fill(span);
      out.insert(out.end(), span.begin(), span.begin() + static_cast<std::ptrdiff_t>(n));
      if (n < span.size())
        return out;
    }
  }
  for (std::size_t round = 0;; ++round) {
    if (taking == Taking::Mixed && round % 2 == 0) {
      std::span<const std::uint8_t> s = source.lendPacked();
      const std::size_t part = s.size() / 3 + round % 5;
      if (part <= s.size()) {
        out.insert(out.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(part));
        source.dropPacked(part);
      }
      continue;
    }
    std::int16_t value = source.nextPackedByte();
    if (value < 0)
      return out;
    out.push_back(static_cast<std::uint8_t>(value));
  }
}

TEST(PackedSource, SpansAndSingleBytesTakeTheSameBytes) {
  const Bytes plain = Rng(5).bytes(70001);
  for (const std::string &password : kPasswords) {
    const Bytes archive = garble(plain, password);
    for (std::size_t readSize : kReadSizes) {
      for (Taking taking : {Taking::Bytes, Taking::Spans, Taking::Mixed}) {
        SCOPED_TRACE("password '" + password + "', reads of " + std::to_string(readSize) +
                     ", taking " + std::to_string(static_cast<int>(taking)));
        SourceOn road(archive, password, readSize);
        road.source.startEntry(50000);
        EXPECT_EQ(takeAll(road.source, taking), slice(plain, 0, 50000));
        EXPECT_EQ(road.source.packedLeft(), 0u);
        // The bytes behind the entry, as they stand in the archive.
        EXPECT_EQ(road.rest(), slice(archive, 50000, archive.size()));
      }
    }
  }
}

// Bytes that were lent, and so unGarbled into the source's block, but not
// taken: the next header search reads them as the archive holds them.
TEST(PackedSource, BytesLentButNotTakenStayInTheArchive) {
  const Bytes plain = Rng(6).bytes(3000);
  for (const std::string &password : kPasswords) {
    SCOPED_TRACE("password '" + password + "'");
    const Bytes archive = garble(plain, password);
    SourceOn road(archive, password);
    road.source.startEntry(2000);
    EXPECT_TRUE(road.source.lendPacked().empty()) << "nothing is read yet";
    EXPECT_EQ(road.source.nextPackedByte(), plain[0]);
    std::span<const std::uint8_t> s = road.source.lendPacked();
    ASSERT_GE(s.size(), 100u);
    EXPECT_EQ(Bytes(s.begin(), s.begin() + 100), slice(plain, 1, 101));
    road.source.dropPacked(6);
    EXPECT_EQ(road.source.nextPackedByte(), plain[7]);
    EXPECT_EQ(road.source.lendPacked().front(), plain[8]);
    EXPECT_EQ(road.rest(), slice(archive, 8, archive.size()));
  }
}

// Every entry unGarbles from the password's first character again.
TEST(PackedSource, EveryEntryStartsAtThePasswordsFirstCharacter) {
  const Bytes first = Rng(7).bytes(4099), second = Rng(8).bytes(10000);
  const Bytes archive = cat({garble(first, "K3Y"), garble(second, "K3Y")});
  SourceOn road(archive, "K3Y", 544);
  for (const Bytes &plain : {first, second}) {
    road.source.startEntry(static_cast<std::uint32_t>(plain.size()));
    EXPECT_EQ(takeAll(road.source, Taking::Mixed), plain);
  }
}

TEST(PackedSource, EndsAtThePackedLengthOrTheArchivesEnd) {
  SourceOn road({0x12, 0x34, 0x56}, "");
  road.source.startEntry(0);
  EXPECT_EQ(road.source.nextPackedByte(), -1);
  EXPECT_TRUE(road.source.lendPacked().empty());
  road.source.startEntry(2);
  EXPECT_EQ(road.source.nextPackedWord(), 0x1234);
  EXPECT_EQ(road.source.nextPackedWord(), -257) << "both bytes past the packed length";
  road.source.startEntry(100);
  EXPECT_EQ(road.source.lendPacked().size(), 1u);
  EXPECT_EQ(road.source.nextPackedWord(), 0x56 * 256 - 1) << "the second byte past the end";
  EXPECT_EQ(road.source.nextPackedByte(), -1);
  EXPECT_EQ(road.source.packedLeft(), 97u) << "every byte that found the end counts as taken";
}

// Each decoder's fast paths (spans lent whole, LZW groups taken at once,
// squeezed codes looked up) and its single-byte paths, wherever the buffers
// cut the data, and with a password, decode exactly the same, and leave the
// bytes behind the entry as the archive holds them.
TEST(PackedSource, EveryDecoderGivesTheSameBytesWithAPasswordAndSmallBuffers) {
  const Bytes data = cat({sampleData("text", 90000, 3), sampleData("runs", 30000, 4)});
  const Bytes behind = {0x1A, 0x77, 0x90};
  for (std::uint8_t method : {Packed, Squeezed, Crunched, Squashed}) {
    const Bytes packed = packFor(method, data);
    const std::size_t length = packed.size();
    const Bytes archive = cat({packed, behind});
    for (const std::string &password : kPasswords) {
      const Bytes stored = garble(archive, password);
      for (std::size_t readSize : kReadSizes) {
        SCOPED_TRACE("method " + std::to_string(method) + ", password '" + password +
                     "', reads of " + std::to_string(readSize));
        UnpackRoad road(stored, password, readSize);
        UnpackRoad::Output out = road.decode(method, static_cast<std::uint32_t>(length));
        EXPECT_EQ(out.file, data);
        EXPECT_EQ(out.crc, crc16(data));
        EXPECT_EQ(out.left, 0u);
        EXPECT_EQ(road.rest(), slice(stored, length, stored.size()));
      }
    }
  }
}

// A squeezed entry ends at its end symbol: the packed bytes behind it, lent
// to the lookup and unGarbled with the rest, are not taken.
TEST(PackedSource, BytesBehindTheEndSymbolAreNotTaken) {
  const Bytes data = sampleData("text", 20000, 9);
  const Bytes packed = squeezeEntry(data);
  const std::size_t length = packed.size();
  const Bytes behind = {0x1A, 0x77, 0x90};
  const Bytes archive = cat({packed, behind});
  for (const std::string &password : kPasswords) {
    SCOPED_TRACE("password '" + password + "'");
    const Bytes stored = garble(archive, password);
    SourceOn road(stored, password);
    Bytes decoded(runLengthEncode(data).size() + 1);
    road.source.startEntry(static_cast<std::uint32_t>(archive.size()));
    SqueezeDecoder squeeze(road.source);
    ASSERT_TRUE(squeeze.readSqueezeTree());
    EXPECT_EQ(squeeze.fill(decoded), runLengthEncode(data).size());
    EXPECT_EQ(road.source.packedLeft(), behind.size());
    EXPECT_EQ(road.rest(), slice(stored, length, stored.size()));
  }
}

} // namespace
} // namespace pellory::testing
