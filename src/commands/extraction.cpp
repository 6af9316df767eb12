#include <algorithm>
#include <cstring>
#include <string>

#include "commands/commands.h"

namespace pellory {

namespace {

// Why a name cannot be made in the current directory: a drive or directory
// part, or only dots (the directory itself, its parent); nullptr when it can.
const char *whyNotHere(std::string_view name) {
  if (name.find('/') != std::string_view::npos)
    return "a file name here cannot hold \"/\"";
  if (name.find('\\') != std::string_view::npos)
    return "a file name here cannot hold \"\\\"";
  if (name.find(':') != std::string_view::npos)
    return "a file name here cannot hold \":\"";
  if (name == ".")
    return "\".\" is this folder, not a file name";
  if (name == "..")
    return "\"..\" is the folder above, not a file name";
  return nullptr;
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
  while (readNextEntry()) {
    if (isSelected())
      extractEntry();
  }
  closeArchive();
  reportUnmatchedSpecs();
}

// The entry's bytes are read straight into the file's buffer. Every byte of
// the entry is handed to the file before its verdict: a failed CRC, a method
// that is not decoded.
void Commands::extractEntry() {
  takeName();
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
      warnAboutEntry(n);
    break;
  }
  extractFile_.closeDated({static_cast<std::uint16_t>(pellory_entry_dos_date(entry_)),
                           static_cast<std::uint16_t>(pellory_entry_dos_time(entry_))});
}

// A failed CRC, or a method that is not decoded.
void Commands::warnAboutEntry(long long status) {
  reporter_.warn(pellory_error_string(archive_.get()));
  const int method = pellory_entry_method(entry_);
  std::string reason;
  if (status == PELLORY_WARN) {
    ++crcFailures_;
    reason = "the bytes do not match the entry's CRC";
  } else if (method >= 5 && method <= 7) { // the old crunching methods
    reason = "old packing method " + std::to_string(method) + ", not decoded";
  } else {
    reason = "unknown packing method " + std::to_string(method) + ", not decoded";
  }
  reporter_.explain(withReason(entryShown(), reason));
}

void Commands::openExtractFile() {
  const char *why = whyNotHere(currentName_);
  // The archive itself is never opened for writing, under whatever name.
  if (why == nullptr && extractFile_.create(currentName_, archiveHandle_))
    return;
  const int error = platform_.lastError();
  if (why == nullptr)
    why = error == Platform::kIsKept ? "the archive being read, which is never written over"
                                     : std::strerror(error);
  reporter_.fatalError("Can't open extract file.", withReason(entryShown(), why));
}

} // namespace pellory
