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

void Commands::extractArchive() {
  archive_.openArchive();
  EntryRecord record;
  while (archive_.readEntryHeader(record)) {
    currentName.assign(entryName(record).substr(0, kCurrentNameLimit));
    if (isSelected(currentName)) {
      shell_.printLine("Extracting: " + currentName);
      addLinefeeds =
          shell_.options.linefeedsWanted && std::memcmp(record.macType(), "TEXT", 4) == 0;
      openExtractFile(record);
      unpacker_->unpackEntry(record);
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
    setFileTime(extractFile, record.dosDate(), record.dosTime());
    bool failed = extractFile.writeFailed;
    extractFile.closeBufferedFile();
    if (failed)
      shell_.warn("Can't write extract file.");
  }
  extractOpen = false;
}

void Commands::setFileTime(BufferedFile &file, std::uint16_t date, std::uint16_t time) {
  // The calendar fields, and back into the words: every bit as it came.
  unsigned year = 1980u + (date >> 9);
  unsigned month = (date >> 5) & 15u;
  unsigned day = date & 31u;
  unsigned hour = time >> 11;
  unsigned minute = (time >> 5) & 63u;
  unsigned second = 2u * (time & 31u);
  auto dosDate = static_cast<std::uint16_t>(((year - 1980u) << 9) | (month << 5) | day);
  auto dosTime = static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second >> 1));
  platform_.setFileTime(file.handle, dosDate, dosTime);
}

} // namespace pellory
