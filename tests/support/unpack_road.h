// The unpacking road without the program around it: a packed-byte source on
// an archive held in memory, a byte sink into a file held in memory, and the
// decoders between them, so that each decoder can be driven on byte vectors.
// Header-only, since the checks use GoogleTest and the support library does
// not.
//
// The archive holds the packed data of the entries one after another, with
// no headers: what an entry leaves unread is passed over before the next
// one, as the search for the next header would pass over it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/buffered_file.h"
#include "archive/reporter.h"
#include "platform/memory_platform.h"
#include "support/archive_builder.h"
#include "unpack/byte_sink.h"
#include "unpack/lzw.h"
#include "unpack/packed_source.h"
#include "unpack/run_length.h"
#include "unpack/squeeze.h"

namespace pellory::testing {

// Keeps the warnings; a fatal error throws FatalError with its message.
class RecordingReporter final : public Reporter {
public:
  struct FatalError {
    std::string message;
  };
  void warn(std::string_view message) override { warnings.emplace_back(message); }
  void report(std::string_view line) override { warnings.emplace_back(line); }
  [[noreturn]] void fatalError(std::string_view message) override {
    throw FatalError{std::string(message)};
  }
  std::vector<std::string> warnings;
};

class UnpackRoad {
public:
  // `freeBlock` sizes the two buffers as the program does: the archive's
  // (freeBlock - 512) / 2 bytes, the file's freeBlock - 1024, at most 32767.
  explicit UnpackRoad(Bytes archive, std::string password = "", std::int32_t freeBlock = 1 << 20)
      : platform_(freeBlock), archive_(platform_, reporter, archiveName_),
        file_(platform_, reporter), password_(std::move(password)), source(archive_, password_),
        sink(file_), runLength(source, sink), squeeze(source, runLength, reporter),
        lzw(source, runLength, sink, reporter) {
    platform_.files[archiveName_].bytes = std::move(archive);
    archive_.openArchive();
    source.allocate();
    sink.allocate();
    squeeze.allocate();
    lzw.allocateTables();
    const std::int32_t size = std::min(freeBlock - 1024, std::int32_t{32767});
    fileBufferSize_ = static_cast<std::uint16_t>(size < 1 ? 1 : size);
  }

  // Writes that would make the extract file longer than this fail.
  void limitFileSize(std::size_t bytes) { platform_.writeLimit = bytes; }

  // More archive bytes behind those there, for entries that come later.
  void appendArchive(const Bytes &more) {
    Bytes &bytes = platform_.files[archiveName_].bytes;
    bytes.insert(bytes.end(), more.begin(), more.end());
  }

  // The file gathers its buffers into transfers of up to this many bytes,
  // as the extraction's does (no gathering while it is no larger than a
  // buffer).
  std::size_t gather = 0;

  // The set-up of the next entry, packedLength bytes from where the archive
  // stands, as the pipeline makes it.
  void startEntry(std::uint32_t packedLength, bool addLinefeeds = false) {
    file_.openBufferedFile("OUT", true, fileBufferSize_);
    file_.gatherTransfers(gather);
    source.startEntry(packedLength);
    sink.startEntry(addLinefeeds);
    runLength.startEntry();
  }

  struct Output {
    Bytes file;             // what the extract file received
    std::uint16_t crc = 0;  // the CRC of the bytes delivered
    std::uint32_t left = 0; // packed bytes the decoder did not take
  };
  // The end of the entry; the bytes it left unread are passed over.
  Output finishEntry() {
    Output out;
    out.crc = sink.finishEntry();
    file_.closeBufferedFile();
    out.file = platform_.files["OUT"].bytes;
    out.left = source.packedLeft();
    archive_.skipArchiveBytes(static_cast<std::int32_t>(out.left));
    return out;
  }

  // One whole entry through the decoder of its method (2, 3, 4, 8 or 9).
  Output decode(std::uint8_t method, std::uint32_t packedLength, bool addLinefeeds = false) {
    startEntry(packedLength, addLinefeeds);
    switch (method) {
    case Stored:
      source.forEachPackedSpan([this](std::span<const std::uint8_t> s) { sink.emitSpan(s); });
      break;
    case Packed:
      runLength.decodePacked();
      break;
    case Squeezed:
      squeeze.decodeSqueezed();
      break;
    default:
      lzw.decodeLzw(method);
      break;
    }
    return finishEntry();
  }

  // The archive's bytes from where it stands to its end.
  Bytes rest() {
    Bytes out;
    for (std::int16_t c = archive_.readArchiveByte(); c >= 0; c = archive_.readArchiveByte())
      out.push_back(static_cast<std::uint8_t>(c));
    return out;
  }

  RecordingReporter reporter;

private:
  MemoryPlatform platform_;
  std::string archiveName_ = "A";
  ArchiveReader archive_;
  BufferedFile file_;
  std::uint16_t fileBufferSize_ = 1;
  std::string password_;

public:
  PackedSource source;
  ByteSink sink;
  RunLength runLength;
  SqueezeDecoder squeeze;
  LzwDecoder lzw;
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

// Decodes the entries one after another through one road (so that what a
// decoder keeps from one entry to the next carries over) and checks every
// file and its CRC.
inline void expectDecoded(const std::vector<PackedEntry> &entries,
                          std::int32_t freeBlock = 1 << 20) {
  UnpackRoad road(concatenated(entries), "", freeBlock);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const PackedEntry &e = entries[i];
    UnpackRoad::Output out = road.decode(e.method, static_cast<std::uint32_t>(e.packed.size()));
    EXPECT_EQ(out.file, e.expected) << "entry " << i;
    EXPECT_EQ(out.crc, crc16(e.expected)) << "entry " << i;
  }
  EXPECT_TRUE(road.reporter.warnings.empty());
}

} // namespace pellory::testing
