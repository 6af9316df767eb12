// The List command through the real binary, in a scratch directory: listings
// with file specs, the same listings read from a pipe, the archive's name on
// a real file system, and the exit statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/run_program.h"

namespace pellory::testing {
namespace {

// Repeats the letters a to z, so the bytes 0x1A and 0x1B, which the tests use as header marks,
// can't occur in it. A search for the next header therefore runs through the whole of the junk,
// and the skipped byte counts expected below are exact.
Bytes junk(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i)
    b[i] = static_cast<std::uint8_t>('a' + i % 26);
  return b;
}

// An archive as a Mac download leaves it: a MacBinary header, Mac and plain
// entries, one entry far larger than the archive buffer, and junk in front of
// the last entry.
Bytes mixedArchive() {
  // The unpacked lengths add up to 335447 and the packed ones to 180923, the totals WholeArchive
  // expects, so a changed entry needs its row and the totals changed too. Lengths and CRCs needn't
  // fit the data, because a listing doesn't unpack it. The first two entries are filled with 0x1A
  // and 0x1B: their data has to be passed over by its length, or those bytes could be taken for
  // headers.
  return ArchiveBuilder()
      .raw(junk(128))
      .mac(EntrySpec{.name = "Budget Notes",
                     .method = 4,
                     .packed = Bytes(8000, 0x1A),
                     .unpackedLength = 12345,
                     .crc = 0x1A2B,
                     .date = dosDate(1988, 3, 7),
                     .time = dosTime(14, 5, 36),
                     .macType = "TEXT"})
      .plain(EntrySpec{.name = "README.DOC",
                       .method = 8,
                       .packed = Bytes(2917, 0x1B),
                       .unpackedLength = 4096,
                       .crc = 0x03F7,
                       .date = dosDate(1987, 11, 23),
                       .time = dosTime(9, 41, 0)})
      .mac(EntrySpec{.name = "Photo of the harbour",
                     .method = 9,
                     .packed = junk(100000),
                     .unpackedLength = 250000,
                     .crc = 0xBEEF,
                     .date = dosDate(1991, 7, 4),
                     .time = dosTime(0, 5, 0),
                     .macType = "PICT"})
      .plain(EntrySpec{.name = "DATA.BIN",
                       .method = 3,
                       .packed = junk(70000),
                       .unpackedLength = 69000,
                       .crc = 0x0001,
                       .date = dosDate(2000, 1, 1),
                       .time = dosTime(12, 30, 0)})
      .raw(junk(33))
      .plain(EntrySpec{.name = "NOTES.TXT",
                       .method = 2,
                       .packed = bytesOf("notes\r"),
                       .crc = 0x00AB,
                       .date = dosDate(2005, 12, 31),
                       .time = dosTime(23, 59, 58)})
      .end()
      .bytes();
}

// The percentage is 100 minus the packed share cut to a whole number: 8000 of 12345 is 64.8, cut
// to 64, which gives 36.
const std::string kBudget =
    "Budget Notes  TEXT    12345  Squeezed     8000   36    7 Mar 88   2:05p   1A2B\n";
const std::string kReadme =
    "README.DOC     ibm     4096  Crunched     2917   29   23 Nov 87   9:41a   03F7\n";
// The hour after midnight keeps its 0: 0:05 is listed as 0:05a, not 12:05a.
const std::string kPhoto =
    "Photo of the harbour  PICT   250000  Squashed   100000   60    4 Jul 91   0:05a   BEEF\n";
// Packed data larger than the file gives a negative saving: 70000 of 69000 is 101 percent, so -1.
// The year is shown modulo 100 without a leading zero, so 2000 becomes 0, and half past noon is
// expected as 12:30a.
const std::string kData =
    "DATA.BIN       ibm    69000   Packed     70000   -1    1 Jan  0  12:30a   0001\n";
// The entry sets no unpacked length, yet 6 is listed, the size of its packed bytes. The 58 seconds
// of its time don't appear, and 23:59 becomes 11:59p.
const std::string kNotes =
    "NOTES.TXT      ibm        6     --           6    0   31 Dec  5  11:59p   00AB\n";
// Stands for the 33 bytes in front of NOTES.TXT. The 128 bytes at the start of the archive get no
// such line.
const std::string kJunk33 = "An archive entry has a bad header.       33 bytes skipped.\n";

// The junk line is expected between the rows of DATA.BIN and NOTES.TXT, where the bytes lie, and
// it doesn't count as an entry.
TEST(ListEndToEnd, WholeArchive) {
  ScratchDir dir;
  dir.write("MIXED.ARC", mixedArchive());
  BinaryRun run = runBinary({"l", "MIXED.ARC"}, dir.path());
  EXPECT_EQ(run.output, kBanner + kTableHead + kBudget + kReadme + kPhoto + kData + kJunk33 +
                            kNotes + kFooter +
                            "Total      5         335447             180923   47%  \n");
  // One bad-header line is enough to turn the status from 0 to 1, though the listing is complete.
  EXPECT_EQ(run.status, 1);
}

// Specs match without regard to case: "budget*" finds "Budget Notes" and "notes.txt" finds
// NOTES.TXT. The totals cover the chosen entries alone: 12345 + 4096 + 6 = 16447 unpacked and 8000
// + 2917 + 6 = 10923 packed.
TEST(ListEndToEnd, FileSpecsChooseEntries) {
  ScratchDir dir;
  dir.write("MIXED.ARC", mixedArchive());
  BinaryRun run = runBinary({"v", "MIXED.ARC", "*.DOC", "budget*", "notes.txt"}, dir.path());
  EXPECT_EQ(run.output, kBanner + kTableHead + kBudget + kReadme + kJunk33 + kNotes + kFooter +
                            "Total      3          16447              10923   34%  \n");
  EXPECT_EQ(run.status, 1);

  // With nothing chosen the archive is still read to its end, so the junk line and status 1
  // remain. The total of no entries stops after the unpacked length, with neither a packed length
  // nor a percentage.
  BinaryRun none = runBinary({"L", "MIXED.ARC", "NOTHING.*"}, dir.path());
  EXPECT_EQ(none.output,
            kBanner + kTableHead + kJunk33 + kFooter + "Total      0              0  \n");
  EXPECT_EQ(none.status, 1);
}

// Shows that the 128 bytes in front neither print a line nor raise the status; the archive is
// otherwise whole and has its end mark.
TEST(ListEndToEnd, CleanArchiveEndsWithStatusZero) {
  ScratchDir dir;
  Bytes arc = ArchiveBuilder()
                  .raw(junk(128))
                  .plain(EntrySpec{.name = "NOTES.TXT",
                                   .method = 2,
                                   .packed = bytesOf("notes\r"),
                                   .crc = 0x00AB,
                                   .date = dosDate(2005, 12, 31),
                                   .time = dosTime(23, 59, 58)})
                  .end()
                  .bytes();
  dir.write("CLEAN.ARC", arc);
  BinaryRun run = runBinary({"l", "CLEAN.ARC"}, dir.path());
  EXPECT_EQ(run.output, kBanner + kTableHead + kNotes + kFooter +
                            "Total      1              6                  6    0%  \n");
  EXPECT_EQ(run.status, 0);
}

// Archives whose listing from a pipe must equal the listing from the file.
struct PipeCase {
  // Goes into the failure trace, since the cases share one test body.
  const char *what;
  Bytes archive;
  // Left empty, the run gets no specs and lists the whole archive.
  std::vector<std::string> specs;
};

// Where packedLength is given, the header claims that length while the bytes written are still
// those of packed: CUT claims 90000 and has 50000. This gives lengths that lead past the end or
// backwards. A pipe can't seek, so skipped entries have to be read through; the large ones and the
// long junk make that cross buffer refills.
std::vector<PipeCase> pipeCases() {
  return {
      {"mixed, every entry", mixedArchive(), {}},
      {"mixed, the large entries skipped", mixedArchive(), {"*.TXT", "Budget*"}},
      {"only the large entries", mixedArchive(), {"photo*", "data.bin"}},
      {"entry data running past the end",
       ArchiveBuilder()
           .plain(EntrySpec{.name = "A", .packed = junk(10)})
           .plain(EntrySpec{.name = "CUT", .packed = junk(50000), .packedLength = 90000})
           .bytes(),
       {}},
      {"negative packed length, then junk",
       ArchiveBuilder()
           .plain(EntrySpec{.name = "NEG", .packed = junk(40000), .packedLength = -40000})
           .raw(junk(1000))
           .plain(EntrySpec{.name = "AFTER", .packed = junk(5)})
           .end()
           .bytes(),
       {}},
      {"bad headers after skipped entries",
       ArchiveBuilder()
           .plain(EntrySpec{.name = "SKIP1", .packed = junk(40000)})
           .raw(Bytes{'x', 0x1A, 0x1B, 0x05, 'y'})
           .plain(EntrySpec{.name = "SKIP2", .packed = junk(33000)})
           .raw(junk(65536 + 128))
           .plain(EntrySpec{.name = "KEEP", .packed = junk(7)})
           .bytes(),
       {"KEEP"}},
      {"empty", {}, {}},
      {"only the end", ArchiveBuilder().end().bytes(), {}},
  };
}

// The expected text is whatever the run on the named file prints, so a case needs no table of its
// own and new ones can be added by their bytes alone.
TEST(ListEndToEnd, PipeListsWhatTheNamedFileLists) {
  for (const PipeCase &c : pipeCases()) {
    SCOPED_TRACE(c.what);
    // A new directory for each case, so that no P.ARC of an earlier case can be read.
    ScratchDir dir;
    dir.write("P.ARC", c.archive);
    std::vector<std::string> named = {"l", "P.ARC"};
    named.insert(named.end(), c.specs.begin(), c.specs.end());
    BinaryRun fromFile = runBinary(named, dir.path());
    std::vector<std::string> piped = {"l"};
    // Specs come after the archive's place in the arguments, so that place has to be filled first.
    // Otherwise the first spec would be taken as the archive's name.
    if (!c.specs.empty()) {
      piped.push_back("");
      piped.insert(piped.end(), c.specs.begin(), c.specs.end());
    }
    BinaryRun fromPipe = runBinary(piped, dir.path(), {.standardInput = c.archive});
    EXPECT_EQ(fromPipe.output, fromFile.output);
    EXPECT_EQ(fromPipe.status, fromFile.status);
    // Two runs that failed in the same way would compare equal. Asking for the total line makes
    // sure that the listing got to its end.
    EXPECT_NE(fromFile.output.find("\nTotal "), std::string::npos) << fromFile.output;
  }
}

// Input from a pipe has no name, which leaves two spaces in the message between the colon and
// "is". The 500 bytes are more than the silent 128, so they are reported before the fatal error.
TEST(ListEndToEnd, PipedNonArchiveHasAnEmptyName) {
  ScratchDir dir;
  BinaryRun run = runBinary({"l"}, dir.path(), {.standardInput = junk(500)});
  EXPECT_EQ(run.output, kBanner + kTableHead +
                            "An archive entry has a bad header.      500 bytes skipped.\n"
                            "\aFatal error:  is not an archive\n");
  EXPECT_EQ(run.status, 2);
}

// Reading nothing at all counts as an empty archive, with status 0 and no complaint about a
// missing end. The next test sets this apart from input that can't be read.
TEST(ListEndToEnd, NoStandardInputListsAnEmptyTable) {
  ScratchDir dir;
  BinaryRun run = runBinary({"l"}, dir.path());
  EXPECT_EQ(run.output, kBanner + kTableHead + kFooter + "Total      0              0  \n");
  EXPECT_EQ(run.status, 0);
}

// Standard input that cannot be read (a directory, a closed descriptor) is
// no empty archive: the first read, when the archive is opened, fails, and
// the run stops with a fatal error.
TEST(ListEndToEnd, UnreadableStandardInputIsFatal) {
  ScratchDir dir;
  // The table head is missing here, as the failure comes before the listing starts.
  const std::string fatal = kBanner + "\aFatal error: Can't read archive file.\n";
  for (const bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "closed" : "a directory");
    BinaryOptions options;
    options.closeStandardInput = closed;
    // The path is set in the directory case only; in the other the descriptor is closed and there
    // is nothing to open.
    options.standardInputPath = closed ? "" : dir.path().string();
    BinaryRun run = runBinary({"l"}, dir.path(), options);
    EXPECT_EQ(run.output, fatal);
    EXPECT_EQ(run.status, 2);
  }
}

// The builder's default date and time show up in smallListing() as 7 Mar 88 and 2:05p, and 9738 is
// the CRC-16 of "abc".
const Bytes kSmall = ArchiveBuilder().stored("A.TXT", bytesOf("abc")).end().bytes();
// Built on first use: the banner is defined in another file.
std::string smallListing() {
  return kBanner + kTableHead +
         "A.TXT          ibm        3     --           3    0    7 Mar 88   2:05p   9738\n" +
         kFooter + "Total      1              3                  3    0%  \n";
}
// A function and not a constant, as with smallListing(): objects at namespace scope in different
// files have no fixed order of construction, so a constant could be built before kBanner has its
// text.
std::string cantOpen() {
  return kBanner + kCantOpenArchive;
}

// The dot is looked for in the whole path, not just in its last part. "sub.d/ARCH" and "./ARCH"
// therefore count as having one, get no ".ARC" and can't be opened, though ARCH.ARC is there.
// "plain/ARCH" has no dot and finds its file.
TEST(ListEndToEnd, ArcIsAddedToANameWithoutADot) {
  ScratchDir dir;
  dir.write("ARCH.ARC", kSmall);
  BinaryRun run = runBinary({"l", "ARCH"}, dir.path());
  EXPECT_EQ(run.output, smallListing());
  EXPECT_EQ(run.status, 0);

  std::filesystem::create_directory(dir.path() / "sub.d");
  dir.write("sub.d/ARCH.ARC", kSmall);
  BinaryRun dotted = runBinary({"l", "sub.d/ARCH"}, dir.path());
  EXPECT_EQ(dotted.output, cantOpen());
  EXPECT_EQ(dotted.status, 2);
  BinaryRun relative = runBinary({"l", "./ARCH"}, dir.path());
  EXPECT_EQ(relative.output, cantOpen());

  std::filesystem::create_directory(dir.path() / "plain");
  dir.write("plain/ARCH.ARC", kSmall);
  BinaryRun inDirectory = runBinary({"l", "plain/ARCH"}, dir.path());
  EXPECT_EQ(inDirectory.output, smallListing());
}

// The message has to show the name that was opened, with ".ARC", and not the one typed. Exactly
// 128 bytes of junk are skipped without a line, so the fatal error follows the table head
// directly.
TEST(ListEndToEnd, ExtendedNameInTheNotAnArchiveMessage) {
  ScratchDir dir;
  dir.write("JUNK.ARC", junk(128));
  BinaryRun run = runBinary({"l", "JUNK"}, dir.path());
  EXPECT_EQ(run.output, kBanner + kTableHead + "\aFatal error: JUNK.ARC is not an archive\n");
  EXPECT_EQ(run.status, 2);
}

// Opening a directory for reading can succeed on some systems, so the program has to turn it down
// itself. The names cover a directory with no dot, one with an extension, and the special ones.
TEST(ListEndToEnd, DirectoryIsNoArchive) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.path() / "FOLDER");
  std::filesystem::create_directory(dir.path() / "FOLDER.D");
  for (std::string name : {"FOLDER", "FOLDER.D", ".", "..", "/"}) {
    SCOPED_TRACE(name);
    BinaryRun run = runBinary({"l", name}, dir.path());
    EXPECT_EQ(run.output, cantOpen());
    EXPECT_EQ(run.status, 2);
  }
  // A directory of the name as typed, and a file with ".ARC" added.
  std::filesystem::create_directory(dir.path() / "ARCH");
  // The directory ARCH must not end the search: the name with ".ARC" added is a regular file and
  // is the one listed.
  dir.write("ARCH.ARC", kSmall);
  BinaryRun run = runBinary({"l", "ARCH"}, dir.path());
  EXPECT_EQ(run.output, smallListing());
  EXPECT_EQ(run.status, 0);
}

// The name is taken whole: a path longer than 255 characters opens its file.
TEST(ListEndToEnd, LongPathIsTakenWhole) {
  ScratchDir dir;
  std::string path;
  // Each part has 100 characters, well within the usual limit of 255 for one name, so only the
  // whole path is long: 3 * 101 + 8 = 311. The directories are made from the outside in, because
  // create_directory makes one level at a time.
  for (int i = 0; i < 3; ++i) {
    path += std::string(100, static_cast<char>('p' + i)) + "/";
    std::filesystem::create_directory(dir.path() / path);
  }
  path += "LONG.ARC";
  ASSERT_GT(path.size(), 255u);
  dir.write(path, kSmall);
  BinaryRun run = runBinary({"l", path}, dir.path());
  EXPECT_EQ(run.output, smallListing());
  EXPECT_EQ(run.status, 0);
}

// The archive is written as S.ARC whether or not the arguments name it.
struct StatusCase {
  const char *what;
  std::vector<std::string> args;
  Bytes archive;
  int status;
};

// Status 0 is a clean run or the usage text, 1 a run that finished with a warning, 2 a fatal
// error.
TEST(ListEndToEnd, ExitStatuses) {
  Bytes crcWrong = ArchiveBuilder()
                       .plain(EntrySpec{.name = "W.TXT", .packed = bytesOf("x"), .crc = 1})
                       .end()
                       .bytes();
  // The junk sizes sit around the silent prefix: 128 bytes give 0 while 12 give 1. With 129 bytes
  // and no entry after them, both a bad-header line and a fatal error occur, and the fatal error
  // decides the status.
  const std::vector<StatusCase> cases = {
      {"usage", {}, kSmall, 0},
      {"usage without a mode letter", {"I", "S.ARC"}, kSmall, 0},
      {"clean listing", {"l", "S.ARC"}, kSmall, 0},
      {"silent MacBinary prefix",
       {"l", "S.ARC"},
       ArchiveBuilder().raw(junk(128)).raw(kSmall).bytes(),
       0},
      {"bad-header line", {"l", "S.ARC"}, ArchiveBuilder().raw(junk(12)).raw(kSmall).bytes(), 1},
      {"missing end of archive",
       {"l", "S.ARC"},
       ArchiveBuilder().stored("A", bytesOf("a")).bytes(),
       1},
      {"CRC warning in an extraction", {"x", "S.ARC"}, crcWrong, 1},
      {"unknown letter", {"lq", "S.ARC"}, kSmall, 2},
      {"archive that cannot be opened", {"l", "NONE.ARC"}, kSmall, 2},
      {"not an archive", {"l", "S.ARC"}, junk(300), 2},
      {"bad-header line, then not an archive", {"l", "S.ARC"}, junk(129), 2},
      {"invalid header", {"l", "S.ARC"}, Bytes{0x1B}, 2},
  };
  for (const StatusCase &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.write("S.ARC", c.archive);
    BinaryRun run = runBinary(c.args, dir.path());
    EXPECT_EQ(run.status, c.status) << run.output;
    // The banner comes first in every case here, the usage text and the fatal errors included.
    EXPECT_EQ(run.output.substr(0, kBanner.size()), kBanner);
  }
}

} // namespace
} // namespace pellory::testing
