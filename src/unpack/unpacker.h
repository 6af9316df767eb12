// The unpacking of one entry: from the archive's packed bytes to the bytes
// of the extracted file, along one road:
//
//   readArchiveByte (the archive channel)
//     -> nextPackedByte (PackedSource: the entry's packedLength, unGarbling)
//     -> the method's decoder (RunLength, SqueezeDecoder, LzwDecoder)
//     -> emitByte (ByteSink: CRC-16)
//     -> writeExtractByte (ByteSink: a linefeed behind each carriage return
//        of a Mac TEXT file) -> the extract file.
//
// Every station may hand on whole spans instead of single bytes, but each
// takes bytes only from the station before it.
#pragma once

#include <string>

#include "archive/archive_reader.h"
#include "archive/buffered_file.h"
#include "archive/entry_record.h"
#include "archive/reporter.h"
#include "unpack/byte_sink.h"
#include "unpack/lzw.h"
#include "unpack/packed_source.h"
#include "unpack/run_length.h"
#include "unpack/squeeze.h"

namespace pellory {

class Unpacker {
public:
  Unpacker(Reporter &reporter, ArchiveReader &archive, BufferedFile &extractFile,
           const std::string &password)
      : source(archive, password), sink(extractFile), runLength(sink),
        squeeze(source, runLength, reporter), lzw(source, runLength, sink, reporter),
        reporter_(reporter), archive_(archive) {}

  // Start-up: the LZW tables and every station's blocks.
  void allocateTables();

  // Decodes the entry whose header was just read into the extract file and
  // gives the CRC verdict. Packed bytes that the decoder leaves unread stay
  // in the archive, for the search for the next header.
  void unpackEntry(const CurrentEntry &entry);

  PackedSource source;
  ByteSink sink;
  RunLength runLength;
  SqueezeDecoder squeeze;
  LzwDecoder lzw;

private:
  Reporter &reporter_;
  ArchiveReader &archive_;
};

} // namespace pellory
