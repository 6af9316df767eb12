// Writes the bundled example archives into a folder, from our own builder
// and encoders: ./make_example examples
//
// EXAMPLE.ARC: one entry of every packing method (stored, packed, squeezed,
// crunched, squashed), plain and Macintosh headers, one Macintosh TEXT file.
// SAFE.ARC: two entries garbled with the password "secret" (as the command
// line upper-cases it), a squashed Macintosh TEXT file and a stored one.
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "support/archive_builder.h"
#include "support/encoders.h"

using namespace pellory::testing;

namespace {

// The lines joined with the given line end.
Bytes lines(std::initializer_list<std::string_view> text, std::string_view end) {
  // Every line gets the end mark, the last one too: {"a", "b"} with "\r" gives "a\rb\r", four
  // bytes. An empty list gives no bytes at all.
  std::string out;
  for (std::string_view line : text) {
    out += line;
    // An empty string in the list still adds its end mark, which is how the texts below make their
    // blank lines.
    out += end;
  }
  return bytesOf(out);
}

// A Macintosh TEXT file: each line ends in a carriage return.
Bytes readMe() {
  // The table in this text names the entries that main() puts into EXAMPLE.ARC, with their header
  // kind, type and packing. Nothing checks one against the other, so a change to the builder chain
  // there needs the same change here.
  return lines(
      {
          "Pellory example archive",
          "",
          "This archive holds one entry of every packing method that Pellory",
          "extracts, under both kinds of entry header:",
          "",
          "  Read Me      Macintosh header, type TEXT, squashed",
          "  README.DOC   plain ARC header, stored",
          "  BUDGET.TXT   plain ARC header, squeezed",
          "  Banner Art   Macintosh header, type BINA, packed",
          "  MINUTES.TXT  plain ARC header, crunched",
          "",
          "This file is a Macintosh TEXT file: each of its lines ends in a",
          "carriage return, and Pellory adds a linefeed after each one so that",
          "the file reads well here. Give the letter I to keep it as it was.",
          "",
          "Squashed entries hold LZW codes of nine to thirteen bits. Crunched",
          "entries hold LZW codes of nine to twelve bits over run-length",
          "encoded data; packed entries hold the run-length data alone, and",
          "squeezed entries a Huffman code of it.",
      },
      "\r");
}

// DOS text for the plain entries: carriage return and linefeed.
Bytes readmeDoc() {
  // main() passes these bytes to entry() both as the packed and as the unpacked data, since a
  // stored entry has no encoder.
  return lines(
      {
          "README.DOC",
          "",
          "This entry was stored in a plain ARC header: its bytes are kept",
          "as they are, with no packing at all.",
          "Every entry comes out with the date and time it had in the archive.",
      },
      "\r\n");
}

// The text for the squeezed entry. Its long runs of blanks, hyphens and equals signs give the
// run-length step something to shorten before the Huffman code. The figures are plain text that no
// code adds up, so an edited amount means reworking the totals by hand: for 1988, 1,831.50 less
// 1,348.65 leaves 482.85.
Bytes budget() {
  return lines(
      {
          "Club budget for 1989                                   (dollars)",
          "================================================================",
          "",
          "Income                                      1988         1989",
          "------                                   ---------    ---------",
          "Membership fees                            1,240.00     1,320.00",
          "Newsletter subscriptions                     310.00       355.00",
          "Disk library sales                           185.50       210.00",
          "Swap meet tables                              96.00       120.00",
          "                                         ---------    ---------",
          "Total income                               1,831.50     2,005.00",
          "",
          "Expenses                                    1988         1989",
          "--------                                 ---------    ---------",
          "Hall rent                                    600.00       640.00",
          "Printing and postage                         520.25       560.00",
          "Disks for the library                        140.00       150.00",
          "New printer                                    0.00       399.00",
          "Coffee and biscuits                           88.40        95.00",
          "                                         ---------    ---------",
          "Total expenses                             1,348.65     1,844.00",
          "",
          "Balance                                      482.85       161.00",
          "================================================================",
      },
      "\r\n");
}

// Run-heavy: lines of blanks and marks, the kind of data run-length packing
// was made for.
Bytes bannerArt() {
  // These lines end in a bare linefeed, unlike the other texts here. The entry is given the type
  // BINA, not TEXT, so it is not one of the carriage-return files that readMe() describes.
  return lines(
      {
          "################################################################",
          "#                                                              #",
          "#   ######   ######  ##      ##       ######  ######  ##   ##  #",
          "#   ##   ##  ##      ##      ##      ##    ## ##   ##  ## ##   #",
          "#   ######   #####   ##      ##      ##    ## ######    ###    #",
          "#   ##       ##      ##      ##      ##    ## ##  ##     #     #",
          "#   ##       ######  ######  ######   ######  ##   ##    #     #",
          "#                                                              #",
          "#                 ..........................                   #",
          "#                 :  Macintosh archives  :                     #",
          "#                 ..........................                   #",
          "#                                                              #",
          "################################################################",
      },
      "\n");
}

// The text for the crunched entry: mostly prose, with words that come back often, which suits LZW
// codes better than run-length packing alone. The meeting is dated 4 April 1991 and main() dates
// the entry the day after, so the two should move together.
Bytes minutes() {
  return lines(
      {
          "Minutes of the meeting of 4 April 1991",
          "======================================",
          "",
          "Present: the treasurer, the secretary, the editor and six members.",
          "",
          "1. The minutes of the March meeting were read and approved.",
          "",
          "2. The treasurer reported that the budget is on course. The new",
          "   printer has been paid for and works well.",
          "",
          "3. The editor asked for articles for the summer newsletter. Three",
          "   members offered to write about archiving files on the Macintosh",
          "   and taking them to the club's MS-DOS machines.",
          "",
          "4. The disk library now holds 212 disks. A list will be printed in",
          "   the newsletter, and copies can be had at the next swap meet.",
          "",
          "5. Any other business: none.",
          "",
          "The next meeting will be held on the first Thursday of May.",
          "",
          "--------------------------------------------------------------------",
          "Signed: the secretary",
      },
      "\r\n");
}

// Length and CRC are taken from data, the unpacked bytes, while packed is stored as given. For
// BUDGET.TXT the length is thus that of the sheet, not of its squeezed form. Both parameters have
// the same type, so swapping them compiles without complaint. The method number must fit the
// encoder the caller used, as nothing here compares them. Plain entries leave macType empty.
EntrySpec entry(std::string name, std::uint8_t method, const Bytes &packed, const Bytes &data,
                std::uint16_t date, std::uint16_t time, std::string macType = "") {
  // Designated initializers must follow the order in which EntrySpec declares its fields, so a new
  // field has to be slotted in at its own place.
  return EntrySpec{.name = std::move(name),
                   .method = method,
                   .packed = packed,
                   .unpackedLength = static_cast<std::int32_t>(data.size()),
                   .crc = crc16(data),
                   .date = date,
                   .time = time,
                   .macType = std::move(macType)};
}

// The stored entry of SAFE.ARC. With no packing, garbling works directly on these characters.
Bytes plan() {
  return lines(
      {
          "PLAN.TXT",
          "",
          "The club's disks go to the new machines in three steps: first the",
          "newsletters, then the programs, last the members' own files.",
      },
      "\r\n");
}

// The TEXT entry of SAFE.ARC, hence the bare carriage returns. It is squashed first and garbled
// afterwards, so a reader has to undo the garbling before it can unpack.
Bytes keyNotes() {
  return lines(
      {
          "Key Notes",
          "",
          "The treasurer keeps the keys of the club room; the secretary keeps",
          "the spare set. This archive was made with a password.",
      },
      "\r");
}

bool write(const std::string &path, const Bytes &archive) {
  // Binary mode keeps the stream from changing bytes that happen to equal a linefeed on systems
  // that translate line ends. Truncating drops an older, longer archive of the same name, so none
  // of its tail is left behind.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(archive.data()),
            static_cast<std::streamsize>(archive.size()));
  // If the file could not be opened, for instance because the folder does not exist, the stream is
  // already in a failed state, the write above does nothing and this gives false.
  return static_cast<bool>(out);
}

// Garbled data with the CRC of the data before garbling, as the archiver
// writes them.
EntrySpec garbled(EntrySpec spec, std::string_view password) {
  // Only the packed bytes change. The spec is a copy, and its length and CRC stay as entry()
  // worked them out from the unpacked data.
  spec.packed = garble(spec.packed, password);
  return spec;
}

} // namespace

int main(int argc, char **argv) {
  // argc counts the program name as well, so exactly one folder makes 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_example FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  // Each text is kept in a variable because entry() needs it twice: once encoded, and once as it
  // is for the length and CRC.
  const Bytes notes = readMe();
  const Bytes readme = readmeDoc();
  const Bytes sheet = budget();
  const Bytes art = bannerArt();
  const Bytes meeting = minutes();
  // Entries are added in the order of the table in readMe(), and end() comes after the last of
  // them, before bytes() is read. The method numbers pair with the encoders: 9 squashed, 2 stored,
  // 4 squeezed, 3 packed, 8 crunched. Dates and times are constants, not the clock. DOS times
  // count in steps of two seconds, so the seconds given are even, such as 36 and 10; an odd one
  // could not be kept.
  Bytes archive =
      ArchiveBuilder()
          .mac(entry("Read Me", 9, squashEncode(notes), notes, dosDate(1988, 3, 7),
                     dosTime(14, 5, 36), "TEXT"))
          .plain(entry("README.DOC", 2, readme, readme, dosDate(1988, 3, 7), dosTime(14, 5, 36)))
          .plain(entry("BUDGET.TXT", 4, squeezeEntry(sheet), sheet, dosDate(1989, 1, 2),
                       dosTime(9, 30, 0)))
          .mac(entry("Banner Art", 3, packEncode(art), art, dosDate(1990, 6, 14),
                     dosTime(16, 45, 10), "BINA"))
          .plain(entry("MINUTES.TXT", 8, crunchEncode(meeting), meeting, dosDate(1991, 4, 5),
                       dosTime(20, 15, 0)))
          .end()
          .bytes();
  const Bytes keys = keyNotes();
  const Bytes steps = plan();
  // Both entries take the same password, already in capitals. garbled() wraps the finished
  // entry(), so the CRC is worked out before any byte is garbled.
  const Bytes safe = ArchiveBuilder()
                         .mac(garbled(entry("Key Notes", 9, squashEncode(keys), keys,
                                            dosDate(1991, 5, 2), dosTime(19, 0, 0), "TEXT"),
                                      "SECRET"))
                         .plain(garbled(entry("PLAN.TXT", 2, steps, steps, dosDate(1991, 5, 2),
                                              dosTime(19, 10, 0)),
                                        "SECRET"))
                         .end()
                         .bytes();
  // The && stops at the first failure: if EXAMPLE.ARC cannot be written, SAFE.ARC is not tried.
  // The exit code is then 1, apart from the 2 for wrong usage. The folder has to exist, since
  // opening a file does not create it.
  return write(folder + "/EXAMPLE.ARC", archive) && write(folder + "/SAFE.ARC", safe) ? 0 : 1;
}
