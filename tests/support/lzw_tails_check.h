// The program's LZW decoder (unpack/lzw.h) on the unpacking road (the real
// archive channel and unpacker, support/unpack_road.h) held to the reference
// decoder (support/reference_unpack.h), entry by
// entry: both decode the same packed bytes with the state of one run (the
// LZW tables and the run-length step's lastByte carry over from entry to
// entry), and every byte, the CRC, a fatal error and the packed bytes each
// entry takes must agree. The road's archive buffer is the first entry's
// lendChunk (0: a buffer of 1 byte), so that groups straddle what the source
// lends. With a password the check garbles each entry's packed
// bytes first, and both sides unGarble them.
//
//   LzwTailsCheck check;
//   EXPECT_EQ(check.entry(9, squashCodes({65, 66, 257})), "");
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <memory>

#include "support/archive_builder.h"
#include "support/reference_unpack.h"
#include "support/unpack_road.h"

namespace pellory::testing {

class LzwTailsCheck {
public:
  // outputCap: past this many bytes of an entry's output the reference stops
  // and only what came before is compared (0: no limit); the entries after
  // such an entry are not compared, and count as capped too.
  explicit LzwTailsCheck(std::size_t outputCap = 0, std::string password = "");
  ~LzwTailsCheck();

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

private:
  std::string password_;
  reference::ReferenceUnpacker reference_;
  std::unique_ptr<UnpackRoad> road_;
  std::size_t cap_;
  bool spoiled_ = false;
};

} // namespace pellory::testing
