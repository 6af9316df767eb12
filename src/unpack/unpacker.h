// The unpacking of one entry: from the archive's packed bytes to the bytes
// of its file, along one road of stations, each pulling from the one before:
//
//   the archive channel (ArchiveReader)
//     -> PackedSource: the entry's packedLength, unGarbling
//     -> the method's decoder: RunLength (packed), SqueezeDecoder then
//        RunLength (squeezed), LzwDecoder then RunLength (crunched),
//        LzwDecoder (squashed); stored data are the packed bytes as they are
//     -> the CRC-16 of every span as it is taken
//     -> Linefeeds, for a Macintosh TEXT file
//     -> the caller's span (the extract file's buffer).
//
// Each station keeps its state between calls, so the caller may take the
// bytes in spans of any size, from one byte up, and gets the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "archive/archive_reader.h"
#include "archive/entry_record.h"
#include "unpack/linefeeds.h"
#include "unpack/lzw.h"
#include "unpack/packed_source.h"
#include "unpack/run_length.h"
#include "unpack/squeeze.h"

namespace pellory {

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
  // entry's start (upper-cased or not, as the caller holds it).
  Unpacker(ArchiveReader &archive, const std::string &password);

  // The set-up of the entry whose header was just read.
  void startEntry(const CurrentEntry &entry, bool addLinefeeds);

  // The entry's next bytes into `out` (at least 1 byte of room): Data until
  // the data end, then one verdict (End, CrcFailed, NotDecoded or Fatal),
  // after which the entry has nothing more to give (End again).
  UnpackResult read(std::span<std::uint8_t> out);

  // The entry's packed bytes not taken yet.
  std::uint32_t packedLeft() const { return source_.packedLeft(); }
  // The CRC-16 of the bytes the entry has delivered so far.
  std::uint16_t runningCrc() const { return runningCrc_; }

private:
  enum class Phase : std::uint8_t { Start, Decoding, Done };

  // The checks and tables an entry's method needs before its first byte.
  UnpackResult begin();
  // The decoder of the entry's method into `out`: how many bytes.
  std::size_t decode(std::span<std::uint8_t> out);
  // Decoded bytes into `out`, with the CRC run over them.
  Pulled pullDecoded(std::span<std::uint8_t> out);
  UnpackResult verdict();
  UnpackResult fail(UnpackStatus status, const char *message);

  ArchiveReader &archive_;
  PackedSource source_;
  RunLength runLength_;
  SqueezeDecoder squeeze_;
  LzwDecoder lzw_;
  Linefeeds linefeeds_;

  std::uint8_t method_ = Stored;
  std::int32_t packedLength_ = 0;
  std::uint16_t crc_ = 0;
  bool addLinefeeds_ = false;
  // The CRC-16 of the bytes decoded so far.
  std::uint16_t runningCrc_ = 0;
  Phase phase_ = Phase::Done;
};

} // namespace pellory
