// CRC-16/ARC of whole blocks: through sixteen tables derived from the byte
// table, or by carry-less multiplication folding (PCLMULQDQ) on x86-64 CPUs
// that have it.
//
// The folding, as polynomials over GF(2). P = x^16 + x^15 + x^2 + 1. The
// message is a polynomial M whose first bit is its highest power; the first
// bit of a byte is its bit 0. The CRC of an n-byte M from the running value c
// is (c * x^(8n) + M * x^16) mod P: the CRC from 0 of M with c XORed into its
// first two bytes.
//
// Scales. A value is "at scale s" when its bit j holds the coefficient of
// x^(s-j). A CRC is at scale 15. Sixteen message bytes loaded little-endian
// into a 128-bit lane are at scale 127; its front half (bytes 0-7, the low
// qword) is F at scale 63 and its back half B at scale 63: lane = F * x^64 +
// B. PCLMULQDQ of values at scales a and b gives their product at scale a + b
// in bits 0-126.
//
// Folding. A lane ending t bits before the end of a later lane V counts there
// as lane * x^t = F * x^(t+63) * x + B * x^(t-1) * x (mod P). F times the
// 16-bit x^(t+63) mod P put at scale 63 lands at scale 126, which read at the
// lane's scale 127 is that product times x. So F * (x^(t+63) mod P) XOR
// B * (x^(t-1) mod P) XOR V is one lane again, equal to lane * x^t + V modulo
// P. With the whole block folded into its last lane L, the CRC is
// L * x^16 mod P: that of L's 16 bytes from 0.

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
    c = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^
        t[12][(a >> 24) & 0xFF] ^ t[11][(a >> 32) & 0xFF] ^ t[10][(a >> 40) & 0xFF] ^
        t[9][(a >> 48) & 0xFF] ^ t[8][a >> 56] ^ t[7][b & 0xFF] ^ t[6][(b >> 8) & 0xFF] ^
        t[5][(b >> 16) & 0xFF] ^ t[4][(b >> 24) & 0xFF] ^ t[3][(b >> 32) & 0xFF] ^
        t[2][(b >> 40) & 0xFF] ^ t[1][(b >> 48) & 0xFF] ^ t[0][b >> 56];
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

// x^e mod P as a multiplier at scale 63: the 16 bits in the top of a qword.
constexpr std::uint64_t multiplierAt63(unsigned e) {
  return std::uint64_t{xPowModP(e)} << 48;
}

// Two 64-bit multipliers, for the low and the high qword of a lane.
struct Multipliers {
  std::uint64_t low, high;
};

// The multipliers that carry a lane t bits further on (see fold()): x^(t+63)
// mod P for its front half, x^(t-1) mod P for its back half.
constexpr Multipliers carryBy(unsigned t) {
  return {multiplierAt63(t + 63), multiplierAt63(t - 1)};
}

constexpr Multipliers kCarry128Bytes = carryBy(1024);
constexpr Multipliers kCarry64Bytes = carryBy(512);
constexpr Multipliers kCarry32Bytes = carryBy(256);
constexpr Multipliers kCarry16Bytes = carryBy(128);

#define PELLORY_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

PELLORY_CLMUL_TARGET inline __m128i multipliersIn(Multipliers m) {
  return _mm_set_epi64x(static_cast<long long>(m.high), static_cast<long long>(m.low));
}

PELLORY_CLMUL_TARGET inline __m128i load(const std::uint8_t *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// lane * x^t + next modulo P, as one lane; k = multipliersIn(carryBy(t)).
PELLORY_CLMUL_TARGET inline __m128i fold(__m128i lane, __m128i k, __m128i next) {
  const __m128i front = _mm_clmulepi64_si128(lane, k, 0x00);
  const __m128i back = _mm_clmulepi64_si128(lane, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(front, back), next);
}

// The CRC of a block folded into one lane L, L * x^16 mod P: that of L's 16
// bytes from 0.
PELLORY_CLMUL_TARGET inline std::uint16_t reduce(__m128i lane) {
  std::uint8_t bytes[16];
  _mm_storeu_si128(reinterpret_cast<__m128i *>(bytes), lane);
  return addBlockTable(0, bytes, 16);
}

// The CRC of n >= 16 bytes from the running value crc. The running value goes
// into the first two bytes, the whole lanes are folded into one and reduced,
// and the last n mod 16 bytes go through the tables from that CRC.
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
    const __m128i by128Bytes = multipliersIn(kCarry128Bytes);
    for (; n >= 128; p += 128, n -= 128)
      for (int k = 0; k < 8; ++k)
        lanes[k] = fold(lanes[k], by128Bytes, load(p + 16 * k));
    const __m128i byHalf[] = {multipliersIn(kCarry16Bytes), multipliersIn(kCarry32Bytes),
                              _mm_setzero_si128(), multipliersIn(kCarry64Bytes)};
    for (int half = 4; half > 0; half /= 2)
      for (int k = 0; k < half; ++k)
        lanes[8 - half + k] = fold(lanes[8 - 2 * half + k], byHalf[half - 1], lanes[8 - half + k]);
    x = lanes[7];
  }
  // The remaining whole lanes one by one.
  const __m128i by16Bytes = multipliersIn(kCarry16Bytes);
  while (n >= 16) {
    x = fold(x, by16Bytes, load(p));
    p += 16;
    n -= 16;
  }
  return addBlockTable(reduce(x), p, n);
}

#undef PELLORY_CLMUL_TARGET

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
