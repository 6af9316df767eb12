// The buffered file channel on an in-memory platform, which records the size
// of every transfer, and the archive-level byte operations on top of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <span>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/buffered_file.h"
#include "platform/memory_platform.h"
#include "shell/shell.h"
#include "support/archive_builder.h"
#include "support/open_archive.h"

namespace pellory::testing {
namespace {

using Sizes = std::vector<std::size_t>;

// A reporter for channels tested on their own: a warning is noted, a fatal
// error unwinds as the shell's does.
struct NotingReporter final : Reporter {
  std::string noted;
  void warn(std::string_view message) override { noted.append(message).append("\n"); }
  void report(std::string_view line) override { noted.append(line).append("\n"); }
  [[noreturn]] void fatalError(std::string_view message) override {
    noted.append("Fatal error: ").append(message).append("\n");
    throw FatalExit{};
  }
};

NotingReporter &quiet() {
  static NotingReporter reporter;
  return reporter;
}

Bytes counting(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i)
    b[i] = static_cast<std::uint8_t>(i);
  return b;
}

// Reads every byte left on a reading channel.
Bytes readRest(BufferedFile &file) {
  Bytes out;
  while (!file.atEndOfData())
    out.push_back(file.readBufferedByte());
  return out;
}

// The next byte of a reading channel, or -1 at the end.
int next(BufferedFile &file) {
  return file.atEndOfData() ? -1 : file.readBufferedByte();
}

TEST(BufferedFile, WritingExactlyOneBufferIsOneTransferAndCloseAddsNone) {
  MemoryPlatform platform;
  BufferedFile file(platform, quiet());
  ASSERT_TRUE(file.openBufferedFile("OUT", true, 16));
  EXPECT_EQ(file.channelMode, ChannelMode::Writing);
  const Bytes data = counting(16);
  for (std::uint8_t b : data)
    file.writeBufferedByte(b);
  EXPECT_EQ(platform.writeSizes, Sizes({16}));
  EXPECT_EQ(platform.files["OUT"].bytes, data);
  file.closeBufferedFile();
  EXPECT_EQ(platform.writeSizes, Sizes({16}));
  EXPECT_EQ(platform.files["OUT"].bytes, data);
  EXPECT_EQ(file.channelMode, ChannelMode::Closed);
}

TEST(BufferedFile, CloseWritesTheWaitingBytes) {
  MemoryPlatform platform;
  BufferedFile file(platform, quiet());
  ASSERT_TRUE(file.openBufferedFile("OUT", true, 16));
  for (std::uint8_t b : Bytes{1, 2, 3})
    file.writeBufferedByte(b);
  EXPECT_TRUE(platform.writeSizes.empty());
  EXPECT_TRUE(platform.files["OUT"].bytes.empty());
  file.closeBufferedFile();
  EXPECT_EQ(platform.writeSizes, Sizes({3}));
  EXPECT_EQ(platform.files["OUT"].bytes, Bytes({1, 2, 3}));
}

TEST(BufferedFile, WritingManyBuffersTransfersWholeBuffers) {
  MemoryPlatform platform;
  BufferedFile file(platform, quiet());
  ASSERT_TRUE(file.openBufferedFile("OUT", true, 7));
  const Bytes data = counting(40);
  for (std::uint8_t b : data)
    file.writeBufferedByte(b);
  EXPECT_EQ(platform.writeSizes, Sizes({7, 7, 7, 7, 7}));
  file.closeBufferedFile();
  EXPECT_EQ(platform.writeSizes, Sizes({7, 7, 7, 7, 7, 5}));
  EXPECT_EQ(platform.files["OUT"].bytes, data);
}

TEST(BufferedFile, BlockWritesMakeTheSameTransfersAsByteWrites) {
  MemoryPlatform platform;
  BufferedFile file(platform, quiet());
  ASSERT_TRUE(file.openBufferedFile("OUT", true, 7));
  const Bytes data = counting(40);
  file.writeBufferedBytes(data.data(), 3);
  file.writeBufferedBytes(data.data() + 3, 30);
  file.writeBufferedBytes(data.data() + 33, 7);
  file.closeBufferedFile();
  EXPECT_EQ(platform.writeSizes, Sizes({7, 7, 7, 7, 7, 5}));
  EXPECT_EQ(platform.files["OUT"].bytes, data);
}

// A channel that gathers its buffers makes fewer, larger transfers of the
// same bytes. Handing on the whole buffers sends exactly what the plain
// channel would have sent by then (here 14 of the 16 bytes left: two whole
// buffers of 7 beyond the 84 already out), and keeps the rest for the close.
// Bytes put straight into the free room count as written bytes do.
TEST(BufferedFile, GatheredTransfersCarryTheSameBytes) {
  MemoryPlatform platform;
  BufferedFile file(platform, quiet());
  ASSERT_TRUE(file.openBufferedFile("OUT", true, 7));
  file.gatherTransfers(30);
  const Bytes data = counting(100);
  for (std::size_t i = 0; i < 50; ++i)
    file.writeBufferedByte(data[i]);
  file.writeBufferedBytes(data.data() + 50, 25);
  std::span<std::uint8_t> room = file.writeRoom();
  ASSERT_EQ(room.size(), 15u);
  std::copy(data.begin() + 75, data.begin() + 90, room.begin());
  file.commitBytes(15);
  file.writeBufferedBytes(data.data() + 90, 10);
  EXPECT_EQ(platform.writeSizes, Sizes({30, 30, 30}));
  file.writeOutWholeBuffers();
  EXPECT_EQ(platform.writeSizes, Sizes({30, 30, 30, 8}));
  EXPECT_EQ(platform.files["OUT"].bytes, Bytes(data.begin(), data.begin() + 98));
  file.writeOutWholeBuffers();
  EXPECT_EQ(platform.writeSizes, Sizes({30, 30, 30, 8}));
  file.closeBufferedFile();
  EXPECT_EQ(platform.writeSizes, Sizes({30, 30, 30, 8, 2}));
  EXPECT_EQ(platform.files["OUT"].bytes, data);
}

TEST(BufferedFile, ClosingWithNothingWaitingWritesNothing) {
  MemoryPlatform platform;
  BufferedFile file(platform, quiet());
  ASSERT_TRUE(file.openBufferedFile("OUT", true, 16));
  file.closeBufferedFile();
  EXPECT_TRUE(platform.writeSizes.empty());
  ASSERT_TRUE(platform.files.count("OUT"));
  EXPECT_TRUE(platform.files["OUT"].bytes.empty());
}

TEST(BufferedFile, OpeningForWritingEmptiesAnExistingFile) {
  MemoryPlatform platform;
  platform.files["OUT"].bytes = counting(50);
  BufferedFile file(platform, quiet());
  ASSERT_TRUE(file.openBufferedFile("OUT", true, 16));
  file.writeBufferedByte(9);
  file.closeBufferedFile();
  EXPECT_EQ(platform.files["OUT"].bytes, Bytes({9}));
}

TEST(BufferedFile, EmptyNameForWritingIsStandardOutput) {
  MemoryPlatform platform;
  BufferedFile file(platform, quiet());
  ASSERT_TRUE(file.openBufferedFile("", true, 4));
  EXPECT_EQ(file.handle, Platform::kStandardOutput);
  for (char c : std::string("hello"))
    file.writeBufferedByte(static_cast<std::uint8_t>(c));
  file.closeBufferedFile();
  EXPECT_EQ(platform.output, "hello");
  EXPECT_EQ(platform.writeSizes, Sizes({4, 1}));
}

TEST(BufferedFile, ReadingTransfersWholeBuffers) {
  MemoryPlatform platform;
  platform.files["IN"].bytes = counting(100);
  BufferedFile file(platform, quiet());
  ASSERT_TRUE(file.openBufferedFile("IN", false, 32));
  EXPECT_EQ(file.channelMode, ChannelMode::Reading);
  EXPECT_TRUE(platform.readSizes.empty()) << "open reads nothing";
  EXPECT_EQ(readRest(file), counting(100));
  EXPECT_EQ(platform.readSizes, Sizes({32, 32, 32, 4, 0}));
  file.closeBufferedFile();
  EXPECT_EQ(file.channelMode, ChannelMode::Closed);
}

// Bytes pass unchanged: 1Ah (the old end-of-text mark), carriage returns and
// zeros are data, and the data end only where the file does.
TEST(BufferedFile, EveryByteValueIsData) {
  MemoryPlatform platform;
  Bytes data = {'a', 0x1A, 'b', 0x0D, 0x0A, 0x00, 0x1A, 0xFF, 0x1A};
  for (int i = 0; i < 256; ++i)
    data.push_back(static_cast<std::uint8_t>(i));
  platform.files["IN"].bytes = data;
  BufferedFile file(platform, quiet());
  ASSERT_TRUE(file.openBufferedFile("IN", false, 5));
  EXPECT_EQ(readRest(file), data);
}

TEST(BufferedFile, EmptyFileIsAtEndAtOnce) {
  MemoryPlatform platform;
  platform.files["IN"].bytes = {};
  BufferedFile file(platform, quiet());
  ASSERT_TRUE(file.openBufferedFile("IN", false, 16));
  EXPECT_TRUE(file.atEndOfData());
  EXPECT_TRUE(file.atEndOfData());
}

TEST(BufferedFile, FailedOpenLeavesTheChannelClosedAndItCanBeOpenedAgain) {
  MemoryPlatform platform;
  BufferedFile file(platform, quiet());
  EXPECT_FALSE(file.openBufferedFile("MISSING", false, 16));
  EXPECT_EQ(file.channelMode, ChannelMode::Closed);
  EXPECT_EQ(file.bufferSize, 0);
  EXPECT_EQ(platform.output, "") << "a failed open prints nothing";

  platform.files["THERE"].bytes = counting(20);
  ASSERT_TRUE(file.openBufferedFile("THERE", false, 16));
  EXPECT_EQ(file.channelMode, ChannelMode::Reading);
  EXPECT_EQ(readRest(file), counting(20));
  file.closeBufferedFile();

  ASSERT_TRUE(file.openBufferedFile("NEW", true, 8));
  file.writeBufferedByte(42);
  file.closeBufferedFile();
  EXPECT_EQ(platform.files["NEW"].bytes, Bytes({42}));
}

// One channel opened again and again with other sizes, as the extraction
// does: each open transfers with its own buffer size.
TEST(BufferedFile, ReopeningUsesTheNewSize) {
  MemoryPlatform platform;
  platform.files["IN"].bytes = counting(100);
  BufferedFile file(platform, quiet());
  ASSERT_TRUE(file.openBufferedFile("IN", false, 10));
  EXPECT_EQ(next(file), 0);
  file.closeBufferedFile();
  ASSERT_TRUE(file.openBufferedFile("IN", false, 60));
  EXPECT_EQ(readRest(file), counting(100));
  file.closeBufferedFile();
  ASSERT_TRUE(file.openBufferedFile("IN", false, 3));
  EXPECT_EQ(next(file), 0);
  EXPECT_EQ(platform.readSizes, Sizes({10, 60, 40, 0, 3}));
}

TEST(BufferedFile, ABufferOfOneByteWorks) {
  MemoryPlatform platform;
  platform.files["IN"].bytes = counting(5);
  BufferedFile file(platform, quiet());
  ASSERT_TRUE(file.openBufferedFile("IN", false, 1));
  EXPECT_EQ(readRest(file), counting(5));
  EXPECT_EQ(platform.readSizes, Sizes({1, 1, 1, 1, 1, 0}));
}

// Skips: where the next byte comes from. A file of 300 bytes, a buffer of
// 100, one byte read first (99 fetched and not delivered).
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
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    MemoryPlatform platform;
    platform.files["IN"].bytes = data;
    BufferedFile file(platform, quiet());
    ASSERT_TRUE(file.openBufferedFile("IN", false, 100));
    ASSERT_EQ(next(file), 0);
    file.skipBufferedBytes(c.count);
    int expected = c.nextByte < 0 ? -1 : data[static_cast<std::size_t>(c.nextByte)];
    EXPECT_EQ(next(file), expected);
    if (c.nextByte >= 0) {
      Bytes rest(data.begin() + c.nextByte + 1, data.end());
      EXPECT_EQ(readRest(file), rest);
    } else {
      EXPECT_TRUE(file.atEndOfData()) << "the end stays the end";
    }
  }
}

// A skip beyond the fetched bytes refills from the new file position, in one
// transfer of the buffer's size.
TEST(BufferedFile, SkipBeyondTheBufferRefillsFromTheNewPosition) {
  MemoryPlatform platform;
  platform.files["IN"].bytes = counting(300);
  BufferedFile file(platform, quiet());
  ASSERT_TRUE(file.openBufferedFile("IN", false, 100));
  ASSERT_EQ(next(file), 0);
  file.skipBufferedBytes(150);
  EXPECT_EQ(next(file), 151);
  EXPECT_EQ(platform.readSizes, Sizes({100, 100}));
}

// A skip on a channel whose buffer is still empty (right after the open)
// moves the file itself.
TEST(BufferedFile, SkipBeforeTheFirstRead) {
  MemoryPlatform platform;
  platform.files["IN"].bytes = counting(300);
  BufferedFile file(platform, quiet());
  ASSERT_TRUE(file.openBufferedFile("IN", false, 100));
  file.skipBufferedBytes(5);
  EXPECT_EQ(next(file), 5);
  file.skipBufferedBytes(-5);
  EXPECT_EQ(next(file), 6);
}

// A negative count never moves backwards, wherever the channel stands.
TEST(BufferedFile, NegativeSkipNeverMovesBack) {
  MemoryPlatform platform;
  platform.files["IN"].bytes = counting(50);
  BufferedFile file(platform, quiet());
  ASSERT_TRUE(file.openBufferedFile("IN", false, 8));
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(next(file), i);
  int expected = 20;
  for (std::int32_t back : {-1, -8, -20, -1000, INT32_MIN}) {
    file.skipBufferedBytes(back);
    EXPECT_EQ(next(file), expected++) << back;
  }
  // Also with the buffer used up to its last fetched byte.
  while (expected % 8 != 0)
    ASSERT_EQ(next(file), expected++);
  file.skipBufferedBytes(-1);
  EXPECT_EQ(next(file), expected++);
  const Bytes all = counting(50);
  EXPECT_EQ(readRest(file), Bytes(all.begin() + expected, all.end()));
}

// Standard input: the empty name reads it, skips move over it, and closing
// the channel leaves it open for a later reader.
TEST(BufferedFile, EmptyNameForReadingIsStandardInput) {
  MemoryPlatform platform;
  platform.standardInput = counting(50);
  BufferedFile file(platform, quiet());
  ASSERT_TRUE(file.openBufferedFile("", false, 8));
  EXPECT_EQ(file.handle, Platform::kStandardInput);
  EXPECT_EQ(next(file), 0);
  file.skipBufferedBytes(20);
  EXPECT_EQ(next(file), 21);
  file.closeBufferedFile();
  ASSERT_TRUE(file.openBufferedFile("", false, 8));
  // The first channel had fetched up to byte 29; the stream goes on from there.
  EXPECT_EQ(next(file), 29);
}

TEST(ArchiveBytes, OpenSetsTheFlags) {
  OpenArchive a(counting(3));
  EXPECT_TRUE(a.archive.archiveOpen);
  EXPECT_FALSE(a.archive.archiveAtEnd);
  OpenArchive empty(Bytes{});
  EXPECT_TRUE(empty.archive.archiveOpen);
  EXPECT_TRUE(empty.archive.archiveAtEnd);
  EXPECT_EQ(empty.archive.readArchiveByte(), -1);
}

// The archive buffer is (free block - 512) / 2, at most 32767 bytes.
TEST(ArchiveBytes, BufferSizeComesFromTheFreeBlock) {
  const Bytes data = counting(70000);
  struct Case {
    std::int32_t freeBlock;
    std::size_t firstTransfer;
  };
  for (Case c : {Case{1 << 20, 32767}, Case{66046, 32767}, Case{66044, 32766}, Case{712, 100},
                 Case{514, 1}, Case{513, 1}, Case{100, 1}}) {
    SCOPED_TRACE(c.freeBlock);
    OpenArchive a(data, c.freeBlock);
    ASSERT_FALSE(a.platform.readSizes.empty());
    EXPECT_EQ(a.platform.readSizes[0], c.firstTransfer);
  }
}

TEST(ArchiveBytes, ReadArchiveByteToTheEndAndBeyond) {
  OpenArchive a(Bytes{0x1A, 0x00, 0xFF});
  EXPECT_EQ(a.archive.readArchiveByte(), 0x1A);
  EXPECT_EQ(a.archive.readArchiveByte(), 0x00);
  EXPECT_EQ(a.archive.readArchiveByte(), 0xFF);
  EXPECT_FALSE(a.archive.archiveAtEnd) << "set only by the call that finds no byte";
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(a.archive.readArchiveByte(), -1);
    EXPECT_TRUE(a.archive.archiveAtEnd);
  }
}

TEST(ArchiveBytes, ReadArchiveBytesFillsPastTheEndWithFF) {
  OpenArchive a(Bytes{1, 2, 3, 4});
  a.archive.readArchiveByte();
  a.archive.readArchiveByte();
  std::uint8_t dest[6] = {9, 9, 9, 9, 9, 9};
  a.archive.readArchiveBytes(dest, 5);
  EXPECT_EQ(Bytes(dest, dest + 6), Bytes({3, 4, 0xFF, 0xFF, 0xFF, 9}));
  EXPECT_TRUE(a.archive.archiveAtEnd);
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
  EXPECT_TRUE(a.archive.archiveAtEnd);
}

TEST(ArchiveBytes, CloseArchiveOnlyWhenOpen) {
  OpenArchive a(counting(10));
  a.archive.closeArchive();
  EXPECT_FALSE(a.archive.archiveOpen);
  EXPECT_EQ(a.archive.archiveFile.channelMode, ChannelMode::Closed);
  a.archive.closeArchive();
  EXPECT_FALSE(a.archive.archiveOpen);
  EXPECT_EQ(a.archive.archiveFile.channelMode, ChannelMode::Closed);
}

TEST(ArchiveBytes, OpeningAMissingArchiveIsFatal) {
  MemoryPlatform platform;
  const CommandLine commandLine({});
  RunOptions options;
  std::string archiveName = "NONE";
  Shell shell(platform, commandLine, options, archiveName);
  ArchiveReader archive(platform, shell, archiveName);
  EXPECT_THROW(archive.openArchive(), FatalExit);
  EXPECT_EQ(platform.output, "\aFatal error: Can't open archive file.\n");
  EXPECT_EQ(archiveName, "NONE.ARC");
  EXPECT_FALSE(archive.archiveOpen);
  EXPECT_EQ(shell.exitStatus(), ExitFailed);
}

} // namespace
} // namespace pellory::testing
