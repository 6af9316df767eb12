// CRC-16/ARC of whole blocks by carry-less multiplication folding
// (PCLMULQDQ), for x86-64 CPUs that have it.
//
// The CRC as polynomials over GF(2). P = x^16 + x^15 + x^2 + 1. The message
// is a polynomial M whose first bit is its highest power; the first bit of a
// byte is its bit 0. The CRC of an n-byte M from the running value c is
//   CRC(c, M) = (c * x^(8n) + M * x^16) mod P,
// which is the CRC from 0 of M with c XORed into its first two bytes.
//
// Scales. Everything keeps the CRC's own bit order: a value is "at scale s"
// when its bit j holds the coefficient of x^(s-j). A CRC is at scale 15 (bit 0
// is x^15). Sixteen message bytes loaded little-endian into a 128-bit lane
// are at scale 127 (byte 0 bit 0 is x^127, byte 15 bit 7 is x^0). The lane's
// front half (bytes 0-7, the low qword) is F at scale 63 and its back half
// (bytes 8-15, the high qword) is B at scale 63: lane = F * x^64 + B.
// PCLMULQDQ of a value at scale a by one at scale b gives their product at
// scale a + b in bits 0-126.
//
// Folding. A lane whose end lies t bits before the end of a later lane V
// counts, at the end of V, as lane * x^t. Modulo P,
//   lane * x^t = F * x^(t+64) + B * x^t = F * x^(t+63) * x + B * x^(t-1) * x.
// The product of F (scale 63) by the 16-bit remainder x^(t+63) mod P put at
// scale 63 is at scale 126, in bits 48-126; read at the lane's scale 127 it is
// that product times x. So F * (x^(t+63) mod P) XOR B * (x^(t-1) mod P) XOR V
// is again one lane at scale 127, equal to lane * x^t + V modulo P: the two
// lanes folded into the place of V. With the whole block folded into its last
// lane L, the CRC is L * x^16 mod P (reduce()).

#include "unpack/crc16.h"

#ifdef PELLORY_CRC16_FOLDING

#include <immintrin.h>

namespace pellory::crc_detail {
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

// Barrett's quotient mu = floor(x^79 / P), degree 63, at scale 63 (so x^63,
// always present, is bit 0). Long division of x^79 by P, in ordinary bit order
// (bit i of rem is x^i), each quotient bit x^i going straight to bit 63 - i.
//
// Why x^79: for R = w * x^16 with w of degree at most 63, the quotient
// q = floor(R / P) is exactly floor(w * mu / x^63). With x^79 = mu * P + s
// (s of degree below 16), R * x^63 = w * x^79 = (w * mu) * P + w * s, so
// floor(R * x^63 / P) = w * mu + floor(w * s / P), the last below x^63; and
// floor(R * x^63 / P) = q * x^63 + floor((R mod P) * x^63 / P), the last also
// below x^63. From x^63 up, q * x^63 and w * mu agree.
constexpr std::uint64_t barrettQuotient() {
  std::uint32_t rem = 0;
  std::uint64_t mu = 0;
  for (int i = 79; i >= 0; --i) {
    rem = (rem << 1) | (i == 79 ? 1u : 0u);
    if (rem & 0x10000u) {
      rem ^= 0x18005u; // subtract P * x^i
      mu |= std::uint64_t{1} << (63 - i);
    }
  }
  return mu;
}

// mu * P = x^79 + (powers below x^16), the quotient's defining property;
// multiplied out in ordinary bit order, bits 0-63 and 64-127.
constexpr bool barrettQuotientIsExact() {
  constexpr std::uint64_t poly = 0x18005; // P in ordinary order
  std::uint64_t low = 0, high = 0;
  for (int i = 0; i < 64; ++i) {
    if (((barrettQuotient() >> (63 - i)) & 1) == 0)
      continue; // no x^i in mu
    low ^= poly << i;
    if (i > 47)
      high ^= poly >> (64 - i);
  }
  return high == std::uint64_t{1} << 15 && (low >> 16) == 0;
}
static_assert(barrettQuotientIsExact());

// P without its x^16, that is x^15 + x^2 + 1, at scale 16 (bits 1-16).
constexpr std::uint64_t kPolyLowAt16 = std::uint64_t{0xA001} << 1;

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
// The front half onto the back half of the same lane (see reduce()).
constexpr Multipliers kFrontOntoBack = {multiplierAt63(63), 0};
// Barrett's quotient and the low powers of P (see reduce()).
constexpr Multipliers kBarrett = {barrettQuotient(), kPolyLowAt16};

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

// The CRC of a block folded into one lane L: L * x^16 mod P.
PELLORY_CLMUL_TARGET inline std::uint16_t reduce(__m128i lane) {
  // Twice, the front half F onto the back half, a fold by t = 0 within the
  // lane: F * x^64 = F * (x^63 mod P) * x, the product landing in bits 48-126.
  // The first time leaves 16 bits in the front half (bits 48-63), the second
  // none: the lane is then its back half alone, a polynomial w of degree at
  // most 63 at scale 63, and the CRC is w * x^16 mod P.
  const __m128i k = multipliersIn(kFrontOntoBack);
  const __m128i zero = _mm_setzero_si128();
  lane = _mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x00), _mm_blend_epi16(zero, lane, 0xF0));
  lane = _mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x00), _mm_blend_epi16(zero, lane, 0xF0));
  // Barrett reduction of R = w * x^16. Its quotient by P is exactly
  // q = floor(w * mu / x^63) (w has degree at most 63): the product w * mu is
  // at scale 126 and dropping its powers below x^63 keeps the low qword, q at
  // scale 63. Then R mod P = R - q * P has degree below 16, so only the low 16
  // powers of q * P count, and of those only q * (x^15 + x^2 + 1) reaches them:
  // with that polynomial at scale 16 the product is at scale 79, and powers 15
  // to 0 are bits 64-79, the fifth 16-bit word, at the CRC's scale 15.
  const __m128i barrett = multipliersIn(kBarrett);
  const __m128i q = _mm_clmulepi64_si128(lane, barrett, 0x01);
  const __m128i r = _mm_clmulepi64_si128(q, barrett, 0x10);
  return static_cast<std::uint16_t>(_mm_extract_epi16(r, 4));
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
    // Eight lanes side by side, each folded onto the lane 128 bytes further on,
    // so that eight multiplications are in flight at once.
    __m128i l0 = x, l1 = load(p), l2 = load(p + 16), l3 = load(p + 32);
    __m128i l4 = load(p + 48), l5 = load(p + 64), l6 = load(p + 80), l7 = load(p + 96);
    p += 112;
    n -= 112;
    const __m128i by128Bytes = multipliersIn(kCarry128Bytes);
    while (n >= 128) {
      l0 = fold(l0, by128Bytes, load(p));
      l1 = fold(l1, by128Bytes, load(p + 16));
      l2 = fold(l2, by128Bytes, load(p + 32));
      l3 = fold(l3, by128Bytes, load(p + 48));
      l4 = fold(l4, by128Bytes, load(p + 64));
      l5 = fold(l5, by128Bytes, load(p + 80));
      l6 = fold(l6, by128Bytes, load(p + 96));
      l7 = fold(l7, by128Bytes, load(p + 112));
      p += 128;
      n -= 128;
    }
    // Eight lanes to one: onto the lane four further on, then two, then one.
    const __m128i by64Bytes = multipliersIn(kCarry64Bytes);
    l4 = fold(l0, by64Bytes, l4);
    l5 = fold(l1, by64Bytes, l5);
    l6 = fold(l2, by64Bytes, l6);
    l7 = fold(l3, by64Bytes, l7);
    const __m128i by32Bytes = multipliersIn(kCarry32Bytes);
    l6 = fold(l4, by32Bytes, l6);
    l7 = fold(l5, by32Bytes, l7);
    x = fold(l6, multipliersIn(kCarry16Bytes), l7);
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

bool cpuCanFold() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

} // namespace

bool foldingSupported() {
  static const bool supported = cpuCanFold();
  return supported;
}

std::uint16_t addBlockFolded(std::uint16_t crc, const std::uint8_t *p, std::size_t n) {
  return n < 16 ? addBlockTable(crc, p, n) : foldBlock(crc, p, n);
}

std::uint16_t addBlockLarge(std::uint16_t crc, const std::uint8_t *p, std::size_t n) {
  return foldingSupported() ? foldBlock(crc, p, n) : addBlockTable(crc, p, n);
}

} // namespace pellory::crc_detail

#endif
