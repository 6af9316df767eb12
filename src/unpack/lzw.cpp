#include "unpack/lzw.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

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

// Writes a known string at dest, from its end to its start.
static inline void writeKnownString(const LzwDecoder::Entry *t, std::uint8_t *dest,
                                    std::uint64_t tail, unsigned length, unsigned front) {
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
  forgetEntries(ClearCode, nextFreeCode_);
  group_ = 0;
  codesLeft_ = 0;
  codeWidth_ = 9;
  widthMaxCode_ = 511;
  widthLimit_ = static_cast<unsigned>(widthLimit);
  codeCeiling_ = 1u << widthLimit;
  nextFreeCode_ = FirstFreeCode;
  previousCode_ = 0;
  previousTail_ = 0;
  previousFields_ = 0;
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

// The decoding loop for codes of W bits: every code is sorted into its kind
// by its table entry. A known string with room for it is written and makes
// its entry here; every other kind goes to decodeOther. The loop keeps the
// state it changes on every code in locals and hands it back before any
// other step runs. It returns when the width changes, the codes end, the
// output is full (bytes are then held over) or the first code is wide.
template <unsigned W> std::uint8_t *LzwDecoder::decode(std::uint8_t *at, std::uint8_t *const end) {
  constexpr unsigned kMask = (1u << W) - 1;
  Entry *const t = table_.get();
  Lent lent(source_);
  unsigned code = 0;
  if (!started_) {
    const bool found = codesLeft_ > 0 || startGroup<W>(lent);
    lent.drop(source_);
    if (!found) {
      ended_ = true;
      return at;
    }
    code = static_cast<unsigned>(group_) & kMask;
    group_ >>= W;
    --codesLeft_;
    return decodeFirst(code, at);
  }

  Group group = group_;
  unsigned codesLeft = codesLeft_;
  unsigned nextFree = nextFreeCode_;
  unsigned previousCode = previousCode_;
  std::uint64_t previousTail = previousTail_;
  std::uint64_t previousFields = previousFields_;
  const unsigned ceiling = codeCeiling_;
  const unsigned widthMax = widthMaxCode_;
  const auto handBack = [&] {
    group_ = group;
    codesLeft_ = codesLeft;
    nextFreeCode_ = nextFree;
    previousCode_ = previousCode;
    previousTail_ = previousTail;
    previousFields_ = previousFields;
  };
  for (;;) {
    if (codesLeft == 0) [[unlikely]] {
      handBack();
      if (!startGroup<W>(lent)) {
        ended_ = true;
        break;
      }
      group = group_;
      codesLeft = codesLeft_;
    }
    code = static_cast<unsigned>(group) & kMask;
    group >>= W;
    --codesLeft;
    const std::uint64_t tail = t[code].tail;
    const std::uint64_t fields = t[code].fields;
    const unsigned length = lengthOf(fields);
    if (length == 0 || static_cast<std::size_t>(end - at) < roomFor(length)) [[unlikely]] {
      handBack();
      lent.drop(source_);
      at = decodeOther(code, at, end);
      if (ended_ || codeWidth_ != W || heldPos_ != heldEnd_)
        return at;
      lent = Lent(source_);
      group = group_;
      codesLeft = codesLeft_;
      nextFree = nextFreeCode_;
      previousCode = previousCode_;
      previousTail = previousTail_;
      previousFields = previousFields_;
      continue;
    }
    writeKnownString(t, at, tail, length, frontOf(fields));
    bool grows = false;
    if (nextFree < ceiling) {
      Entry &made = t[nextFree];
      if (lengthOf(previousFields) != 0 && nextFree != ClearCode)
        extend(previousCode, previousTail, previousFields, firstOf(fields), made.tail, made.fields);
      else
        made.fields = pack(0, 0, previousCode, 0, firstOf(fields));
      ++nextFree;
      grows = nextFree > widthMax;
    }
    at += length;
    previousCode = code;
    previousTail = tail;
    previousFields = fields;
    if (grows) [[unlikely]] {
      handBack();
      growWidth();
      break;
    }
  }
  lent.drop(source_);
  return at;
}

std::uint8_t *LzwDecoder::decodeFirst(unsigned code, std::uint8_t *at) {
  started_ = true;
  previousCode_ = code;
  if (code > 255) {
    // A damaged first code is delivered whole, as a value, and stands for no
    // known string; its low byte is the first byte for the entries after it.
    wide_ = {static_cast<std::int16_t>(code), 1};
    previousTail_ = 0;
    previousFields_ = pack(0, 0, 0, code & 0xFF, 0);
    return at;
  }
  *at++ = static_cast<std::uint8_t>(code);
  previousTail_ = table_[code].tail;
  previousFields_ = table_[code].fields;
  return at;
}

std::uint8_t *LzwDecoder::decodeOther(unsigned code, std::uint8_t *at, std::uint8_t *end) {
  Entry *const t = table_.get();
  // Right after a clear, nextFreeCode is 256 (entry 256 is made by the next
  // code, and never again before the next clear): then 256 is no clear.
  if (code == ClearCode && nextFreeCode_ != ClearCode) {
    forgetEntries(ClearCode, nextFreeCode_);
    codeWidth_ = 9;
    widthMaxCode_ = 511;
    codesLeft_ = 0;
    nextFreeCode_ = ClearCode;
    if (previousCode_ > 255)
      previousFields_ &= ~kLengthBits; // its entry is forgotten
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
  } else if (code >= nextFreeCode_ && lengthOf(previousFields_) != 0) {
    // The entry about to be made: the string delivered last and its own
    // first byte.
    first = firstOf(previousFields_);
    std::uint64_t tail = 0;
    std::uint64_t fields = 0;
    extend(previousCode_, previousTail_, previousFields_, first, tail, fields);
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
  previousCode_ = code;
  previousTail_ = t[code].tail;
  previousFields_ = withFirst(t[code].fields, first);
  return at;
}

std::size_t LzwDecoder::walkString(unsigned code, std::uint8_t *dest) {
  std::uint8_t *const stack = decodeStack_.get();
  const Entry *const t = table_.get();
  std::size_t top = 0;
  unsigned c = code;
  if (code >= nextFreeCode_) {
    stack[top++] = firstOf(previousFields_);
    c = previousCode_;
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
  if (nextFreeCode_ >= codeCeiling_)
    return;
  Entry &made = table_[nextFreeCode_];
  // Entry 256 is never known: code 256 is the clear code wherever the loop
  // meets it as a known string.
  if (lengthOf(previousFields_) != 0 && nextFreeCode_ != ClearCode)
    extend(previousCode_, previousTail_, previousFields_, suffix, made.tail, made.fields);
  else
    made.fields = pack(0, 0, previousCode_, 0, suffix);
  if (++nextFreeCode_ > widthMaxCode_)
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
