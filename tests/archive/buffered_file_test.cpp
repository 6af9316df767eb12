// The archive's byte channel on an input held in memory, which records the
// size of every read and skip, and the archive-level byte operations on top
// of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/buffered_file.h"
#include "support/archive_builder.h"
#include "support/open_archive.h"
#include "support/test_input.h"

namespace pellory::testing {
namespace {

using Sizes = std::vector<std::size_t>;

Bytes counting(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i)
    b[i] = static_cast<std::uint8_t>(i);
  return b;
}

// A channel with a buffer of `size` bytes on the input.
struct Channel {
  Channel(Bytes bytes, std::size_t size) : input(std::move(bytes)) {
    file.openBufferedFile(input, size);
  }
  // Every byte left.
  Bytes rest() {
    Bytes out;
    while (!file.atEndOfData())
      out.push_back(file.readBufferedByte());
    return out;
  }
  // The next byte, or -1 at the end.
  int next() { return file.atEndOfData() ? -1 : file.readBufferedByte(); }

  TestInput input;
  BufferedFile file;
};

TEST(BufferedFile, ReadingTransfersWholeBuffers) {
  Channel c(counting(100), 32);
  EXPECT_TRUE(c.input.readSizes.empty()) << "open reads nothing";
  EXPECT_EQ(c.rest(), counting(100));
  EXPECT_EQ(c.input.readSizes, Sizes({32, 32, 32, 4, 0}));
}

// Bytes pass unchanged: 1Ah (the old end-of-text mark), carriage returns and
// zeros are data, and the data end only where the file does.
TEST(BufferedFile, EveryByteValueIsData) {
  Bytes data = {'a', 0x1A, 'b', 0x0D, 0x0A, 0x00, 0x1A, 0xFF, 0x1A};
  for (int i = 0; i < 256; ++i)
    data.push_back(static_cast<std::uint8_t>(i));
  Channel c(data, 5);
  EXPECT_EQ(c.rest(), data);
}

TEST(BufferedFile, EmptyFileIsAtEndAtOnce) {
  Channel c({}, 16);
  EXPECT_TRUE(c.file.atEndOfData());
  EXPECT_TRUE(c.file.atEndOfData());
  EXPECT_FALSE(c.file.readFailed());
}

// One channel opened again with other sizes, as a reader of many archives
// would: each open reads with its own buffer size.
TEST(BufferedFile, ReopeningUsesTheNewSize) {
  TestInput input(counting(100));
  BufferedFile file;
  file.openBufferedFile(input, 10);
  EXPECT_FALSE(file.atEndOfData());
  EXPECT_EQ(file.readBufferedByte(), 0);
  file.closeBufferedFile();
  file.openBufferedFile(input, 60);
  Bytes rest;
  while (!file.atEndOfData())
    rest.push_back(file.readBufferedByte());
  const Bytes all = counting(100);
  EXPECT_EQ(rest, Bytes(all.begin() + 10, all.end()));
  EXPECT_EQ(input.readSizes, Sizes({10, 60, 30, 0}));
}

TEST(BufferedFile, ABufferOfOneByteWorks) {
  Channel c(counting(5), 1);
  EXPECT_EQ(c.rest(), counting(5));
  EXPECT_EQ(c.input.readSizes, Sizes({1, 1, 1, 1, 1, 0}));
}

// A failed read ends the data, and the channel says so; it reads no more.
TEST(BufferedFile, AFailedReadEndsTheDataAndIsRemembered) {
  Channel c(counting(100), 16);
  c.input.readErrorAt = 40;
  const Bytes all = counting(100);
  EXPECT_EQ(c.rest(), Bytes(all.begin(), all.begin() + 40));
  EXPECT_TRUE(c.file.readFailed());
  EXPECT_EQ(c.file.readError(), EIO);
  const std::size_t reads = c.input.readSizes.size();
  EXPECT_TRUE(c.file.atEndOfData());
  EXPECT_EQ(c.input.readSizes.size(), reads);
}

// Skips: where the next byte comes from. A file of 300 bytes, a buffer of
// 100, one byte read first (99 fetched and not delivered); the same over a
// pipe, whose bytes are read and dropped.
struct SkipCase {
  const char *what;
  std::int32_t count;
  int nextByte; // the byte expected next: its position in the file, or -1 at the end
};

TEST(BufferedFile, SkipMovesTheLogicalPosition) {
  const std::vector<SkipCase> cases = {
      {"inside the buffer", 10, 11},
      {"zero", 0, 1},
      {"to the last fetched byte", 98, 99},
      {"to the end of the buffer", 99, 100},
      {"just beyond the buffer", 100, 101},
      {"beyond the buffer", 150, 151},
      {"to the last byte of the file", 298, 299},
      {"to the end of the file", 299, -1},
      {"past the end of the file", 1000, -1},
      {"the largest count", INT32_MAX, -1},
      {"minus one", -1, 1},
      {"the most negative count", INT32_MIN, 1},
  };
  const Bytes data = counting(300);
  for (const bool pipe : {false, true}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(c.what) + (pipe ? " (a pipe)" : ""));
      OpenArchive a(data, 100);
      a.input.seekable = !pipe;
      ASSERT_EQ(a.archive.readArchiveByte(), 0);
      a.archive.skipArchiveBytes(c.count);
      int expected = c.nextByte < 0 ? -1 : data[static_cast<std::size_t>(c.nextByte)];
      EXPECT_EQ(a.archive.readArchiveByte(), expected);
      if (c.nextByte >= 0) {
        Bytes rest;
        for (std::int16_t b = a.archive.readArchiveByte(); b >= 0; b = a.archive.readArchiveByte())
          rest.push_back(static_cast<std::uint8_t>(b));
        EXPECT_EQ(rest, Bytes(data.begin() + c.nextByte + 1, data.end()));
      } else {
        EXPECT_EQ(a.archive.readArchiveByte(), -1) << "the end stays the end";
      }
    }
  }
}

// A skip beyond the fetched bytes moves the input and refills from the new
// position, in one read of the buffer's size; a pipe's bytes are read
// through the buffer instead.
// A skip that lands a buffer or more beyond the fetched bytes moves the
// input; a shorter one reads on, the next read taking those bytes along.
TEST(BufferedFile, SkipBeyondTheBufferMovesTheInput) {
  Channel c(counting(600), 100);
  ASSERT_EQ(c.next(), 0);
  c.file.skipBufferedBytes(150);
  EXPECT_EQ(c.next(), 151);
  EXPECT_EQ(c.input.readSizes, Sizes({100, 100}));
  EXPECT_TRUE(c.input.skips.empty());
  c.file.skipBufferedBytes(250);
  EXPECT_EQ(c.next(), static_cast<std::uint8_t>(402));
  EXPECT_EQ(c.input.readSizes, Sizes({100, 100, 100}));
  EXPECT_EQ(c.input.skips, std::vector<std::uint64_t>{202});

  Channel pipe(counting(300), 100);
  pipe.input.seekable = false;
  ASSERT_EQ(pipe.next(), 0);
  pipe.file.skipBufferedBytes(150);
  EXPECT_EQ(pipe.next(), 151);
  EXPECT_EQ(pipe.input.readSizes, Sizes({100, 100})) << "the second read holds byte 151";
}

// A skip on a channel whose buffer is still empty (right after the open)
// moves the input itself.
TEST(BufferedFile, SkipBeforeTheFirstRead) {
  OpenArchive a(counting(300), 100);
  a.archive.skipArchiveBytes(105);
  EXPECT_EQ(a.archive.readArchiveByte(), 105);
  a.archive.skipArchiveBytes(-5);
  EXPECT_EQ(a.archive.readArchiveByte(), 106);
  EXPECT_EQ(a.input.skips, std::vector<std::uint64_t>{105});
}

// A negative count never moves backwards, wherever the channel stands.
TEST(BufferedFile, NegativeSkipNeverMovesBack) {
  OpenArchive a(counting(50), 8);
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(a.archive.readArchiveByte(), i);
  int expected = 20;
  for (std::int32_t back : {-1, -8, -20, -1000, INT32_MIN}) {
    a.archive.skipArchiveBytes(back);
    EXPECT_EQ(a.archive.readArchiveByte(), expected++) << back;
  }
  // Also with the buffer used up to its last fetched byte.
  while (expected % 8 != 0)
    ASSERT_EQ(a.archive.readArchiveByte(), expected++);
  a.archive.skipArchiveBytes(-1);
  EXPECT_EQ(a.archive.readArchiveByte(), expected++);
  Bytes rest;
  for (std::int16_t b = a.archive.readArchiveByte(); b >= 0; b = a.archive.readArchiveByte())
    rest.push_back(static_cast<std::uint8_t>(b));
  const Bytes all = counting(50);
  EXPECT_EQ(rest, Bytes(all.begin() + expected, all.end()));
}

TEST(ArchiveBytes, OpenSetsTheFlagsAndReadsNothing) {
  OpenArchive a(counting(3));
  EXPECT_TRUE(a.archive.archiveOpen());
  EXPECT_TRUE(a.input.readSizes.empty());
  OpenArchive empty(Bytes{});
  EXPECT_TRUE(empty.archive.archiveOpen());
  EXPECT_EQ(empty.archive.readArchiveByte(), -1);
}

TEST(ArchiveBytes, ReadArchiveByteToTheEndAndBeyond) {
  OpenArchive a(Bytes{0x1A, 0x00, 0xFF});
  EXPECT_EQ(a.archive.readArchiveByte(), 0x1A);
  EXPECT_EQ(a.archive.readArchiveByte(), 0x00);
  EXPECT_EQ(a.archive.readArchiveByte(), 0xFF);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(a.archive.readArchiveByte(), -1);
}

TEST(ArchiveBytes, ReadArchiveBytesFillsPastTheEndWithFF) {
  OpenArchive a(Bytes{1, 2, 3, 4});
  a.archive.readArchiveByte();
  a.archive.readArchiveByte();
  std::uint8_t dest[6] = {9, 9, 9, 9, 9, 9};
  a.archive.readArchiveBytes(dest, 5);
  EXPECT_EQ(Bytes(dest, dest + 6), Bytes({3, 4, 0xFF, 0xFF, 0xFF, 9}));
  EXPECT_EQ(a.archive.readArchiveByte(), -1);
}

TEST(ArchiveBytes, ReadArchiveBytesOfNoneOrFewerChangesNothing) {
  for (int n : {0, -3, -32768}) {
    SCOPED_TRACE(n);
    OpenArchive a(Bytes{1, 2});
    std::uint8_t dest[4] = {9, 9, 9, 9};
    a.archive.readArchiveBytes(dest, n);
    EXPECT_EQ(Bytes(dest, dest + 4), Bytes({9, 9, 9, 9}));
    EXPECT_EQ(a.archive.readArchiveByte(), 1) << "nothing was read";
  }
}

TEST(ArchiveBytes, SkipPastTheEndIsNoError) {
  OpenArchive a(counting(10));
  a.archive.skipArchiveBytes(11);
  EXPECT_EQ(a.archive.readArchiveByte(), -1);
  EXPECT_FALSE(a.archive.readFailed());
}

TEST(ArchiveBytes, CloseArchiveOnlyWhenOpen) {
  OpenArchive a(counting(10));
  a.archive.closeArchive();
  EXPECT_FALSE(a.archive.archiveOpen());
  a.archive.closeArchive();
  EXPECT_FALSE(a.archive.archiveOpen());
}

} // namespace
} // namespace pellory::testing
