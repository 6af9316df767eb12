#include "unpack/lzw.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "unpack/little_endian.h"

// The decoding loop's steps are inlined into it (GCC and Clang, as the code
// groups' 128 bits are).
#define PELLORY_ALWAYS_INLINE __attribute__((always_inline))

namespace pellory {

// The packed bytes lent by the source: [start, end), taken up to `in`.
struct LzwDecoder::Lent {
  explicit Lent(PackedSource &source) {
    const std::span<const std::uint8_t> span = source.lendPacked();
    start = in = span.data();
    end = start + span.size();
  }
  void drop(PackedSource &source) {
    source.dropPacked(static_cast<std::size_t>(in - start));
    start = in;
  }
  const std::uint8_t *start;
  const std::uint8_t *in;
  const std::uint8_t *end;
};

namespace {
// The fields of an entry:
//   bits 0-15 length   the string's length; 0 when it is not known
//   16-31     front    the entry of the string's first (length - 1) & ~7 bytes
//   32-47     prefix   the code of the string without its last byte
//   48-55     first    the string's first byte
//   56-63     suffix   the string's last byte
constexpr std::uint64_t kLengthBits = 0xFFFF;
constexpr int kFirstShift = 48;

constexpr std::uint64_t pack(unsigned length, unsigned front, unsigned prefix, unsigned first,
                             unsigned suffix) {
  return std::uint64_t{length} | std::uint64_t{front} << 16 | std::uint64_t{prefix} << 32 |
         std::uint64_t{first} << kFirstShift | std::uint64_t{suffix} << 56;
}
constexpr unsigned lengthOf(std::uint64_t fields) {
  return static_cast<unsigned>(fields & kLengthBits);
}
constexpr unsigned frontOf(std::uint64_t fields) {
  return static_cast<unsigned>(fields >> 16) & 0xFFFF;
}
constexpr unsigned prefixOf(std::uint64_t fields) {
  return static_cast<unsigned>(fields >> 32) & 0xFFFF;
}
constexpr std::uint8_t firstOf(std::uint64_t fields) {
  return static_cast<std::uint8_t>(fields >> kFirstShift);
}
constexpr std::uint8_t suffixOf(std::uint64_t fields) {
  return static_cast<std::uint8_t>(fields >> 56);
}
constexpr std::uint64_t withFirst(std::uint64_t fields, std::uint8_t first) {
  return (fields & ~(std::uint64_t{0xFF} << kFirstShift)) | std::uint64_t{first} << kFirstShift;
}

// The byte b at offset k (0..7) of a tail word.
inline std::uint64_t tailByteAt(std::uint64_t b, unsigned k) {
  return std::endian::native == std::endian::little ? b << (8 * k) : b << (56 - 8 * k);
}

// The n bits (n at most 25) from bit `bit` of the bytes at p, the first one
// lowest, by one 4-byte load at the byte of the first bit.
inline unsigned peekBitsAt(const std::uint8_t *p, unsigned bit, unsigned n) {
  return (loadLittleEndian32(p + bit / 8) >> (bit % 8)) & ((1u << n) - 1);
}

// A group of W bytes at p (16 bytes can be read there) as one value.
__extension__ using Group = unsigned __int128;
template <unsigned W> inline Group loadGroup(const std::uint8_t *p) {
  constexpr std::uint64_t kHigh = (std::uint64_t{1} << (8 * (W - 8))) - 1;
  return Group{loadLittleEndian64(p)} | Group{loadLittleEndian64(p + 8) & kHigh} << 64;
}

// Whether a known string fits, with the 7 bytes its last store may reach past
// its end.
PELLORY_ALWAYS_INLINE inline bool fits(std::uint64_t fields, const std::uint8_t *at,
                                       const std::uint8_t *end) {
  const unsigned length = lengthOf(fields);
  return length != 0 && static_cast<std::size_t>(end - at) >= length + 7;
}

// The string delivered last (its code, tail and fields) with `byte` behind
// it: the tail grows while it has room, else a new tail of that byte starts
// with the whole string as its front. Only for a known string.
PELLORY_ALWAYS_INLINE inline void extend(unsigned code, std::uint64_t tail, std::uint64_t fields,
                                         std::uint64_t byte, std::uint64_t &madeTail,
                                         std::uint64_t &madeFields) {
  const unsigned k = lengthOf(fields) & 7;
  const std::uint64_t room = 0 - std::uint64_t{k != 0};
  madeTail = (tail & room) | tailByteAt(byte, k);
  madeFields = ((fields & (0x00FF00000000FFFFull | (0xFFFF0000ull & room))) + 1) |
               ((std::uint64_t{code} << 16) & ~room) | std::uint64_t{code} << 32 | byte << 56;
}

} // namespace

PELLORY_ALWAYS_INLINE inline void LzwDecoder::writeKnownString(const Entry *t, std::uint8_t *dest,
                                                               std::uint64_t tail, unsigned length,
                                                               unsigned front) {
  std::size_t at = (length - 1) & ~7u;
  std::memcpy(dest + at, &tail, 8);
  while (at != 0) {
    at -= 8;
    std::memcpy(dest + at, &t[front].tail, 8);
    front = frontOf(t[front].fields);
  }
}

// A known string with room for it: written, and (with kMake) the entry it
// makes out of the string before it, which is known too.
template <bool kMake>
PELLORY_ALWAYS_INLINE inline void LzwDecoder::takeKnown(Entry *t, Strings &s, std::uint8_t *&at,
                                                        unsigned code, std::uint64_t tail,
                                                        std::uint64_t fields) {
  const unsigned length = lengthOf(fields);
  writeKnownString(t, at, tail, length, frontOf(fields));
  if constexpr (kMake) {
    Entry &made = t[s.nextFreeCode];
    extend(s.previousCode, s.previousTail, s.previousFields, firstOf(fields), made.tail,
           made.fields);
    s.longest = std::max(s.longest, lengthOf(made.fields));
    ++s.nextFreeCode;
  }
  at += length;
  s.previousCode = code;
  s.previousTail = tail;
  s.previousFields = fields;
}

// The group at g taken in one piece: how many of its codes were decoded, 8
// for all. It stops at the first code that is not a known string with room
// for it (kRoomy: the room for 8 strings longer than any known is there).
template <unsigned W, bool kMake, bool kRoomy>
PELLORY_ALWAYS_INLINE inline unsigned
LzwDecoder::decodeGroup(Entry *t, Strings &s, std::uint8_t *&at, const std::uint8_t *end,
                        const std::uint8_t *g) {
  Strings r = s;
  std::uint8_t *p = at;
  unsigned done = 8;
#pragma GCC unroll 8
  for (unsigned j = 0; j < 8; ++j) {
    const unsigned code = peekBitsAt(g, j * W, W);
    const std::uint64_t fields = t[code].fields;
    if (kRoomy ? lengthOf(fields) == 0 : !fits(fields, p, end)) [[unlikely]] {
      done = j;
      break;
    }
    takeKnown<kMake>(t, r, p, code, t[code].tail, fields);
  }
  s = r;
  at = p;
  return done;
}

// Zero-filled, as the format's tables are, by calloc, which leaves the pages
// untouched until an entry reaches them; the single bytes are known strings.
LzwDecoder::LzwDecoder(PackedSource &source)
    : source_(source), table_(static_cast<Entry *>(std::calloc(kLzwCodeLimit, sizeof(Entry)))),
      decodeStack_(std::make_unique_for_overwrite<std::uint8_t[]>(kDecodeStackSize)),
      held_(std::make_unique_for_overwrite<std::uint8_t[]>(kDecodeStackSize + 16)) {
  if (!table_)
    throw std::bad_alloc();
  for (unsigned c = 0; c < 256; ++c) {
    table_[c].tail = tailByteAt(c, 0);
    table_[c].fields = pack(1, 0, 0, c, c);
  }
}

void LzwDecoder::startEntry(int widthLimit) {
  clear(); // between entries no entry above 255 is known
  group_ = 0;
  widthLimit_ = static_cast<unsigned>(widthLimit);
  codeCeiling_ = 1u << widthLimit;
  strings_ = Strings{};
  started_ = ended_ = false;
  heldPos_ = heldEnd_ = 0;
  wide_ = {};
}

std::size_t LzwDecoder::fill(std::span<std::uint8_t> out) {
  std::uint8_t *at = out.data();
  std::uint8_t *const end = at + out.size();
  at = handOutHeld(at, end);
  while (at < end && heldPos_ == heldEnd_ && !ended_ && wide_.count == 0)
    at = codeWidth_ == 9    ? decode<9>(at, end)
         : codeWidth_ == 10 ? decode<10>(at, end)
         : codeWidth_ == 11 ? decode<11>(at, end)
         : codeWidth_ == 12 ? decode<12>(at, end)
                            : decode<13>(at, end);
  return static_cast<std::size_t>(at - out.data());
}

// The decoding loop for codes of W bits: whole groups through decodeGroups
// while they can, a known string with room for it here, every other kind of
// code in decodeOther. It returns when the width changes, the codes end, the
// output is full (bytes are held over) or the first code is wide.
template <unsigned W> std::uint8_t *LzwDecoder::decode(std::uint8_t *at, std::uint8_t *const end) {
  Entry *const t = table_.get();
  Lent lent(source_);
  Strings s = strings_;
  for (;;) {
    if (started_ && codesLeft_ == 0 && decodeGroups<W>(s, lent, at, end))
      break; // the width grew
    if (codesLeft_ == 0 && !startGroup<W>(lent))
      break; // the codes have ended
    const unsigned code = static_cast<unsigned>(group_) & ((1u << W) - 1);
    group_ >>= W;
    --codesLeft_;
    const std::uint64_t fields = t[code].fields;
    if (started_ && fits(fields, at, end) && s.nextFreeCode < codeCeiling_ &&
        lengthOf(s.previousFields) != 0 && s.nextFreeCode != ClearCode) {
      takeKnown<true>(t, s, at, code, t[code].tail, fields);
      if (s.nextFreeCode <= widthMaxCode_)
        continue;
      strings_ = s;
      growWidth();
      break;
    }
    strings_ = s;
    lent.drop(source_);
    at = started_ ? decodeOther(code, at, end) : decodeFirst(code, at);
    if (ended_ || codeWidth_ != W || heldPos_ != heldEnd_ || wide_.count != 0)
      return at;
    lent = Lent(source_);
    s = strings_;
  }
  strings_ = s;
  lent.drop(source_);
  return at;
}

// Whole lent groups after a known string, while their 8 codes make entries
// below the next width (or none, the table being full): no code of theirs
// can change the width. A code of another kind, or without room, stops them,
// the rest of its group held. True when the width grew.
template <unsigned W>
bool LzwDecoder::decodeGroups(Strings &s, Lent &lent, std::uint8_t *&at, const std::uint8_t *end) {
  if (lengthOf(s.previousFields) == 0 || s.nextFreeCode == ClearCode)
    return false;
  Entry *const t = table_.get();
  const unsigned growAt = widthMaxCode_ + 1;
  const bool full = s.nextFreeCode == codeCeiling_;
  const unsigned makeLimit = std::min(growAt, codeCeiling_) - 8;
  // Locals, which the stores of the strings cannot alias.
  Strings r = s;
  std::uint8_t *p = at;
  const std::uint8_t *in = lent.in;
  unsigned done = 8;
  while ((full || r.nextFreeCode <= makeLimit) && static_cast<std::size_t>(lent.end - in) >= W) {
    const std::uint8_t *const g = in;
    in += W;
    // Each entry a group makes is one byte longer than a known string.
    const bool roomy = static_cast<std::size_t>(end - p) >= 8 * (r.longest + 16);
    done = full    ? roomy ? decodeGroup<W, false, true>(t, r, p, end, g)
                           : decodeGroup<W, false, false>(t, r, p, end, g)
              : roomy ? decodeGroup<W, true, true>(t, r, p, end, g)
                   : decodeGroup<W, true, false>(t, r, p, end, g);
    if (done != 8) {
      group_ = loadGroup<W>(g) >> (done * W);
      codesLeft_ = 8 - done;
      break;
    }
  }
  s = r;
  at = p;
  lent.in = in;
  if (done != 8 || s.nextFreeCode < growAt)
    return false;
  strings_ = s;
  growWidth();
  return true;
}

// The next group of W bytes, from the lent packed bytes when they hold it,
// else a byte at a time (a short last group, the end); false, and ended,
// with no code.
template <unsigned W> bool LzwDecoder::startGroup(Lent &lent) {
  if (static_cast<std::size_t>(lent.end - lent.in) >= W) {
    group_ = loadGroup<W>(lent.in); // 16 bytes can be read there
    lent.in += W;
    codesLeft_ = 8;
    return true;
  }
  lent.drop(source_);
  std::uint8_t bytes[16] = {};
  unsigned got = 0;
  for (std::int16_t value; got < W && (value = source_.nextPackedByte()) >= 0; ++got)
    bytes[got] = static_cast<std::uint8_t>(value);
  group_ = loadGroup<W>(bytes);
  codesLeft_ = 8 * got / W;
  lent = Lent(source_);
  ended_ = codesLeft_ == 0;
  return !ended_;
}

// The first code makes no entry. A damaged one above 255 is delivered whole,
// as a value, and stands for no known string; its low byte is the first byte
// for the entries after it.
std::uint8_t *LzwDecoder::decodeFirst(unsigned code, std::uint8_t *at) {
  started_ = true;
  strings_.previousCode = code;
  strings_.previousTail = code > 255 ? 0 : table_[code].tail;
  strings_.previousFields = code > 255 ? pack(0, 0, 0, code & 0xFF, 0) : table_[code].fields;
  if (code > 255)
    wide_ = {static_cast<std::int16_t>(code), 1};
  else
    *at++ = static_cast<std::uint8_t>(code);
  return at;
}

std::uint8_t *LzwDecoder::decodeOther(unsigned code, std::uint8_t *at, std::uint8_t *end) {
  Entry *const t = table_.get();
  Strings &s = strings_;
  // Right after a clear, nextFreeCode is 256 (entry 256 is made by the next
  // code, and never again before the next clear): then 256 is no clear.
  if (code == ClearCode && s.nextFreeCode != ClearCode) {
    clear();
    return at;
  }
  std::uint64_t tail = t[code].tail;
  std::uint64_t fields = t[code].fields;
  // The entry about to be made: the string delivered last and its own first
  // byte.
  if (lengthOf(fields) == 0 && code >= s.nextFreeCode && lengthOf(s.previousFields) != 0)
    extend(s.previousCode, s.previousTail, s.previousFields, firstOf(s.previousFields), tail,
           fields);
  const std::size_t room = static_cast<std::size_t>(end - at);
  std::size_t length = lengthOf(fields);
  std::uint8_t *dest = nullptr;
  if (length != 0) {
    dest = room >= length + 7 ? at : held_.get();
    writeKnownString(t, dest, tail, lengthOf(fields), frontOf(fields));
  } else {
    dest = room >= kDecodeStackSize + 8 ? at : held_.get();
    length = walkString(code, dest);
    if (length == 0) {
      ended_ = true; // longer than decodeStack: the entry ends here
      return at;
    }
  }
  const std::uint8_t first = dest[0];
  if (dest == at) {
    at += length;
  } else {
    heldPos_ = 0;
    heldEnd_ = length;
    at = handOutHeld(at, end);
  }
  makeEntry(first);
  s.previousCode = code;
  s.previousTail = t[code].tail;
  s.previousFields = withFirst(t[code].fields, first);
  return at;
}

// A clear code: 9 bits again from a fresh group, and no entry above 255 is
// known; their prefix and suffix stay.
void LzwDecoder::clear() {
  Strings &s = strings_;
  for (unsigned c = ClearCode; c < s.nextFreeCode; ++c)
    table_[c].fields &= ~kLengthBits;
  codeWidth_ = 9;
  widthMaxCode_ = 511;
  codesLeft_ = 0;
  s.nextFreeCode = ClearCode;
  s.longest = 1;
  if (s.previousCode > 255)
    s.previousFields &= ~kLengthBits; // its entry is forgotten
}

// The format's walk of `code` on decodeStack (at or above nextFreeCode: the
// first byte of the string delivered last, then previousCode's walk), and
// the string written at dest: its length, or 0 when it runs past
// decodeStack. A known string met on the way is written from its tails.
std::size_t LzwDecoder::walkString(unsigned code, std::uint8_t *dest) {
  std::uint8_t *const stack = decodeStack_.get();
  const Entry *const t = table_.get();
  std::size_t top = 0;
  unsigned c = code;
  if (code >= strings_.nextFreeCode) {
    stack[top++] = firstOf(strings_.previousFields);
    c = strings_.previousCode;
  }
  while (c >= 256) {
    if (const unsigned known = lengthOf(t[c].fields); known != 0) {
      if (top + known > kDecodeStackSize)
        return 0;
      writeKnownString(t, dest, t[c].tail, known, frontOf(t[c].fields));
      for (std::size_t i = 0; i < top; ++i)
        dest[known + i] = stack[top - 1 - i];
      return top + known;
    }
    if (top == kDecodeStackSize)
      return 0;
    stack[top++] = suffixOf(t[c].fields);
    c = prefixOf(t[c].fields);
  }
  if (top == kDecodeStackSize)
    return 0;
  stack[top] = static_cast<std::uint8_t>(c);
  for (std::size_t i = 0; i <= top; ++i)
    dest[i] = stack[top - i];
  return top + 1;
}

// Entry 256 is never known: code 256 is the clear code wherever the loop
// meets it as a known string.
void LzwDecoder::makeEntry(std::uint8_t suffix) {
  Strings &s = strings_;
  if (s.nextFreeCode >= codeCeiling_)
    return;
  Entry &made = table_[s.nextFreeCode];
  if (lengthOf(s.previousFields) != 0 && s.nextFreeCode != ClearCode) {
    extend(s.previousCode, s.previousTail, s.previousFields, suffix, made.tail, made.fields);
    s.longest = std::max(s.longest, lengthOf(made.fields));
  } else {
    made.fields = pack(0, 0, s.previousCode, 0, suffix);
  }
  if (++s.nextFreeCode > widthMaxCode_)
    growWidth();
}

// The next code one bit wider, in a fresh group.
void LzwDecoder::growWidth() {
  ++codeWidth_;
  widthMaxCode_ = codeWidth_ == widthLimit_ ? codeCeiling_ : (1u << codeWidth_) - 1;
  codesLeft_ = 0;
}

std::uint8_t *LzwDecoder::handOutHeld(std::uint8_t *at, std::uint8_t *end) {
  const std::size_t n = std::min(heldEnd_ - heldPos_, static_cast<std::size_t>(end - at));
  std::memcpy(at, held_.get() + heldPos_, n);
  heldPos_ += n;
  return at + n;
}

} // namespace pellory
