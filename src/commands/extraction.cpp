#include <algorithm>
#include <cstring>
#include <string>

#include "commands/commands.h"
#include "shell/shell.h"
#include "unpack/unpacker.h"

namespace pellory {

namespace {

constexpr std::size_t kCurrentNameLimit = 32;

// Names that cannot be made in the current directory: a drive or directory
// part, or only dots (the directory itself, its parent).
bool nameStaysHere(std::string_view name) {
  // One pass over the name (find_first_of would search the three characters
  // once for every character of the name).
  for (const char c : name)
    if (c == ':' || c == '\\' || c == '/')
      return false;
  return name != "." && name != "..";
}

} // namespace

Commands::Commands(Platform &platform, Shell &shell, ArchiveReader &archive, CurrentEntry &entry)
    : extractFile(platform, shell), platform_(platform), shell_(shell), archive_(archive),
      entry_(entry), outputIsTerminal_(platform.outputIsTerminal()) {}

void Commands::extractArchive() {
  archive_.openArchive();
  const EntryRecord &record = entry_.record;
  std::string &currentName = entry_.currentName;
  while (archive_.readEntryHeader(entry_)) {
    currentName.assign(entryName(record).substr(0, kCurrentNameLimit));
    if (isSelected(currentName)) {
      shell_.printLine("Extracting: " + std::string(shownName()));
      entry_.addLinefeeds =
          shell_.options.linefeedsWanted && std::memcmp(record.macType(), "TEXT", 4) == 0;
      openExtractFile(record);
      unpacker_->unpackEntry(entry_);
      closeExtractFile(record);
    } else {
      archive_.skipArchiveBytes(record.packedLength());
    }
  }
  archive_.closeArchive();
}

void Commands::openExtractFile(const EntryRecord &) {
  std::int32_t size = std::min(platform_.largestFreeBlock() - 1024, std::int32_t{32767});
  if (size < 1)
    size = 1;
  // The archive itself is never opened for writing, under whatever name.
  const std::string &currentName = entry_.currentName;
  if (!nameStaysHere(currentName) ||
      !extractFile.openBufferedFile(currentName, true, static_cast<std::uint16_t>(size),
                                    archive_.archiveFile.handle))
    shell_.fatalError("Can't open extract file.");
  extractOpen = true;
}

void Commands::closeExtractFile(const EntryRecord &record) {
  if (extractOpen) {
    // Out with the last bytes first: a later write would change the time.
    extractFile.writeOut();
    setFileTime(extractFile, record.dateTime());
    extractFile.closeBufferedFile();
  }
  extractOpen = false;
}

// The words go to the platform every bit as they came.
void Commands::setFileTime(BufferedFile &file, DosDateTime when) {
  platform_.setFileTime(file.handle, when);
}

} // namespace pellory
