// The extract file on an in-memory platform, which records the size of every
// transfer: one size of transfer, the waiting bytes at the end, standard
// output for the empty name, and one warning for a file that cannot be
// written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "commands/extract_file.h"
#include "platform/memory_platform.h"
#include "support/archive_builder.h"

namespace pellory::testing {
namespace {

using Sizes = std::vector<std::size_t>;
constexpr std::size_t kTransfer = ExtractFile::kTransferSize;

// Warnings and report lines gather in `noted`, explanations and complaints in `explained`, so a
// test that compares `noted` sees no explanation mixed in. fatalError must not return, so it ends
// the whole test program.
struct NotingReporter final : Reporter {
  std::string noted;
  void warn(std::string_view message) override { noted.append(message).append("\n"); }
  void report(std::string_view line) override { noted.append(line).append("\n"); }
  [[noreturn]] void fatalError(std::string_view, std::string_view) override { std::abort(); }
  void explain(std::string_view text) override { explained.append(text).append("\n"); }
  void complain(std::string_view text) override { explain(text); }
  std::string explained;
};

// The values repeat only after 256 bytes, because 7 is odd: byte 36 is 252, byte 37 is 259 - 256 =
// 3. Lost, doubled or swapped bytes thus show up in a comparison, unless the shift is a multiple
// of 256.
Bytes counting(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i)
    b[i] = static_cast<std::uint8_t>(i * 7);
  return b;
}

// Puts `data` into the file's room in pieces of `piece` bytes.
void put(ExtractFile &file, const Bytes &data, std::size_t piece) {
  for (std::size_t at = 0; at < data.size();) {
    // The room is asked for again on each pass, since the commit before it used some up. It must
    // not be empty: n would be 0 and `at` would stand still.
    const std::span<std::uint8_t> room = file.room();
    // The smallest of the three limits wins: "hello" in pieces of 2 goes in as 2, 2 and 1.
    const std::size_t n = std::min({piece, room.size(), data.size() - at});
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), n, room.begin());
    file.commit(n);
    at += n;
  }
}

TEST(ExtractFile, TransfersAreWholeBuffersAndTheRestGoesAtTheClose) {
  for (std::size_t piece : {std::size_t{1}, std::size_t{1000}, kTransfer}) {
    SCOPED_TRACE(piece);
    MemoryPlatform platform;
    NotingReporter reporter;
    ExtractFile file(platform, reporter);
    ASSERT_TRUE(file.create("OUT", Platform::kNoHandle));
    const Bytes data = counting(2 * kTransfer + 5);
    put(file, data, piece);
    // Looked at before the close: both full buffers have gone out by themselves, and the last 5
    // bytes still wait.
    EXPECT_EQ(platform.writeSizes, Sizes({kTransfer, kTransfer}));
    file.closeDated({0x1234, 0x5678});
    EXPECT_EQ(platform.writeSizes, Sizes({kTransfer, kTransfer, 5}));
    EXPECT_EQ(platform.files["OUT"].bytes, data);
    EXPECT_EQ(platform.files["OUT"].dosDate, 0x1234);
    EXPECT_EQ(platform.files["OUT"].dosTime, 0x5678);
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(platform.openFiles(), 0u);
  }
}

TEST(ExtractFile, ExactlyOneBufferIsOneTransferAndNothingWaitingWritesNothing) {
  MemoryPlatform platform;
  NotingReporter reporter;
  ExtractFile file(platform, reporter);
  ASSERT_TRUE(file.create("OUT", Platform::kNoHandle));
  put(file, counting(kTransfer), kTransfer);
  // The one full buffer is already out, so neither this call nor the close may add a transfer, not
  // even one of size 0.
  file.writeOut();
  file.close();
  EXPECT_EQ(platform.writeSizes, Sizes({kTransfer}));
  ASSERT_TRUE(file.create("EMPTY", Platform::kNoHandle));
  file.close();
  // The list of sizes runs on over both files, so an unchanged list means that EMPTY caused no
  // transfer.
  EXPECT_EQ(platform.writeSizes, Sizes({kTransfer}));
  EXPECT_TRUE(platform.files["EMPTY"].bytes.empty());
  EXPECT_FALSE(platform.files["EMPTY"].dated) << "closed as far as written, not dated";
}

TEST(ExtractFile, CreatingEmptiesAnExistingFile) {
  MemoryPlatform platform;
  // Longer than the single byte written below; if the old contents stayed, 49 of these bytes would
  // follow it.
  platform.files["OUT"].bytes = counting(50);
  NotingReporter reporter;
  ExtractFile file(platform, reporter);
  ASSERT_TRUE(file.create("OUT", Platform::kNoHandle));
  put(file, {9}, 1);
  file.close();
  EXPECT_EQ(platform.files["OUT"].bytes, Bytes({9}));
}

TEST(ExtractFile, TheEmptyNameIsStandardOutput) {
  MemoryPlatform platform;
  NotingReporter reporter;
  ExtractFile file(platform, reporter);
  ASSERT_TRUE(file.create("", Platform::kNoHandle));
  put(file, bytesOf("hello"), 2);
  file.closeDated({1, 2});
  EXPECT_EQ(platform.output, "hello");
  // Pieces of 2, 2 and 1 bytes leave as one transfer of 5, so standard output is buffered like a
  // named file.
  EXPECT_EQ(platform.writeSizes, Sizes({5}));
}

// The first failed transfer draws one warning; the file's later bytes are
// dropped, and the next file is written again.
TEST(ExtractFile, AFailedTransferWarnsOnceAFile) {
  MemoryPlatform platform;
  platform.writeLimit = 1000;
  NotingReporter reporter;
  ExtractFile file(platform, reporter);
  ASSERT_TRUE(file.create("OUT", Platform::kNoHandle));
  put(file, counting(3 * kTransfer), 4096);
  file.close();
  EXPECT_EQ(reporter.noted, "Can't write extract file.\n");
  // Three buffers of data but one recorded size: after the failure no further transfer is even
  // tried.
  EXPECT_EQ(platform.writeSizes, Sizes({kTransfer}));
  ASSERT_TRUE(file.create("NEXT", Platform::kNoHandle));
  put(file, counting(10), 10);
  file.close();
  EXPECT_EQ(platform.files["NEXT"].bytes, counting(10));
  // `noted` is never cleared, so the same single line shows that NEXT drew no warning.
  EXPECT_EQ(reporter.noted, "Can't write extract file.\n");
}

TEST(ExtractFile, TheKeptFileIsNeverCreated) {
  MemoryPlatform platform;
  platform.files["A.ARC"].bytes = counting(10);
  const Platform::Handle archive = platform.openForReading("A.ARC");
  NotingReporter reporter;
  ExtractFile file(platform, reporter);
  // The second argument is the handle of the file to keep; the other tests pass kNoHandle.
  EXPECT_FALSE(file.create("A.ARC", archive));
  EXPECT_EQ(platform.lastError(), Platform::kIsKept);
  // The refusal has to come before the file is emptied, or these 10 bytes would be gone.
  EXPECT_EQ(platform.files["A.ARC"].bytes, counting(10));
}

} // namespace
} // namespace pellory::testing
