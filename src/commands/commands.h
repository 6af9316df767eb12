// The two commands, List and Extract, and the choosing of entries by the
// file specs on the command line. They are a client of the library's C
// interface (pellory.h): it reads the archive's entries and decodes them;
// the commands open the archive, print, choose, and make the files.
//
// Both make one pass over the archive: they read every entry header in turn,
// take its name cut to 32 characters, and ask isSelected. The listing prints
// a line for each chosen entry; the extraction unpacks each chosen entry into
// a file of its name. The library passes over the packed data of every
// entry that is not read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_line.h"
#include "commands/extract_file.h"
#include "commands/reporter.h"
#include "pellory.h"
#include "platform/platform.h"

namespace pellory {

struct ListedEntry;

class Commands {
public:
  // `archiveName` is the name as typed; the ".ARC" retry may extend it.
  Commands(Platform &platform, Reporter &reporter, const CommandLine &commandLine,
           const RunOptions &options, std::string &archiveName);
  ~Commands();
  Commands(const Commands &) = delete;
  Commands &operator=(const Commands &) = delete;

  // Start-up: the library's archive, with its decoder tables.
  void allocateTables();

  void listArchive();
  void extractArchive();
  // The end of the run, whether the command ran to its end or not: the hint
  // that a garbled archive needs its password.
  void endRun();

private:
  // A name is matched, printed and written by its first 32 characters.
  static constexpr std::size_t kCurrentNameLimit = 32;

  // The archive for the command, by its name as typed or with ".ARC" added
  // to a name without a dot; fatal when neither opens. It stays open for
  // the whole command and is read through the platform. Its first read is
  // made at the open, so that an archive that cannot be read stops the run
  // before anything of the command is printed; the library gets those bytes
  // at its first read, which asks for the same size.
  void openArchive();
  void closeArchive();
  static long long readArchive(void *self, void *buffer, std::size_t size);
  static long long skipArchive(void *self, long long count);

  // The next entry; false at the end of the archive. The bytes the search
  // passed over are reported first.
  bool readNextEntry() {
    const int status = pellory_next_entry(archive_.get(), &entry_);
    return status == PELLORY_OK || readUnusualEntry(status);
  }
  bool readUnusualEntry(int status);
  // currentName for the entry just read (the listing of every entry needs
  // no more than the name's length).
  void takeName() {
    currentName_ = {pellory_entry_name(entry_),
                    std::min(pellory_entry_name_length(entry_), kCurrentNameLimit)};
  }
  // "Fatal error: " and the library's message, with its reason.
  void fatalFromArchive();
  // The archive and the extract file as the user knows them.
  std::string_view archiveShown() const {
    return archiveName_.empty() ? "standard input" : std::string_view(archiveName_);
  }
  std::string_view entryShown() const {
    return currentName_.empty() ? "standard output" : currentName_;
  }

  // The file specs of the command, none matched yet; at the command's end,
  // a line for each spec that matched no entry.
  void startSpecs();
  void reportUnmatchedSpecs();
  // True when a file spec matches the entry's name (taken here), or when no
  // spec was given; every spec that matches counts as matched.
  bool isSelected() {
    if (specMatched_.empty())
      return true;
    takeName();
    return matchesASpec(currentName_);
  }
  bool matchesASpec(std::string_view name);
  // True when `name` matches `spec`. Both are cut to 32 characters and
  // compared with a to z upper-cased. The file spec and the name each split
  // at their first dot; in the file spec "*" takes the rest of a part and ":"
  // any one position, the name's dot or the end of the name included.
  static bool matchName(std::string_view name, std::string_view spec);
  // The entry's name as it is printed: byte for byte, or masked on a terminal.
  std::string_view shownName() {
    return outputIsTerminal_ ? maskedName(currentName_, shownName_)
                             : std::string_view(currentName_);
  }
  void listEntryLine(const ListedEntry &entry);
  void extractEntry();
  void warnAboutEntry(long long status);
  void openExtractFile();
  void printLine(std::string_view text);

  struct ArchiveFree {
    void operator()(pellory_archive *archive) const { pellory_archive_free(archive); }
  };

  Platform &platform_;
  Reporter &reporter_;
  const CommandLine &commandLine_;
  const RunOptions &options_;
  std::string &archiveName_;
  std::unique_ptr<pellory_archive, ArchiveFree> archive_;
  Platform::Handle archiveHandle_ = Platform::kNoHandle;
  std::unique_ptr<std::uint8_t[]> firstRead_;
  std::size_t firstReadPos_ = 0;
  std::size_t firstReadEnd_ = 0;
  std::uint64_t archiveBytesRead_ = 0;
  int readError_ = 0; // the system's error number of a failed read
  pellory_entry *entry_ = nullptr;
  // The entry's name cut to 32 characters, in the library's entry.
  std::string_view currentName_;
  std::vector<bool> specMatched_; // one for each file spec, in order
  int crcFailures_ = 0;
  ExtractFile extractFile_;
  const bool outputIsTerminal_;
  std::string shownName_;
};

} // namespace pellory
