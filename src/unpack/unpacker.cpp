#include "unpack/unpacker.h"

namespace pellory {

void Unpacker::allocateTables() {
  lzw.allocateTables();
  source.allocate();
  sink.allocate();
  squeeze.allocate();
}

void Unpacker::unpackEntry(const CurrentEntry &entry) {
  const EntryRecord &record = entry.record;
  source.startEntry(static_cast<std::uint32_t>(record.packedLength()));
  sink.startEntry(entry.addLinefeeds);
  runLength.startEntry();

  switch (entry.entryMethod) {
  case OldStored:
  case Stored:
    source.forEachPackedSpan([this](std::span<const std::uint8_t> s) { sink.emitSpan(s); });
    break;
  case Packed:
    source.forEachPackedSpan(
        [this](std::span<const std::uint8_t> s) { runLength.expandRunSpan(s); });
    break;
  case Squeezed:
    squeeze.decodeSqueezed();
    break;
  case OldCrunched5:
  case OldCrunched6:
  case OldCrunched7:
    reporter_.warn("Old packing method. Use Ombrix to convert");
    archive_.skipArchiveBytes(record.packedLength());
    return;
  case Crunched:
  case Squashed:
    lzw.decodeLzw(entry.entryMethod);
    break;
  default:
    reporter_.warn("Unknown packing method.");
    archive_.skipArchiveBytes(record.packedLength());
    return;
  }
  if (sink.finishEntry() != record.crc())
    reporter_.warn("File fails CRC check");
}

} // namespace pellory
