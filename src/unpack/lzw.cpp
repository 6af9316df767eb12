#include "unpack/lzw.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "unpack/little_endian.h"

namespace pellory {

// One table entry. The small fields share one word, so that an entry is made
// with two stores:
//   bits 0-15 length   the string's length; 0 when it is not known
//   16-31     front    the entry of the string's first (length - 1) & ~7 bytes
//   32-47     prefix   the code of the string without its last byte
//   48-55     first    the string's first byte
//   56-63     suffix   the string's last byte
struct LzwDecoder::Entry {
  std::uint64_t tail; // the last 1..8 bytes, as a store lays them in memory
  std::uint64_t fields;
};

namespace {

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
  if constexpr (std::endian::native == std::endian::little)
    return b << (8 * k);
  else
    return b << (56 - 8 * k);
}

// The decoding loop's steps are inlined into it.
#if defined(__GNUC__) || defined(__clang__)
#define PELLORY_ALWAYS_INLINE __attribute__((always_inline))
#else
#define PELLORY_ALWAYS_INLINE
#endif

// The n bits (n at most 25) from bit `bit` of the bytes at p, the first one
// lowest, by one 4-byte load at the byte of the first bit.
inline unsigned peekBitsAt(const std::uint8_t *p, unsigned bit, unsigned n) {
  return (loadLittleEndian32(p + bit / 8) >> (bit % 8)) & ((1u << n) - 1);
}

// The room a known string of `length` bytes needs: its last 8-byte store
// ends up to 7 bytes past its end.
constexpr std::size_t roomFor(unsigned length) {
  return ((length - 1) | 7u) + 1;
}

// The string delivered last (its code, tail and fields) with `byte` behind
// it: the tail grows while it has room, else a new tail of that byte starts
// with the whole string as its front. Only for a known string.
inline void extend(unsigned code, std::uint64_t tail, std::uint64_t fields, std::uint64_t byte,
                   std::uint64_t &madeTail, std::uint64_t &madeFields) {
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

void LzwDecoder::TableFree::operator()(Entry *p) const {
  std::free(p);
}

// The table starts zero-filled, as the format's tables do; calloc leaves its
// pages untouched until an entry reaches them. The single bytes are known
// strings of their own, the same for every entry.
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

LzwDecoder::~LzwDecoder() = default;

void LzwDecoder::startEntry(int widthLimit) {
  // Between entries no entry above 255 is known.
  forgetEntries(ClearCode, strings_.nextFreeCode);
  group_ = 0;
  codesLeft_ = 0;
  codeWidth_ = 9;
  widthMaxCode_ = 511;
  widthLimit_ = static_cast<unsigned>(widthLimit);
  codeCeiling_ = 1u << widthLimit;
  strings_ = Strings{};
  started_ = false;
  ended_ = false;
  heldPos_ = heldEnd_ = 0;
  wide_ = {};
}

std::size_t LzwDecoder::fill(std::span<std::uint8_t> out) {
  std::uint8_t *at = out.data();
  std::uint8_t *const end = at + out.size();
  at = handOutHeld(at, end);
  while (at < end && heldPos_ == heldEnd_ && !ended_ && wide_.count == 0) {
    switch (codeWidth_) {
    case 9:
      at = decode<9>(at, end);
      break;
    case 10:
      at = decode<10>(at, end);
      break;
    case 11:
      at = decode<11>(at, end);
      break;
    case 12:
      at = decode<12>(at, end);
      break;
    default:
      at = decode<13>(at, end);
      break;
    }
  }
  return static_cast<std::size_t>(at - out.data());
}

// Takes the next group of W bytes: straight from the lent packed bytes when
// they hold it, else a byte at a time, which may find a short last group or
// the end. False when the group holds no code.
template <unsigned W> bool LzwDecoder::startGroup(Lent &lent) {
  if (static_cast<std::size_t>(lent.end - lent.in) >= W) {
    // 16 bytes can be read here (the lent bytes' tail); W of them count.
    constexpr std::uint64_t kHigh = (std::uint64_t{1} << (8 * (W - 8))) - 1;
    group_ = Group{loadLittleEndian64(lent.in)} | Group{loadLittleEndian64(lent.in + 8) & kHigh}
                                                      << 64;
    lent.in += W;
    codesLeft_ = 8;
    return true;
  }
  lent.drop(source_);
  std::uint8_t bytes[16] = {};
  unsigned got = 0;
  for (std::int16_t value; got < W && (value = source_.nextPackedByte()) >= 0; ++got)
    bytes[got] = static_cast<std::uint8_t>(value);
  group_ = Group{loadLittleEndian64(bytes)} | Group{loadLittleEndian64(bytes + 8)} << 64;
  codesLeft_ = 8 * got / W;
  lent = Lent(source_);
  return codesLeft_ > 0;
}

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

// Whether a known string's bytes and the overreach of its last store fit.
static PELLORY_ALWAYS_INLINE inline bool fits(std::uint64_t fields, const std::uint8_t *at,
                                              const std::uint8_t *end) {
  const unsigned length = lengthOf(fields);
  return length != 0 && static_cast<std::size_t>(end - at) >= length + 7;
}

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

// The decoding loop for codes of W bits: every code is sorted into its kind
// by its table entry. A known string with room for it is written and makes
// its entry here; every other kind goes to decodeOther. It returns when the
// width changes, the codes end, the output is full (bytes are then held
// over) or the first code is wide.
//
// Where a whole group is lent and its 8 codes make entries below the next
// width's first number (or none, the table being full), after a known
// string, the group is taken in one piece (decodeGroup): its codes are read
// from their fixed places in the group, and none of them can change the
// width or follow a string that is not known. Its first code of another
// kind, or without room, goes on one code at a time with the rest of the
// group held in the code reader.
template <unsigned W> std::uint8_t *LzwDecoder::decode(std::uint8_t *at, std::uint8_t *const end) {
  constexpr unsigned kMask = (1u << W) - 1;
  constexpr std::uint64_t kHigh = (std::uint64_t{1} << (8 * (W - 8))) - 1;
  Entry *const t = table_.get();
  Lent lent(source_);
  if (!started_ && codesLeft_ == 0 && !startGroup<W>(lent)) {
    lent.drop(source_);
    ended_ = true;
    return at;
  }
  Strings s = strings_;
  const unsigned ceiling = codeCeiling_;
  const unsigned growAt = widthMaxCode_ + 1;
  for (;;) {
    unsigned code = 0;
    if (codesLeft_ == 0 && started_ && lengthOf(s.previousFields) != 0 &&
        s.nextFreeCode != ClearCode) {
      // Whole groups while they come: after one, the string delivered last
      // is known, the group is used up and nextFreeCode is past 256 again.
      // Each makes its 8 entries below the next width's first number, or
      // none, the table being full.
      const bool full = s.nextFreeCode == ceiling;
      const unsigned makeLimit = (growAt < ceiling ? growAt : ceiling) - 8;
      unsigned done = 8;
      const std::uint8_t *g = nullptr;
      while ((full || s.nextFreeCode <= makeLimit) &&
             static_cast<std::size_t>(lent.end - lent.in) >= W) {
        // The group in one piece: 16 bytes can be read where it starts.
        g = lent.in;
        lent.in += W;
        // Room for 8 strings longer than any known (each entry the group
        // makes is one byte longer than a known string), with the overreach
        // of their stores: no string of the group needs its room checked.
        const bool roomy = static_cast<std::size_t>(end - at) >= 8 * (s.longest + 16);
        done = full    ? roomy ? decodeGroup<W, false, true>(t, s, at, end, g)
                               : decodeGroup<W, false, false>(t, s, at, end, g)
                  : roomy ? decodeGroup<W, true, true>(t, s, at, end, g)
                       : decodeGroup<W, true, false>(t, s, at, end, g);
        if (done != 8)
          break;
      }
      if (done == 8 && s.nextFreeCode >= growAt) {
        strings_ = s;
        growWidth();
        break;
      }
      if (done != 8) {
        // The rest of the group, from the code that stopped it, is held.
        group_ = (Group{loadLittleEndian64(g)} | Group{loadLittleEndian64(g + 8) & kHigh} << 64) >>
                 (done * W);
        codesLeft_ = 8 - done;
      }
    }
    // One code at a time, every check made.
    if (codesLeft_ == 0 && !startGroup<W>(lent)) {
      ended_ = true;
      break;
    }
    code = static_cast<unsigned>(group_) & kMask;
    group_ >>= W;
    --codesLeft_;
    if (!started_) {
      lent.drop(source_);
      return decodeFirst(code, at);
    }
    const std::uint64_t fields = t[code].fields;
    if (!fits(fields, at, end)) {
      strings_ = s;
      lent.drop(source_);
      at = decodeOther(code, at, end);
      if (ended_ || codeWidth_ != W || heldPos_ != heldEnd_)
        return at;
      lent = Lent(source_);
      s = strings_;
      continue;
    }
    const bool makes = s.nextFreeCode < ceiling;
    if (makes && (lengthOf(s.previousFields) == 0 || s.nextFreeCode == ClearCode)) {
      // An entry after a string that is not known, or entry 256, is not
      // known either.
      t[s.nextFreeCode++].fields = pack(0, 0, s.previousCode, 0, firstOf(fields));
      takeKnown<false>(t, s, at, code, t[code].tail, fields);
    } else if (makes) {
      takeKnown<true>(t, s, at, code, t[code].tail, fields);
    } else {
      takeKnown<false>(t, s, at, code, t[code].tail, fields);
    }
    if (s.nextFreeCode >= growAt) {
      strings_ = s;
      growWidth();
      break;
    }
  }
  strings_ = s;
  lent.drop(source_);
  return at;
}

std::uint8_t *LzwDecoder::decodeFirst(unsigned code, std::uint8_t *at) {
  started_ = true;
  strings_.previousCode = code;
  if (code > 255) {
    // A damaged first code is delivered whole, as a value, and stands for no
    // known string; its low byte is the first byte for the entries after it.
    wide_ = {static_cast<std::int16_t>(code), 1};
    strings_.previousTail = 0;
    strings_.previousFields = pack(0, 0, 0, code & 0xFF, 0);
    return at;
  }
  *at++ = static_cast<std::uint8_t>(code);
  strings_.previousTail = table_[code].tail;
  strings_.previousFields = table_[code].fields;
  return at;
}

std::uint8_t *LzwDecoder::decodeOther(unsigned code, std::uint8_t *at, std::uint8_t *end) {
  Entry *const t = table_.get();
  Strings &s = strings_;
  // Right after a clear, nextFreeCode is 256 (entry 256 is made by the next
  // code, and never again before the next clear): then 256 is no clear.
  if (code == ClearCode && s.nextFreeCode != ClearCode) {
    forgetEntries(ClearCode, s.nextFreeCode);
    codeWidth_ = 9;
    widthMaxCode_ = 511;
    codesLeft_ = 0;
    s.nextFreeCode = ClearCode;
    s.longest = 1;
    if (s.previousCode > 255)
      s.previousFields &= ~kLengthBits; // its entry is forgotten
    return at;
  }
  const std::size_t room = static_cast<std::size_t>(end - at);
  std::uint8_t first = 0;
  if (const unsigned known = lengthOf(t[code].fields); known != 0) {
    // A known string without room in the output.
    const Entry e = t[code];
    at = holdOver(known, at, end, [&](std::uint8_t *dest) {
      writeKnownString(t, dest, e.tail, known, frontOf(e.fields));
    });
    first = firstOf(e.fields);
  } else if (code >= s.nextFreeCode && lengthOf(s.previousFields) != 0) {
    // The entry about to be made: the string delivered last and its own
    // first byte.
    first = firstOf(s.previousFields);
    std::uint64_t tail = 0;
    std::uint64_t fields = 0;
    extend(s.previousCode, s.previousTail, s.previousFields, first, tail, fields);
    const unsigned length = lengthOf(fields);
    const auto put = [&](std::uint8_t *dest) {
      writeKnownString(t, dest, tail, length, frontOf(fields));
    };
    if (room >= roomFor(length)) {
      put(at);
      at += length;
    } else {
      at = holdOver(length, at, end, put);
    }
  } else {
    std::uint8_t *const dest = room >= kDecodeStackSize + 8 ? at : held_.get();
    const std::size_t length = walkString(code, dest);
    if (length == 0) {
      ended_ = true; // longer than decodeStack: the entry ends here
      return at;
    }
    first = dest[0];
    if (dest == at)
      at += length;
    else
      at = holdOver(length, at, end, [](std::uint8_t *) {});
  }
  makeEntry(first);
  s.previousCode = code;
  s.previousTail = t[code].tail;
  s.previousFields = withFirst(t[code].fields, first);
  return at;
}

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
      // A known string: the walk would lay exactly its bytes.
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

void LzwDecoder::makeEntry(std::uint8_t suffix) {
  Strings &s = strings_;
  if (s.nextFreeCode >= codeCeiling_)
    return;
  Entry &made = table_[s.nextFreeCode];
  // Entry 256 is never known: code 256 is the clear code wherever the loop
  // meets it as a known string.
  if (lengthOf(s.previousFields) != 0 && s.nextFreeCode != ClearCode) {
    extend(s.previousCode, s.previousTail, s.previousFields, suffix, made.tail, made.fields);
    s.longest = std::max(s.longest, lengthOf(made.fields));
  } else {
    made.fields = pack(0, 0, s.previousCode, 0, suffix);
  }
  if (++s.nextFreeCode > widthMaxCode_)
    growWidth();
}

// A number past the width's largest code makes the next code one bit wider,
// in a fresh group.
void LzwDecoder::growWidth() {
  ++codeWidth_;
  widthMaxCode_ = codeWidth_ == widthLimit_ ? codeCeiling_ : (1u << codeWidth_) - 1;
  codesLeft_ = 0;
}

void LzwDecoder::forgetEntries(unsigned from, unsigned to) {
  for (unsigned c = from; c < to; ++c)
    table_[c].fields &= ~kLengthBits;
}

template <class Put>
std::uint8_t *LzwDecoder::holdOver(std::size_t length, std::uint8_t *at, std::uint8_t *end,
                                   Put put) {
  put(held_.get());
  heldPos_ = 0;
  heldEnd_ = length;
  return handOutHeld(at, end);
}

std::uint8_t *LzwDecoder::handOutHeld(std::uint8_t *at, std::uint8_t *end) {
  const std::size_t n = std::min(heldEnd_ - heldPos_, static_cast<std::size_t>(end - at));
  std::memcpy(at, held_.get() + heldPos_, n);
  heldPos_ += n;
  return at + n;
}

} // namespace pellory
