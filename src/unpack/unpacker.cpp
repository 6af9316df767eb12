/*
 * Takes an entry from set-up to verdict. startEntry() resets the state, the first read() has
 * begin() choose the stage behind last_, and reads then pull from it through pullDecoded(), which
 * keeps the CRC. The verdict comes from a read() that yields no bytes, and with it phase_ becomes
 * Done.
 */
#include "unpack/unpacker.h"

#include <cstring>

#include "unpack/crc16.h"

namespace pellory {

constexpr const char *kReadFailed = "Can't read archive file.";

Unpacker::Unpacker(ArchiveReader &archive, const std::string &password)
    : archive_(archive), source_(archive, password), squeeze_(source_), lzw_(source_) {}

void Unpacker::startEntry(const CurrentEntry &entry, bool addLinefeeds) {
  // Copied, because begin() and the CRC check need the record in later calls.
  entry_ = entry;
  addLinefeeds_ = addLinefeeds;
  runningCrc_ = 0;
  source_.startEntry(static_cast<std::uint32_t>(entry.record.packedLength()));
  linefeeds_.startEntry();
  phase_ = Phase::Start;
}

UnpackResult Unpacker::fail(UnpackStatus status, const char *message) {
  phase_ = Phase::Done;
  return {status, 0, message};
}

UnpackResult Unpacker::begin() {
  phase_ = Phase::Decoding;
  switch (entry_.entryMethod) {
  case Stored:
    last_ = &source_;
    break;
  case Packed:
    runLength_.startEntry(source_);
    last_ = &runLength_;
    break;
  case Squeezed:
    // A failed read can look like a bad tree, so readFailed() decides which message is given.
    if (!squeeze_.readSqueezeTree())
      return fail(UnpackStatus::Fatal,
                  archive_.readFailed() ? kReadFailed : "File has an invalid decode tree");
    runLength_.startEntry(squeeze_);
    last_ = &runLength_;
    break;
  case OldCrunched5:
  case OldCrunched6:
  case OldCrunched7:
    archive_.skipArchiveBytes(entry_.record.packedLength());
    return fail(UnpackStatus::NotDecoded, "Old packing method. Use Ombrix to convert");
  case Crunched:
    if (source_.nextPackedByte() != 12)
      return fail(UnpackStatus::Fatal,
                  archive_.readFailed() ? kReadFailed : "File crunched with wrong number of bits");
    lzw_.startEntry(12);
    runLength_.startEntry(lzw_);
    last_ = &runLength_;
    break;
  case Squashed:
    lzw_.startEntry(13);
    last_ = &lzw_;
    break;
  default:
    archive_.skipArchiveBytes(entry_.record.packedLength());
    return fail(UnpackStatus::NotDecoded, "Unknown packing method.");
  }
  return {UnpackStatus::Data, 0};
}

std::size_t Unpacker::pullDecoded(std::span<std::uint8_t> out, bool &plain) {
  std::size_t n = last_->fill(out);
  std::int16_t wide = 0;
  // A wide value is taken when fill() gave nothing, so a span holds either ordinary bytes or
  // copies of one low byte, and plain is true of all of it. 300 (12Ch) comes out as 2Ch.
  plain = n == 0 && (n = last_->takeWide(out.size(), wide)) != 0;
  if (plain) // the decoder stopped in front of a value above 255: its low bytes
    std::memset(out.data(), static_cast<std::uint8_t>(wide), n);
  // Run here, before Linefeeds adds its bytes, so the CRC covers the decoded data alone.
  runningCrc_ = crcAddBlock(runningCrc_, out.data(), n);
  return n;
}

UnpackResult Unpacker::read(std::span<std::uint8_t> out) {
  if (phase_ == Phase::Start) {
    if (const UnpackResult started = begin(); phase_ == Phase::Done)
      return started;
  }
  if (phase_ == Phase::Done || out.empty())
    return {UnpackStatus::End, 0};
  std::size_t count = 0;
  bool plain = false;
  if (addLinefeeds_) {
    count = linefeeds_.fill(out, [this](std::span<std::uint8_t> span, bool &isPlain) {
      return pullDecoded(span, isPlain);
    });
  } else {
    // As many pulls as it takes to fill the caller's span.
    for (std::size_t n = 1; count < out.size() && n > 0; count += n)
      n = pullDecoded(out.subspan(count), plain);
  }
  // Bytes in front of the end go out as Data; the next call finds none and gives the verdict.
  if (count > 0)
    return {UnpackStatus::Data, count};
  // Comes before the CRC check, since data cut short would probably fail that too and hide the
  // cause.
  if (archive_.readFailed())
    return fail(UnpackStatus::Fatal, kReadFailed);
  if (runningCrc_ != entry_.record.crc())
    return fail(UnpackStatus::CrcFailed, "File fails CRC check");
  phase_ = Phase::Done;
  return {UnpackStatus::End, 0};
}

} // namespace pellory
