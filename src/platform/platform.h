// The operating-system services Pellory needs: a handful of file operations,
// the size of free memory, and standard output for messages.
//
// The program never talks to the system directly; it is handed one Platform
// and does everything through it. PosixPlatform is the real one; tests and the
// fuzzer use an in-memory one, so the whole program runs without a disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/dos_date_time.h"

namespace pellory {

class Platform {
public:
  using Handle = int;
  // Handles 0 and 1 are standard input and standard output. Closing them is a
  // no-op, so a channel attached to them leaves the stream open.
  static constexpr Handle kStandardInput = 0;
  static constexpr Handle kStandardOutput = 1;
  static constexpr Handle kNoHandle = -1;

  virtual ~Platform() = default;

  // Opens an existing file for reading. The empty name stands for standard
  // input. Returns kNoHandle when the file cannot be opened, or is no file
  // (a directory: EISDIR); lastError() tells why.
  virtual Handle openForReading(std::string_view name) = 0;

  // Creates a file in the current directory for writing, or empties the
  // existing one. An existing symbolic link of that name is replaced by the
  // new file, wherever it points (the archive included); the file it points to
  // is never opened. The empty name stands for standard output. Returns
  // kNoHandle on failure, and also when `name` is the very file that `keep` is
  // open on, whatever the spelling (a hard link, say): an extraction never
  // overwrites the archive it is reading; lastError() is then kIsKept.
  // Whatever is put under the name while this runs can neither have the
  // archive emptied nor make the call wait.
  virtual Handle createForWriting(std::string_view name, Handle keep) = 0;
  static constexpr int kIsKept = -1;

  // Reads up to `count` bytes; returns the number obtained, 0 at the end of
  // the data, -1 on a read error.
  virtual long readBytes(Handle handle, std::uint8_t *dest, std::size_t count) = 0;

  // Writes `count` bytes; returns the number written, -1 on an error.
  virtual long writeBytes(Handle handle, const std::uint8_t *src, std::size_t count) = 0;

  // Moves the file position forward by `count` bytes without reading them:
  // returns how far it moved, 0 for a stream that cannot seek (a pipe), whose
  // bytes the caller reads instead; -1 if the move failed. Moving beyond the
  // end is no error.
  virtual long long skipForward(Handle handle, std::uint64_t count) = 0;

  virtual void close(Handle handle) = 0;

  // The system's error number of the last call that failed.
  virtual int lastError() const = 0;

  // Gives the open file an archive entry's date and time, read as local
  // time. Failure is not reported; a standard stream is left alone.
  virtual void setFileTime(Handle handle, DosDateTime when) = 0;

  // The size of the largest block of memory that could be allocated now; the
  // archive's reads are sized from it.
  virtual std::int32_t largestFreeBlock() = 0;

  // Appends text to standard output. Messages may be held back, but they
  // always reach standard output before any later writeBytes on it; on a
  // terminal each line reaches it as soon as its line end is printed.
  virtual void printText(std::string_view text) = 0;

  // Room for up to `size` characters at the end of the held-back messages, to
  // be written in place and then printed by printReserved(length) of the
  // first `length` of them: the same as printText of those characters,
  // without a copy. Nothing else may be printed in between. `size` is small
  // (a line of the listing).
  virtual char *reserveText(std::size_t size) = 0;
  virtual void printReserved(std::size_t length) = 0;

  // Hands every held-back message to standard output.
  virtual void flushText() = 0;

  // Writes one line (its line end included) to standard error, after the
  // messages held back for standard output.
  virtual void printError(std::string_view line) = 0;

  // Whether standard output is a terminal: entry names are then shown with
  // their control characters masked.
  virtual bool outputIsTerminal() = 0;
  // Whether standard input is a terminal: no archive is read from one.
  virtual bool inputIsTerminal() = 0;

  // True once a write to standard output has failed (closed, full, a broken
  // pipe), messages and entry bytes alike. The platform has said so on
  // standard error, once; the run goes on, and its exit status shows it.
  virtual bool standardOutputFailed() const = 0;

  // Overwrites argument n (1 is the letter group) from its character `from`
  // to its end in the program's own argument memory, so that the process
  // list no longer shows those characters (a password). The program's copy
  // of its arguments is not changed.
  virtual void concealArgument(int n, std::size_t from) = 0;
};

} // namespace pellory
