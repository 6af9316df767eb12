// The extract file: the output channel of the extraction, one file at a
// time, with one buffer that the unpacked bytes are read straight into.
//
// The buffer goes to the file in transfers of kTransferSize bytes (a disk
// file system costs less per byte in large writes), and what is left at the
// end of an entry goes out before the entry's verdict is given. The first
// failed or short transfer of a file draws one warning at once ("Can't write
// extract file.", and the system's reason on standard error, which for
// standard output the platform gives); the file's later bytes are dropped,
// so one full disk costs one failed transfer, not one per buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "commands/reporter.h"
#include "platform/dos_date_time.h"
#include "platform/platform.h"

namespace pellory {

class ExtractFile {
public:
  static constexpr std::size_t kTransferSize = 128 * 1024;

  ExtractFile(Platform &platform, Reporter &reporter);
  ExtractFile(const ExtractFile &) = delete;
  ExtractFile &operator=(const ExtractFile &) = delete;

  // Creates the file `name` (the empty name: standard output), never the
  // file `keep` is open on. False when it cannot be: the platform's
  // lastError() tells why. `name` must stay valid while the file is open.
  bool create(std::string_view name, Platform::Handle keep);
  bool isOpen() const { return handle_ != Platform::kNoHandle; }

  // The free part of the buffer, which commit(n) counts as written (a full
  // buffer goes to the file).
  std::span<std::uint8_t> room() { return {buffer_.get() + used_, kTransferSize - used_}; }
  void commit(std::size_t n) {
    used_ += n;
    if (used_ == kTransferSize)
      writeOut();
  }
  // Hands the waiting bytes to the file now.
  void writeOut();

  // Gives the file the entry's date and time (after the last bytes, which
  // would change it), and closes it; standard output stays open.
  void closeDated(DosDateTime when);
  // Closes the file as far as it was written, with the date the file system
  // gave it.
  void close();

private:
  Platform &platform_;
  Reporter &reporter_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t used_ = 0;
  Platform::Handle handle_ = Platform::kNoHandle;
  std::string_view name_;
  bool writeFailed_ = false;
};

} // namespace pellory
