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
#include <bit>
#include <cstring>

#include "unpack/unpacker.h"

namespace pellory {

namespace {

// The output window: bytes are written here first; when it fills, they are
// delivered and the last kWindowKeep bytes move to the front.
constexpr std::size_t kWindowSize = 1 << 18;
constexpr std::size_t kWindowKeep = 1 << 16;
constexpr std::size_t kWindowSlack = kLzwTableSize + 32;
constexpr std::size_t kStringTableSize = 8192;

static_assert(kWindowKeep >= kLzwTableSize, "the last string must stay in the window");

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

// A string table word: the length in the low kLengthBits, the place in the
// window above it.
constexpr int kLengthBits = 13;
constexpr std::uint32_t kLengthMask = (1u << kLengthBits) - 1;
constexpr std::uint32_t kGone = (1u << (32 - kLengthBits)) - 1; // the copy has left the window

// A known string is one byte longer than the known string it was made from
// (a single byte at first, after a clear or at an entry's start), so entry
// e's is at most e - 254 bytes long.
static_assert(kStringTableSize - 254 <= kLengthMask, "every known length fits its field");
static_assert(kWindowSize + kWindowSlack < kGone, "every window place fits its field");

// The window moved `drop` bytes towards its front: so do the places of the
// strings made so far, and those that fell off its front are gone.
void slidePlaces(std::uint32_t *string, int nextFree, std::size_t drop) {
  const auto moved = static_cast<std::uint32_t>(drop);
  for (int c = 256; c < nextFree; ++c) {
    const std::uint32_t known = string[c];
    const std::uint32_t place = known >> kLengthBits;
    const std::uint32_t now = place >= moved && place != kGone ? place - moved : kGone;
    string[c] = (now << kLengthBits) | (known & kLengthMask);
  }
}

} // namespace

void Unpacker::allocateTables() {
  prefixTable = std::make_unique<std::uint16_t[]>(kLzwTableSize);
  suffixTable = std::make_unique<std::uint8_t[]>(kLzwTableSize);
  decodeStack = std::make_unique<std::uint8_t[]>(kLzwTableSize);
  stringEntry_ = std::make_unique<std::uint32_t[]>(kStringTableSize);
  window_ = std::make_unique<std::uint8_t[]>(kWindowSize + kWindowSlack);
  stage_ = std::make_unique<std::uint8_t[]>(kStageSize);
  squeezeLookup_ = std::make_unique<SqueezeLookup[]>(std::size_t{1} << kSqueezeLookupBits);
}

bool Unpacker::nextCodeGroup(LzwCodeReader &reader, int nextFree) {
  if (reader.clearPending) {
    reader.codeWidth = 9;
    reader.widthMaxCode = 511;
    reader.clearPending = false;
  } else if (nextFree > reader.widthMaxCode) {
    ++reader.codeWidth;
    reader.widthMaxCode =
        reader.codeWidth == widthLimit ? codeCeiling : (1 << reader.codeWidth) - 1;
  }
  const auto width = static_cast<std::size_t>(reader.codeWidth);
  BufferedFile &file = archive_.archiveFile;
  if (garbleIndex == 0 && packedLeft >= width && file.pendingCount() >= width &&
      std::endian::native == std::endian::little) {
    // The whole group is in the archive buffer: take it from there at once.
    // (The buffer has room behind its end for the 16-byte load.)
    std::memcpy(&reader.codeGroup, file.pending(), sizeof reader.codeGroup);
    reader.codeGroup &= (LzwCodeReader::Group{1} << (8 * width)) - 1;
    file.consume(width);
    packedLeft -= static_cast<std::uint32_t>(width);
    reader.groupBitPos = 0;
    reader.groupBitEnd = static_cast<int>(8 * width) - (reader.codeWidth - 1);
    return true;
  }
  std::uint8_t bytes[16] = {};
  auto got = static_cast<int>(takePackedBytes(bytes, width));
  reader.groupBitPos = 0;
  reader.groupBitEnd = 8 * got - (reader.codeWidth - 1);
  reader.codeGroup = 0;
  for (int i = got - 1; i >= 0; --i)
    reader.codeGroup = (reader.codeGroup << 8) | bytes[i];
  // No byte left means no code; so does a group too short for one whole code
  // (a single byte, left only by damaged or cut data).
  return reader.groupBitEnd > 0;
}

// The next code, or -1 when the packed data hold no further code. A new
// group is started when this one is used up, and whenever the decoder has
// set groupBitEnd to 0: after a clear code and when nextFreeCode has passed
// the largest code of the current width.
inline int Unpacker::readCode(LzwCodeReader &reader, int nextFree) {
  if (reader.groupBitPos >= reader.groupBitEnd) [[unlikely]] {
    const auto width = static_cast<std::size_t>(reader.codeWidth);
    BufferedFile &file = archive_.archiveFile;
    if (!reader.clearPending && nextFree <= reader.widthMaxCode && garbleIndex == 0 &&
        packedLeft >= width && file.pendingCount() >= width &&
        std::endian::native == std::endian::little) {
      // The next whole group of the same width, straight from the archive
      // buffer (which has room behind its end for the 16-byte load).
      std::memcpy(&reader.codeGroup, file.pending(), sizeof reader.codeGroup);
      reader.codeGroup &= (LzwCodeReader::Group{1} << (8 * width)) - 1;
      file.consume(width);
      packedLeft -= static_cast<std::uint32_t>(width);
      reader.groupBitPos = 0;
      reader.groupBitEnd = static_cast<int>(8 * width) - (reader.codeWidth - 1);
    } else {
      // A copy whose address goes to the call, so that `reader` itself can
      // stay in registers while the decoder stores its bytes.
      LzwCodeReader next = reader;
      bool ok = nextCodeGroup(next, nextFree);
      reader = next;
      if (!ok)
        return -1;
    }
  }
  auto bits = static_cast<std::uint32_t>(reader.codeGroup >> reader.groupBitPos);
  reader.groupBitPos += reader.codeWidth;
  return static_cast<int>(bits & ((1u << reader.codeWidth) - 1));
}

void Unpacker::lzwDeliver(const std::uint8_t *p, std::size_t n) {
  if (n == 0)
    return;
  if (lzwMethod_ == Crunched)
    expandRunBlock(p, n);
  else
    emitBytes(p, n);
}

void Unpacker::decodeLzw(int method) {
  lzwMethod_ = method;
  if (method == Crunched) {
    widthLimit = 12;
    if (nextPackedByte() != 12)
      reporter_.fatalError("File crunched with wrong number of bits");
  } else {
    widthLimit = 13;
  }
  codeCeiling = 1 << widthLimit;
  LzwCodeReader reader; // a fresh group, 9 bits
  restartCodeReader = false;
  std::uint16_t *const prefix = prefixTable.get();
  std::uint8_t *const suffix = suffixTable.get();
  std::uint8_t *const stack = decodeStack.get();
  // string[c]: the length of entry c's string when the entry was made since
  // the last clear (or the entry's start) from a chain made since then too,
  // otherwise 0; and, above it, where that string stands in the window, or
  // kGone once it has left it. One word, so one load finds both.
  std::uint32_t *const string = stringEntry_.get();
  std::uint8_t *const window = window_.get();
  for (int c = 255; c >= 0; --c) {
    prefix[c] = 0;
    suffix[c] = static_cast<std::uint8_t>(c);
  }
  int nextFree = FirstFreeCode;
  nextFreeCode = nextFree;
  const int ceiling = codeCeiling;

  std::size_t pos = 0;    // where the next string goes in the window
  std::size_t handed = 0; // window bytes before this one are delivered

  int previousCode = readCode(reader, nextFree);
  if (previousCode < 0)
    return;
  int firstByte = previousCode;
  window[pos++] = static_cast<std::uint8_t>(firstByte);
  if (firstByte > 255) {
    // A damaged first code above 255 is delivered whole, as a value.
    if (method == Crunched)
      expandRun(static_cast<std::int16_t>(firstByte));
    else
      emitByte(static_cast<std::int16_t>(firstByte));
    handed = pos;
  }
  std::uint32_t previousPlace = 0; // where the string delivered last begins
  std::size_t previousLength = 1;

  for (;;) {
    int code = readCode(reader, nextFree);
    if (code < 0)
      break;
    if (code == ClearCode) [[unlikely]] {
      for (int c = 255; c >= 0; --c)
        prefix[c] = 0;
      std::memset(string + 256, 0,
                  sizeof(std::uint32_t) * static_cast<std::size_t>(nextFree - 256));
      reader.clearPending = true;
      reader.groupBitEnd = 0;
      nextFree = 256;
      code = readCode(reader, nextFree);
      if (code < 0)
        break;
    }
    const bool previousSound = previousCode < 256 || (string[previousCode] & kLengthMask) != 0;
    std::uint8_t *dest = window + pos;
    std::size_t n;
    if (code < 256) {
      dest[0] = static_cast<std::uint8_t>(code);
      firstByte = code;
      n = 1;
    } else if (const std::uint32_t known = string[code]; (known & kLengthMask) != 0) {
      // A string made since the clear from entries made since then: copied
      // from where it was first written, or walked if that has left the window.
      n = known & kLengthMask;
      const std::uint32_t place = known >> kLengthBits;
      if (place != kGone) [[likely]] {
        const std::uint8_t *from = window + place;
        firstByte = from[0];
        copyForward(dest, from, n);
      } else {
        int c = code;
        for (std::size_t i = n - 1; i > 0; --i) {
          dest[i] = suffix[c];
          c = prefix[c];
        }
        dest[0] = static_cast<std::uint8_t>(c);
        firstByte = c;
      }
      // The string now stands here too, nearer: copy it from here next time.
      string[code] = static_cast<std::uint32_t>(pos << kLengthBits) | static_cast<std::uint32_t>(n);
    } else if (code >= nextFree && previousSound) [[unlikely]] {
      // The string about to be made: the string delivered last, then its
      // first byte once more.
      n = previousLength + 1;
      copyForward(dest, dest - previousLength, previousLength);
      dest[previousLength] = static_cast<std::uint8_t>(firstByte);
    } else {
      // A chain through entries this entry did not make: the table walk,
      // bounded by decodeStack.
      std::size_t top = 0;
      int c = code;
      if (code >= nextFree) {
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
      firstByte = stack[top];
      n = top + 1;
      for (std::size_t i = 0; i < n; ++i)
        dest[i] = stack[top - i];
    }

    if (nextFree < ceiling) {
      prefix[nextFree] = static_cast<std::uint16_t>(previousCode);
      suffix[nextFree] = static_cast<std::uint8_t>(firstByte);
      string[nextFree] = previousSound ? (previousPlace << kLengthBits) |
                                             static_cast<std::uint32_t>(previousLength + 1)
                                       : 0;
      ++nextFree;
      if (nextFree > reader.widthMaxCode)
        reader.groupBitEnd = 0; // the width grows at the next code
    }
    previousPlace = static_cast<std::uint32_t>(pos);
    previousLength = n;
    pos += n;
    previousCode = code;
    if (pos > kWindowSize) [[unlikely]] {
      lzwDeliver(window + handed, pos - handed);
      std::size_t drop = pos - kWindowKeep;
      std::memmove(window, window + drop, kWindowKeep);
      slidePlaces(string, nextFree, drop);
      previousPlace -= static_cast<std::uint32_t>(drop);
      pos = kWindowKeep;
      handed = pos;
    }
  }
  nextFreeCode = nextFree;
  codeReader = reader;
  lzwDeliver(window + handed, pos - handed);
  // Leave no length behind for the next entry.
  std::memset(string + 256, 0, sizeof(std::uint32_t) * static_cast<std::size_t>(nextFree - 256));
}

} // namespace pellory
