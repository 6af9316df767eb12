// The archive object of the C interface: the version, making and freeing an
// archive, the settings before and after an open, and what is left of the
// interface once a call has returned PELLORY_FATAL.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include "pellory.h"
#include "support/archive_builder.h"
#include "support/interface_walk.h"

namespace pellory::testing {
namespace {

// Defined ahead of kOneEntry on purpose: constants in one source file are initialized from top to
// bottom, and kOneEntry is built from this one.
const Bytes kAbc = bytesOf("abc");
const Bytes kOneEntry = ArchiveBuilder().stored("A.TXT", kAbc).end().bytes();

TEST(ArchiveObject, VersionIsTheProgramsVersion) {
  EXPECT_STREQ(pellory_version(), "1.1a");
}

TEST(ArchiveObject, NewArchivesAreSeparateAndFreeTakesNull) {
  pellory_archive *a = pellory_archive_new();
  pellory_archive *b = pellory_archive_new();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Both archives are alive here, so equal pointers would mean one shared object. Freeing the
  // first before making the second could let the allocator hand out the same address again.
  EXPECT_NE(a, b);
  // A new archive has no error yet.
  EXPECT_STREQ(pellory_error_string(a), "");
  EXPECT_EQ(pellory_errno(a), 0);
  EXPECT_EQ(pellory_skipped_bytes(a), -1);
  pellory_archive_free(a);
  pellory_archive_free(b);
  // Nothing is returned to compare; the call passes by coming back without a crash.
  pellory_archive_free(nullptr);
}

// Every setting, with a value that works before an open.
struct Setting {
  const char *name;
  // Hands back the setter's own status, so the same call can be expected to succeed before an open
  // and to be refused after it.
  std::function<int(pellory_archive *)> set;
};

const Setting kSettings[] = {
    {"password", [](pellory_archive *a) { return pellory_set_password(a, "SECRET"); }},
    {"no password", [](pellory_archive *a) { return pellory_set_password(a, nullptr); }},
    {"empty password", [](pellory_archive *a) { return pellory_set_password(a, ""); }},
    {"linefeeds off", [](pellory_archive *a) { return pellory_set_linefeeds(a, 0); }},
    {"linefeeds on", [](pellory_archive *a) { return pellory_set_linefeeds(a, 1); }},
    {"smallest read size", [](pellory_archive *a) { return pellory_set_read_size(a, 1); }},
    {"largest read size", [](pellory_archive *a) { return pellory_set_read_size(a, 1 << 20); }},
    {"archive name", [](pellory_archive *a) { return pellory_set_archive_name(a, "B.ARC"); }},
    {"no archive name", [](pellory_archive *a) { return pellory_set_archive_name(a, nullptr); }},
};

TEST(ArchiveObject, SettingsAreMadeBeforeAnOpenAndRefusedAfterIt) {
  for (const Setting &s : kSettings) {
    SCOPED_TRACE(s.name);
    ArchivePtr archive = newArchive();
    EXPECT_EQ(s.set(archive.get()), PELLORY_OK);
    // Made again before the open: the last one holds.
    EXPECT_EQ(s.set(archive.get()), PELLORY_OK);
    ASSERT_EQ(pellory_open_memory(archive.get(), kOneEntry.data(), kOneEntry.size()), PELLORY_OK);
    // The refusal is PELLORY_FAILED and not PELLORY_FATAL; the walk below depends on that, since a
    // fatal status would end all reading.
    EXPECT_EQ(s.set(archive.get()), PELLORY_FAILED);
    EXPECT_STRNE(pellory_error_string(archive.get()), "");
    // The archive reads on as it was opened (unGarbled, with a password).
    Walk walk = walkArchive(archive.get(), 64);
    EXPECT_EQ(walk.broken, "");
    ASSERT_EQ(walk.entries.size(), 1u);
    EXPECT_EQ(walk.entries[0].data.size(), 3u);
    // Asked once more after the walk has reached the end: having read everything does not make the
    // settings open to change again.
    EXPECT_EQ(s.set(archive.get()), PELLORY_FAILED);
  }
}

TEST(ArchiveObject, ReadSizesOutsideOneToOneMebibyteAreRefused) {
  // Each value is one step outside the range: 0 lies just below 1, and 1048577 just above 1 << 20.
  // The two limits themselves are accepted in kSettings.
  for (std::size_t size : {std::size_t{0}, (std::size_t{1} << 20) + 1}) {
    ArchivePtr archive = newArchive();
    EXPECT_EQ(pellory_set_read_size(archive.get(), size), PELLORY_FAILED) << size;
    // The archive is still usable with the size it had.
    ASSERT_EQ(pellory_open_memory(archive.get(), kOneEntry.data(), kOneEntry.size()), PELLORY_OK);
    Walk walk = walkArchive(archive.get(), 64);
    EXPECT_EQ(walk.broken, "");
    EXPECT_EQ(walk.entries.size(), 1u);
  }
}

TEST(ArchiveObject, AnArchiveIsOpenedOnce) {
  ArchivePtr archive = newArchive();
  ASSERT_EQ(pellory_open_memory(archive.get(), kOneEntry.data(), kOneEntry.size()), PELLORY_OK);
  // Built over good archive bytes, so the refusal below comes from the archive being open already
  // and not from what the source holds.
  CallbackSource source(kOneEntry);
  EXPECT_EQ(pellory_open_memory(archive.get(), kOneEntry.data(), kOneEntry.size()), PELLORY_FAILED);
  EXPECT_EQ(source.open(archive.get()), PELLORY_FAILED);
  // The refused open must turn the source away before calling it, so the read count is still zero.
  EXPECT_EQ(source.reads, 0u);
  Walk walk = walkArchive(archive.get(), 64);
  EXPECT_EQ(walk.broken, "");
  EXPECT_EQ(walk.entries.size(), 1u);
}

// Ways to reach PELLORY_FATAL: at an open, at a header, in an entry's data.
struct FatalCase {
  const char *name;
  // Returns void because the ASSERT macros leave a function by a plain return. A failed ASSERT in
  // here ends this step alone, and the calling test carries on.
  std::function<void(pellory_archive *)> reach;
};

const Bytes kNotAnArchive = bytesOf("no archive here");
Bytes badTreeArchive() {
  // A node count of 257: more nodes than a squeeze tree holds.
  return ArchiveBuilder()
      .plain(EntrySpec{.name = "T", .method = 4, .packed = {0x01, 0x01, 0, 0}})
      .end()
      .bytes();
}
// Must stay below kAbc and the function that builds it; the fatal cases refer to it when they run,
// so it has to outlive them.
const Bytes kBadTree = badTreeArchive();

const FatalCase kFatalCases[] = {
    {"open of a missing file",
     [](pellory_archive *a) {
       EXPECT_EQ(pellory_open_filename(a, "/nonexistent/A.ARC"), PELLORY_FATAL);
     }},
    {"a header search that finds nothing",
     [](pellory_archive *a) {
       // Opening succeeds even though the bytes hold no archive: the search for a header is made
       // by the first pellory_next_entry, and that call turns fatal.
       ASSERT_EQ(pellory_open_memory(a, kNotAnArchive.data(), kNotAnArchive.size()), PELLORY_OK);
       pellory_entry *e = nullptr;
       EXPECT_EQ(pellory_next_entry(a, &e), PELLORY_FATAL);
     }},
    {"an invalid squeeze tree",
     [](pellory_archive *a) {
       ASSERT_EQ(pellory_open_memory(a, kBadTree.data(), kBadTree.size()), PELLORY_OK);
       pellory_entry *e = nullptr;
       // The header itself is sound, so the entry is delivered. The tree belongs to the packed
       // data and is refused when the first bytes are read.
       ASSERT_EQ(pellory_next_entry(a, &e), PELLORY_OK);
       std::uint8_t buffer[16];
       EXPECT_EQ(pellory_read_data(a, buffer, sizeof buffer), PELLORY_FATAL);
     }},
};

TEST(ArchiveObject, AfterFatalOnlyTheErrorAndTheFreeAreLeft) {
  for (const FatalCase &c : kFatalCases) {
    SCOPED_TRACE(c.name);
    ArchivePtr archive = newArchive();
    pellory_archive *a = archive.get();
    c.reach(a);
    // Copied into a string, so that a later call that rewrote the archive's message would show up
    // as a difference.
    const std::string message = pellory_error_string(a);
    const int error = pellory_errno(a);
    const long long skipped = pellory_skipped_bytes(a);
    EXPECT_NE(message, "");
    pellory_entry *e = nullptr;
    std::uint8_t buffer[16];
    CallbackSource source(kOneEntry);
    // A braced list is evaluated from left to right, so the calls run in the order written and the
    // index names the call: 2 is the read of zero bytes, 8 the open of a descriptor, 11 the second
    // callback open. Even the read of zero bytes must report PELLORY_FATAL.
    const long long statuses[] = {
        pellory_next_entry(a, &e),
        pellory_read_data(a, buffer, sizeof buffer),
        pellory_read_data(a, buffer, 0),
        pellory_set_password(a, "SECRET"),
        pellory_set_linefeeds(a, 0),
        pellory_set_read_size(a, 100),
        pellory_set_archive_name(a, "B.ARC"),
        pellory_open_filename(a, "/nonexistent/B.ARC"),
        pellory_open_fd(a, 0),
        pellory_open_memory(a, kOneEntry.data(), kOneEntry.size()),
        source.open(a),
        source.open(a, true),
    };
    for (std::size_t k = 0; k < std::size(statuses); ++k)
      EXPECT_EQ(statuses[k], PELLORY_FATAL) << "call " << k;
    // Neither callback open may touch its source, whether by a read or by a skip.
    EXPECT_EQ(source.reads + source.skips, 0u);
    // The refused calls leave the error as the fatal call set it.
    EXPECT_EQ(pellory_error_string(a), message);
    EXPECT_EQ(pellory_errno(a), error);
    EXPECT_EQ(pellory_skipped_bytes(a), skipped);
  }
}

// With the standard descriptors on pipes: archives good and bad, read to
// every kind of end, print nothing and leave standard input unread.
TEST(ArchiveObject, NothingIsPrintedAndStandardInputIsNotRead) {
  // Four things in one archive: bytes to pass over, a wrong CRC, a method that is not decoded, and
  // no end-of-archive header.
  const Bytes badHeaderAndCrc = ArchiveBuilder()
                                    .raw(bytesOf("junk"))
                                    .plain(EntrySpec{.name = "A", .packed = kAbc, .crc = 1})
                                    .plain(EntrySpec{.name = "B", .method = 6, .packed = kAbc})
                                    .bytes();
  int in[2];
  int out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  const std::string waiting = "standard input nobody asked for";
  // These 31 bytes fit in the pipe's buffer, so the write does not block although nobody is
  // reading.
  ASSERT_EQ(::write(in[1], waiting.data(), waiting.size()), static_cast<ssize_t>(waiting.size()));
  // Text still buffered from before must go to the real output now; flushed later, it would land
  // in the pipe and count as printed by the library.
  std::fflush(stdout);
  std::fflush(stderr);
  const int saved[3] = {::dup(0), ::dup(1), ::dup(2)};
  ::dup2(in[0], 0);
  ::dup2(out[1], 1);
  ::dup2(out[1], 2);
  // Results are collected here and checked after the descriptors are back. A failure reported
  // meanwhile would be written into the pipe, and an ASSERT that returned early would leave the
  // descriptors redirected.
  std::vector<Walk> walks;
  for (const Bytes *archive : {&kOneEntry, &kBadTree, &kNotAnArchive, &badHeaderAndCrc})
    walks.push_back(walkMemory(*archive, [] { return std::size_t{5}; }));
  ArchivePtr missing = newArchive();
  const int opened = pellory_open_filename(missing.get(), "/nonexistent/A.ARC");
  // Pushes anything the library left in the stdio buffers into the pipe while descriptors 1 and 2
  // still lead there; otherwise it would escape the check below.
  std::fflush(stdout);
  std::fflush(stderr);
  // Restoring 1 and 2 also drops their hold on the pipe's write end. Together with the close of
  // out[1] this leaves no writer, so the read below meets end of file and returns 0 instead of
  // waiting.
  for (int fd = 0; fd < 3; ++fd) {
    ::dup2(saved[fd], fd);
    ::close(saved[fd]);
  }
  ::close(out[1]);
  char printed[256];
  const ssize_t n = ::read(out[0], printed, sizeof printed);
  EXPECT_EQ(n, 0) << std::string(printed, n > 0 ? static_cast<std::size_t>(n) : 0);
  int left = 0;
  // FIONREAD gives the number of bytes still unread in the pipe without taking any out.
  ASSERT_EQ(::ioctl(in[0], FIONREAD, &left), 0);
  EXPECT_EQ(static_cast<std::size_t>(left), waiting.size());
  for (int fd : {in[0], in[1], out[0]})
    ::close(fd);
  // The walks went as they go anywhere else.
  EXPECT_EQ(opened, PELLORY_FATAL);
  for (const Walk &w : walks)
    EXPECT_EQ(w.broken, "");
  // The indexes follow the order of the loop above: 1 is the bad tree, 2 the bytes that are no
  // archive, 3 the mixed archive.
  EXPECT_EQ(walks[1].end, PELLORY_FATAL);
  EXPECT_EQ(walks[2].end, PELLORY_FATAL);
  // The junk in front yields no entry of its own. Entry A ends in a warning for its CRC, and B,
  // with method 6, in PELLORY_FAILED; neither stops the walk.
  ASSERT_EQ(walks[3].entries.size(), 2u);
  EXPECT_EQ(walks[3].entries[0].verdict, PELLORY_WARN);
  EXPECT_EQ(walks[3].entries[1].verdict, PELLORY_FAILED);
}

} // namespace
} // namespace pellory::testing
