// The two-entry listing that the format's documentation works through, run
// through the real binary and in memory.
#include <gtest/gtest.h>

#include "support/archive_builder.h"
#include "support/run_program.h"

namespace pellory::testing {
namespace {

// The packed data is only zeros of the right size, while the lengths and CRCs are set by hand, so
// the table's figures come from the header fields and not from unpacking anything.
Bytes workedExampleArchive() {
  return ArchiveBuilder()
      .mac(EntrySpec{.name = "Budget Notes",
                     .method = 4,
                     .packed = Bytes(8000, 0),
                     .unpackedLength = 12345,
                     .crc = 0x1A2B,
                     .date = dosDate(1988, 3, 7),
                     .time = dosTime(14, 5, 36),
                     .macType = "TEXT"})
      .plain(EntrySpec{.name = "README.DOC",
                       .method = 8,
                       .packed = Bytes(2917, 0),
                       .unpackedLength = 4096,
                       .crc = 0x03F7,
                       .date = dosDate(1987, 11, 23),
                       .time = dosTime(9, 41, 0)})
      .end()
      .bytes();
}

// The percentages are the share saved, 100 minus the whole part of packed over unpacked. For the
// first entry 8000 * 100 / 12345 is 64, which gives 36; for the second 2917 * 100 / 4096 is 71,
// which gives 29. The total line works from the sums, 10917 of 16441, and gives 34, so it is no
// average of the two.
const std::string kWorkedListing =
    "Name          Kind  Length   Stowage   ArcSize   %    Date       Time    CRC\n"
    "------------  ----  -------  --------  -------  ----  ---------  ------  ----\n"
    "Budget Notes  TEXT    12345  Squeezed     8000   36    7 Mar 88   2:05p   1A2B\n"
    "README.DOC     ibm     4096  Crunched     2917   29   23 Nov 87   9:41a   03F7\n"
    "------------        -------            -------  ----\n"
    "Total      2          16441              10917   34%  \n";

TEST(WorkedExample, ListsCharacterForCharacter) {
  ScratchDir dir;
  dir.write("EXAMPLE.ARC", workedExampleArchive());
  BinaryRun run = runBinary({"l", "EXAMPLE.ARC"}, dir.path());
  EXPECT_EQ(run.output, kBanner + kWorkedListing);
  EXPECT_EQ(run.status, 0);
}

TEST(WorkedExample, ListsTheSameInMemoryAndFromAPipe) {
  MemoryRun memory = runInMemory({"v", "EXAMPLE.ARC"}, {{"EXAMPLE.ARC", workedExampleArchive()}});
  EXPECT_EQ(memory.output, kBanner + kWorkedListing);
  EXPECT_EQ(memory.status, 0);

  // With no archive name in the arguments the listing reads standard input, so nothing is written
  // to the scratch directory and the same bytes go in through the pipe.
  ScratchDir dir;
  BinaryRun piped = runBinary({"l"}, dir.path(), {.standardInput = workedExampleArchive()});
  EXPECT_EQ(piped.output, kBanner + kWorkedListing);
  EXPECT_EQ(piped.status, 0);
}

} // namespace
} // namespace pellory::testing
