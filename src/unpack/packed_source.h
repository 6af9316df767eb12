// The packed-byte source: where every decoder takes the entry's packed bytes.
// It stops at the entry's packedLength and unGarbles each byte with the
// password: the first byte of every entry with its first character, the next
// with the second, and after the last character again the first.
//
// A decoder takes bytes one at a time (nextPackedByte, nextPackedWord), into
// a span (fill), or lent (lendPacked, then dropPacked for those it used). A
// lent span holds bytes the archive channel has fetched, straight from its
// buffer or, with a password, unGarbled once into a block; lending reads
// nothing, and bytes not dropped stay in the archive.
//
// State: packedLeft, the packed bytes not taken (a byte that found the end
// of the archive counts as taken); garbleIndex, 0 without a password, else
// the position from 1 of the character the next byte is XORed with (past
// the password's end it stands for 1); [lent, lentEnd), the unGarbled bytes
// next in the archive buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "archive/archive_reader.h"
#include "unpack/stage.h"

namespace pellory {

class PackedSource final : public Stage {
public:
  PackedSource(ArchiveReader &archive, const std::string &password);

  // packedLength bytes to take, unGarbled from the first character.
  void startEntry(std::uint32_t packedLength) {
    packedLeft_ = packedLength;
    lent_ = lentEnd_ = block_.get();
    startUnGarble();
  }

  // The next packed byte, unGarbled; -1 once packedLeft is 0 (the archive is
  // not read then) or the archive has ended.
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
  // Two packed bytes as a signed word, the first one high (-257 when both are
  // missing).
  std::int16_t nextPackedWord() {
    const int first = nextPackedByte();
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(first * 256 + nextPackedByte()));
  }

  // The packed bytes at hand, unGarbled, without reading the file (empty
  // when none is fetched), valid until the next call; 16 bytes behind it can
  // be read.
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
  std::size_t fill(std::span<std::uint8_t> out) override;

  std::uint32_t packedLeft() const { return packedLeft_; }

private:
  // garbleIndex to the first character, or 0 without a password.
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

  // Topped up below this, a block holds a code group or a word wherever the
  // archive buffer does; a readable tail follows it, as it follows that one.
  static constexpr std::ptrdiff_t kTopUpBelow = 64;
  static constexpr std::size_t kBlockSize = 8192;
  static constexpr std::size_t kBlockTail = 16;

  // The bytes still lent to the block's front, and behind them the fetched
  // packed bytes that follow, unGarbled, as many as fit.
  void topUpBlock();

  ArchiveReader &archive_;
  const std::string &password_;
  std::uint32_t packedLeft_ = 0;
  std::int16_t garbleIndex_ = 0;
  std::unique_ptr<std::uint8_t[]> block_;
  const std::uint8_t *lent_ = nullptr;
  const std::uint8_t *lentEnd_ = nullptr;
  // The password over and over, kBlockSize bytes from each of its positions,
  // made at the first entry with a password and again for another password.
  std::unique_ptr<std::uint8_t[]> keyStream_;
  std::string keyStreamFor_;
};

} // namespace pellory
