// Crunched (method 8) and squashed (method 9) entries: LZW with codes that
// grow from 9 bits to 12 or 13.
//
// Code stream. Codes are packed least significant bit first and read in
// groups of codeWidth bytes, 8 codes to a full group. A new group starts when
// the group is used up, when the width grows and after a clear code; the
// unread rest of a group is then dropped. The last group may be short: it
// yields the whole codes that fit in it.
//
// Codes. 0..255 are single bytes; 256 is the clear code; table entries are
// made from 257 up, one for each code decoded after the first. A code at or
// above nextFreeCode is decoded as the string about to be made (the previous
// string and its own first byte). The width grows at the first code read once
// nextFreeCode has passed the largest code of the current width, up to the
// limit; a clear returns it to 9 bits, and the first code after a clear makes
// entry 256. Crunched data begin with one byte that must be 12 and pass
// through the run-length step; squashed data go straight to the file.
//
// Decoding a string. Every entry is laid down by the specified table walk
// (prefixTable, suffixTable, decodeStack). For speed the decoder also knows,
// for each entry made since the last clear whose whole chain was made since
// then too, its length and where in the output it was first written; such a
// string is copied from the output window instead of walked. Any other chain
// (one running into entries of an earlier entry or before the clear, a loop)
// is walked on decodeStack, and a chain longer than the stack ends the
// entry's decoding: nothing of that string, nor anything after it, is
// written. Valid data never need more than 7936 bytes.
#include <algorithm>
#include <cstring>

#include "shell/shell.h"
#include "unpack/unpacker.h"

namespace pellory {

namespace {

// The output window: bytes are written here first; when it fills, they are
// delivered and the last kWindowKeep bytes move to the front.
constexpr std::size_t kWindowSize = 1 << 18;
constexpr std::size_t kWindowKeep = 1 << 17;
constexpr std::size_t kWindowSlack = kLzwTableSize + 32;
constexpr std::size_t kStringTableSize = 8192;

static_assert(kWindowKeep >= kLzwTableSize, "the last string must stay in the window");

inline std::uint32_t load32le(const std::uint8_t *p) {
  return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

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

} // namespace

void Unpacker::allocateTables() {
  prefixTable = std::make_unique<std::uint16_t[]>(kLzwTableSize);
  suffixTable = std::make_unique<std::uint8_t[]>(kLzwTableSize);
  decodeStack = std::make_unique<std::uint8_t[]>(kLzwTableSize);
  stringLength_ = std::make_unique<std::uint16_t[]>(kStringTableSize);
  stringOffset_ = std::make_unique<std::uint64_t[]>(kStringTableSize);
  window_ = std::make_unique<std::uint8_t[]>(kWindowSize + kWindowSlack);
  stage_ = std::make_unique<std::uint8_t[]>(kStageSize);
}

int Unpacker::readCode() {
  if (restartCodeReader) {
    groupBitPos = 0;
    groupBitEnd = 0;
    restartCodeReader = false;
  }
  if (clearPending || groupBitPos >= groupBitEnd || nextFreeCode > widthMaxCode) {
    if (clearPending) {
      codeWidth = 9;
      widthMaxCode = 511;
      clearPending = false;
    } else if (nextFreeCode > widthMaxCode) {
      ++codeWidth;
      widthMaxCode = codeWidth == widthLimit ? codeCeiling : (1 << codeWidth) - 1;
    }
    auto got = static_cast<int>(takePackedBytes(codeGroup, static_cast<std::size_t>(codeWidth)));
    if (got == 0)
      return -1;
    groupBitPos = 0;
    groupBitEnd = 8 * got - (codeWidth - 1);
    // A group too short for one whole code (a single byte, left only by
    // damaged or cut data) yields none.
    if (groupBitEnd <= 0)
      return -1;
  }
  std::uint32_t bits = load32le(codeGroup + (groupBitPos >> 3)) >> (groupBitPos & 7);
  int code = static_cast<int>(bits & ((1u << codeWidth) - 1));
  groupBitPos += codeWidth;
  return code;
}

void Unpacker::lzwDeliver(std::size_t upTo) {
  const std::uint8_t *p = window_.get() + windowHanded_;
  std::size_t n = upTo - windowHanded_;
  windowHanded_ = upTo;
  if (n == 0)
    return;
  if (lzwMethod_ == Crunched)
    expandRunBlock(p, n);
  else
    emitBytes(p, n);
}

void Unpacker::lzwSlideWindow() {
  lzwDeliver(windowPos_);
  std::size_t drop = windowPos_ - kWindowKeep;
  std::memmove(window_.get(), window_.get() + drop, kWindowKeep);
  windowBase_ += drop;
  windowPos_ = kWindowKeep;
  windowHanded_ = kWindowKeep;
}

void Unpacker::decodeLzw(int method) {
  lzwMethod_ = method;
  if (method == Crunched) {
    widthLimit = 12;
    if (nextPackedByte() != 12)
      shell_.fatalError("File crunched with wrong number of bits");
  } else {
    widthLimit = 13;
  }
  codeCeiling = 1 << widthLimit;
  clearPending = false;
  codeWidth = 9;
  widthMaxCode = 511;
  std::uint16_t *const prefix = prefixTable.get();
  std::uint8_t *const suffix = suffixTable.get();
  std::uint8_t *const stack = decodeStack.get();
  std::uint16_t *const length = stringLength_.get();
  std::uint64_t *const offset = stringOffset_.get();
  std::uint8_t *const window = window_.get();
  for (int c = 255; c >= 0; --c) {
    prefix[c] = 0;
    suffix[c] = static_cast<std::uint8_t>(c);
  }
  nextFreeCode = FirstFreeCode;
  // Entries from epochStart up to nextFreeCode were made since the entry
  // began or since the last clear; only their lengths are trusted.
  int epochStart = FirstFreeCode;
  windowPos_ = 0;
  windowHanded_ = 0;
  windowBase_ = 0;

  int previousCode = readCode();
  if (previousCode < 0)
    return;
  int firstByte = previousCode;
  window[windowPos_++] = static_cast<std::uint8_t>(firstByte);
  if (method == Crunched && firstByte > 255) {
    // A damaged first code above 255 goes to the run-length step whole.
    expandRun(static_cast<std::int16_t>(firstByte));
    windowHanded_ = windowPos_;
  }
  std::uint64_t previousOffset = 0; // where the string delivered last begins
  std::size_t previousLength = 1;

  auto sound = [&](int code) {
    return code < 256 || (code >= epochStart && code < nextFreeCode && length[code] != 0);
  };

  int code = readCode();
  while (code >= 0) {
    if (code == ClearCode) {
      for (int c = 255; c >= 0; --c)
        prefix[c] = 0;
      clearPending = true;
      nextFreeCode = 256;
      epochStart = 256;
      code = readCode();
      if (code < 0)
        break;
    }
    const int thisCode = code;
    std::uint8_t *dest = window + windowPos_;
    std::size_t n;
    if (code < 256) {
      dest[0] = static_cast<std::uint8_t>(code);
      n = 1;
    } else if (code < nextFreeCode && sound(code)) {
      n = length[code];
      std::uint64_t at = offset[code];
      if (at >= windowBase_) {
        copyForward(dest, window + (at - windowBase_), n);
      } else {
        int c = code;
        for (std::size_t i = n - 1; i > 0; --i) {
          dest[i] = suffix[c];
          c = prefix[c];
        }
        dest[0] = static_cast<std::uint8_t>(c);
      }
    } else if (code >= nextFreeCode && sound(previousCode)) {
      // The string about to be made: the string delivered last, then its
      // first byte once more.
      n = previousLength + 1;
      copyForward(dest, dest - previousLength, previousLength);
      dest[previousLength] = static_cast<std::uint8_t>(firstByte);
    } else {
      // A chain through entries this entry did not make: the table walk.
      std::size_t top = 0;
      int c = code;
      if (code >= nextFreeCode) {
        stack[top++] = static_cast<std::uint8_t>(firstByte);
        c = previousCode;
      }
      while (c >= 256 && top < kLzwTableSize) {
        stack[top++] = suffix[c];
        c = prefix[c];
      }
      if (top >= kLzwTableSize)
        break; // longer than decodeStack: the entry ends here
      stack[top] = suffix[c];
      n = top + 1;
      for (std::size_t i = 0; i < n; ++i)
        dest[i] = stack[top - i];
    }
    firstByte = dest[0];

    if (nextFreeCode < codeCeiling) {
      const int made = nextFreeCode;
      prefix[made] = static_cast<std::uint16_t>(previousCode);
      suffix[made] = static_cast<std::uint8_t>(firstByte);
      if (previousCode < 256)
        length[made] = 2;
      else if (previousCode >= epochStart && previousCode < made && length[previousCode] != 0)
        length[made] = static_cast<std::uint16_t>(length[previousCode] + 1);
      else
        length[made] = 0;
      offset[made] = previousOffset;
      nextFreeCode = made + 1;
    }
    previousOffset = windowBase_ + windowPos_;
    previousLength = n;
    windowPos_ += n;
    previousCode = thisCode;
    if (windowPos_ > kWindowSize)
      lzwSlideWindow();
    code = readCode();
  }
  lzwDeliver(windowPos_);
}

} // namespace pellory
