// The opens of the C interface: a file by its name, a descriptor (a file, a
// pipe fed by a thread or by another process), memory, and callbacks (one
// byte at a time, with a skip callback, failing). Every way of reading an
// archive gives what the archive in memory gives.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "library/library_archives.h"
#include "pellory.h"
#include "support/interface_walk.h"
#include "support/run_program.h"

namespace pellory::testing {
namespace {

// More than a pipe holds, so that its writer waits for the reader.
const Bytes kLarge = buildArchive(everyMethodEntries(12000, 5));
const Bytes kSmall = buildArchive(everyMethodEntries(300, 9));

Walk inMemory(const Bytes &archive) {
  return walkMemory(archive, [] { return std::size_t{4096}; });
}

// The entries' names and statuses without reading any data: every entry is
// passed over by its packed length.
std::vector<std::string> namesOnly(pellory_archive *archive, int &end) {
  std::vector<std::string> names;
  pellory_entry *entry = nullptr;
  while ((end = pellory_next_entry(archive, &entry)) == PELLORY_OK || end == PELLORY_WARN)
    names.push_back(std::to_string(end) + " " + pellory_entry_name(entry));
  return names;
}

void writeAll(int fd, const Bytes &bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n <= 0)
      return;
    at += static_cast<std::size_t>(n);
  }
}

// --- By name ------------------------------------------------------------

TEST(Opens, AFileByItsName) {
  ScratchDir dir;
  dir.write("A.ARC", kSmall);
  ArchivePtr archive = newArchive();
  ASSERT_EQ(pellory_open_filename(archive.get(), (dir.path() / "A.ARC").c_str()), PELLORY_OK);
  EXPECT_EQ(walkDifference(inMemory(kSmall), walkArchive(archive.get(), 4096)), "");
}

TEST(Opens, NamesThatOpenNoFileToReadAreFatal) {
  ScratchDir dir;
  dir.write("A.ARC", kSmall);
  struct Case {
    std::string path;
    int error;
  };
  const Case cases[] = {
      {(dir.path() / "missing.arc").string(), ENOENT},
      // Exactly the name given: no ".ARC" is tried after it.
      {(dir.path() / "A").string(), ENOENT},
      {dir.path().string(), EISDIR},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    ArchivePtr archive = newArchive();
    EXPECT_EQ(pellory_open_filename(archive.get(), c.path.c_str()), PELLORY_FATAL);
    EXPECT_STREQ(pellory_error_string(archive.get()), "Can't open archive file.");
    EXPECT_EQ(pellory_errno(archive.get()), c.error);
  }
}

// --- Descriptors ------------------------------------------------------------

TEST(Opens, ADescriptorOfAFileIsReadFromWhereItStandsAndLeftOpen) {
  ScratchDir dir;
  Bytes withPrefix = bytesOf("skip me");
  withPrefix.insert(withPrefix.end(), kSmall.begin(), kSmall.end());
  dir.write("A.ARC", withPrefix);
  const int fd = ::open((dir.path() / "A.ARC").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::lseek(fd, 7, SEEK_SET), 7);
  {
    ArchivePtr archive = newArchive();
    ASSERT_EQ(pellory_open_fd(archive.get(), fd), PELLORY_OK);
    // Nothing is read at the open.
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 7);
    EXPECT_EQ(walkDifference(inMemory(kSmall), walkArchive(archive.get(), 4096)), "");
  }
  // Freeing the archive leaves the descriptor open.
  EXPECT_NE(::fcntl(fd, F_GETFD), -1);
  ::close(fd);
}

TEST(Opens, APipeFedByAThread) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::thread writer([&] {
    writeAll(ends[1], kLarge);
    ::close(ends[1]);
  });
  ArchivePtr archive = newArchive();
  ASSERT_EQ(pellory_open_fd(archive.get(), ends[0]), PELLORY_OK);
  const Walk walk = walkArchive(archive.get(), 1000);
  writer.join();
  EXPECT_EQ(walkDifference(inMemory(kLarge), walk), "");
  ::close(ends[0]);
}

TEST(Opens, APipeFedByAnotherProcessWithEntriesPassedOver) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ends[0]);
    writeAll(ends[1], kLarge);
    ::_exit(0);
  }
  ::close(ends[1]);
  ArchivePtr archive = newArchive();
  // A pipe cannot move: the entries not read are read and dropped.
  pellory_set_read_size(archive.get(), 100);
  ASSERT_EQ(pellory_open_fd(archive.get(), ends[0]), PELLORY_OK);
  int end = 0;
  const std::vector<std::string> names = namesOnly(archive.get(), end);
  EXPECT_EQ(end, PELLORY_EOF);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0);
  ArchivePtr fromMemory = newArchive();
  pellory_open_memory(fromMemory.get(), kLarge.data(), kLarge.size());
  int memoryEnd = 0;
  EXPECT_EQ(names, namesOnly(fromMemory.get(), memoryEnd));
  ::close(ends[0]);
}

TEST(Opens, APipeIsNotReadAtTheOpen) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  writeAll(ends[1], kSmall);
  ::close(ends[1]);
  ArchivePtr archive = newArchive();
  ASSERT_EQ(pellory_open_fd(archive.get(), ends[0]), PELLORY_OK);
  int waiting = 0;
  ASSERT_EQ(::ioctl(ends[0], FIONREAD, &waiting), 0);
  EXPECT_EQ(static_cast<std::size_t>(waiting), kSmall.size());
  EXPECT_EQ(walkDifference(inMemory(kSmall), walkArchive(archive.get(), 4096)), "");
  ::close(ends[0]);
}

TEST(Opens, AFailedReadOfADescriptorIsFatalWithItsErrno) {
  // A folder opens, but no read of it succeeds.
  ScratchDir dir;
  const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ArchivePtr archive = newArchive();
  ASSERT_EQ(pellory_open_fd(archive.get(), fd), PELLORY_OK);
  pellory_entry *entry = nullptr;
  EXPECT_EQ(pellory_next_entry(archive.get(), &entry), PELLORY_FATAL);
  EXPECT_STREQ(pellory_error_string(archive.get()), "Can't read archive file.");
  EXPECT_EQ(pellory_errno(archive.get()), EISDIR);
  ::close(fd);
}

// --- Memory and callbacks ---------------------------------------------------

TEST(Opens, MemoryOfNoBytesIsAnEmptyArchive) {
  ArchivePtr archive = newArchive();
  ASSERT_EQ(pellory_open_memory(archive.get(), nullptr, 0), PELLORY_OK);
  pellory_entry *entry = nullptr;
  EXPECT_EQ(pellory_next_entry(archive.get(), &entry), PELLORY_EOF);
  EXPECT_EQ(pellory_skipped_bytes(archive.get()), -1);
}

TEST(Opens, CallbacksGivingOneByteAtATimeReadNothingAtTheOpen) {
  for (const bool withSkip : {false, true}) {
    SCOPED_TRACE(withSkip ? "with a skip callback" : "read callback alone");
    CallbackSource source(kSmall);
    source.piece = [] { return std::size_t{1}; };
    ArchivePtr archive = newArchive();
    ASSERT_EQ(source.open(archive.get(), withSkip), PELLORY_OK);
    EXPECT_EQ(source.reads + source.skips, 0u);
    EXPECT_EQ(walkDifference(inMemory(kSmall), walkArchive(archive.get(), 333)), "");
    EXPECT_FALSE(source.askedForNothing);
  }
}

TEST(Opens, EntriesNotReadArePassedOverThroughTheSkipCallback) {
  ArchivePtr fromMemory = newArchive();
  pellory_open_memory(fromMemory.get(), kLarge.data(), kLarge.size());
  int memoryEnd = 0;
  const std::vector<std::string> expected = namesOnly(fromMemory.get(), memoryEnd);
  // A skip that moves all it is asked, one that moves 5 bytes at most (the
  // rest is read and dropped), and none at all.
  for (const long long limit : {0LL, 5LL, -1LL}) {
    SCOPED_TRACE(limit);
    CallbackSource source(kLarge);
    source.skipLimit = limit;
    ArchivePtr archive = newArchive();
    pellory_set_read_size(archive.get(), 64);
    ASSERT_EQ(source.open(archive.get(), limit >= 0), PELLORY_OK);
    int end = 0;
    EXPECT_EQ(namesOnly(archive.get(), end), expected);
    EXPECT_EQ(end, PELLORY_EOF);
    EXPECT_FALSE(source.askedForNothing);
    if (limit >= 0) {
      EXPECT_GT(source.skips, 0u);
    }
    // Of the entries' data, the bytes no read fetched were moved over.
    if (limit == 0) {
      EXPECT_GT(source.bytesSkipped, kLarge.size() / 2);
    }
  }
}

TEST(Opens, FailedCallbacksAreFatalWithoutAnErrno) {
  struct Case {
    const char *name;
    std::size_t failAt;
    bool readFirstEntry; // the failure comes inside its data, else at a header
    bool failedSkip;
  };
  const std::size_t firstData = 29 + 40; // inside the first entry's packed data
  const Case cases[] = {
      {"the first read", 0, false, false},
      {"in the first entry's data", firstData, true, false},
      {"at the end header, after entries passed over", kSmall.size() - 2, false, false},
      {"a skip", SIZE_MAX, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CallbackSource source(kSmall);
    source.failAt = c.failAt;
    source.piece = [] { return std::size_t{7}; };
    ArchivePtr archive = newArchive();
    pellory_set_read_size(archive.get(), 16);
    ASSERT_EQ(source.open(archive.get(), true), PELLORY_OK);
    if (c.failedSkip)
      source.failAt = 40; // reached only by a skip over the first entry's data
    pellory_entry *entry = nullptr;
    int status = pellory_next_entry(archive.get(), &entry);
    if (c.readFirstEntry) {
      ASSERT_EQ(status, PELLORY_OK);
      std::vector<std::uint8_t> buffer(64);
      long long n = 0;
      while ((n = pellory_read_data(archive.get(), buffer.data(), buffer.size())) > 0) {
      }
      EXPECT_EQ(n, PELLORY_FATAL);
    } else {
      while (status == PELLORY_OK || status == PELLORY_WARN)
        status = pellory_next_entry(archive.get(), &entry);
      EXPECT_EQ(status, PELLORY_FATAL);
    }
    EXPECT_STREQ(pellory_error_string(archive.get()), "Can't read archive file.");
    EXPECT_EQ(pellory_errno(archive.get()), 0);
  }
}

TEST(Opens, NoDataBeforeTheFirstEntry) {
  ArchivePtr archive = newArchive();
  std::uint8_t buffer[16];
  EXPECT_EQ(pellory_read_data(archive.get(), buffer, sizeof buffer), 0);
  ASSERT_EQ(pellory_open_memory(archive.get(), kSmall.data(), kSmall.size()), PELLORY_OK);
  EXPECT_EQ(pellory_read_data(archive.get(), buffer, sizeof buffer), 0);
  // The archive is read from its start all the same.
  EXPECT_EQ(walkDifference(inMemory(kSmall), walkArchive(archive.get(), 4096)), "");
}

} // namespace
} // namespace pellory::testing
