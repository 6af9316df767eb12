// The listing table: every column of an entry's line, the header, the footer
// and the totals, with lengths far beyond 32 bits' worth of percentages.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/run_program.h"
#include "support/test_random.h"

namespace pellory::testing {
namespace {

// One row of the listing table: the entry to pack, the kind of header that carries it, and the
// text the program must print for it. A row changes one property at a time, so a failing row
// points at the column at fault.
struct LineCase {
  // Names the row in the failure trace. Each row runs in the same loop, so without it a mismatch
  // would not tell which row it belongs to.
  const char *what;
  // Decides more than the Kind column: a Macintosh header can hold a name of up to 32 bytes and
  // carries four type bytes, while the rows with a plain header show "ibm".
  bool mac; // a Macintosh header, else a plain one
  // Fields a row leaves out take the defaults of EntrySpec, and the expected lines depend on them:
  // a date of 7 Mar 88 at 2:05p, the type TEXT, and an unpacked length equal to the number of
  // packed bytes. Changing one of those defaults changes many rows.
  EntrySpec entry;
  // Compared byte for byte, blanks included. A value too wide for its column is not cut but pushes
  // the rest to the right, as in "ibm2147483647", where ten digits fill a column of nine and touch
  // the kind.
  std::string line; // the entry's table line, without its line end
};

// One entry per case, every other field at a plain value: 50 bytes packed
// from 100, CRC 1234, 7 March 1988 at 14:05:36.
const std::vector<LineCase> kLineCases = {
    {"name of 5 characters",
     false,
     {.name = "A.TXT",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234},
     "A.TXT          ibm      100     --          50   50    7 Mar 88   2:05p   1234"},
    {"name of 12 characters",
     false,
     {.name = "ABCDEFGH.TXT",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234},
     "ABCDEFGH.TXT   ibm      100     --          50   50    7 Mar 88   2:05p   1234"},
    {"name of 13 characters, no NUL",
     false,
     {.name = "ABCDEFGHI.TXT",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234},
     "ABCDEFGHI.TXT   ibm      100     --          50   50    7 Mar 88   2:05p   1234"},
    {"empty name",
     false,
     {.name = "", .method = 2, .packed = Bytes(50, 0x55), .unpackedLength = 100, .crc = 0x1234},
     "               ibm      100     --          50   50    7 Mar 88   2:05p   1234"},
    {"Mac name of 11 characters",
     true,
     {.name = "Short name!",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234},
     "Short name!   TEXT      100     --          50   50    7 Mar 88   2:05p   1234"},
    {"Mac name of 16 characters",
     true,
     {.name = "Sixteen chars ok",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234},
     "Sixteen chars ok  TEXT      100     --          50   50    7 Mar 88   2:05p   1234"},
    {"Mac name of 31 characters",
     true,
     {.name = "A Mac name of thirty-one chars.",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234},
     "A Mac name of thirty-one chars.  TEXT      100     --          50   50    7 Mar 88   2:05p   "
     "1234"},
    {"Mac name of 32 characters runs into the type",
     true,
     {.name = "A Mac name of exactly 32 chars..",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234},
     "A Mac name of exactly 32 chars.  TEXT      100     --          50   50    7 Mar 88   2:05p   "
     "1234"},
    {"Mac name with letters above 127",
     true,
     {.name = "r\xE9sum\xE9 \xA9 1988",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234},
     "r\xE9sum\xE9 \xA9 1988  TEXT      100     --          50   50    7 Mar 88   2:05p   1234"},
    {"Kind of type bytes 0, 1, A, B",
     true,
     {.name = "Kinds",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234,
      .macType = std::string("\x00\x01"
                             "AB",
                             4)},
     "Kinds           AB      100     --          50   50    7 Mar 88   2:05p   1234"},
    {"Kind of type bytes 128 and above",
     true,
     {.name = "Kinds",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234,
      .macType = std::string("\x80\xFF\xA9z", 4)},
     "Kinds         \x80\xFF\xA9z      100     --          50   50    7 Mar 88   2:05p   1234"},
    {"Kind of type bytes 31, 32, 33, 126",
     true,
     {.name = "Kinds",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234,
      .macType = std::string("\x1F !~", 4)},
     "Kinds           !~      100     --          50   50    7 Mar 88   2:05p   1234"},
    {"Kind of four zero type bytes",
     true,
     {.name = "Kinds",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234,
      .macType = std::string("\x00\x00\x00\x00", 4)},
     "Kinds                   100     --          50   50    7 Mar 88   2:05p   1234"},
    {"Kind of a Mac entry flagged plain",
     true,
     {.name = "Kinds",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234,
      .macType = std::string("APPL", 4),
      .plainArcFlag = 1},
     "Kinds          ibm      100     --          50   50    7 Mar 88   2:05p   1234"},
    {"Kind of a Mac entry flagged 2",
     true,
     {.name = "Kinds",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234,
      .macType = std::string("APPL", 4),
      .plainArcFlag = 2},
     "Kinds         APPL      100     --          50   50    7 Mar 88   2:05p   1234"},
    {"stowage of method 1",
     false,
     {.name = "S.BIN",
      .method = 1,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234},
     "S.BIN          ibm       50     --          50    0    7 Mar 88   2:05p   1234"},
    {"stowage of method 2",
     false,
     {.name = "S.BIN",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234},
     "S.BIN          ibm      100     --          50   50    7 Mar 88   2:05p   1234"},
    {"stowage of method 3",
     false,
     {.name = "S.BIN",
      .method = 3,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234},
     "S.BIN          ibm      100   Packed        50   50    7 Mar 88   2:05p   1234"},
    {"stowage of method 4",
     false,
     {.name = "S.BIN",
      .method = 4,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234},
     "S.BIN          ibm      100  Squeezed       50   50    7 Mar 88   2:05p   1234"},
    {"stowage of method 5",
     false,
     {.name = "S.BIN",
      .method = 5,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234},
     "S.BIN          ibm      100  crunched       50   50    7 Mar 88   2:05p   1234"},
    {"stowage of method 6",
     false,
     {.name = "S.BIN",
      .method = 6,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234},
     "S.BIN          ibm      100  crunched       50   50    7 Mar 88   2:05p   1234"},
    {"stowage of method 7",
     false,
     {.name = "S.BIN",
      .method = 7,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234},
     "S.BIN          ibm      100  crunched       50   50    7 Mar 88   2:05p   1234"},
    {"stowage of method 8",
     false,
     {.name = "S.BIN",
      .method = 8,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234},
     "S.BIN          ibm      100  Crunched       50   50    7 Mar 88   2:05p   1234"},
    {"stowage of method 9",
     false,
     {.name = "S.BIN",
      .method = 9,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234},
     "S.BIN          ibm      100  Squashed       50   50    7 Mar 88   2:05p   1234"},
    {"stowage of method 10",
     false,
     {.name = "S.BIN",
      .method = 10,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234},
     "S.BIN          ibm      100  Unknown!       50   50    7 Mar 88   2:05p   1234"},
    {"stowage of method 128",
     false,
     {.name = "S.BIN",
      .method = 128,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234},
     "S.BIN          ibm      100  Unknown!       50   50    7 Mar 88   2:05p   1234"},
    {"stowage of method 255",
     false,
     {.name = "S.BIN",
      .method = 255,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234},
     "S.BIN          ibm      100  Unknown!       50   50    7 Mar 88   2:05p   1234"},
    {"stowage of Mac method 1",
     true,
     {.name = "Old Mac",
      .method = 1,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234},
     "Old Mac       TEXT       50     --          50    0    7 Mar 88   2:05p   1234"},
    {"saving of P=0 U=100",
     false,
     {.name = "S.BIN", .method = 2, .packed = Bytes(0, 0x55), .unpackedLength = 100, .crc = 0x1234},
     "S.BIN          ibm      100     --           0  100    7 Mar 88   2:05p   1234"},
    {"saving of P=100 U=100",
     false,
     {.name = "S.BIN", .method = 2, .packed = Bytes(100, 0x55), .crc = 0x1234},
     "S.BIN          ibm      100     --         100    0    7 Mar 88   2:05p   1234"},
    {"saving of P=105 U=100",
     false,
     {.name = "S.BIN",
      .method = 2,
      .packed = Bytes(105, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234},
     "S.BIN          ibm      100     --         105   -5    7 Mar 88   2:05p   1234"},
    {"saving of P=999 U=1000",
     false,
     {.name = "S.BIN",
      .method = 2,
      .packed = Bytes(999, 0x55),
      .unpackedLength = 1000,
      .crc = 0x1234},
     "S.BIN          ibm     1000     --         999    1    7 Mar 88   2:05p   1234"},
    {"saving of P=1 U=3",
     false,
     {.name = "S.BIN", .method = 2, .packed = Bytes(1, 0x55), .unpackedLength = 3, .crc = 0x1234},
     "S.BIN          ibm        3     --           1   67    7 Mar 88   2:05p   1234"},
    {"saving of P=10 U=0",
     false,
     {.name = "S.BIN", .method = 2, .packed = Bytes(10, 0x55), .unpackedLength = 0, .crc = 0x1234},
     "S.BIN          ibm        0     --          10         7 Mar 88   2:05p   1234"},
    {"saving of P=0 U=0",
     false,
     {.name = "S.BIN", .method = 2, .packed = Bytes(0, 0x55), .crc = 0x1234},
     "S.BIN          ibm        0     --           0         7 Mar 88   2:05p   1234"},
    {"saving of P=50 U=-100",
     false,
     {.name = "S.BIN",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = -100,
      .crc = 0x1234},
     "S.BIN          ibm     -100     --          50  150    7 Mar 88   2:05p   1234"},
    {"saving of P=1 U=2147483647",
     false,
     {.name = "S.BIN",
      .method = 2,
      .packed = Bytes(1, 0x55),
      .unpackedLength = 2147483647,
      .crc = 0x1234},
     "S.BIN          ibm2147483647     --           1  100    7 Mar 88   2:05p   1234"},
    {"saving of P=3 U=-2147483648",
     false,
     {.name = "S.BIN",
      .method = 2,
      .packed = Bytes(3, 0x55),
      .unpackedLength = -2147483648,
      .crc = 0x1234},
     "S.BIN          ibm-2147483648     --           3  100    7 Mar 88   2:05p   1234"},
    {"time 12:30:0",
     false,
     {.name = "T.BIN",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234,
      .time = 0x63C0},
     "T.BIN          ibm      100     --          50   50    7 Mar 88  12:30a   1234"},
    {"time 0:5:0",
     false,
     {.name = "T.BIN",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234,
      .time = 0x00A0},
     "T.BIN          ibm      100     --          50   50    7 Mar 88   0:05a   1234"},
    {"time 13:0:0",
     false,
     {.name = "T.BIN",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234,
      .time = 0x6800},
     "T.BIN          ibm      100     --          50   50    7 Mar 88   1:00p   1234"},
    {"time 23:59:58",
     false,
     {.name = "T.BIN",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234,
      .time = 0xBF7D},
     "T.BIN          ibm      100     --          50   50    7 Mar 88  11:59p   1234"},
    {"time 12:0:0",
     false,
     {.name = "T.BIN",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234,
      .time = 0x6000},
     "T.BIN          ibm      100     --          50   50    7 Mar 88  12:00a   1234"},
    {"time 0:0:0",
     false,
     {.name = "T.BIN",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234,
      .time = 0x0000},
     "T.BIN          ibm      100     --          50   50    7 Mar 88   0:00a   1234"},
    {"time 9:9:0",
     false,
     {.name = "T.BIN",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234,
      .time = 0x4920},
     "T.BIN          ibm      100     --          50   50    7 Mar 88   9:09a   1234"},
    {"time 10:10:0",
     false,
     {.name = "T.BIN",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234,
      .time = 0x5140},
     "T.BIN          ibm      100     --          50   50    7 Mar 88  10:10a   1234"},
    {"time 11:59:0",
     false,
     {.name = "T.BIN",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234,
      .time = 0x5F60},
     "T.BIN          ibm      100     --          50   50    7 Mar 88  11:59a   1234"},
    {"time 24:0:0",
     false,
     {.name = "T.BIN",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234,
      .time = 0xC000},
     "T.BIN          ibm      100     --          50   50    7 Mar 88  12:00p   1234"},
    {"time 31:63:62",
     false,
     {.name = "T.BIN",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234,
      .time = 0xFFFF},
     "T.BIN          ibm      100     --          50   50    7 Mar 88  19:63p   1234"},
    {"time 20:60:0",
     false,
     {.name = "T.BIN",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234,
      .time = 0xA780},
     "T.BIN          ibm      100     --          50   50    7 Mar 88   8:60p   1234"},
    {"time 1:61:0",
     false,
     {.name = "T.BIN",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234,
      .time = 0x0FA0},
     "T.BIN          ibm      100     --          50   50    7 Mar 88   1:61a   1234"},
    {"date month 0",
     false,
     {.name = "D.BIN",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234,
      .date = 0x1007},
     "D.BIN          ibm      100     --          50   50    7 Jan 88   2:05p   1234"},
    {"date month 13",
     false,
     {.name = "D.BIN",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234,
      .date = 0x11A7},
     "D.BIN          ibm      100     --          50   50    7     88   2:05p   1234"},
    {"date month 14",
     false,
     {.name = "D.BIN",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234,
      .date = 0x11C7},
     "D.BIN          ibm      100     --          50   50    7     88   2:05p   1234"},
    {"date month 15",
     false,
     {.name = "D.BIN",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234,
      .date = 0x11E7},
     "D.BIN          ibm      100     --          50   50    7     88   2:05p   1234"},
    {"date January",
     false,
     {.name = "D.BIN",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234,
      .date = 0x1021},
     "D.BIN          ibm      100     --          50   50    1 Jan 88   2:05p   1234"},
    {"date December",
     false,
     {.name = "D.BIN",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234,
      .date = 0x119F},
     "D.BIN          ibm      100     --          50   50   31 Dec 88   2:05p   1234"},
    {"date day 0",
     false,
     {.name = "D.BIN",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234,
      .date = 0x1060},
     "D.BIN          ibm      100     --          50   50    0 Mar 88   2:05p   1234"},
    {"date year 2000",
     false,
     {.name = "D.BIN",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234,
      .date = 0x2867},
     "D.BIN          ibm      100     --          50   50    7 Mar  0   2:05p   1234"},
    {"date year 2005",
     false,
     {.name = "D.BIN",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234,
      .date = 0x3267},
     "D.BIN          ibm      100     --          50   50    7 Mar  5   2:05p   1234"},
    {"date year 1980",
     false,
     {.name = "D.BIN",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234,
      .date = 0x0021},
     "D.BIN          ibm      100     --          50   50    1 Jan 80   2:05p   1234"},
    {"date year 1999",
     false,
     {.name = "D.BIN",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234,
      .date = 0x279F},
     "D.BIN          ibm      100     --          50   50   31 Dec 99   2:05p   1234"},
    {"date year 2107",
     false,
     {.name = "D.BIN",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234,
      .date = 0xFFFF},
     "D.BIN          ibm      100     --          50   50   31      7   2:05p   1234"},
    {"date word FFFF",
     false,
     {.name = "D.BIN",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1234,
      .date = 0xFFFF},
     "D.BIN          ibm      100     --          50   50   31      7   2:05p   1234"},
    {"CRC 00AB",
     false,
     {.name = "C.BIN",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x00AB},
     "C.BIN          ibm      100     --          50   50    7 Mar 88   2:05p   00AB"},
    {"CRC FFFF",
     false,
     {.name = "C.BIN",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0xFFFF},
     "C.BIN          ibm      100     --          50   50    7 Mar 88   2:05p   FFFF"},
    {"CRC 0000",
     false,
     {.name = "C.BIN",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x0000},
     "C.BIN          ibm      100     --          50   50    7 Mar 88   2:05p   0000"},
    {"CRC ABCD",
     false,
     {.name = "C.BIN",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0xABCD},
     "C.BIN          ibm      100     --          50   50    7 Mar 88   2:05p   ABCD"},
    {"CRC 1000",
     false,
     {.name = "C.BIN",
      .method = 2,
      .packed = Bytes(50, 0x55),
      .unpackedLength = 100,
      .crc = 0x1000},
     "C.BIN          ibm      100     --          50   50    7 Mar 88   2:05p   1000"},
};

// Lists an archive of a single entry for each row. The listing only reads headers: rows with the
// unknown methods 10, 128 and 255 still end with status 0, and nothing is printed between the
// entry's line and the footer.
TEST(ListingLine, Table) {
  for (const LineCase &c : kLineCases) {
    SCOPED_TRACE(c.what);
    ArchiveBuilder builder;
    // The same EntrySpec can be written with either header, so the flag and not the entry selects
    // the layout.
    if (c.mac)
      builder.mac(c.entry);
    else
      builder.plain(c.entry);
    // The end marker added by end() matters here: without it the listing would print a bad-header
    // line before the footer and return status 1, as the test of packed sizes beyond 32 bits
    // shows.
    MemoryRun run = runInMemory({"l", "L.ARC"}, {{"L.ARC", builder.end().bytes()}});
    // The footer is part of the expected text, which proves that the entry gave exactly one line.
    // The totals behind it are left out because they differ from row to row and have tests of
    // their own.
    const std::string expected = kBanner + kTableHead + c.line + "\n" + kFooter;
    // substr clamps its count to the length of the output, so output that is too short shows up as
    // a plain mismatch with both texts printed.
    EXPECT_EQ(run.output.substr(0, expected.size()), expected);
    EXPECT_EQ(run.status, 0);
  }
}

// A month field of 13 to 15 names no month: four blanks, and the line goes on.
TEST(ListingLine, MonthBeyondDecemberShowsFourBlanks) {
  // The month field of a DOS date has four bits and so runs from 0 to 15. These three are its
  // values above December; month 0 is a row of the table above and prints as Jan.
  for (int month : {13, 14, 15}) {
    SCOPED_TRACE(month);
    // The one packed byte also sets the unpacked length, as that field is left out. Both size
    // columns therefore show 1 and the saving is 100 - 1 * 100 / 1 = 0.
    Bytes arc =
        ArchiveBuilder()
            .plain(EntrySpec{
                .name = "M", .packed = Bytes(1, 0), .crc = 0, .date = dosDate(1990, month, 9)})
            .end()
            .bytes();
    MemoryRun run = runInMemory({"l", "M.ARC"}, {{"M.ARC", arc}});
    // Here the whole output is compared, totals included. Between the day 9 and the year 90 stand
    // five blanks: four in place of the month and one that pads the year to three columns.
    EXPECT_EQ(run.output, kBanner + kTableHead +
                              "M              ibm        1     --           1    0    9     90   "
                              "2:05p   0000\n" +
                              kFooter + "Total      1              1                  1    0%  \n");
    EXPECT_EQ(run.status, 0);
  }
}

// The whole output of a listing of `archive`.
MemoryRun listing(const Bytes &archive, const std::vector<std::string> &specs = {}) {
  // The archive must come straight after the command letter, and what follows it is read as file
  // specs. The name L.ARC has to be the same as the key of the file map below.
  std::vector<std::string> args = {"l", "L.ARC"};
  // With no specs nothing is appended, and the program then lists every entry.
  args.insert(args.end(), specs.begin(), specs.end());
  return runInMemory(args, {{"L.ARC", archive}});
}

// Pins the widths of the shared constants that the other tests compare against, so that a slip in
// a constant is reported here by itself and not as a failure of every listing test.
TEST(ListingTable, HeaderLinesAndFooterHaveTheirWidths) {
  // find gives the index of the first linefeed, which equals the length of the first header line:
  // 76 characters. The second line has 77, and the size check below adds one linefeed for each.
  EXPECT_EQ(kTableHead.find('\n'), 76u);
  EXPECT_EQ(kTableHead.size(), 76u + 1 + 77 + 1);
  // 52 is also where the totals line ends its percent sign: 5 for "Total", 7 for the count, 15 for
  // the length, 19 for the packed size, 5 for the saving and 1 for the sign.
  EXPECT_EQ(kFooter.size(), 52u + 1);
  MemoryRun run = listing(ArchiveBuilder().end().bytes());
  EXPECT_EQ(run.output, kBanner + kTableHead + kFooter + kEmptyTotals);
}

// An archive without entries still prints the full frame of header, footer and totals, and counts
// as a success.
TEST(ListingTotals, NoEntries) {
  // The line is made of "Total", a count in 7 columns, a length in 15 and two closing blanks, 29
  // in all. Packed size and saving are absent because the length total is 0.
  ASSERT_EQ(kEmptyTotals.size(), 29u + 1);
  // A file of no bytes at all is treated like an archive that holds only its end marker: no
  // bad-header line and status 0. Once an entry has been read, a missing end marker is reported
  // instead.
  for (const Bytes &arc : {Bytes{}, ArchiveBuilder().end().bytes()}) {
    MemoryRun run = listing(arc);
    EXPECT_EQ(run.output, kBanner + kTableHead + kFooter + kEmptyTotals);
    EXPECT_EQ(run.status, 0);
  }
}

// Both entries are read and passed over, so the table looks the same as for an empty archive. What
// sets the two apart is the message on standard error and the status 1.
TEST(ListingTotals, NoChosenEntry) {
  Bytes arc =
      ArchiveBuilder().stored("A.TXT", bytesOf("abc")).stored("B", bytesOf("x")).end().bytes();
  MemoryRun run = listing(arc, {"NONE"});
  EXPECT_EQ(run.output, kBanner + kTableHead + kFooter + kEmptyTotals);
  EXPECT_EQ(run.errors, "pellory: no entry matches \"NONE\"\n");
  EXPECT_EQ(run.status, 1);
}

// The saving is printed only when the length total is above 0.
TEST(ListingTotals, NoSavingUnlessTheLengthTotalIsPositive) {
  // One entry is built for each length in the list, and the test looks at their sum, which may be
  // 0 or negative although single lengths are not.
  struct Case {
    std::vector<std::int32_t> unpacked;
    // The totals line with its two closing blanks but without the linefeed, which is added where
    // the tail is put together.
    std::string totals;
  };
  // The sums are 0, 0, -100, 0 and 1. Only the last is above 0, so only there do the packed total
  // of 10 and the saving appear: 100 - 10 * 100 / 1 = -900. In the other cases the packed total is
  // left out together with the saving.
  for (const Case &c :
       {Case{{0}, "Total      1              0  "}, Case{{0, 0}, "Total      2              0  "},
        Case{{-150, 50}, "Total      2           -100  "},
        Case{{-1, 1}, "Total      2              0  "},
        Case{{1}, "Total      1              1                 10 -900%  "}}) {
    ArchiveBuilder b;
    // The ten packed bytes are shared out, 10 for a single entry or 5 for each of two, so the
    // packed total is 10 in every case and only the length total varies. A list whose size does
    // not divide 10 would break that.
    for (std::int32_t u : c.unpacked)
      b.plain(
          EntrySpec{.name = "E", .packed = Bytes(10 / c.unpacked.size(), 1), .unpackedLength = u});
    MemoryRun run = listing(b.end().bytes());
    // Starting the tail at the footer proves that the totals follow it directly and are the last
    // thing printed.
    const std::string tail = kFooter + c.totals + "\n";
    // Must come before the substr below: with output shorter than the tail the unsigned
    // subtraction would wrap, and substr would throw out_of_range instead of giving a readable
    // failure.
    ASSERT_GE(run.output.size(), tail.size());
    EXPECT_EQ(run.output.substr(run.output.size() - tail.size()), tail);
    EXPECT_EQ(run.status, 0);
  }
}

// An entry with no unpacked length shows five blanks for its saving; the rest
// of its line and the entries after it are as usual.
TEST(ListingTotals, EntryOfLengthZeroDoesNotStopTheListing) {
  // The saving divides by the unpacked length, so 0 needs a branch of its own. The second entry
  // shows that the listing carries on after it, and that the 2 packed bytes of the first still
  // count.
  Bytes arc =
      ArchiveBuilder()
          .plain(EntrySpec{.name = "EMPTY", .packed = bytesOf("xy"), .unpackedLength = 0, .crc = 0})
          .plain(
              EntrySpec{.name = "NEXT", .packed = bytesOf("abcd"), .unpackedLength = 8, .crc = 0})
          .end()
          .bytes();
  MemoryRun run = listing(arc);
  // The totals follow from 0 + 8 = 8 unpacked and 2 + 4 = 6 packed bytes: 100 - 600 / 8 = 25. The
  // entry of length 0 lowers the saving, as NEXT alone has 50.
  EXPECT_EQ(run.output,
            kBanner + kTableHead +
                "EMPTY          ibm        0     --           2         7 Mar 88   2:05p   0000\n"
                "NEXT           ibm        8     --           4   50    7 Mar 88   2:05p   0000\n" +
                kFooter + "Total      2              8                  6   25%  \n");
  EXPECT_EQ(run.status, 0);
}

// Totals are 64-bit: two entries of 2,000,000,000 bytes make 4,000,000,000,
// still above 0, with its saving.
TEST(ListingTotals, LengthTotalBeyondThirtyTwoBits) {
  // Each length fits a signed 32-bit field, but the sum does not: in 32 bits 4,000,000,000 would
  // turn into -294,967,296, and as a total that is not positive it would also drop the packed size
  // and the saving. Only the lengths are large; the data are 1000 bytes each.
  Bytes arc = ArchiveBuilder()
                  .plain(EntrySpec{.name = "HUGE",
                                   .packed = Bytes(1000, 7),
                                   .unpackedLength = 2000000000,
                                   .crc = 0x1234})
                  .plain(EntrySpec{.name = "HUGE",
                                   .packed = Bytes(1000, 7),
                                   .unpackedLength = 2000000000,
                                   .crc = 0x1234})
                  .end()
                  .bytes();
  MemoryRun run = listing(arc);
  // The length has ten digits in a column of nine, so it touches "ibm" and moves the rest of the
  // line by one. The saving is 100 because 1000 * 100 / 2,000,000,000 is 0 in whole numbers.
  const std::string line =
      "HUGE           ibm2000000000     --        1000  100    7 Mar 88   2:05p   1234\n";
  EXPECT_EQ(run.output, kBanner + kTableHead + line + line + kFooter +
                            "Total      2      4000000000               2000  100%  \n");
  EXPECT_EQ(run.status, 0);
}

// P x 100 past 32 bits, on a line and in the totals. The large entry is the
// last one and its data lie beyond the end of the file, so the listing closes
// with the line for the missing end-of-archive header.
TEST(ListingTotals, PackedTimesHundredBeyondThirtyTwoBits) {
  // BIG states a packed length but brings no data, which keeps the archive small. It has to come
  // last, since the listing skips that many bytes to reach the next header, and end() is not
  // called, as nothing behind BIG could be found.
  Bytes arc =
      ArchiveBuilder()
          .plain(EntrySpec{
              .name = "A.TXT", .packed = Bytes(50, 1), .unpackedLength = 100, .crc = 0x1234})
          .plain(EntrySpec{.name = "BIG",
                           .method = 8,
                           .packedLength = 1500000000,
                           .unpackedLength = 2000000000,
                           .crc = 0x1234})
          .bytes();
  MemoryRun run = listing(arc);
  // On the line of BIG the saving is 100 - 75 = 25. The totals give 26 because 1500000050 * 100 /
  // 2000000100 is just under 75 and is cut to 74. The bad-header line comes before the footer, and
  // the entry without data still counts in the totals.
  EXPECT_EQ(run.output,
            kBanner + kTableHead +
                "A.TXT          ibm      100     --          50   50    7 Mar 88   2:05p   1234\n"
                "BIG            ibm2000000000  Crunched1500000000   25    7 Mar 88   2:05p   1234\n"
                "An archive entry has a bad header.        0 bytes skipped.\n" +
                kFooter + "Total      2      2000000100         1500000050   26%  \n");
  // The listing runs to its totals, yet the missing end marker makes the run a failure with status
  // 1, not the status 2 of a fatal error.
  EXPECT_EQ(run.status, 1);

  // A smaller size that still passes the signed limit: 30,000,000 * 100 = 3,000,000,000 is above
  // 2,147,483,647. Wrapped to 32 bits it would be -1,294,967,296 and give a saving of 132 instead
  // of 25.
  Bytes single = ArchiveBuilder()
                     .plain(EntrySpec{.name = "BIG",
                                      .method = 4,
                                      .packedLength = 30000000,
                                      .unpackedLength = 40000000,
                                      .crc = 0x1234})
                     .bytes();
  MemoryRun one = listing(single);
  EXPECT_EQ(one.output,
            kBanner + kTableHead +
                "BIG            ibm 40000000  Squeezed 30000000   25    7 Mar 88   2:05p   1234\n"
                "An archive entry has a bad header.        0 bytes skipped.\n" +
                kFooter + "Total      1       40000000           30000000   25%  \n");

  // The largest packed length over the smallest positive unpacked one gives the most negative
  // saving: 100 - 2147483647 * 100 / 1 = -214748364600. Not only the product but also the result
  // needs 64 bits.
  Bytes largest =
      ArchiveBuilder()
          .plain(
              EntrySpec{.name = "GROWN", .packedLength = INT32_MAX, .unpackedLength = 1, .crc = 0})
          .bytes();
  MemoryRun grown = listing(largest);
  // The saving takes 13 characters in a column of five, so it runs into the packed size without a
  // blank, both on the entry's line and in the totals.
  EXPECT_EQ(grown.output, kBanner + kTableHead +
                              "GROWN          ibm        1     --   2147483647-214748364600    7 "
                              "Mar 88   2:05p   0000\n"
                              "An archive entry has a bad header.        0 bytes skipped.\n" +
                              kFooter +
                              "Total      1              1         2147483647-214748364600%  \n");
}

// The entry count does not wrap at 16 bits.
TEST(ListingTotals, EntryCountBeyondSixteenBits) {
  // 40000 lies above 32767, the largest signed 16-bit number, and would show there as -25536. The
  // entries hold no data, so the length total stays 0 and the line ends after it.
  ArchiveBuilder b;
  for (int i = 0; i < 40000; ++i)
    b.plain(EntrySpec{.name = "E", .crc = 0});
  MemoryRun run = listing(b.end().bytes());
  // Only the tail is compared, which avoids building the 40000 entry lines. The count is
  // right-aligned in seven columns, hence two blanks before its five digits.
  const std::string tail = kFooter + "Total  40000              0  \n";
  ASSERT_GE(run.output.size(), tail.size());
  EXPECT_EQ(run.output.substr(run.output.size() - tail.size()), tail);
}

// Only the totals line ends in blanks.
TEST(ListingTable, NoOtherLineEndsInABlank) {
  // The entries are chosen for their blank fields: one has no name and a length of 0, so both its
  // name and its saving are blank. Those blanks must stay inside the line, closed off by the date
  // and CRC columns.
  Bytes arc =
      ArchiveBuilder()
          .mac(EntrySpec{
              .name = "Budget Notes", .method = 4, .packed = Bytes(80, 0), .unpackedLength = 123})
          .plain(EntrySpec{.name = "", .packed = Bytes(8, 0), .unpackedLength = 0})
          .end()
          .bytes();
  MemoryRun run = listing(arc);
  std::size_t start = 0;
  std::vector<std::string> lines;
  // Splits the output at its linefeeds, which are not kept. The loop relies on the output ending
  // in a linefeed, as the totals line does.
  while (start < run.output.size()) {
    std::size_t end = run.output.find('\n', start);
    lines.push_back(run.output.substr(start, end - start));
    start = end + 1;
  }
  // Three lines of banner, two of table head, two entries, then footer and totals. The count has
  // to hold before the code below may treat the last line as the totals.
  ASSERT_EQ(lines.size(), 3u + 2 + 2 + 2);
  // Stops one short of the end, because the totals line is the exception and is checked after the
  // loop. Writing i + 1 on the left avoids subtracting from an unsigned size.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    // back() on an empty string is undefined, so an empty line is passed over; it has no last
    // character to check.
    if (!lines[i].empty()) {
      EXPECT_NE(lines[i].back(), ' ') << "line " << i << ": " << lines[i];
    }
  }
  // The length total of 123 is above 0, so the line carries a saving and its two blanks come after
  // the percent sign. With a total of 0 the line would end in blanks behind the length.
  EXPECT_EQ(lines.back().substr(lines.back().size() - 3), "%  ");
}

// Entries not chosen are skipped past their data, and the totals count only
// the chosen ones.
TEST(ListingTotals, CountOnlyTheChosenEntries) {
  // The data are filled with 0x1A and 0x1B, the bytes that open a plain and a Macintosh header. A
  // skip that ended inside the data would land on something that looks like a header, so the test
  // also checks that the whole packed length is skipped.
  Bytes arc =
      ArchiveBuilder()
          .plain(EntrySpec{
              .name = "A.TXT", .packed = Bytes(50, 0x1A), .unpackedLength = 100, .crc = 0x1234})
          .plain(EntrySpec{
              .name = "B.BIN", .packed = Bytes(5000, 0x1B), .unpackedLength = 9000, .crc = 0x1234})
          .plain(EntrySpec{
              .name = "C.TXT", .packed = Bytes(50, 0x1A), .unpackedLength = 100, .crc = 0x1234})
          .end()
          .bytes();
  // B.BIN stands between the two matches, so it must be skipped and the listing must go on behind
  // it. Were it counted, the totals would read 9200 and 5100 instead of 200 and 100.
  MemoryRun run = listing(arc, {"*.TXT"});
  const std::string a =
      "A.TXT          ibm      100     --          50   50    7 Mar 88   2:05p   1234\n";
  const std::string c =
      "C.TXT          ibm      100     --          50   50    7 Mar 88   2:05p   1234\n";
  EXPECT_EQ(run.output, kBanner + kTableHead + a + c + kFooter +
                            "Total      2            200                100   50%  \n");
  EXPECT_EQ(run.status, 0);
}

// The table line as printf would lay it out, for the random records below.
std::string referenceLine(const EntrySpec &e, bool mac) {
  // Reused for each formatted piece, which is appended to the line before the next one overwrites
  // it. The longest piece holds two 64-bit numbers and an eight-character word, well below 160
  // characters.
  char buffer[160];
  // The table shows at most 31 characters of a name, although a Macintosh header can hold 32.
  // Extraction differs here, as it keeps all 32.
  std::string name = e.name.substr(0, 31);
  // Short names are padded to 13 columns, and longer ones get a single blank so that they never
  // touch the next column: 5 characters are followed by 8 blanks, 13 or 16 characters by one.
  std::string line = name + std::string(name.size() < 13 ? 13 - name.size() : 1, ' ');
  // Only the flag value 1 makes a Macintosh entry show as "ibm". Any other value, such as 2, keeps
  // its type bytes.
  if (!mac || e.plainArcFlag == 1) {
    line += "  ibm";
  } else {
    line += ' ';
    // Four characters are always written: a type shorter than that is filled with zero bytes, and
    // these, like other bytes below 32, become blanks to keep the columns in place.
    for (std::size_t i = 0; i < 4; ++i) {
      // The cast to unsigned matters for bytes from 128 up. Where char is signed, 0x80 would be
      // -128, count as below 32 and turn into a blank, while the table must show it unchanged.
      auto c = static_cast<unsigned char>(i < e.macType.size() ? e.macType[i] : 0);
      line += c < 32 ? ' ' : static_cast<char>(c);
    }
  }
  // The caller must have set unpackedLength, packedLength and crc, since the optionals are read
  // without a check. The values are widened to 64 bits here so that the product with 100 further
  // down cannot overflow.
  const std::int64_t unpacked = *e.unpackedLength;
  const std::int64_t packed = *e.packedLength;
  // Indexed by method from 0 to 9, each text eight characters wide so that the packed size stays
  // in its column. Methods 1 and 2 look alike, and 0 reads the same as the numbers above 9, which
  // must not reach the array.
  static const char *const kStowage[] = {"Unknown!", "   --   ", "   --   ", " Packed ",
                                         "Squeezed", "crunched", "crunched", "crunched",
                                         "Crunched", "Squashed"};
  // Nine is a minimum width: shorter numbers are padded on the left, longer ones are printed whole
  // and widen the line, just as the table's rows for the largest and smallest 32-bit lengths
  // expect.
  std::snprintf(buffer, sizeof buffer, "%9lld  %s%9lld", static_cast<long long>(unpacked),
                e.method <= 9 ? kStowage[e.method] : "Unknown!", static_cast<long long>(packed));
  line += buffer;
  // Division cuts toward zero before the subtraction, so 999 of 1000 gives 100 - 99 = 1, and 1 of
  // 3 gives 100 - 33 = 67. A negative length works too: 50 of -100 gives 100 + 50 = 150. Length 0
  // is kept away from the division and printed as five blanks.
  if (unpacked != 0)
    std::snprintf(buffer, sizeof buffer, "%5lld",
                  static_cast<long long>(100 - packed * 100 / unpacked));
  else
    std::snprintf(buffer, sizeof buffer, "     ");
  line += buffer;
  // Sixteen texts, one for each value of the four-bit month field, so no date word can index
  // outside the array. Month 0 shares Jan with month 1, and the empty texts for 13 to 15 become
  // four blanks through %4s.
  static const char *const kMonths[] = {"Jan", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul",
                                        "Aug", "Sep", "Oct", "Nov", "Dec", "",    "",    ""};
  // The top five bits, so up to 31 and not only 23. Noon counts as morning and hours above 12 lose
  // 12: 12:30 prints as 12:30a, 13:00 as 1:00p, and the impossible 31 as 19 with a p.
  const unsigned hour = e.time >> 11u;
  // The date word holds the day in 5 bits, the month in 4 and the years since 1980 in 7: 0x1067 is
  // day 7, month 3, year 8, printed as "7 Mar 88". The year is shown modulo 100 without a leading
  // zero, so 2000 becomes 0 and 2107 becomes 7. Seconds are not shown.
  std::snprintf(buffer, sizeof buffer, "   %2u%4s%3u%4u:%02u%s   %04X", e.date & 31u,
                kMonths[(e.date >> 5u) & 15u], ((e.date >> 9u) + 80u) % 100u,
                hour <= 12 ? hour : hour - 12, (e.time >> 5u) & 63u, hour <= 12 ? "a" : "p",
                static_cast<unsigned>(*e.crc));
  // The line end is left to the caller, as with the lines of the table.
  return line + buffer;
}

// Random records, lengths often at the edges of their nine columns and the
// saving at the edges of its five, through both header kinds: every line as
// the reference lays it out.
TEST(ListingLine, AgreesWithAFormattedReferenceOnRandomRecords) {
  // The fixed seed makes each run produce the same records, so the number in a failure trace is
  // enough to find the record again. The draws form one sequence: adding, removing or reordering
  // one changes every record after it.
  Rng rng(12345);
  auto next = [&rng] { return static_cast<std::uint32_t>(rng.next()); };
  // The values sit on both sides of a limit: 999999999 and -99999999 just fill nine columns while
  // 1000000000 and -100000000 need ten, and 21474836 * 100 still fits a signed 32-bit number while
  // 21474837 * 100 does not. The negative pair does the same at the lower end.
  const std::int32_t kEdges[] = {0,          1,         9,          10,       99,
                                 100,        999999999, 1000000000, -1,       -99999999,
                                 -100000000, INT32_MAX, INT32_MIN,  21474836, 21474837,
                                 -21474836,  -21474837, 12345,      2000000,  7};
  // Mixes three kinds of length in about equal parts: an edge value, an everyday size below
  // 100000, and any 32-bit pattern, negative ones included. Uniform numbers alone would almost
  // never hit an edge or a small size.
  auto length = [&]() -> std::int32_t {
    switch (next() % 3) {
    case 0:
      return kEdges[next() % std::size(kEdges)];
    case 1:
      return static_cast<std::int32_t>(next() % 100000);
    default:
      return static_cast<std::int32_t>(next());
    }
  };
  // Every pair of edge values first, then random lengths.
  constexpr int kEdgePairs = static_cast<int>(std::size(kEdges) * std::size(kEdges));
  for (int i = 0; i < kEdgePairs + 3000; ++i) {
    const bool mac = next() % 2 == 0;
    EntrySpec e;
    // A Macintosh name may reach 32 characters, one more than the table shows, so the cut to 31 is
    // tested as well. A plain name stays at 12 at most and is always padded. Neither is ever
    // empty.
    const std::size_t nameLength = 1 + next() % (mac ? 32 : 12);
    for (std::size_t k = 0; k < nameLength; ++k)
      e.name += static_cast<char>('A' + next() % 26);
    // Covers 2 to 255. Method 1 is left out because its line shows the packed size in place of the
    // unpacked length, which the reference does not imitate.
    e.method = static_cast<std::uint8_t>(2 + next() % 254);
    if (i < kEdgePairs) {
      // Quotient and remainder walk through the pairs: record 47 takes edge 2 as packed length,
      // which is 9, and edge 7 as unpacked length, which is 1000000000.
      e.packedLength = kEdges[static_cast<std::size_t>(i) / std::size(kEdges)];
      e.unpackedLength = kEdges[static_cast<std::size_t>(i) % std::size(kEdges)];
    } else {
      e.packedLength = length();
      e.unpackedLength = length();
    }
    // The words for CRC, date and time are arbitrary, so impossible months, hours above 23 and
    // minutes above 59 occur too and must be printed by the same rules.
    e.crc = static_cast<std::uint16_t>(next());
    e.date = static_cast<std::uint16_t>(next());
    e.time = static_cast<std::uint16_t>(next());
    // Braces are used because an initializer list is evaluated from left to right, which fixes the
    // order of the two draws, and because it keeps a zero byte as a character. The third byte
    // stays below 40, so most of the time it is a control byte that must show as a blank.
    e.macType =
        std::string{static_cast<char>(next() % 128), 'E', static_cast<char>(next() % 40), 'T'};
    // Gives 0, 1 or 2, so that a Macintosh entry meets the one value that turns its kind into
    // "ibm" as well as values that do not.
    e.plainArcFlag = static_cast<std::uint8_t>(next() % 3);
    SCOPED_TRACE(::testing::Message() << "record " << i << " unpacked " << *e.unpackedLength
                                      << " packed " << *e.packedLength);
    ArchiveBuilder builder;
    if (mac)
      builder.mac(e);
    else
      builder.plain(e);
    // The entry is the last thing in the archive: its packed length may be
    // any number at all.
    MemoryRun run = listing(builder.bytes());
    const std::string expected = kBanner + kTableHead + referenceLine(e, mac) + "\n";
    // An ASSERT rather than an EXPECT: the first mismatch ends the test, where one wrong column
    // could otherwise report thousands of records.
    ASSERT_EQ(run.output.substr(0, expected.size()), expected);
  }
}

} // namespace
} // namespace pellory::testing
