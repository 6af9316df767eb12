// Standard output that cannot be written (full, closed, a pipe nobody reads):
// the run goes on to its end and extracts its files, standard error names
// the failure once, and the exit status is at least 1. With SIGPIPE at its
// default a pipe nobody reads ends the run by that signal.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/run_program.h"

namespace pellory::testing {
namespace {

namespace fs = std::filesystem;

const std::string kLine = "pellory: can't write standard output: ";

std::string nameOf(int i) {
  char name[8];
  std::snprintf(name, sizeof name, "F%04d", i);
  return name;
}

// More entries than the listing's lines fit in one block of held-back
// output, so that a write fails in the middle of the run, not only at its end.
constexpr int kEntries = 1200;

Bytes manyEntries() {
  ArchiveBuilder b;
  for (int i = 0; i < kEntries; ++i)
    b.plain(EntrySpec{.name = nameOf(i),
                      .packed = bytesOf(nameOf(i)),
                      .date = dosDate(1990 + i % 20, 1 + i % 12, 1 + i % 28),
                      .time = dosTime(i % 24, i % 60, 0)});
  return b.end().bytes();
}

struct Failure {
  const char *label;
  BinaryOptions options;
  std::string reason;
};

std::vector<Failure> failures() {
  return {
      {"standard output full", {.standardOutputFile = "/dev/full"}, "No space left on device"},
      {"standard output closed", {.closeStandardOutput = true}, "Bad file descriptor"},
      {"a pipe nobody reads, SIGPIPE ignored",
       {.brokenStandardOutput = true, .ignoreSigpipe = true},
       "Broken pipe"},
  };
}

TEST(StandardOutputFails, ListingAndExtractionGoOnAndEndWithStatusOne) {
  const Bytes archive = manyEntries();
  for (const Failure &f : failures()) {
    SCOPED_TRACE(f.label);
    ScratchDir dir;
    dir.write("A.ARC", archive);
    BinaryRun list = runBinary({"l", "A.ARC"}, dir.path(), f.options);
    EXPECT_EQ(list.status, 1);
    EXPECT_EQ(list.errors, kLine + f.reason + "\n");
    EXPECT_EQ(list.output, "");

    BinaryRun extract = runBinary({"x", "A.ARC"}, dir.path(), f.options);
    EXPECT_EQ(extract.status, 1);
    EXPECT_EQ(extract.errors, kLine + f.reason + "\n");
    std::size_t files = 0;
    for (const auto &item : fs::directory_iterator(dir.path()))
      files += item.path().filename() != "A.ARC";
    EXPECT_EQ(files, static_cast<std::size_t>(kEntries));
    for (int i : {0, 1, 777, kEntries - 1}) {
      EXPECT_EQ(dir.read(nameOf(i)), bytesOf(nameOf(i)));
      EXPECT_EQ(modificationTime(dir.path() / nameOf(i)),
                dosToUnixTime(dosDate(1990 + i % 20, 1 + i % 12, 1 + i % 28),
                              dosTime(i % 24, i % 60, 0)));
    }
  }
}

// A run that would end with 1 or 2 anyway keeps its status; the failure is
// still told once, also when an entry's bytes for standard output fail too.
TEST(StandardOutputFails, StatusIsAtLeastOne) {
  const Bytes badCrc = ArchiveBuilder()
                           .plain(EntrySpec{.name = "BAD", .packed = bytesOf("x"), .crc = 1})
                           .end()
                           .bytes();
  const Bytes unnamed = ArchiveBuilder()
                            .plain(EntrySpec{.name = "", .packed = bytesOf("to standard output")})
                            .end()
                            .bytes();
  const struct {
    std::vector<std::string> args;
    Bytes archive;
    int status;
    std::string reasons; // the run's own lines on standard error, after the failure's
  } runs[] = {
      {{"x", "A.ARC"},
       badCrc,
       1,
       "pellory: BAD: the bytes do not match the entry's CRC\n"
       "pellory: 1 entry failed the CRC check; an archive made with a password needs it "
       "(xGPASSWORD)\n"},
      {{"x", "A.ARC"}, unnamed, 1, ""},
      {{"l", "MISSING.ARC"}, badCrc, 2, "pellory: MISSING.ARC: No such file or directory\n"},
      {{"q"}, badCrc, 2, ""},
      {{}, badCrc, 1, ""},
  };
  for (const Failure &f : failures()) {
    for (const auto &r : runs) {
      SCOPED_TRACE(std::string(f.label) + ": " + (r.args.empty() ? "" : r.args[0]));
      ScratchDir dir;
      dir.write("A.ARC", r.archive);
      BinaryRun run = runBinary(r.args, dir.path(), f.options);
      EXPECT_EQ(run.status, r.status);
      EXPECT_EQ(run.errors, kLine + f.reason + "\n" + r.reasons);
    }
  }
}

// At its default SIGPIPE ends the run, as it ends any filter; nothing is said.
TEST(StandardOutputFails, APipeNobodyReadsEndsTheRunBySigpipe) {
  const Bytes archive = manyEntries();
  for (const char *letters : {"l", "x"}) {
    SCOPED_TRACE(letters);
    ScratchDir dir;
    dir.write("A.ARC", archive);
    BinaryRun run = runBinary({letters, "A.ARC"}, dir.path(), {.brokenStandardOutput = true});
    EXPECT_EQ(run.status, 128 + SIGPIPE);
    EXPECT_EQ(run.errors, "");
  }
}

} // namespace
} // namespace pellory::testing
