// The two commands, List and Extract, and the choosing of entries by the
// file specs on the command line.
//
// Both make one pass over the archive: they read every entry header in turn
// into the entry under way, set its name (cut to 32 characters) and ask
// isSelected. The listing prints a line for each chosen entry and moves past
// the packed data of every entry; the extraction unpacks each chosen entry
// into a file of its name and moves past the others.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "archive/archive_reader.h"
#include "archive/buffered_file.h"
#include "archive/entry_record.h"
#include "archive/reporter.h"
#include "commands/command_line.h"
#include "platform/platform.h"

namespace pellory {

class Unpacker;

// The name as it is shown on a terminal: every byte below 32 and the byte 127
// becomes "?", so that a name can neither drive the terminal (escape
// sequences, a cleared screen) nor forge a line of its own. One byte for one,
// so the columns stay where they are. `shown` holds the masked copy.
inline char maskedChar(char c) {
  return static_cast<unsigned char>(c) < 32 || c == 127 ? '?' : c;
}
inline std::string_view maskedName(std::string_view name, std::string &shown) {
  shown.assign(name);
  for (char &c : shown)
    c = maskedChar(c);
  return shown;
}

class Commands {
public:
  // The extract file is opened and closed here and written by the unpacker.
  Commands(Platform &platform, Reporter &reporter, const CommandLine &commandLine,
           const RunOptions &options, ArchiveReader &archive, Unpacker &unpacker,
           CurrentEntry &entry, BufferedFile &extractFile)
      : platform_(platform), reporter_(reporter), commandLine_(commandLine), options_(options),
        archive_(archive), unpacker_(unpacker), entry_(entry), extractFile_(extractFile),
        outputIsTerminal_(platform.outputIsTerminal()) {}

  void listArchive();
  void extractArchive();

private:
  // A name is matched, printed and written by its first 32 characters.
  static constexpr std::size_t kCurrentNameLimit = 32;

  // The next entry header into the entry under way, with its name; false at
  // the end of the archive.
  bool readNextEntry() {
    if (!archive_.readEntryHeader(entry_))
      return false;
    entry_.currentName.assign(entryName(entry_.record).substr(0, kCurrentNameLimit));
    return true;
  }
  // True when a file spec matches the name, or when no spec was given.
  bool isSelected(std::string_view name) const;
  // Whether any file spec was given: without one every entry is chosen.
  bool hasFileSpecs() const;
  // True when `name` matches `spec`. Both are cut to 32 characters and
  // compared with a to z upper-cased. The file spec and the name each split
  // at their first dot; in the file spec "*" takes the rest of a part and ":"
  // any one position, the name's dot or the end of the name included.
  static bool matchName(std::string_view name, std::string_view spec);
  // The entry's name as it is printed: byte for byte, or masked on a terminal.
  std::string_view shownName() {
    const std::string &name = entry_.currentName;
    return outputIsTerminal_ ? maskedName(name, shownName_) : std::string_view(name);
  }
  void listEntryLine();
  void extractEntry();
  void openExtractFile();
  void closeExtractFile();
  void printLine(std::string_view text);

  Platform &platform_;
  Reporter &reporter_;
  const CommandLine &commandLine_;
  const RunOptions &options_;
  ArchiveReader &archive_;
  Unpacker &unpacker_;
  CurrentEntry &entry_;
  BufferedFile &extractFile_;
  const bool outputIsTerminal_;
  std::string shownName_;
};

} // namespace pellory
