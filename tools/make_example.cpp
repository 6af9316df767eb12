// Writes the bundled example archive, examples/EXAMPLE.ARC, from our own
// builder and encoders: ./make_example PATH
#include <cstdio>
#include <fstream>
#include <string>

#include "support/archive_builder.h"

using namespace pellory::testing;

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_example PATH\n");
    return 2;
  }
  Bytes notes = bytesOf("Pellory example archive\rA Macintosh TEXT file: each line ends in a "
                        "carriage return,\rand Pellory adds a linefeed after each one.\r");
  Bytes readme = bytesOf("This entry was stored in a plain ARC header.\r\n");
  Bytes archive = ArchiveBuilder()
                      .mac(EntrySpec{.name = "Read Me First",
                                     .method = 2,
                                     .packed = notes,
                                     .date = dosDate(1988, 3, 7),
                                     .time = dosTime(14, 5, 36),
                                     .macType = "TEXT"})
                      .stored("README.DOC", readme)
                      .end()
                      .bytes();
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(archive.data()), static_cast<std::streamsize>(archive.size()));
  return out ? 0 : 1;
}
