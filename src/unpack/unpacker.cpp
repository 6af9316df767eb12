/*
 * Readies the stations for one entry, lets the method's decoder pull the packed bytes through to
 * the sink, and compares the CRC once the sink has finished.
 */
#include "unpack/unpacker.h"

namespace pellory {

void Unpacker::allocateTables() {
  lzw_.allocateTables();
  source_.allocate();
  sink_.allocate();
  squeeze_.allocate();
}

void Unpacker::unpackEntry(const CurrentEntry &entry) {
  const EntryRecord &record = entry.record;
  source_.startEntry(static_cast<std::uint32_t>(record.packedLength()));
  sink_.startEntry(entry.addLinefeeds);
  runLength_.startEntry();

  switch (entry.entryMethod) {
  case OldStored:
  case Stored:
    // Stored bytes bypass the run-length step, so a 90h here is plain data.
    source_.forEachPackedSpan(
        [this](std::span<const std::uint8_t> bytes) { sink_.emitSpan(bytes); });
    break;
  case Packed:
    runLength_.decodePacked();
    break;
  case Squeezed:
    squeeze_.decodeSqueezed();
    break;
  case OldCrunched5:
  case OldCrunched6:
  case OldCrunched7:
    reporter_.warn("Old packing method. Use Ombrix to convert");
    archive_.skipArchiveBytes(record.packedLength());
    // Leaves before the CRC check, which would otherwise judge an entry that sent no bytes to the
    // sink.
    return;
  case Crunched:
  case Squashed:
    lzw_.decodeLzw(entry.entryMethod);
    break;
  default:
    reporter_.warn("Unknown packing method.");
    archive_.skipArchiveBytes(record.packedLength());
    return;
  }
  if (sink_.finishEntry() != record.crc())
    reporter_.warn("File fails CRC check");
}

} // namespace pellory
