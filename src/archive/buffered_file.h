// A reading or writing channel on one file, with one memory buffer.
//
// The archive is read, and every extracted file written, a byte at a time;
// the channel turns that into system transfers of whole buffers. Bytes pass
// unchanged both ways (no line-end translation, 1Ah is data like any other),
// and a reading channel ends only when the file has no byte left.
//
// Reading:  0 <= bufferPos <= bufferEnd <= bufferSize. The logical position is
//           the file position of buffer[bufferPos]; the system's file position
//           is bufferEnd - bufferPos bytes ahead of it.
// Writing:  0 <= bufferPos < transferSize between calls; the file holds every
//           byte written except the last bufferPos, still in the buffer.
//           transferSize is bufferSize unless gatherTransfers raised it: then
//           the bytes of several buffers go out in one transfer, and
//           writeOutWholeBuffers hands on at once what the plain channel
//           would already have handed on (every whole buffer since the open).
// Closed:   the channel has no buffer (bufferSize is 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "archive/reporter.h"
#include "platform/platform.h"

namespace pellory {

enum class ChannelMode : std::uint8_t { Closed, Reading, Writing };

class BufferedFile {
public:
  // A channel reports its own failures: a read error of the archive ends the
  // run ("Can't read archive file."); the first failed or short transfer to
  // an extract file draws one warning at once ("Can't write extract file.").
  BufferedFile(Platform &platform, Reporter &reporter) : platform_(platform), reporter_(reporter) {}
  BufferedFile(const BufferedFile &) = delete;
  BufferedFile &operator=(const BufferedFile &) = delete;

  // Attaches a buffer of `size` bytes (1 to 32767) and opens the file: an
  // existing one for reading, or a new or emptied one for writing. The empty
  // name attaches standard input or output. Prints nothing; false on failure,
  // with the channel left Closed.
  // For writing, `keep` names an open file that must not be overwritten.
  bool openBufferedFile(std::string_view name, bool forWriting, std::uint16_t size,
                        Platform::Handle keep = Platform::kNoHandle);

  // Reading: true when no byte is left. Refills an empty buffer first; a read
  // error is fatal.
  bool atEndOfData() {
    if (bufferPos < bufferEnd)
      return false;
    return refill();
  }

  // Reading, only after atEndOfData() answered false.
  std::uint8_t readBufferedByte() { return buffer_[bufferPos++]; }

  // Reading: the bytes already fetched and not yet delivered.
  const std::uint8_t *pending() const { return buffer_ + bufferPos; }
  std::size_t pendingCount() const { return static_cast<std::size_t>(bufferEnd - bufferPos); }
  void consume(std::size_t n) { bufferPos += static_cast<std::uint32_t>(n); }

  // Reading: moves the logical position forward by `count` bytes. A move that
  // lands among the bytes already fetched just advances in the buffer; a
  // longer one moves the file and empties the buffer. A negative count moves
  // nothing: the archive never goes back over bytes it has passed.
  void skipBufferedBytes(std::int32_t count);

  // Writing.
  void writeBufferedByte(std::uint8_t b) {
    buffer_[bufferPos++] = b;
    if (bufferPos == transferSize_)
      writeOut();
  }
  // The same as writeBufferedByte for each byte in turn, with the same
  // transfers to the file.
  void writeBufferedBytes(const std::uint8_t *src, std::size_t n);

  // Writing: the free part of the buffer, for a writer that puts its bytes
  // straight in; commitBytes(n) then counts its first n bytes as written, the
  // same as writeBufferedBytes of them. Empty on a channel not open for
  // writing.
  std::span<std::uint8_t> writeRoom() {
    if (channelMode != ChannelMode::Writing)
      return {};
    return {buffer_ + bufferPos, transferSize_ - bufferPos};
  }
  void commitBytes(std::size_t n) {
    bufferPos += static_cast<std::uint32_t>(n);
    if (bufferPos == transferSize_)
      writeOut();
  }

  // Writing: hands the waiting bytes to the file now.
  void writeOut();

  // Writing, right after the open: gather the bytes of several buffers into
  // one transfer of at most `largest` bytes (fewer, larger transfers cost a
  // disk file system less). The bytes, their order and the first failed
  // transfer's warning stay the same; only the transfers are fewer.
  void gatherTransfers(std::size_t largest);
  // Writing: hands the file every byte that transfers of bufferSize would
  // have handed it by now, keeping back only the last partial buffer, so a
  // failure among them is reported before whatever comes next.
  void writeOutWholeBuffers();

  // Writes out what waits (Writing), closes the file (a standard stream stays
  // open) and detaches the buffer.
  void closeBufferedFile();

  ChannelMode channelMode = ChannelMode::Closed;
  Platform::Handle handle = Platform::kNoHandle;
  std::uint16_t bufferSize = 0;
  // Reading: at most bufferEnd. Writing: the bytes waiting, fewer than
  // transferSize.
  std::uint32_t bufferPos = 0;
  std::uint16_t bufferEnd = 0;
  // Writing: a transfer failed or fell short. Later bytes are dropped, so one
  // full disk costs one failed transfer, not one per buffer.
  bool writeFailed = false;

private:
  bool refill();
  // Room for `size` bytes and the 16-byte tail; the old bytes are not kept.
  void reserve(std::size_t size);

  Platform &platform_;
  Reporter &reporter_;
  // The buffer's memory is kept from one open to the next when it is large
  // enough, so extracting many files allocates once.
  std::unique_ptr<std::uint8_t[]> storage_;
  std::size_t capacity_ = 0;
  std::uint8_t *buffer_ = nullptr;
  // Writing: bytes gathered before a transfer, and the bytes handed to the
  // file since the open (the partial buffer of bufferSize that the plain
  // channel would still hold is its remainder).
  std::size_t transferSize_ = 0;
  std::uint64_t handedOn_ = 0;
};

} // namespace pellory
