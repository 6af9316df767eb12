// CRC-16/ARC of whole blocks: through sixteen tables derived from the byte
// table, or by carry-less multiplication folding (PCLMULQDQ) on x86-64 CPUs
// that have it.
//
// The folding, over GF(2), P = x^16 + x^15 + x^2 + 1, the first bit of the
// message its highest power and bit 0 of a byte its first bit. The CRC of an
// n-byte M from the running value c is (c * x^(8n) + M * x^16) mod P: the
// CRC from 0 of M with c XORed into its first two bytes. A value is "at
// scale s" when its bit j holds the coefficient of x^(s-j): a CRC is at scale
// 15, and 16 message bytes loaded little-endian into a lane are at scale 127,
// lane = F * x^64 + B with its front half F (the low qword) and back half B
// at scale 63. PCLMULQDQ of values at scales a and b gives their product at
// scale a + b in bits 0-126, which read at scale 127 is the product times x.
// So a lane ending t bits before the end of a later lane V folds onto it as
// F * (x^(t+63) mod P) XOR B * (x^(t-1) mod P) XOR V, one lane equal to
// lane * x^t + V modulo P. The whole block folded into its last lane L, the
// CRC is L * x^16 mod P: that of L's 16 bytes from 0.

#include "unpack/crc16.h"

#include "unpack/little_endian.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PELLORY_CRC16_FOLDING 1
#include <immintrin.h>
#endif

namespace pellory::crc_detail {
namespace {

using Table = std::array<std::uint16_t, 256>;

// Table k gives the CRC step of a byte followed by k zero bytes.
constexpr std::array<Table, 16> slicingTables() {
  std::array<Table, 16> t{};
  t[0] = crcTable;
  for (std::size_t k = 1; k < 16; ++k)
    for (unsigned i = 0; i < 256; ++i)
      t[k][i] = static_cast<std::uint16_t>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
  return t;
}
constexpr std::array<Table, 16> kSlices = slicingTables();

} // namespace

std::uint16_t addBlockTable(std::uint16_t crc, const std::uint8_t *p, std::size_t n) {
  const auto &t = kSlices;
  std::uint32_t c = crc;
  for (; n >= 16; p += 16, n -= 16) {
    const std::uint64_t a = loadLittleEndian64(p) ^ c;
    const std::uint64_t b = loadLittleEndian64(p + 8);
    c = 0;
#pragma GCC unroll 8
    for (unsigned k = 0; k < 8; ++k)
      c ^= std::uint32_t{t[15 - k][(a >> 8 * k) & 0xFF]} ^ t[7 - k][(b >> 8 * k) & 0xFF];
  }
  while (n--)
    c = (c >> 8) ^ t[0][(c ^ *p++) & 0xFF];
  return static_cast<std::uint16_t>(c);
}

#ifdef PELLORY_CRC16_FOLDING
namespace {
// x^e mod P at scale 15: start from 1 (bit 15) and multiply by x e times. At
// this scale multiplying by x is a shift right, and an x^16 shifted out of
// bit 0 comes back as x^15 + x^2 + 1 = A001h: the table's own step.
constexpr std::uint16_t xPowModP(unsigned e) {
  unsigned r = 0x8000;
  for (unsigned i = 0; i < e; ++i)
    r = (r & 1) ? (r >> 1) ^ 0xA001u : r >> 1;
  return static_cast<std::uint16_t>(r);
}
// The byte table from the same arithmetic: entry 1 (x^7) is x^7 * x^16 mod P.
static_assert(xPowModP(16) == 0xA001 && xPowModP(7 + 16) == crcTable[1]);

#define PELLORY_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

// The multipliers that carry a lane t bits further on (see fold()), each
// x^e mod P at scale 63 (its 16 bits in the top of a qword): x^(t+63) for
// the lane's front half in the low qword, x^(t-1) for its back half.
template <unsigned t> PELLORY_CLMUL_TARGET inline __m128i carryBy() {
  constexpr std::uint64_t front = std::uint64_t{xPowModP(t + 63)} << 48;
  constexpr std::uint64_t back = std::uint64_t{xPowModP(t - 1)} << 48;
  return _mm_set_epi64x(static_cast<long long>(back), static_cast<long long>(front));
}

PELLORY_CLMUL_TARGET inline __m128i load(const std::uint8_t *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// lane * x^t + next modulo P, as one lane; k = carryBy<t>().
PELLORY_CLMUL_TARGET inline __m128i fold(__m128i lane, __m128i k, __m128i next) {
  const __m128i front = _mm_clmulepi64_si128(lane, k, 0x00);
  const __m128i back = _mm_clmulepi64_si128(lane, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(front, back), next);
}

// The CRC of n >= 16 bytes from the running value crc. The running value goes
// into the first two bytes, the whole lanes are folded into one lane L, whose
// CRC L * x^16 mod P is that of its 16 bytes from 0, and the last n mod 16
// bytes go through the tables from there.
PELLORY_CLMUL_TARGET std::uint16_t foldBlock(std::uint16_t crc, const std::uint8_t *p,
                                             std::size_t n) {
  __m128i x = _mm_xor_si128(load(p), _mm_cvtsi32_si128(crc));
  p += 16;
  n -= 16;
  if (n >= 112) { // 128 bytes or more in all
    // Eight lanes side by side, each folded onto the lane 128 bytes further
    // on, so that eight multiplications are in flight at once; then each onto
    // the lane four further on, two, and one.
    __m128i lanes[8];
    lanes[0] = x;
    for (int k = 1; k < 8; ++k)
      lanes[k] = load(p + 16 * (k - 1));
    p += 112;
    n -= 112;
    const __m128i by128Bytes = carryBy<1024>();
    for (; n >= 128; p += 128, n -= 128)
      for (int k = 0; k < 8; ++k)
        lanes[k] = fold(lanes[k], by128Bytes, load(p + 16 * k));
    const __m128i byHalf[] = {carryBy<128>(), carryBy<256>(), _mm_setzero_si128(), carryBy<512>()};
    for (int half = 4; half > 0; half /= 2)
      for (int k = 0; k < half; ++k)
        lanes[8 - half + k] = fold(lanes[8 - 2 * half + k], byHalf[half - 1], lanes[8 - half + k]);
    x = lanes[7];
  }
  for (; n >= 16; p += 16, n -= 16)
    x = fold(x, carryBy<128>(), load(p));
  std::uint8_t last[16];
  _mm_storeu_si128(reinterpret_cast<__m128i *>(last), x);
  return addBlockTable(addBlockTable(0, last, 16), p, n);
}

} // namespace

bool foldingSupported() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

std::uint16_t addBlockFolded(std::uint16_t crc, const std::uint8_t *p, std::size_t n) {
  return n < 16 ? addBlockTable(crc, p, n) : foldBlock(crc, p, n);
}
#else
bool foldingSupported() {
  return false;
}
std::uint16_t addBlockFolded(std::uint16_t crc, const std::uint8_t *p, std::size_t n) {
  return addBlockTable(crc, p, n);
}
#endif

} // namespace pellory::crc_detail

namespace pellory {

// Below 32 bytes the tables are faster than folding and its final reduction.
std::uint16_t crcAddBlock(std::uint16_t crc, const std::uint8_t *p, std::size_t n) {
  return n >= 32 && crc_detail::foldingSupported() ? crc_detail::addBlockFolded(crc, p, n)
                                                   : crc_detail::addBlockTable(crc, p, n);
}

} // namespace pellory
