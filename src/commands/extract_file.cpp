/*
 * Collects an entry's bytes in one buffer and hands them to the platform's file. create resets the
 * state for each file, and both ways of closing write out first.
 */
#include "commands/extract_file.h"

#include <cstring>

namespace pellory {

ExtractFile::ExtractFile(Platform &platform, Reporter &reporter)
    : platform_(platform), reporter_(reporter),
      buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kTransferSize)) {}

bool ExtractFile::create(std::string_view name, Platform::Handle keep) {
  handle_ = platform_.createForWriting(name, keep);
  name_ = name;
  used_ = 0;
  writeFailed_ = false;
  return isOpen();
}

void ExtractFile::writeOut() {
  if (used_ > 0 && !writeFailed_) {
    const long n = platform_.writeBytes(handle_, buffer_.get(), used_);
    if (n != static_cast<long>(used_)) {
      writeFailed_ = true;
      reporter_.warn("Can't write extract file.");
      if (!name_.empty())
        reporter_.explain(withReason(name_, std::strerror(platform_.lastError())));
    }
  }
  // Emptied after a failure too: otherwise a full buffer would leave room() with no bytes.
  used_ = 0;
}

void ExtractFile::closeDated(DosDateTime when) {
  writeOut();
  platform_.setFileTime(handle_, when);
  close();
}

void ExtractFile::close() {
  // Writes nothing after closeDated, whose own writeOut left used_ at 0.
  writeOut();
  platform_.close(handle_);
  handle_ = Platform::kNoHandle;
}

} // namespace pellory
