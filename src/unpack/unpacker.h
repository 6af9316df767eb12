// The unpacking of one entry along one road of stations, each pulling from
// the one before: the archive channel; PackedSource (packedLength,
// unGarbling); the method's decoder (RunLength for packed data, after
// SqueezeDecoder for squeezed, after LzwDecoder for crunched, LzwDecoder
// alone for squashed, none for stored); the CRC-16 of each span; Linefeeds
// for a Macintosh TEXT file; the caller's span. Each station keeps its state
// between calls, so spans of any size, from one byte up, give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "archive/archive_reader.h"
#include "archive/entry_record.h"
#include "unpack/lzw.h"
#include "unpack/packed_source.h"
#include "unpack/run_length.h"
#include "unpack/squeeze.h"

namespace pellory {

// The linefeed rule of Macintosh TEXT files: a linefeed behind every
// carriage return written, whatever follows it. Invariant between calls:
// linefeedOwed is set when the last span ended with a carriage return whose
// linefeed did not fit; it comes first next time.
class Linefeeds {
public:
  void startEntry() { linefeedOwed_ = false; }
  // Fills `out` with the bytes pull(span, plain) gives, a linefeed behind
  // each carriage return (none for `plain` bytes, the low bytes of values
  // above 255), until it is full or pull gives nothing.
  template <class Pull> std::size_t fill(std::span<std::uint8_t> out, Pull pull);

private:
  bool linefeedOwed_ = false;
};

// What a read of an entry's bytes came to.
enum class UnpackStatus : std::uint8_t {
  Data,       // `count` bytes, 1 or more
  End,        // the data have ended, and the CRC matches
  CrcFailed,  // the data have ended, and the CRC does not match
  NotDecoded, // an old or unknown method; its packed data are passed over
  Fatal,      // an invalid squeeze tree, a crunched entry without 12, a failed read
};

struct UnpackResult {
  UnpackStatus status = UnpackStatus::End;
  std::size_t count = 0;
  const char *message = ""; // for every status but Data and End
};

class Unpacker {
public:
  // The decoders' tables are made here, once. `password` is read at every
  // entry's start.
  Unpacker(ArchiveReader &archive, const std::string &password);

  // The set-up of the entry whose header was just read.
  void startEntry(const CurrentEntry &entry, bool addLinefeeds);

  // The entry's next bytes into `out`: Data until the data end, then one
  // verdict (End, CrcFailed, NotDecoded or Fatal), and End from then on.
  UnpackResult read(std::span<std::uint8_t> out);

  // The entry's packed bytes not taken yet, and the CRC-16 of the bytes it
  // has delivered so far.
  std::uint32_t packedLeft() const { return source_.packedLeft(); }
  std::uint16_t runningCrc() const { return runningCrc_; }

private:
  enum class Phase : std::uint8_t { Start, Decoding, Done };

  // The checks and tables of the entry's method before its first byte, and
  // the stage its bytes come from.
  UnpackResult begin();
  // Decoded bytes into `out`, with the CRC run over them; `plain` for the
  // low bytes of values above 255.
  std::size_t pullDecoded(std::span<std::uint8_t> out, bool &plain);
  UnpackResult fail(UnpackStatus status, const char *message);

  ArchiveReader &archive_;
  PackedSource source_;
  RunLength runLength_;
  SqueezeDecoder squeeze_;
  LzwDecoder lzw_;
  Linefeeds linefeeds_;
  Stage *last_ = &source_; // the stage the entry's decoded bytes come from

  CurrentEntry entry_;
  bool addLinefeeds_ = false;
  std::uint16_t runningCrc_ = 0;
  Phase phase_ = Phase::Done;
};

template <class Pull> std::size_t Linefeeds::fill(std::span<std::uint8_t> out, Pull pull) {
  std::uint8_t *at = out.data();
  std::uint8_t *const end = at + out.size();
  if (linefeedOwed_ && at < end) {
    *at++ = 10;
    linefeedOwed_ = false;
  }
  while (at < end && !linefeedOwed_) {
    // Half of the room, so that a linefeed behind every byte still fits; a
    // last byte alone may owe its linefeed.
    const std::size_t room = static_cast<std::size_t>(end - at);
    const std::size_t want = room > 1 ? room / 2 : 1;
    bool plain = false;
    const std::uint8_t *p = end - want;
    const std::uint8_t *const last = p + pull(std::span<std::uint8_t>(end - want, want), plain);
    if (p == last)
      break;
    while (p < last) {
      const auto *cr = plain ? nullptr
                             : static_cast<const std::uint8_t *>(
                                   std::memchr(p, 13, static_cast<std::size_t>(last - p)));
      const auto n = static_cast<std::size_t>((cr != nullptr ? cr + 1 : last) - p);
      std::memmove(at, p, n);
      at += n;
      p += n;
      if (cr != nullptr && at == end)
        linefeedOwed_ = true;
      else if (cr != nullptr)
        *at++ = 10;
    }
  }
  return static_cast<std::size_t>(at - out.data());
}

} // namespace pellory
