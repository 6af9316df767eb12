#include <algorithm>
#include <cstring>
#include <string>

#include "commands/commands.h"

namespace pellory {

namespace {

// Names that cannot be made in the current directory: a drive or directory
// part, or only dots (the directory itself, its parent).
bool nameStaysHere(std::string_view name) {
  for (const char c : name)
    if (c == ':' || c == '\\' || c == '/')
      return false;
  return name != "." && name != "..";
}

// A fatal error in the middle of an entry (a damaged decode tree, say)
// unwinds through here: a file still open is closed as far as it was
// written, and keeps the date and time the file system gave it.
class HalfWrittenFileCloser {
public:
  explicit HalfWrittenFileCloser(ExtractFile &file) : file_(file) {}
  HalfWrittenFileCloser(const HalfWrittenFileCloser &) = delete;
  HalfWrittenFileCloser &operator=(const HalfWrittenFileCloser &) = delete;
  ~HalfWrittenFileCloser() {
    if (file_.isOpen())
      file_.close();
  }

private:
  ExtractFile &file_;
};

} // namespace

void Commands::extractArchive() {
  openArchive();
  while (readNextEntry())
    if (isSelected(currentName_))
      extractEntry();
  closeArchive();
}

// The entry's bytes are read straight into the file's buffer. Every byte of
// the entry is handed to the file before its verdict: a failed CRC, a method
// that is not decoded.
void Commands::extractEntry() {
  platform_.printText("Extracting: ");
  printLine(shownName());
  openExtractFile();
  HalfWrittenFileCloser closer(extractFile_);
  for (;;) {
    const std::span<std::uint8_t> room = extractFile_.room();
    const long long n = pellory_read_data(archive_.get(), room.data(), room.size());
    if (n > 0) {
      extractFile_.commit(static_cast<std::size_t>(n));
      continue;
    }
    if (n == PELLORY_FATAL)
      fatalFromArchive();
    extractFile_.writeOut();
    if (n != 0)
      reporter_.warn(pellory_error_string(archive_.get()));
    break;
  }
  extractFile_.closeDated({static_cast<std::uint16_t>(pellory_entry_dos_date(entry_)),
                           static_cast<std::uint16_t>(pellory_entry_dos_time(entry_))});
}

void Commands::openExtractFile() {
  // The archive itself is never opened for writing, under whatever name.
  if (!nameStaysHere(currentName_) || !extractFile_.create(currentName_, archiveHandle_))
    reporter_.fatalError("Can't open extract file.");
}

} // namespace pellory
