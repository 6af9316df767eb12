// The two commands, List and Extract, and the choosing of entries by the
// file specs on the command line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/archive_reader.h"
#include "archive/buffered_file.h"

namespace pellory {

class Shell;
class Unpacker;

// True when `name` matches `spec`. Both are cut to 32 characters and
// compared with a to z upper-cased. The file spec and the name each split
// at their first dot; in the file spec "*" takes the rest of a part and ":" any one
// position, the name's dot or the end of the name included.
bool matchName(std::string_view name, std::string_view spec);

// The Kind column: each type byte below 32 becomes a blank.
std::string macTypeText(const std::uint8_t *type);
std::string hexByte(std::uint8_t value);
std::string hexWord(std::uint16_t value);

// The name as it is shown on a terminal: every byte below 32 and the byte 127
// becomes "?", so that a name can neither drive the terminal (escape
// sequences, a cleared screen) nor forge a line of its own. One byte for one,
// so the columns stay where they are. `shown` holds the masked copy.
inline std::string_view maskedName(std::string_view name, std::string &shown) {
  shown.assign(name);
  for (char &c : shown)
    if (static_cast<unsigned char>(c) < 32 || c == 127)
      c = '?';
  return shown;
}

class Commands {
public:
  Commands(Platform &platform, Shell &shell, ArchiveReader &archive, CurrentEntry &entry);
  void attach(Unpacker &unpacker) { unpacker_ = &unpacker; }

  // True when a file spec matches the name, or when no spec was given.
  bool isSelected(std::string_view name) const;

  void listArchive();
  void listEntryLine(const CurrentEntry &entry);

  // The entry's name as it is printed: byte for byte, or masked on a terminal.
  std::string_view shownName() {
    const std::string &name = entry_.currentName;
    return outputIsTerminal_ ? maskedName(name, shownName_) : std::string_view(name);
  }

  void extractArchive();
  void openExtractFile(const EntryRecord &record);
  void closeExtractFile(const EntryRecord &record);
  void setFileTime(BufferedFile &file, DosDateTime when);

  BufferedFile extractFile;
  bool extractOpen = false;

private:
  Platform &platform_;
  Shell &shell_;
  ArchiveReader &archive_;
  CurrentEntry &entry_;
  Unpacker *unpacker_ = nullptr;
  const bool outputIsTerminal_;
  std::string shownName_;
};

} // namespace pellory
