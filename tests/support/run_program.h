// Running Pellory in tests: wholly in memory, or as the real binary in a
// scratch directory.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/memory_platform.h"
#include "support/archive_builder.h"

namespace pellory::testing {

// The three banner lines every run prints first.
inline const std::string kBanner =
    "Pellory:   Extract Ombrix'ed files on IBM/MS-DOS machines, Vers.1.1a\n"
    "       :   Lists and extracts Macintosh ARC archives on this machine.\n"
    "\n";
// The fatal error of an archive that cannot be opened.
inline const std::string kCantOpenArchive = "\aFatal error: Can't open archive file.\n";
// The line an extraction prints for each entry, and its warnings.
inline std::string extracting(const std::string &name) {
  return "Extracting: " + name + "\n";
}
inline const std::string kCrcWarning = "\aFile fails CRC check\n";
inline const std::string kOldMethod = "\aOld packing method. Use Ombrix to convert\n";
inline const std::string kUnknownMethod = "\aUnknown packing method.\n";
inline const std::string kCantWrite = "\aCan't write extract file.\n";
inline const std::string kFatalOpen = "\aFatal error: Can't open extract file.\n";
// The sixteen usage lines.
inline const std::string kUsage =
    " usage:  Pellory {EXLVIGpassword} arcname [filename(s) ... ]\n"
    " where\n"
    "   E, X       = EXtract files in archive\n"
    "   L, V       = List files in archive\n"
    "   I          = Don't add linefeeds to extracted Mac TEXT files\n"
    "   Gpassword  = unGarble with password\n"
    "   arcname    = archive file name\n"
    "   filenames  = archive file(s) to extract or list (default is all)\n"
    "\n"
    "   Pellory may be freely distributed and used.\n"
    "   Ombrix archives are compatible with other ARC archivers: their entries\n"
    "   can also be extracted with other ARC tools.\n"
    "   Ombrix itself, the Macintosh archiver, is shareware: see its own\n"
    "   documentation for where to get it and what its fee is.\n"
    "                                                  The Pellory developers\n"
    "   Reports and sources: see the README that comes with Pellory.\n";
// The listing's two header lines, its footer rule, and the totals line of a
// listing without entries. (Inline, so that tests may build constants of
// their own from these at start-up.)
inline const std::string kTableHead =
    "Name          Kind  Length   Stowage   ArcSize   %    Date       Time    CRC\n"
    "------------  ----  -------  --------  -------  ----  ---------  ------  ----\n";
inline const std::string kFooter = "------------        -------            -------  ----\n";
inline const std::string kEmptyTotals = "Total      0              0  \n";

// The bytes as a Mac TEXT entry extracts: a linefeed after every carriage return.
Bytes withLinefeeds(const Bytes &data);

struct MemoryRun {
  int status = -1;
  std::string output; // standard output
  std::string errors; // standard error
  std::map<std::string, MemoryPlatform::File> files;
  std::size_t openAtEnd = 0; // files left open when the run ended
};

// Runs the program on a MemoryPlatform holding `files`.
MemoryRun runInMemory(const std::vector<std::string> &args,
                      const std::map<std::string, Bytes> &files, const Bytes &standardInput = {},
                      std::int32_t freeBlock = 1 << 20);

// A fresh directory under the system's temporary directory, removed at the end.
class ScratchDir {
public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;
  const std::filesystem::path &path() const { return path_; }
  void write(const std::string &name, const Bytes &bytes) const;
  Bytes read(const std::string &name) const;

private:
  std::filesystem::path path_;
};

// Whether compress (ncompress) is on the PATH.
bool compressAvailable();
// compress -b<bits> of `input` without its 3-byte header: the bare LZW code
// stream. Empty when compress is not on the PATH or its output does not
// begin with the header of a .Z file of that many bits.
Bytes compressStream(const Bytes &input, int bits);

struct BinaryRun {
  int status = -1; // exit status, or 128 + signal
  std::string output;
  std::string errors; // standard error
};

struct BinaryOptions {
  std::optional<Bytes> standardInput; // default: /dev/null
  std::string standardInputPath;      // opened for reading as standard input instead
  bool closeStandardInput = false;    // run with standard input closed
  std::string tz = "UTC";             // the TZ the program runs under
  long fileSizeLimit = -1;            // RLIMIT_FSIZE in bytes, -1 for none
  bool closeStandardOutput = false;   // run with standard output closed
  std::string standardOutputFile;     // standard output on this file (/dev/full, say)
  bool brokenStandardOutput = false;  // standard output a pipe nobody reads, closed at once
  bool ignoreSigpipe = false;         // start with SIGPIPE ignored (else at its default)
  // File permissions hold for the superuser too: its rights to read and
  // write every file are dropped. The run ends with status 125 where the
  // system does not let them go.
  bool permissionsHold = false;
};

// Runs the real pellory binary with `args` in directory `cwd`.
BinaryRun runBinary(const std::vector<std::string> &args, const std::filesystem::path &cwd,
                    const BinaryOptions &options = {});

// The modification time the entry's DOS words stand for, read in `tz`.
std::int64_t dosToUnixTime(std::uint16_t date, std::uint16_t time, const std::string &tz = "UTC");
// A file's modification time, seconds since the epoch.
std::int64_t modificationTime(const std::filesystem::path &file);

} // namespace pellory::testing
