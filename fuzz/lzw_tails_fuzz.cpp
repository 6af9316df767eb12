// The LZW decoder on the unpacking road against the reference decoder, on the
// fuzzer's bytes: they become one to four crunched or squashed entries decoded
// on one set of tables (so that later entries walk what earlier ones left:
// stale entries, loops cut at decodeStack's bound), either as packed bytes or
// as codes that the group rule packs. Every byte, the way each entry ends and
// the packed bytes it takes must agree (support/lzw_tails_check.h); any
// difference aborts.
//
// Input layout:
//   byte 0   bits 0-1 entries - 1; bit 2 the data are codes (two bytes
//            each, low byte first, 13 bits used), else packed bytes; bits 3-5
//            how the source lends its bytes; bit 6 crunched entries get no
//            byte 12 in front (their data begin with the bits byte); bit 7
//            the entries are garbled with a password and unGarbled
//   byte 1   bit k: entry k is crunched, else squashed
//   byte 2-4 where the data are split between the entries (k / 256 of what
//            is left)
//   then     the data (at most 16 KB are used)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/lzw_code_streams.h"
#include "support/lzw_tails_check.h"

namespace {

using pellory::testing::Bytes;

constexpr std::size_t kDataCap = 16 * 1024;
// The reference stops an entry past this much output; later entries are then
// not compared.
constexpr std::size_t kOutputCap = 2u << 20;
constexpr std::size_t kLendChunks[8] = {0, 1, 2, 7, 13, 64, 4096, std::size_t{1} << 30};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 5)
    return 0;
  const std::uint8_t flags = data[0], methods = data[1];
  const std::size_t count = 1 + (flags & 3u);
  const bool codes = (flags & 4u) != 0;
  const std::size_t chunk = kLendChunks[(flags >> 3) & 7u];
  const bool bitsByteInData = (flags & 0x40u) != 0;
  const std::uint8_t *rest = data + 5;
  std::size_t n = size - 5 < kDataCap ? size - 5 : kDataCap;

  pellory::testing::LzwTailsCheck check(kOutputCap, (flags & 0x80u) != 0 ? "Pellory9" : "");
  std::size_t at = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t take = k + 1 == count ? n - at : (n - at) * data[2 + k] / 256;
    const Bytes part(rest + at, rest + at + take);
    at += take;
    const std::uint8_t method = ((methods >> k) & 1u) != 0 ? 8 : 9;
    Bytes packed;
    if (method == 8 && !bitsByteInData)
      packed.push_back(12);
    if (codes) {
      std::vector<int> list;
      for (std::size_t i = 0; i + 1 < part.size(); i += 2)
        list.push_back((part[i] | part[i + 1] << 8) & 0x1FFF);
      const Bytes stream = pellory::testing::packCodes(list, method == 8 ? 12 : 13);
      packed.insert(packed.end(), stream.begin(), stream.end());
    } else {
      packed.insert(packed.end(), part.begin(), part.end());
    }
    const std::string diff = check.entry(method, packed, chunk);
    if (!diff.empty()) {
      std::fprintf(stderr, "lzw_tails_fuzz: entry %zu (method %d) differs:\n%s", k, method,
                   diff.c_str());
      std::abort();
    }
  }
  return 0;
}
