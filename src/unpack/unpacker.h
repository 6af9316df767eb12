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
// takes bytes only from the station before it: the LZW decoder takes code
// groups from the source's lent spans (or a byte at a time) and hands its
// output block to the sink (squashed) or to the run-length step's span form
// (crunched), which hands its literal spans and repeats to the sink.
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
      : reporter_(reporter), archive_(archive), source_(archive, password), sink_(extractFile),
        runLength_(source_, sink_), squeeze_(source_, runLength_, reporter),
        lzw_(source_, runLength_, sink_, reporter) {}

  // Start-up: the LZW tables and every station's blocks.
  void allocateTables();

  // Decodes the entry whose header was just read into the extract file and
  // gives the CRC verdict. Packed bytes that the decoder leaves unread stay
  // in the archive, for the search for the next header.
  void unpackEntry(const CurrentEntry &entry);

private:
  Reporter &reporter_;
  ArchiveReader &archive_;
  PackedSource source_;
  ByteSink sink_;
  RunLength runLength_;
  SqueezeDecoder squeeze_;
  LzwDecoder lzw_;
};

} // namespace pellory
