#include <algorithm>
#include <cstring>
#include <string>

#include "commands/commands.h"
#include "unpack/unpacker.h"

namespace pellory {

namespace {

constexpr std::size_t kLargestTransfer = 128 * 1024;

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
  explicit HalfWrittenFileCloser(BufferedFile &file) : file_(file) {}
  HalfWrittenFileCloser(const HalfWrittenFileCloser &) = delete;
  HalfWrittenFileCloser &operator=(const HalfWrittenFileCloser &) = delete;
  ~HalfWrittenFileCloser() {
    if (file_.channelMode != ChannelMode::Closed)
      file_.closeBufferedFile();
  }

private:
  BufferedFile &file_;
};

} // namespace

void Commands::extractArchive() {
  OpenedArchive opened(archive_);
  while (readNextEntry()) {
    if (isSelected(entry_.currentName))
      extractEntry();
    else
      archive_.skipArchiveBytes(entry_.record.packedLength());
  }
}

void Commands::extractEntry() {
  printLine("Extracting: " + std::string(shownName()));
  entry_.addLinefeeds =
      options_.linefeedsWanted && std::memcmp(entry_.record.macType(), "TEXT", 4) == 0;
  openExtractFile();
  HalfWrittenFileCloser closer(extractFile_);
  unpacker_.unpackEntry(entry_);
  closeExtractFile();
}

// The buffer is the largest free block less 1024 bytes, at most 32767. The
// file takes its bytes in transfers of up to 128 KiB:
// a disk file system costs less per byte in large writes.
void Commands::openExtractFile() {
  std::int32_t size = std::min(platform_.largestFreeBlock() - 1024, std::int32_t{32767});
  if (size < 1)
    size = 1;
  // The archive itself is never opened for writing, under whatever name.
  const std::string &currentName = entry_.currentName;
  if (!nameStaysHere(currentName) ||
      !extractFile_.openBufferedFile(currentName, true, static_cast<std::uint16_t>(size),
                                     archive_.archiveFile.handle))
    reporter_.fatalError("Can't open extract file.");
  extractFile_.gatherTransfers(kLargestTransfer);
}

// The entry's date and time words go to the platform every bit as they came.
void Commands::closeExtractFile() {
  // Out with the last bytes first: a later write would change the time.
  extractFile_.writeOut();
  platform_.setFileTime(extractFile_.handle, entry_.record.dateTime());
  extractFile_.closeBufferedFile();
}

} // namespace pellory
