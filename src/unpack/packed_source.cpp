/*
 * Hands out an entry's packed bytes in bulk: straight from the archive's buffer without a
 * password, through an XORed block with one. startUnGarble sets the index that chooses between the
 * two, so it runs before an entry's first byte is taken. Bytes in the block are not yet dropped
 * from the archive, so both must advance together.
 */
#include "unpack/packed_source.h"

#include <algorithm>
#include <cstring>

namespace pellory {

PackedSource::PackedSource(ArchiveReader &archive, const std::string &password)
    : archive_(archive), password_(password),
      block_(std::make_unique_for_overwrite<std::uint8_t[]>(kBlockSize + kBlockTail)) {
  // Only a password fills the block; its tail is read as zeros.
  std::memset(block_.get() + kBlockSize, 0, kBlockTail);
  lent_ = lentEnd_ = block_.get();
}

std::size_t PackedSource::fill(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const std::span<const std::uint8_t> lent = lendPacked();
    if (lent.empty()) {
      // Nothing fetched: a byte read from the file refills the archive's
      // buffer, or finds the end.
      const std::int16_t value = nextPackedByte();
      if (value < 0)
        break;
      out[done++] = static_cast<std::uint8_t>(value);
      continue;
    }
    const std::size_t n = std::min(lent.size(), out.size() - done);
    std::memcpy(out.data() + done, lent.data(), n);
    dropPacked(n);
    done += n;
  }
  return done;
}

void PackedSource::startUnGarble() {
  garbleIndex_ = password_.empty() ? 0 : 1;
  if (password_.empty() || password_ == keyStreamFor_)
    return; // no password, or its key stream is made already
  keyStreamFor_ = password_;
  const std::size_t length = password_.size();
  const std::size_t size = kBlockSize + length;
  keyStream_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
  std::uint8_t *key = keyStream_.get();
  std::memcpy(key, password_.data(), length);
  // Each copy starts at a multiple of the password's length, which keeps the repetition in step: 3
  // characters grow to 6, 12, 24 and so on, the last copy cut at size.
  for (std::size_t done = length; done < size; done *= 2)
    std::memcpy(key + done, key, std::min(done, size - done));
}

void PackedSource::topUpBlock() {
  const std::span<const std::uint8_t> fetched = archive_.lendArchiveBytes();
  const auto held = static_cast<std::size_t>(lentEnd_ - lent_);
  const std::size_t available = std::min<std::size_t>(fetched.size(), packedLeft_);
  // The held bytes are still counted in available, so they come off to leave only bytes not yet
  // XORed.
  const std::size_t more = std::min(available - held, kBlockSize - held);
  if (more == 0)
    return;
  std::uint8_t *block = block_.get();
  // The held bytes may overlap their new place, hence memmove.
  std::memmove(block, lent_, held);
  const std::size_t length = password_.size();
  const std::size_t first = static_cast<std::size_t>(garbleIndex_) > length
                                ? 0
                                : static_cast<std::size_t>(garbleIndex_) - 1;
  const std::uint8_t *key = keyStream_.get() + first;
  const std::uint8_t *from = fetched.data() + held;
  for (std::size_t i = 0; i < more; ++i)
    block[held + i] = static_cast<std::uint8_t>(from[i] ^ key[i]);
  // Stays within 1 to length: with 5 characters, first 3 and more 4, characters 4, 5, 1, 2 were
  // used and the index becomes 3.
  garbleIndex_ = static_cast<std::int16_t>((first + more) % length + 1);
  lent_ = block;
  lentEnd_ = block + held + more;
}

} // namespace pellory
