// The CRC-16 of the entries: the block form (crcAddBlock) against the
// bit-by-bit shift register of the tests (support/archive_builder.h), on
// every short length at every alignment, on large blocks, from every running
// value; and, where the CPU can fold, the table path against the folded path.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/test_random.h"
#include "unpack/crc16.h"

namespace pellory::testing {
namespace {

// n bytes that start `offset` bytes past a 16-byte boundary and end where
// their allocation ends, so that AddressSanitizer catches a read past them.
class Block {
public:
  Block(std::size_t n, std::size_t offset)
      : storage_(static_cast<std::uint8_t *>(::operator new (offset + n, std::align_val_t{16}))),
        size_(n), offset_(offset) {}
  Block(const Block &) = delete;
  Block &operator=(const Block &) = delete;
  ~Block() { ::operator delete (storage_, std::align_val_t{16}); }

  std::uint8_t *data() { return storage_ + offset_; }
  std::size_t size() const { return size_; }

  void fillRandom(Rng &rng) {
    for (std::size_t i = 0; i < size_; ++i)
      data()[i] = rng.byte();
  }

private:
  std::uint8_t *storage_;
  std::size_t size_;
  std::size_t offset_;
};

std::uint16_t randomCrc(Rng &rng) {
  return static_cast<std::uint16_t>(rng.next());
}

// Every way into the block CRC: the entry point, the table path and, where
// this CPU has it, the folded path; each must equal the shift register.
void expectAllPathsAgree(std::uint16_t start, const std::uint8_t *p, std::size_t n) {
  const std::uint16_t expected = crc16(start, p, n);
  EXPECT_EQ(crcAddBlock(start, p, n), expected);
  EXPECT_EQ(crc_detail::addBlockTable(start, p, n), expected);
#ifdef PELLORY_CRC16_FOLDING
  if (crc_detail::foldingSupported()) {
    EXPECT_EQ(crc_detail::addBlockFolded(start, p, n), expected);
  }
#endif
}

TEST(Crc16Block, CheckValueOverTheNineDigits) {
  const Bytes digits = bytesOf("123456789");
  EXPECT_EQ(crc16(digits), 0xBB3D);
  EXPECT_EQ(crcAddBlock(0, digits.data(), digits.size()), 0xBB3D);
  EXPECT_EQ(crc16(0, digits.data(), digits.size()), 0xBB3D);
}

// The reference itself: one byte through the shift register is its entry in
// the byte table.
TEST(Crc16Block, ShiftRegisterGivesTheByteTable) {
  for (unsigned i = 0; i < 256; ++i) {
    const auto b = static_cast<std::uint8_t>(i);
    EXPECT_EQ(crc16(0, &b, 1), crcTable[i]) << "byte " << i;
  }
}

// The block form takes sixteen bytes a step; it must agree with the shift
// register at every length, at every alignment of the data and from any running CRC,
// and a block split anywhere must give the same as the whole.
TEST(Crc16, BlockAndByteFormsAgree) {
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 100; ++n)
    lengths.push_back(n);
  for (std::size_t n :
       {127u, 128u, 129u, 255u, 256u, 1000u, 4095u, 4111u, 32767u, 32768u, 65543u, 100003u})
    lengths.push_back(n);
  Rng gen(7);
  for (std::size_t n : lengths) {
    const Bytes data = Rng(n).bytes(n + 8);
    for (std::size_t offset : {0u, 1u, 3u, 7u}) {
      const std::uint8_t *p = data.data() + offset;
      const auto start = static_cast<std::uint16_t>(gen.next());
      SCOPED_TRACE("length " + std::to_string(n) + " offset " + std::to_string(offset));
      EXPECT_EQ(crcAddBlock(start, p, n), crc16(start, p, n));
      EXPECT_EQ(crcAddBlock(0, p, n), crc16(0, p, n));
      const std::size_t split = n == 0 ? 0 : gen.size(n);
      EXPECT_EQ(crcAddBlock(crcAddBlock(start, p, split), p + split, n - split),
                crcAddBlock(start, p, n));
    }
  }
}

// Every length up to 600 (below and above the folding threshold, the eight
// lanes of 128 bytes and the odd bytes after the last lane), at every
// alignment, from a random running CRC.
TEST(Crc16Block, EveryShortLengthAtEveryOffset) {
  Rng gen(1);
  for (std::size_t n = 0; n <= 600; ++n) {
    for (std::size_t offset = 0; offset < 16; ++offset) {
      Block block(n, offset);
      block.fillRandom(gen);
      SCOPED_TRACE("length " + std::to_string(n) + " offset " + std::to_string(offset));
      expectAllPathsAgree(randomCrc(gen), block.data(), n);
    }
  }
}

TEST(Crc16Block, LargeBlocksAtEveryOffset) {
  Rng gen(2);
  for (std::size_t n : {1000u, 4095u, 4096u, 4111u, 32767u, 32768u, 65536u, 65551u, 131072u,
                        (1u << 20) - 1, 1u << 20}) {
    for (std::size_t offset = 0; offset < 16; ++offset) {
      Block block(n, offset);
      block.fillRandom(gen);
      SCOPED_TRACE("length " + std::to_string(n) + " offset " + std::to_string(offset));
      expectAllPathsAgree(randomCrc(gen), block.data(), n);
    }
  }
}

// Each single bit set in an otherwise empty block, at every position: a
// wrong multiplier for any lane or for the final reduction shows here.
TEST(Crc16Block, EverySingleBitPosition) {
  for (std::size_t n : {16u, 31u, 32u, 47u, 127u, 128u, 129u, 144u, 255u, 256u, 300u}) {
    Block block(n, 0);
    for (std::size_t i = 0; i < n; ++i)
      block.data()[i] = 0;
    for (std::size_t bit = 0; bit < 8 * n; ++bit) {
      block.data()[bit / 8] = static_cast<std::uint8_t>(1u << (bit % 8));
      SCOPED_TRACE("length " + std::to_string(n) + " bit " + std::to_string(bit));
      expectAllPathsAgree(0, block.data(), n);
      block.data()[bit / 8] = 0;
    }
  }
}

// Blocks of one byte repeated (all zeros, all ones, a lone bit in each byte)
// from start values with no bits, all bits or an end bit set: every product
// and carry-less sum at its fullest or empty.
TEST(Crc16Block, UniformBlocks) {
  for (std::uint8_t fill :
       {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0x80}, std::uint8_t{0x01}}) {
    for (std::size_t n : {32u, 100u, 128u, 1024u, 65536u}) {
      Block block(n, 0);
      for (std::size_t i = 0; i < n; ++i)
        block.data()[i] = fill;
      for (unsigned start : {0x0000u, 0xFFFFu, 0x8000u, 0x0001u}) {
        SCOPED_TRACE("fill " + std::to_string(fill) + " length " + std::to_string(n) + " start " +
                     std::to_string(start));
        expectAllPathsAgree(static_cast<std::uint16_t>(start), block.data(), n);
      }
    }
  }
}

// The running CRC enters the first two bytes of the first lane: every one of
// the 65536 start values, on a block long enough to fold.
TEST(Crc16Block, EveryStartValue) {
  Rng gen(3);
  Block block(200, 5);
  block.fillRandom(gen);
  const std::uint16_t fromZero = crc16(0, block.data(), block.size());
  Block zeros(200, 0);
  for (std::size_t i = 0; i < zeros.size(); ++i)
    zeros.data()[i] = 0;
  for (unsigned start = 0; start <= 0xFFFF; ++start) {
    const auto s = static_cast<std::uint16_t>(start);
    // The CRC is linear in its start: that of the data from 0, XOR that of as
    // many zero bytes from the start.
    const auto expected =
        static_cast<std::uint16_t>(fromZero ^ crc_detail::addBlockTable(s, zeros.data(), 200));
    ASSERT_EQ(crcAddBlock(s, block.data(), block.size()), expected) << "start " << start;
  }
  // The linearity, from the reference, for a few starts.
  for (unsigned start : {0x0001u, 0x8000u, 0xBB3Du, 0xFFFFu}) {
    const auto s = static_cast<std::uint16_t>(start);
    EXPECT_EQ(crc16(s, block.data(), 200),
              static_cast<std::uint16_t>(fromZero ^ crc16(s, zeros.data(), 200)));
  }
}

// A block cut anywhere into two gives the CRC of the whole, however the two
// pieces fall on either side of the folding threshold and the lane bounds.
TEST(Crc16Block, SplitAnywhere) {
  Rng gen(4);
  Block block(700, 3);
  block.fillRandom(gen);
  const std::uint16_t start = randomCrc(gen);
  const std::uint16_t whole = crc16(start, block.data(), block.size());
  for (std::size_t cut = 0; cut <= block.size(); ++cut) {
    const std::uint16_t first = crcAddBlock(start, block.data(), cut);
    EXPECT_EQ(crcAddBlock(first, block.data() + cut, block.size() - cut), whole) << "cut " << cut;
  }
}

#ifdef PELLORY_CRC16_FOLDING
// The two paths directly, on random lengths up to 5000 at random offsets.
TEST(Crc16Block, TablePathEqualsFoldedPath) {
  if (!crc_detail::foldingSupported())
    GTEST_SKIP() << "this CPU has no PCLMULQDQ and SSE4.1: only the table path runs";
  Rng gen(5);
  for (int i = 0; i < 3000; ++i) {
    const std::size_t n = gen.below(5001);
    const std::size_t offset = gen.below(16);
    Block block(n, offset);
    block.fillRandom(gen);
    const std::uint16_t start = randomCrc(gen);
    ASSERT_EQ(crc_detail::addBlockFolded(start, block.data(), n),
              crc_detail::addBlockTable(start, block.data(), n))
        << "length " << n << " offset " << offset << " start " << start;
  }
}
#endif

} // namespace
} // namespace pellory::testing
