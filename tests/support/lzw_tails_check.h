// The string-tail LZW decoder (unpack/lzw_tails.h) held to the reference
// decoder (support/reference_unpack.h), entry by entry: both decode the same
// packed bytes with the state of one run (the LZW tables and the run-length
// step's lastByte carry over from entry to entry), and every byte, the way
// the entry ends and the packed bytes it takes must agree. Crunched output
// goes through a literal run-length step here, as the caller of the decoder
// would do it.
//
//   LzwTailsCheck check;
//   EXPECT_EQ(check.entry(9, packCodes({65, 66, 257}, 13)), "");
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/archive_builder.h"
#include "support/reference_unpack.h"
#include "unpack/lzw_tails.h"

namespace pellory::testing {

// The packed bytes of one entry, limited to its packedLength. `lendChunk`
// chooses what the source lends: 0 lends nothing (every byte comes through
// take), otherwise the bytes up to the next multiple of lendChunk, so that
// groups straddle what is lent.
class TestPackedSource {
public:
  TestPackedSource(const Bytes &bytes, std::size_t packedLength, std::size_t lendChunk)
      : bytes_(bytes), end_(packedLength < bytes.size() ? packedLength : bytes.size()),
        chunk_(lendChunk) {}

  std::size_t take(std::uint8_t *dest, std::size_t n) {
    std::size_t got = 0;
    while (got < n && pos_ < end_)
      dest[got++] = bytes_[pos_++];
    return got;
  }
  LentBytes lend() const {
    if (chunk_ == 0 || pos_ >= end_)
      return {};
    std::size_t to = (pos_ / chunk_ + 1) * chunk_;
    return {bytes_.data() + pos_, (to < end_ ? to : end_) - pos_};
  }
  void drop(std::size_t n) { pos_ += n; }
  std::size_t taken() const { return pos_; }

private:
  const Bytes &bytes_;
  std::size_t pos_ = 0;
  std::size_t end_;
  std::size_t chunk_;
};

class LzwTailsCheck {
public:
  // outputCap: past this many bytes of an entry's output the reference stops
  // and only what came before is compared (0: no limit); the entries after
  // such an entry are not compared, and count as capped too.
  explicit LzwTailsCheck(std::size_t outputCap = 0);

  // Decodes one crunched (8) or squashed (9) entry both ways and describes
  // the first difference; empty when there is none. `output`, when given,
  // receives the decoded file.
  std::string entry(std::uint8_t method, const Bytes &packed, std::size_t packedLength,
                    std::size_t lendChunk, Bytes *output = nullptr);
  std::string entry(std::uint8_t method, const Bytes &packed, std::size_t lendChunk = 4096,
                    Bytes *output = nullptr) {
    return entry(method, packed, packed.size(), lendChunk, output);
  }

  // What the entries so far went through.
  int stringsCut = 0;
  int wrongBitCounts = 0;
  int valuesDelivered = 0; // first codes above 255
  int capped = 0;
  std::size_t blocks = 0; // blocks delivered by the decoder

private:
  reference::ReferenceUnpacker reference_;
  LzwTailDecoder decoder_;
  std::size_t cap_;
  std::int16_t lastByte_ = 0; // the run-length step's, kept across entries
  bool spoiled_ = false;
};

} // namespace pellory::testing
