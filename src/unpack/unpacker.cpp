#include "unpack/unpacker.h"

#include <cstring>

#include "unpack/crc16.h"

namespace pellory {

namespace {
constexpr const char *kReadFailed = "Can't read archive file.";
} // namespace

Unpacker::Unpacker(ArchiveReader &archive, const std::string &password)
    : archive_(archive), source_(archive, password), squeeze_(source_), lzw_(source_) {}

void Unpacker::startEntry(const CurrentEntry &entry, bool addLinefeeds) {
  method_ = entry.entryMethod;
  packedLength_ = entry.record.packedLength();
  crc_ = entry.record.crc();
  addLinefeeds_ = addLinefeeds;
  runningCrc_ = 0;
  source_.startEntry(static_cast<std::uint32_t>(packedLength_));
  runLength_.startEntry();
  linefeeds_.startEntry();
  phase_ = Phase::Start;
}

UnpackResult Unpacker::fail(UnpackStatus status, const char *message) {
  phase_ = Phase::Done;
  return {status, 0, message};
}

UnpackResult Unpacker::begin() {
  switch (method_) {
  case Stored:
  case Packed:
    break;
  case Squeezed:
    if (!squeeze_.readSqueezeTree())
      return fail(UnpackStatus::Fatal,
                  archive_.readFailed() ? kReadFailed : "File has an invalid decode tree");
    break;
  case OldCrunched5:
  case OldCrunched6:
  case OldCrunched7:
    archive_.skipArchiveBytes(packedLength_);
    return fail(UnpackStatus::NotDecoded, "Old packing method. Use Ombrix to convert");
  case Crunched:
    if (source_.nextPackedByte() != 12)
      return fail(UnpackStatus::Fatal,
                  archive_.readFailed() ? kReadFailed : "File crunched with wrong number of bits");
    lzw_.startEntry(12);
    break;
  case Squashed:
    lzw_.startEntry(13);
    break;
  default:
    archive_.skipArchiveBytes(packedLength_);
    return fail(UnpackStatus::NotDecoded, "Unknown packing method.");
  }
  phase_ = Phase::Decoding;
  return {UnpackStatus::Data, 0};
}

std::size_t Unpacker::decode(std::span<std::uint8_t> out) {
  switch (method_) {
  case Packed:
    return runLength_.fill(out, source_);
  case Squeezed:
    return runLength_.fill(out, squeeze_);
  case Crunched:
    return runLength_.fill(out, lzw_);
  case Squashed:
    return lzw_.fill(out);
  default:
    return source_.fill(out); // stored: the packed bytes as they are
  }
}

Pulled Unpacker::pullDecoded(std::span<std::uint8_t> out) {
  Pulled got{decode(out), false};
  if (got.count == 0) {
    // The decoder stopped in front of a value above 255, or at the end.
    WideRun &wide = method_ == Squashed ? lzw_.wideRun() : runLength_.wideRun();
    if (method_ != Stored && wide.count > 0) {
      got.count = std::min<std::size_t>(wide.count, out.size());
      std::memset(out.data(), static_cast<std::uint8_t>(wide.value), got.count);
      wide.count -= static_cast<std::uint32_t>(got.count);
      got.plain = true;
    }
  }
  runningCrc_ = crcAddBlock(runningCrc_, out.data(), got.count);
  return got;
}

UnpackResult Unpacker::read(std::span<std::uint8_t> out) {
  if (phase_ == Phase::Done || out.empty())
    return {UnpackStatus::End, 0};
  if (phase_ == Phase::Start) {
    const UnpackResult started = begin();
    if (phase_ != Phase::Decoding)
      return started;
  }
  std::size_t count = 0;
  if (addLinefeeds_) {
    count =
        linefeeds_.fill(out, [this](std::span<std::uint8_t> span) { return pullDecoded(span); });
  } else {
    // Straight into the caller's span, as many pulls as it takes to fill it.
    while (count < out.size()) {
      const Pulled got = pullDecoded(out.subspan(count));
      if (got.count == 0)
        break;
      count += got.count;
    }
  }
  if (count > 0)
    return {UnpackStatus::Data, count};
  return verdict();
}

UnpackResult Unpacker::verdict() {
  if (archive_.readFailed())
    return fail(UnpackStatus::Fatal, kReadFailed);
  if (runningCrc_ != crc_)
    return fail(UnpackStatus::CrcFailed, "File fails CRC check");
  phase_ = Phase::Done;
  return {UnpackStatus::End, 0};
}

} // namespace pellory
