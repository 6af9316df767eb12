// Crunched (method 8) and squashed (method 9) entries: LZW with codes that
// grow from 9 bits to 12 or 13, decoded with string tails.
//
// Code stream. Codes are packed least significant bit first and read in
// groups of codeWidth bytes, 8 codes to a whole group. A new group starts
// when the group is used up, when the width grows and after a clear code; the
// unread rest of a group is then dropped. The last group may be short: it
// yields the whole codes that fit in it, and a group too short for one code
// yields none. Codes 0..255 are single bytes, 256 is the clear code, and
// table entries are made from 257 up, one for each code decoded after the
// first. The width grows at the first code read once nextFreeCode has passed
// the largest code of the current width, up to the limit (12 bits crunched,
// 13 squashed); a clear returns it to 9 bits, and the code after a clear
// makes entry 256 and is not itself taken for a clear. A code at or above
// nextFreeCode stands for the string delivered last and its own first byte.
// Crunched data begin with one byte that must be 12; their decoded bytes are
// run-length encoded, and the caller expands them.
//
// String tails. Each table entry keeps, besides the prefix and suffix of the
// format's table walk, its string's length, the string's last 1 to 8 bytes in
// one 64-bit word, the code of the string in front of those bytes, and the
// string's first byte. The string is cut into 8-byte pieces from its start;
// the tail is the last piece, and the front is the entry whose string is all
// the pieces before it (so a front's tail is always a whole 8 bytes). An entry
// made from a string whose tail has room takes that tail plus the new byte and
// the same front; otherwise it starts a new tail of one byte with the whole
// old string as its front. A string is written from its end: the tail goes to
// its place, then the front's tail 8 bytes before it, and so on to the start,
// one 8-byte store a piece. A store may reach up to 7 bytes past the string's
// end; the next string overwrites them, and the output block has room behind
// its end for them.
//
// Which strings are known. Tails describe only strings that are sound: a
// single byte, or an entry made since the last clear (or the start of this
// entry) from a previous code that was itself sound. Such a string is fixed
// until the next clear and at most 7937 bytes long. Any other string (a chain
// into entries an earlier archive entry left, entries before a clear, entries
// not yet made, a loop) is found by the format's walk of prefix and suffix,
// bounded by the 9103 bytes of decodeStack; a walk that runs past them (a
// loop: a chain without loops never visits an entry twice, so it is shorter)
// ends the entry's decoding, and nothing of that string nor after it is
// delivered. The prefix and suffix of entries 256 and up are kept across
// entries, as the walk of a later entry may reach them.
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

// The fast loop's steps are lambdas that must be inlined into it.
#if defined(__GNUC__) || defined(__clang__)
#define PELLORY_LZW_INLINE __attribute__((always_inline))
#else
#define PELLORY_LZW_INLINE
#endif

namespace pellory {

// The packed bytes of an entry, already unGarbled and limited to the entry's
// packedLength: the packed-byte source of the unpacking road.
//
//   take(dest, n)  copies up to n next bytes to dest and returns how many;
//                  fewer than n only at the end of the data.
//   lend()         the bytes at hand, contiguous, without taking them (count
//                  0 when none are; take() may still find more behind).
//   drop(n)        takes the first n bytes of what lend() showed.
// A source with no buffer of its own lends nothing.
struct LentBytes {
  const std::uint8_t *bytes = nullptr;
  std::size_t count = 0;
};

template <class S>
concept LzwPackedSource = requires(S s, std::uint8_t *dest, std::size_t n) {
  { s.take(dest, n) } -> std::same_as<std::size_t>;
  { s.lend() } -> std::same_as<LentBytes>;
  s.drop(n);
};

// Where decoded bytes go, in order: the byte sink for squashed data, the
// run-length step for crunched data.
//   deliver(p, n)       a block of decoded bytes: kBlockSize of them, the
//                       entry's last block fewer; p is the decoder's own
//                       block, valid until the call returns;
//   deliverValue(v)     a first code above 255, which stands for itself as a
//                       value: the run-length step takes it whole, the byte
//                       sink its low 8 bits (it is never a carriage return).
template <class S>
concept LzwOutput = requires(S s, const std::uint8_t *p, std::size_t n, std::uint16_t v) {
  s.deliver(p, n);
  s.deliverValue(v);
};

// One entry of the string table. prefix and suffix are the format's
// prefixTable and suffixTable; the rest describes the string of a known entry
// (length 0: not known, walk prefix and suffix instead). The small fields
// share one word, so that an entry is made with two stores:
//   bits 0-15 length   the string's length; 0 when not known
//   16-31     front    the entry of the string's first (length - 1) & ~7 bytes
//   32-47     prefix   the code of the string without its last byte
//   48-55     first    the string's first byte
//   56-63     suffix   the string's last byte
struct LzwTailEntry {
  std::uint64_t tail = 0; // the last 1..8 bytes, as a store lays them in memory; zeros behind
  std::uint64_t fields = 0;

  static std::uint64_t pack(unsigned length, unsigned front, unsigned prefix, unsigned first,
                            unsigned suffix) {
    return std::uint64_t{length} | std::uint64_t{front} << 16 | std::uint64_t{prefix} << 32 |
           std::uint64_t{first} << 48 | std::uint64_t{suffix} << 56;
  }
  unsigned length() const { return static_cast<unsigned>(fields & 0xFFFF); }
  unsigned front() const { return static_cast<unsigned>(fields >> 16) & 0xFFFF; }
  unsigned prefix() const { return static_cast<unsigned>(fields >> 32) & 0xFFFF; }
  std::uint8_t first() const { return static_cast<std::uint8_t>(fields >> 48); }
  std::uint8_t suffix() const { return static_cast<std::uint8_t>(fields >> 56); }
  void forget() { fields &= ~std::uint64_t{0xFFFF}; }
};
static_assert(sizeof(LzwTailEntry) == 16);

enum class LzwOutcome : std::uint8_t {
  EndOfData,     // the packed data ran out: the normal end
  StringTooLong, // a string ran past decodeStack; the decoding ended before it
  WrongBitCount, // a crunched entry whose first byte is not 12; nothing delivered
};

class LzwTailDecoder {
public:
  static constexpr int kStackSize = 9103; // decodeStack: the longest string a walk lays down
  static constexpr int kClearCode = 256;
  static constexpr int kFirstFreeCode = 257;
  static constexpr int kCodeLimit = 8192; // codes are at most 13 bits
  // Decoded bytes are handed on in blocks of this size (the last one shorter).
  static constexpr std::size_t kBlockSize = std::size_t{256} << 10;

  // Allocates the tables (zero-filled, as at start-up) and the output block.
  LzwTailDecoder();

  // Decodes one crunched (8) or squashed (9) entry from `source` into `sink`.
  // The tables carry over from the entries decoded before.
  template <LzwPackedSource Source, LzwOutput Sink>
  LzwOutcome decode(int method, Source &source, Sink &sink);

private:
  // A string of a known entry is at most this long (entry 8191 of a stream
  // without a clear: every entry one byte longer than the one before it).
  static constexpr std::size_t kLongestKnown = kCodeLimit - 255;
  // Room behind kBlockSize: a whole group of 8 known strings (or one walked
  // string) with its 8-byte overreach, started before the block was full.
  static constexpr std::size_t kBlockSlack = 8 * kLongestKnown + 16;
  static_assert(kStackSize + 8 <= kBlockSlack);
  // growAt once the width has reached its limit: never.
  static constexpr unsigned kNoGrowth = 1u << 16;

  // The state of one entry's decoding. Between codes:
  // - the code reader stands at bit bitPos of a group of the current width
  //   (its bytes in `group`, the first in the low bits); a code may start
  //   only below bitEnd, so that it lies wholly inside the group; bitEnd 0
  //   means no group;
  // - the width grows when nextFree reaches growAt (kNoGrowth at the limit);
  // - clearPending: a clear code came; the next code starts a 9-bit group;
  // - every entry from nextFree up, and entry 256 always, has length 0: only
  //   entries made since the last clear can be known, and code 256 is never
  //   taken as a string in the fast loop;
  // - the string delivered last is that of previousCode; its first byte is
  //   firstByte; previousLength is its length when it is known, else 0, and
  //   then previousTail and previousFront are those of its entry;
  // - out[0, pos) are decoded bytes not yet handed on; pos < kBlockSize
  //   before a code is decoded, except right after a group of the fast loop.
  struct State {
    __extension__ using Group = unsigned __int128;
    Group group = 0;
    unsigned bitPos = 0;
    unsigned bitEnd = 0;
    unsigned width = 9;
    unsigned growAt = 512;
    bool clearPending = false;
    unsigned widthLimit = 13;
    unsigned ceiling = 8192; // 2^widthLimit: no entry is made from here on
    unsigned nextFree = kFirstFreeCode;
    unsigned previousCode = 0;
    unsigned previousLength = 0;
    std::uint64_t previousTail = 0;
    unsigned previousFront = 0;
    std::uint8_t firstByte = 0;
    std::size_t pos = 0;
  };

  static std::uint64_t load64(const std::uint8_t *p) {
    std::uint64_t x;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&x, p, 8);
    } else {
      x = 0;
      for (int i = 7; i >= 0; --i)
        x = (x << 8) | p[i];
    }
    return x;
  }
  static std::uint32_t load32(const std::uint8_t *p) {
    std::uint32_t x;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&x, p, 4);
    } else {
      x = 0;
      for (int i = 3; i >= 0; --i)
        x = (x << 8) | p[i];
    }
    return x;
  }
  // The byte b at offset k (0..7) of a tail word.
  static std::uint64_t atOffset(std::uint64_t b, unsigned k) {
    if constexpr (std::endian::native == std::endian::little)
      return b << (8 * k);
    else
      return b << (56 - 8 * k);
  }

  // Writes a known string at dest, from its end to its start.
  static void writeKnown(const LzwTailEntry *t, std::uint8_t *dest, std::uint64_t tail,
                         unsigned length, unsigned front) {
    std::size_t at = (length - 1) & ~7u;
    std::memcpy(dest + at, &tail, 8);
    while (at != 0) {
      at -= 8;
      std::memcpy(dest + at, &t[front].tail, 8);
      front = t[front].front();
    }
  }

  // Makes entry nextFree out of the string delivered last and `suffix` (the
  // first byte of the string just decoded), when the table has room.
  void makeEntry(State &s, std::uint8_t suffix);

  // Lays the string of `code` down by the format's walk (code at or above
  // nextFree: firstByte, then the walk of previousCode) and writes it at
  // out[pos]. Returns its length, or 0 when it runs past decodeStack.
  std::size_t walkString(State &s, unsigned code);

  // Decodes `code` (not a clear, or the code right after one) and makes the
  // entry it brings. False when its string runs past decodeStack.
  bool decodeCode(State &s, unsigned code);

  // Clear code: entries 256 .. nextFree - 1 are no longer known.
  void forgetEntries(unsigned from, unsigned to);

  // The next code by the group rule, or -1 when the data hold no further code.
  template <class Source> int readCode(State &s, Source &source);

  // The fast loop: whole groups of width W, every code a known string or the
  // code about to be made, while the output block has room and the width
  // stays. Starts and ends at a group boundary unless a code needs more: then
  // the group is left in s at that code. True when it stopped at a group
  // boundary for a full output block only.
  template <unsigned W, bool Make, class Source> bool decodeGroups(State &s, Source &source);
  template <class Source> bool decodeGroupsOfWidth(State &s, Source &source);

  // Hands out[0, kBlockSize) on and moves what lies behind it to the front.
  template <class Sink> void deliverBlock(State &s, Sink &sink);

  std::unique_ptr<LzwTailEntry[]> table_; // kCodeLimit entries
  std::unique_ptr<std::uint8_t[]> decodeStack_;
  std::unique_ptr<std::uint8_t[]> out_; // kBlockSize + kBlockSlack
};

// --- The code reader ----------------------------------------------------------

template <class Source> int LzwTailDecoder::readCode(State &s, Source &source) {
  if (s.clearPending || s.bitPos >= s.bitEnd || s.nextFree >= s.growAt) {
    if (s.clearPending) {
      s.width = 9;
      s.growAt = 512;
      s.clearPending = false;
    } else if (s.nextFree >= s.growAt) {
      ++s.width;
      s.growAt = s.width == s.widthLimit ? kNoGrowth : 1u << s.width;
    }
    std::uint8_t bytes[16] = {};
    std::size_t got;
    const LentBytes lent = source.lend();
    if (lent.count >= s.width) {
      std::memcpy(bytes, lent.bytes, s.width);
      source.drop(s.width);
      got = s.width;
    } else {
      got = source.take(bytes, s.width);
    }
    s.group = 0;
    for (std::size_t i = got; i-- > 0;)
      s.group = (s.group << 8) | bytes[i];
    s.bitPos = 0;
    // No byte left means no code; so does a group too short for one code.
    if (8 * got < s.width) {
      s.bitEnd = 0;
      return -1;
    }
    s.bitEnd = static_cast<unsigned>(8 * got) - (s.width - 1);
  }
  const auto code = static_cast<unsigned>(s.group >> s.bitPos) & ((1u << s.width) - 1);
  s.bitPos += s.width;
  return static_cast<int>(code);
}

// --- The fast loop ---------------------------------------------------------------

template <unsigned W, bool Make, class Source>
bool LzwTailDecoder::decodeGroups(State &s, Source &source) {
  static_assert(W >= 9 && W <= 13);
  constexpr unsigned kMask = (1u << W) - 1;
  // Each code is read with a 4-byte load at its first byte, which may reach
  // 3 bytes past its group: a group is read where it was lent while 16 bytes
  // are lent, else it is taken into a buffer of its own.
  LentBytes lent = source.lend();
  const std::uint8_t *in = lent.bytes;
  std::size_t left = lent.count;
  std::uint8_t own[16] = {};
  LzwTailEntry *const t = table_.get();
  std::uint8_t *const out = out_.get();
  std::uint8_t *const blockEnd = out + kBlockSize;
  std::uint8_t *dest = out + s.pos;
  // With Make, a whole group makes its 8 entries below this; without, the
  // table is full and no entry is made.
  const unsigned makeLimit = s.growAt < s.ceiling ? s.growAt : s.ceiling;
  unsigned nextFree = s.nextFree;
  // The string delivered last, as the fields of its entry.
  unsigned previousCode = s.previousCode;
  std::uint64_t previousTail = s.previousTail;
  std::uint64_t previousFields =
      LzwTailEntry::pack(s.previousLength, s.previousFront, 0, s.firstByte, 0);

  // The entry that the string delivered last and one more byte make: the
  // tail grows while it has room, else a new tail of that byte starts with
  // the whole string delivered last as its front.
  auto extended = [&](std::uint64_t byte, std::uint64_t &tail,
                      std::uint64_t &fields) PELLORY_LZW_INLINE {
    const auto k = static_cast<unsigned>(previousFields & 7);
    const std::uint64_t room = 0 - std::uint64_t{k != 0};
    tail = (previousTail & room) | atOffset(byte, k);
    fields = ((previousFields & (0x00FF00000000FFFFull | (0xFFFF0000ull & room))) + 1) |
             ((std::uint64_t{previousCode} << 16) & ~room) | std::uint64_t{previousCode} << 32 |
             byte << 56;
  };

  // One code: false when it is neither known nor the code about to be made
  // (decodeCode takes it then).
  auto step = [&](unsigned code) PELLORY_LZW_INLINE {
    std::uint64_t tail = t[code].tail;
    std::uint64_t fields = t[code].fields;
    if ((fields & 0xFFFF) == 0) [[unlikely]] {
      if (!Make || code != nextFree)
        return false;
      // The code about to be made: the string delivered last and its own
      // first byte, which is the entry this code makes.
      extended((previousFields >> 48) & 0xFF, tail, fields);
    }
    writeKnown(t, dest, tail, static_cast<unsigned>(fields & 0xFFFF),
               static_cast<unsigned>(fields >> 16) & 0xFFFF);
    if constexpr (Make) {
      extended((fields >> 48) & 0xFF, t[nextFree].tail, t[nextFree].fields);
      ++nextFree;
    }
    dest += fields & 0xFFFF;
    previousCode = code;
    previousTail = tail;
    previousFields = fields;
    return true;
  };
  // The group at g, up to its first code that is neither: the count of its
  // codes taken, 8 for all.
  auto decodeGroup = [&](const std::uint8_t *g) PELLORY_LZW_INLINE {
    unsigned done = 8;
    [&]<std::size_t... J>(std::index_sequence<J...>) PELLORY_LZW_INLINE {
      ((step((load32(g + J * W / 8) >> (J * W % 8)) & kMask) || (done = J, false)) && ...);
    }
    (std::make_index_sequence<8>{});
    return done;
  };
  // Leaves the group of `bytes` bytes at g to the code reader, standing at
  // its code `done`.
  auto leaveGroup = [&](const std::uint8_t *g, unsigned done, unsigned bytes) {
    State::Group group = 0;
    for (unsigned i = bytes; i-- > 0;)
      group = (group << 8) | g[i];
    s.group = group;
    s.bitPos = done * W;
    // A short last group yields the codes that fit in it, if any.
    s.bitEnd = 8 * bytes >= W ? 8 * bytes - (W - 1) : 0;
  };

  // Stopped at a group boundary, s keeps bitPos >= bitEnd: no group.
  bool blockFull = false;
  for (;;) {
    if (dest >= blockEnd) {
      blockFull = true;
      break;
    }
    if (Make && nextFree + 8 > makeLimit)
      break;
    if (left >= 16) [[likely]] {
      const unsigned done = decodeGroup(in);
      in += W;
      left -= W;
      if (done < 8) [[unlikely]] {
        leaveGroup(in - W, done, W);
        break;
      }
      continue;
    }
    source.drop(static_cast<std::size_t>(in - lent.bytes));
    const auto got = static_cast<unsigned>(source.take(own, W));
    const unsigned done = got == W ? decodeGroup(own) : 0;
    lent = source.lend();
    in = lent.bytes;
    left = lent.count;
    if (done < 8) {
      leaveGroup(own, done, got);
      break;
    }
  }
  source.drop(static_cast<std::size_t>(in - lent.bytes));
  s.pos = static_cast<std::size_t>(dest - out);
  s.nextFree = nextFree;
  s.previousCode = previousCode;
  s.previousTail = previousTail;
  s.previousLength = static_cast<unsigned>(previousFields & 0xFFFF);
  s.previousFront = static_cast<unsigned>(previousFields >> 16) & 0xFFFF;
  s.firstByte = static_cast<std::uint8_t>(previousFields >> 48);
  return blockFull;
}

template <class Source> bool LzwTailDecoder::decodeGroupsOfWidth(State &s, Source &source) {
  if (s.nextFree == s.ceiling) {
    // The table is full, so the width is at its limit.
    return s.width == 12 ? decodeGroups<12, false>(s, source) : decodeGroups<13, false>(s, source);
  }
  if (s.nextFree + 8 > s.growAt || s.nextFree + 8 > s.ceiling)
    return false;
  switch (s.width) {
  case 9:
    return decodeGroups<9, true>(s, source);
  case 10:
    return decodeGroups<10, true>(s, source);
  case 11:
    return decodeGroups<11, true>(s, source);
  case 12:
    return decodeGroups<12, true>(s, source);
  default:
    return decodeGroups<13, true>(s, source);
  }
}

template <class Sink> void LzwTailDecoder::deliverBlock(State &s, Sink &sink) {
  std::uint8_t *const out = out_.get();
  sink.deliver(out, kBlockSize);
  s.pos -= kBlockSize;
  std::memcpy(out, out + kBlockSize, s.pos);
}

// --- One entry ---------------------------------------------------------------------

template <LzwPackedSource Source, LzwOutput Sink>
LzwOutcome LzwTailDecoder::decode(int method, Source &source, Sink &sink) {
  State s;
  if (method == 8) {
    s.widthLimit = 12;
    std::uint8_t bits = 0;
    if (source.take(&bits, 1) != 1 || bits != 12)
      return LzwOutcome::WrongBitCount;
  }
  s.ceiling = 1u << s.widthLimit;

  int first = readCode(s, source);
  if (first < 0)
    return LzwOutcome::EndOfData;
  s.previousCode = static_cast<unsigned>(first);
  s.firstByte = static_cast<std::uint8_t>(first);
  if (first > 255) {
    // A damaged first code: a value, and no known string.
    sink.deliverValue(static_cast<std::uint16_t>(first));
  } else {
    out_[s.pos++] = static_cast<std::uint8_t>(first);
    s.previousLength = 1;
    s.previousTail = table_[static_cast<std::size_t>(first)].tail;
  }

  LzwOutcome outcome = LzwOutcome::EndOfData;
  for (;;) {
    // Whole groups of known strings while they come, then the one code that
    // the fast loop leaves: a clear, a new width, a string not known.
    while (s.bitPos >= s.bitEnd && !s.clearPending && s.previousLength != 0 &&
           decodeGroupsOfWidth(s, source))
      deliverBlock(s, sink);
    if (s.pos >= kBlockSize)
      deliverBlock(s, sink);
    int code = readCode(s, source);
    if (code < 0)
      break;
    if (code == kClearCode) {
      forgetEntries(256, s.nextFree);
      s.clearPending = true;
      s.nextFree = 256;
      if (s.previousCode > 255)
        s.previousLength = 0;
      code = readCode(s, source);
      if (code < 0)
        break;
    }
    if (!decodeCode(s, static_cast<unsigned>(code))) {
      outcome = LzwOutcome::StringTooLong;
      break;
    }
  }
  while (s.pos >= kBlockSize)
    deliverBlock(s, sink);
  if (s.pos > 0)
    sink.deliver(out_.get(), s.pos);
  // Between entries no entry above 255 is known.
  forgetEntries(256, s.nextFree);
  return outcome;
}

} // namespace pellory
