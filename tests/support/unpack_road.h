// The unpacking road without the program around it: the archive channel and
// the unpacker, made as the library makes them, on archive bytes held in
// memory, so that each decoder can be driven on byte vectors and its output
// taken in spans of any size.
//
// The archive holds the packed data of the entries one after another, with
// no headers: what an entry leaves unread is passed over before the next
// one, as the search for the next header would pass over it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/entry_record.h"
#include "support/archive_builder.h"
#include "support/test_input.h"
#include "unpack/unpacker.h"

namespace pellory::testing {

class UnpackRoad {
public:
  // `readSize`: the archive channel's buffer.
  explicit UnpackRoad(Bytes archive, std::string password = "", std::size_t readSize = 32767)
      : input_(std::move(archive)), password_(std::move(password)), unpacker_(archive_, password_) {
    archive_.openArchive(input_, readSize, "A");
  }

  // More archive bytes behind those there, for entries that come later.
  void appendArchive(const Bytes &more) {
    input_.bytes.insert(input_.bytes.end(), more.begin(), more.end());
  }
  // The size of each span the output is taken in; 64 KiB unless set.
  std::function<std::size_t()> spanSize = [] { return std::size_t{64} << 10; };
  // Past this many bytes of an entry the output is decoded and dropped.
  std::size_t outputLimit = SIZE_MAX;

  struct Output {
    Bytes file;                        // the decoded bytes
    std::uint16_t crc = 0;             // their CRC, as the unpacker ran it
    std::uint32_t left = 0;            // packed bytes the decoder did not take
    std::vector<std::string> warnings; // a failed CRC, a method not decoded
    std::string fatal;                 // what stopped the decoding, or empty
  };

  // One whole entry of `method` (2, 3, 4, 8 or 9, or one not decoded),
  // `packedLength` bytes from where the archive stands. Its CRC is `crc`;
  // the output's crc is the one the unpacker computed.
  Output decode(std::uint8_t method, std::uint32_t packedLength, bool addLinefeeds = false,
                std::uint16_t crc = 0) {
    CurrentEntry entry;
    entry.entryMethod = method;
    entry.record.put32(EntryRecord::kPackedLength, static_cast<std::int32_t>(packedLength));
    entry.record.bytes[EntryRecord::kCrc] = static_cast<std::uint8_t>(crc);
    entry.record.bytes[EntryRecord::kCrc + 1] = static_cast<std::uint8_t>(crc >> 8);
    unpacker_.startEntry(entry, addLinefeeds);
    Output out;
    for (;;) {
      std::vector<std::uint8_t> span(std::max<std::size_t>(spanSize(), 1));
      const UnpackResult got = unpacker_.read(span);
      if (got.status == UnpackStatus::Data) {
        if (got.count == 0 || got.count > span.size()) {
          out.fatal = "a read gave " + std::to_string(got.count) + " bytes into a span of " +
                      std::to_string(span.size());
          break;
        }
        const std::size_t keep =
            out.file.size() < outputLimit ? std::min(got.count, outputLimit - out.file.size()) : 0;
        out.file.insert(out.file.end(), span.begin(),
                        span.begin() + static_cast<std::ptrdiff_t>(keep));
        continue;
      }
      if (got.status == UnpackStatus::Fatal)
        out.fatal = got.message;
      else if (got.status != UnpackStatus::End)
        out.warnings.emplace_back(got.message);
      break;
    }
    out.crc = unpacker_.runningCrc();
    out.left = unpacker_.packedLeft();
    // What the decoder left unread is passed over, as the next search would.
    if (method != OldCrunched5 && method != OldCrunched6 && method != OldCrunched7 &&
        method <= Squashed)
      archive_.skipForward(out.left);
    return out;
  }

  // The archive's bytes from where it stands to its end.
  Bytes rest() {
    Bytes out;
    for (std::int16_t c = archive_.readArchiveByte(); c >= 0; c = archive_.readArchiveByte())
      out.push_back(static_cast<std::uint8_t>(c));
    return out;
  }

  ArchiveReader &archive() { return archive_; }

private:
  TestInput input_;
  ArchiveReader archive_;
  std::string password_;
  Unpacker unpacker_;
};

struct PackedEntry {
  std::uint8_t method;
  Bytes packed;
  Bytes expected; // the extracted file
};

// The packed data of the entries one after another.
inline Bytes concatenated(const std::vector<PackedEntry> &entries) {
  Bytes out;
  for (const PackedEntry &e : entries)
    out.insert(out.end(), e.packed.begin(), e.packed.end());
  return out;
}

} // namespace pellory::testing
