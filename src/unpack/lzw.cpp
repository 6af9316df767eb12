#include "unpack/lzw.h"

#include <cstring>

namespace pellory {

namespace {

// The output window: strings are written here first; when it fills, its
// bytes are delivered and the last kWindowKeep of them move to the front, so
// that the string delivered last is always still there.
constexpr std::size_t kWindowSize = 1 << 18;
constexpr std::size_t kWindowKeep = 1 << 16;
constexpr std::size_t kWindowSlack = kLzwTableSize + 32;
constexpr std::size_t kStringTableSize = 8192;

static_assert(kWindowKeep >= kLzwTableSize, "the last string must stay in the window");

// A stringTable word: the length in the low kLengthBits (0: not known), the
// place in the window above it.
constexpr int kLengthBits = 13;
constexpr std::uint32_t kLengthMask = (1u << kLengthBits) - 1;
constexpr std::uint32_t kGone = (1u << (32 - kLengthBits)) - 1; // the copy has left the window

// A known string is one byte longer than the known string it was made from
// (a single byte at first, after a clear or at an entry's start), so entry
// e's is at most e - 254 bytes long.
static_assert(kStringTableSize - 254 <= kLengthMask, "every known length fits its field");
static_assert(kWindowSize + kWindowSlack < kGone, "every window place fits its field");

// Copies n bytes forward, 16 at a time; may write up to 15 bytes past
// dest + n. The source lies wholly before dest.
inline void copyForward(std::uint8_t *dest, const std::uint8_t *src, std::size_t n) {
  std::size_t i = 0;
  do {
    std::uint8_t chunk[16];
    std::memcpy(chunk, src + i, 16);
    std::memcpy(dest + i, chunk, 16);
    i += 16;
  } while (i < n);
}

// Forgets the known strings of entries 256 to nextFreeCode - 1.
void forgetStrings(std::uint32_t *stringTable, int nextFreeCode) {
  std::memset(stringTable + 256, 0,
              sizeof(std::uint32_t) * static_cast<std::size_t>(nextFreeCode - 256));
}

// The window moved `drop` bytes towards its front: so do the places of the
// strings made so far, and those that fell off its front are gone.
void slidePlaces(std::uint32_t *stringTable, int nextFreeCode, std::size_t drop) {
  const auto moved = static_cast<std::uint32_t>(drop);
  for (int c = 256; c < nextFreeCode; ++c) {
    const std::uint32_t known = stringTable[c];
    const std::uint32_t place = known >> kLengthBits;
    const std::uint32_t now = place >= moved && place != kGone ? place - moved : kGone;
    stringTable[c] = (now << kLengthBits) | (known & kLengthMask);
  }
}

} // namespace

// The tables of the run, in one block that the decoding loop reaches
// through one pointer.
struct LzwTables {
  alignas(64) std::uint8_t window[kWindowSize + kWindowSlack];
  // stringTable[c]: the length of entry c's string when it is known, in the
  // low kLengthBits, and above them where in the window it was last written.
  alignas(64) std::uint32_t stringTable[kStringTableSize];
  alignas(64) std::uint16_t prefixTable[kLzwTableSize];
  alignas(64) std::uint8_t suffixTable[kLzwTableSize];
  alignas(64) std::uint8_t decodeStack[kLzwTableSize];
  // Where a group taken a byte at a time is gathered.
  std::uint8_t codeGroup[kCodeGroupSize];
};

namespace {

// The kinds of code, as the decoding loop sorts them.
enum class CodeKind : std::uint8_t {
  Literal,     // 0 to 255: the byte itself
  Clear,       // 256, unless the code before was a clear
  KnownString, // an entry whose string is known: copied
  NextString,  // the entry about to be made, from a known string: copied
  Chain,       // any other: walked through the tables on decodeStack
};

// Where the decoding of an entry stands between two codes. Invariants: the
// string of previousCode, the one delivered last, stands in the window just
// before pos, previousLength bytes from firstByte on; the window's bytes
// before `handed` have been delivered; stringTable holds no known string
// for any entry from nextFreeCode up.
struct Strings {
  int nextFreeCode = FirstFreeCode; // the number the next table entry gets
  int previousCode = 0;             // the code before this one
  int firstByte = 0;                // the first byte of the string delivered last
  std::size_t pos = 0;              // where the next string goes in the window
  std::size_t handed = 0;           // the window's bytes before this are delivered
  std::size_t previousLength = 1;   // the string delivered last, just before pos
};

// Right after a clear, nextFreeCode is 256 (entry 256 is made by the next
// code, and never again before the next clear): then 256 is no clear.
inline CodeKind kindOf(int code, const Strings &s, LzwTables &t, bool previousKnown) {
  if (code < 256)
    return CodeKind::Literal;
  if (code == ClearCode && s.nextFreeCode != ClearCode) [[unlikely]]
    return CodeKind::Clear;
  if ((t.stringTable[code] & kLengthMask) != 0)
    return CodeKind::KnownString;
  if (code >= s.nextFreeCode && previousKnown) [[unlikely]]
    return CodeKind::NextString;
  return CodeKind::Chain;
}

// A known string: copied from where it was last written, or walked by its
// known length when that has left the window. From now on it is copied from
// here, nearer. Returns its length.
inline std::size_t copyKnownString(LzwTables &t, int code, Strings &s) {
  const std::uint32_t known = t.stringTable[code];
  const std::size_t n = known & kLengthMask;
  const std::uint32_t place = known >> kLengthBits;
  std::uint8_t *const dest = t.window + s.pos;
  if (place != kGone) [[likely]] {
    const std::uint8_t *from = t.window + place;
    s.firstByte = from[0];
    copyForward(dest, from, n);
  } else {
    int c = code;
    for (std::size_t i = n - 1; i > 0; --i) {
      dest[i] = t.suffixTable[c];
      c = t.prefixTable[c];
    }
    dest[0] = static_cast<std::uint8_t>(c);
    s.firstByte = c;
  }
  t.stringTable[code] =
      static_cast<std::uint32_t>(s.pos << kLengthBits) | static_cast<std::uint32_t>(n);
  return n;
}

// The entry about to be made, whose front is a known string: the string
// delivered last, then its first byte once more.
inline std::size_t copyNextString(LzwTables &t, const Strings &s) {
  std::uint8_t *const dest = t.window + s.pos;
  copyForward(dest, dest - s.previousLength, s.previousLength);
  dest[s.previousLength] = static_cast<std::uint8_t>(s.firstByte);
  return s.previousLength + 1;
}

// Any other string: its chain walked through the tables, laid on
// decodeStack from the last byte to the first, then written out first byte
// first. 0 when the chain runs longer than decodeStack.
inline std::size_t walkChain(LzwTables &t, int code, Strings &s) {
  std::size_t top = 0;
  int c = code;
  if (code >= s.nextFreeCode) {
    t.decodeStack[top++] = static_cast<std::uint8_t>(s.firstByte);
    c = s.previousCode;
  }
  while (c >= 256 && top < kLzwTableSize) {
    t.decodeStack[top++] = t.suffixTable[c];
    c = t.prefixTable[c];
  }
  if (top >= kLzwTableSize)
    return 0;
  t.decodeStack[top] = t.suffixTable[c];
  s.firstByte = t.decodeStack[top];
  std::uint8_t *const dest = t.window + s.pos;
  for (std::size_t i = 0; i <= top; ++i)
    dest[i] = t.decodeStack[top - i];
  return top + 1;
}

// The table entry of the code just decoded: the string before it and this
// string's first byte. Its string is known when the one before it is.
inline void makeEntry(LzwTables &t, LzwCodeReader &reader, Strings &s, bool previousKnown) {
  if (s.nextFreeCode >= reader.codeCeiling)
    return;
  const int entry = s.nextFreeCode++;
  t.prefixTable[entry] = static_cast<std::uint16_t>(s.previousCode);
  t.suffixTable[entry] = static_cast<std::uint8_t>(s.firstByte);
  const auto previousPlace = static_cast<std::uint32_t>(s.pos - s.previousLength);
  t.stringTable[entry] = previousKnown ? (previousPlace << kLengthBits) |
                                             static_cast<std::uint32_t>(s.previousLength + 1)
                                       : 0;
  reader.entryMade(s.nextFreeCode);
}

} // namespace

LzwDecoder::LzwDecoder(PackedSource &source, RunLength &runLength, ByteSink &sink,
                       Reporter &reporter)
    : source_(source), runLength_(runLength), sink_(sink), reporter_(reporter) {}

LzwDecoder::~LzwDecoder() = default;

// The entries below 256 are the bytes themselves: no entry overwrites them,
// and their prefixes are never read (every walk stops at a code below 256).
void LzwDecoder::allocateTables() {
  tables_ = std::make_unique<LzwTables>();
  for (std::size_t c = 0; c < 256; ++c)
    tables_->suffixTable[c] = static_cast<std::uint8_t>(c);
}

void LzwDecoder::decodeLzw(int method) {
  method_ = method;
  if (method == Crunched && source_.nextPackedByte() != 12)
    reporter_.fatalError("File crunched with wrong number of bits");
  decodeCodes(method == Crunched ? 12 : 13);
}

// Every code of the entry, each sorted into its kind; the string it stands
// for goes into the window.
void LzwDecoder::decodeCodes(int widthLimit) {
  LzwTables &t = *tables_;
  LzwCodeReader reader(source_, t.codeGroup, widthLimit);
  Strings s;
  const int first = reader.readCode();
  if (first < 0)
    return;
  // The first code makes no entry. A damaged one above 255 is delivered
  // whole, as a value; its low byte stands in the window.
  s.previousCode = s.firstByte = first;
  t.window[s.pos++] = static_cast<std::uint8_t>(first);
  if (first > 255) {
    deliverValue(first);
    s.handed = s.pos;
  }
  for (;;) {
    const int code = reader.readCode();
    if (code < 0)
      break;
    const bool previousKnown =
        s.previousCode < 256 || (t.stringTable[s.previousCode] & kLengthMask) != 0;
    std::size_t n = 0;
    switch (kindOf(code, s, t, previousKnown)) {
    case CodeKind::Clear:
      forgetStrings(t.stringTable, s.nextFreeCode);
      reader.clear();
      s.nextFreeCode = 256;
      continue;
    case CodeKind::Literal:
      t.window[s.pos] = static_cast<std::uint8_t>(code);
      s.firstByte = code;
      n = 1;
      break;
    case CodeKind::KnownString:
      n = copyKnownString(t, code, s);
      break;
    case CodeKind::NextString:
      n = copyNextString(t, s);
      break;
    case CodeKind::Chain:
      n = walkChain(t, code, s);
      if (n == 0) [[unlikely]] { // longer than decodeStack: the entry ends here
        endStrings(s.handed, s.pos, s.nextFreeCode);
        return;
      }
      break;
    }
    makeEntry(t, reader, s, previousKnown);
    s.previousLength = n;
    s.previousCode = code;
    s.pos += n;
    if (s.pos > kWindowSize) [[unlikely]] {
      slideWindow(s.handed, s.pos, s.nextFreeCode);
      s.pos = s.handed = kWindowKeep;
    }
  }
  endStrings(s.handed, s.pos, s.nextFreeCode);
}

void LzwDecoder::deliverValue(int value) {
  if (method_ == Crunched)
    runLength_.expandRun(static_cast<std::int16_t>(value));
  else
    sink_.emitByte(static_cast<std::int16_t>(value));
}

void LzwDecoder::deliver(const std::uint8_t *p, std::size_t n) {
  if (n == 0)
    return;
  if (method_ == Crunched)
    runLength_.expandRunSpan({p, n});
  else
    sink_.emitSpan({p, n});
}

void LzwDecoder::endStrings(std::size_t handed, std::size_t end, int nextFreeCode) {
  deliver(tables_->window + handed, end - handed);
  forgetStrings(tables_->stringTable, nextFreeCode);
}

void LzwDecoder::slideWindow(std::size_t handed, std::size_t end, int nextFreeCode) {
  std::uint8_t *const window = tables_->window;
  deliver(window + handed, end - handed);
  const std::size_t drop = end - kWindowKeep;
  std::memmove(window, window + drop, kWindowKeep);
  slidePlaces(tables_->stringTable, nextFreeCode, drop);
}

} // namespace pellory
