// The rare steps of the string-tail LZW decoder: codes that are neither a
// known string nor the code about to be made from a known one, the table
// walk for them, and the clear code.
#include "unpack/lzw_tails.h"

namespace pellory {

LzwTailDecoder::LzwTailDecoder()
    : table_(std::make_unique<LzwTailEntry[]>(kCodeLimit)),
      decodeStack_(std::make_unique<std::uint8_t[]>(kStackSize)),
      out_(std::make_unique_for_overwrite<std::uint8_t[]>(kBlockSize + kBlockSlack)) {
  // The single bytes are known strings of their own, the same for every
  // entry: the walk ends at them and takes the code for the byte.
  for (unsigned c = 0; c < 256; ++c) {
    table_[c].tail = atOffset(c, 0);
    table_[c].fields = LzwTailEntry::pack(1, 0, 0, c, c);
  }
}

void LzwTailDecoder::forgetEntries(unsigned from, unsigned to) {
  for (unsigned c = from; c < to; ++c)
    table_[c].forget();
}

void LzwTailDecoder::makeEntry(State &s, std::uint8_t suffix) {
  if (s.nextFree >= s.ceiling)
    return;
  LzwTailEntry &made = table_[s.nextFree];
  // Entry 256 is never known: code 256 is the clear code wherever the fast
  // loop could meet it.
  if (s.previousLength != 0 && s.nextFree != 256) {
    const unsigned k = s.previousLength & 7;
    made.tail = (k != 0 ? s.previousTail : 0) | atOffset(suffix, k);
    made.fields =
        LzwTailEntry::pack(s.previousLength + 1, k != 0 ? s.previousFront : s.previousCode,
                           s.previousCode, s.firstByte, suffix);
  } else {
    made.fields = LzwTailEntry::pack(0, 0, s.previousCode, 0, suffix);
  }
  ++s.nextFree;
}

std::size_t LzwTailDecoder::walkString(State &s, unsigned code) {
  std::uint8_t *const stack = decodeStack_.get();
  const LzwTailEntry *const t = table_.get();
  std::uint8_t *const dest = out_.get() + s.pos;
  std::size_t top = 0;
  unsigned c = code;
  if (code >= s.nextFree) {
    stack[top++] = s.firstByte;
    c = s.previousCode;
  }
  while (c >= 256) {
    if (const std::size_t known = t[c].length(); known != 0) {
      // A known string: the walk would lay exactly its bytes.
      if (top + known > kStackSize)
        return 0;
      writeKnown(t, dest, t[c].tail, t[c].length(), t[c].front());
      for (std::size_t i = 0; i < top; ++i)
        dest[known + i] = stack[top - 1 - i];
      return top + known;
    }
    if (top == kStackSize)
      return 0;
    stack[top++] = t[c].suffix();
    c = t[c].prefix();
  }
  if (top == kStackSize)
    return 0;
  stack[top] = static_cast<std::uint8_t>(c);
  for (std::size_t i = 0; i <= top; ++i)
    dest[i] = stack[top - i];
  return top + 1;
}

bool LzwTailDecoder::decodeCode(State &s, unsigned code) {
  const LzwTailEntry *const t = table_.get();
  std::uint8_t *const dest = out_.get() + s.pos;
  std::size_t length;
  std::uint8_t first;
  if (const LzwTailEntry &e = t[code]; e.length() != 0) {
    writeKnown(t, dest, e.tail, e.length(), e.front());
    length = e.length();
    first = e.first();
  } else if (code >= s.nextFree && s.previousLength != 0) {
    // The code about to be made (or one above it), after a known string:
    // that string and its own first byte.
    const unsigned k = s.previousLength & 7;
    writeKnown(t, dest, (k != 0 ? s.previousTail : 0) | atOffset(s.firstByte, k),
               s.previousLength + 1, k != 0 ? s.previousFront : s.previousCode);
    length = s.previousLength + 1;
    first = s.firstByte;
  } else {
    length = walkString(s, code);
    if (length == 0)
      return false;
    first = dest[0];
  }
  makeEntry(s, first);
  s.pos += length;
  s.previousCode = code;
  s.firstByte = first;
  const LzwTailEntry &now = t[code];
  s.previousLength = now.length();
  s.previousTail = now.tail;
  s.previousFront = now.front();
  return true;
}

} // namespace pellory
