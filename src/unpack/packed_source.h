// The packed-byte source: the one place every decoder takes the entry's
// packed bytes from. It stops at the entry's packedLength and unGarbles each
// byte with the password, the first byte of every entry with the password's
// first character, the next with its second, and after the last character
// again the first.
//
// A decoder takes bytes one at a time (nextPackedByte, nextPackedWord),
// copied into a span of its own (fill), or lent as whole spans (lendPacked,
// then dropPacked for those it used). A lent span holds
// the packed bytes the archive channel has already fetched: without a
// password they are lent straight from the archive buffer, with one they are
// unGarbled once into a small block and lent from there. Either way the
// decoder sees the same bytes and takes the same road; the lending reads
// nothing from the file, and the bytes it lends stay in the archive until
// they are dropped, so what a decoder leaves unread is still there for the
// search for the next header.
//
// State:
//   packedLeft   the entry's packed bytes not taken yet; a byte that finds
//                the archive at its end is counted as taken too.
//   garbleIndex  0: no password. Otherwise the position, from 1, of the
//                password character that the first packed byte not yet
//                unGarbled is XORed with; a position past the password's end
//                stands for 1.
//   the block    [lent_, lentEnd_): the packed bytes that stand next in the
//                archive buffer, already unGarbled. Empty without a password.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "archive/archive_reader.h"
#include "unpack/wide_run.h"

namespace pellory {

class PackedSource {
public:
  // The block of unGarbled bytes is made here, once.
  PackedSource(ArchiveReader &archive, const std::string &password);

  // The set-up of every entry: packedLength bytes to take, unGarbling from
  // the password's first character.
  void startEntry(std::uint32_t packedLength) {
    packedLeft_ = packedLength;
    lent_ = lentEnd_ = block_.get();
    startUnGarble();
  }

  // The next packed byte, unGarbled, 0 to 255; -1 once packedLeft is 0 (the
  // archive is not read then) or the archive has ended.
  std::int16_t nextPackedByte() {
    if (packedLeft_ == 0)
      return -1;
    --packedLeft_;
    if (lent_ != lentEnd_) {
      archive_.dropArchiveBytes(1);
      return *lent_++;
    }
    std::int16_t c = archive_.readArchiveByte();
    return c < 0 ? c : unGarble(c);
  }
  // Two packed bytes as a signed word, the first one high: -257 when both are
  // missing, first x 256 - 1 when only the second is.
  std::int16_t nextPackedWord() {
    int first = nextPackedByte();
    int second = nextPackedByte();
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(first * 256 + second));
  }

  // The packed bytes that are at hand now, unGarbled, without reading the
  // file: empty when packedLeft is 0 or the archive buffer holds no fetched
  // byte (then nextPackedByte reads on, or finds the end). The 16 bytes
  // behind the span may be read but are no packed bytes. A span holds until
  // the source is next called.
  std::span<const std::uint8_t> lendPacked() {
    if (garbleIndex_ == 0) {
      std::span<const std::uint8_t> fetched = archive_.lendArchiveBytes();
      return fetched.first(fetched.size() < packedLeft_ ? fetched.size() : packedLeft_);
    }
    if (lentEnd_ - lent_ < kTopUpBelow)
      topUpBlock();
    return {lent_, lentEnd_};
  }
  // Takes the first n bytes of the span just lent.
  void dropPacked(std::size_t n) {
    packedLeft_ -= static_cast<std::uint32_t>(n);
    archive_.dropArchiveBytes(n);
    if (garbleIndex_ != 0)
      lent_ += n;
  }
  // Copies the next packed bytes, unGarbled, into `out` until it is full or
  // the packed data end: how many it copied.
  std::size_t fill(std::span<std::uint8_t> out);

  // Packed bytes are never above 255: nothing to hand on (wide_run.h).
  WideRun &wideRun() { return noWideRun_; }

  // How many of the entry's packed bytes are left to take.
  std::uint32_t packedLeft() const { return packedLeft_; }

private:
  // The password step: garbleIndex to the first character (0 without a
  // password), and a byte XORed with the character at garbleIndex.
  void startUnGarble();
  std::int16_t unGarble(std::int16_t value) {
    if (garbleIndex_ == 0)
      return value;
    if (static_cast<std::size_t>(garbleIndex_) > password_.size())
      garbleIndex_ = 1;
    auto key = static_cast<std::uint8_t>(password_[static_cast<std::size_t>(garbleIndex_ - 1)]);
    ++garbleIndex_;
    return static_cast<std::int16_t>(value ^ key);
  }

  // The block is topped up while it holds fewer bytes than this, so that a
  // span holds a whole LZW code group or a 64-bit load wherever the archive
  // buffer does.
  static constexpr std::ptrdiff_t kTopUpBelow = 64;
  static constexpr std::size_t kBlockSize = 8192;
  // The block keeps the lent bytes' tail readable, as the archive buffer does.
  static constexpr std::size_t kBlockTail = 16;

  // Moves the bytes still lent to the block's front and unGarbles behind
  // them the fetched packed bytes that follow, as many as fit.
  void topUpBlock();

  ArchiveReader &archive_;
  const std::string &password_;
  std::uint32_t packedLeft_ = 0;
  std::int16_t garbleIndex_ = 0;
  std::unique_ptr<std::uint8_t[]> block_;
  const std::uint8_t *lent_ = nullptr;
  const std::uint8_t *lentEnd_ = nullptr;
  // The password over and over, kBlockSize bytes from each of its
  // positions: the bytes unGarbled at once are XORed with the key stream
  // from their first byte's position on. Made at the first entry with a
  // password, and again only for another password.
  std::unique_ptr<std::uint8_t[]> keyStream_;
  std::size_t keyStreamSize_ = 0;
  std::string keyStreamFor_;
  WideRun noWideRun_;
};

} // namespace pellory
