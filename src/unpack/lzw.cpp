#include "unpack/lzw.h"

#include <cstdlib>
#include <new>

#include "unpack/lzw_fast_loop.h"

namespace pellory {

namespace {

// The kinds of code, as the decoding loop sorts them.
enum class CodeKind : std::uint8_t {
  Literal,     // 0 to 255: the byte itself
  Clear,       // 256, unless it is the code right after a clear
  KnownString, // an entry whose string is known: written from its tails
  NextString,  // the entry about to be made (or above), after a known string
  Chain,       // any other: walked through prefix and suffix on decodeStack
};

// Right after a clear, nextFreeCode is 256 (entry 256 is made by the next
// code, and never again before the next clear): then 256 is no clear.
CodeKind kindOf(unsigned code, const LzwStrings &s, const LzwTailEntry *t) {
  if (code < 256)
    return CodeKind::Literal;
  if (code == ClearCode && s.nextFreeCode != ClearCode)
    return CodeKind::Clear;
  if (t[code].length() != 0)
    return CodeKind::KnownString;
  if (code >= s.nextFreeCode && s.previousLength != 0)
    return CodeKind::NextString;
  return CodeKind::Chain;
}

} // namespace

void LzwDecoder::TableFree::operator()(LzwTailEntry *p) const {
  std::free(p);
}

LzwDecoder::LzwDecoder(PackedSource &source, RunLength &runLength, ByteSink &sink,
                       Reporter &reporter)
    : source_(source), runLength_(runLength), sink_(sink), reporter_(reporter) {}

LzwDecoder::~LzwDecoder() = default;

// The table starts zero-filled, as the format's tables do; calloc leaves its
// pages untouched until an entry reaches them. The single bytes are known
// strings of their own, the same for every entry.
void LzwDecoder::allocateTables() {
  table_.reset(static_cast<LzwTailEntry *>(std::calloc(kLzwCodeLimit, sizeof(LzwTailEntry))));
  if (!table_)
    throw std::bad_alloc();
  for (unsigned c = 0; c < 256; ++c) {
    table_[c].tail = tailByteAt(c, 0);
    table_[c].fields = LzwTailEntry::pack(1, 0, 0, c, c);
  }
  decodeStack_ = std::make_unique_for_overwrite<std::uint8_t[]>(kLzwTableSize);
  out_ = std::make_unique_for_overwrite<std::uint8_t[]>(kBlockSize + kBlockSlack);
}

void LzwDecoder::decodeLzw(int method) {
  method_ = method;
  if (method == Crunched && source_.nextPackedByte() != 12)
    reporter_.fatalError("File crunched with wrong number of bits");
  const int widthLimit = method == Crunched ? 12 : 13;
  LzwCodeReader reader(source_, codeGroup_, widthLimit);
  LzwStrings s;
  s.codeCeiling = 1u << widthLimit;
  const int first = reader.readCode();
  if (first < 0)
    return;
  // The first code makes no entry. A damaged one above 255 is delivered
  // whole, as a value, and stands for no known string.
  s.previousCode = static_cast<unsigned>(first);
  s.firstByte = static_cast<std::uint8_t>(first);
  if (first > 255) {
    deliverValue(first);
  } else {
    out_[s.pos++] = static_cast<std::uint8_t>(first);
    s.previousLength = 1;
    s.previousTail = table_[static_cast<unsigned>(first)].tail;
  }
  decodeCodes(reader, s);
  deliverBlock(s);
  // Between entries no entry above 255 is known.
  forgetEntries(256, s.nextFreeCode);
}

// Every code after the first: whole groups through the fast loop while they
// come, then the one code it leaves.
void LzwDecoder::decodeCodes(LzwCodeReader &reader, LzwStrings &s) {
  for (bool afterClear = false;;) {
    // The code after a clear makes entry 256, which the fast loop must not.
    if (!afterClear)
      decodeGroups(reader, s);
    if (s.pos >= kBlockSize)
      deliverBlock(s);
    const int code = reader.readCode();
    if (code < 0)
      return;
    const CodeStep step = decodeCode(reader, s, static_cast<unsigned>(code));
    if (step == CodeStep::Cut)
      return; // longer than decodeStack: the entry ends here
    afterClear = step == CodeStep::Cleared;
  }
}

void LzwDecoder::decodeGroups(LzwCodeReader &reader, LzwStrings &s) {
  while (reader.bits.bitCount < reader.codeWidth && s.previousLength != 0 &&
         decodeGroupsOfWidth(reader, s))
    deliverBlock(s);
}

template <unsigned W, bool Make>
bool LzwDecoder::decodeGroupsOf(LzwCodeReader &reader, LzwStrings &s) {
  const auto growAt = static_cast<unsigned>(reader.widthMaxCode) + 1;
  LzwFastLoop<W, Make> loop(table_.get(), out_.get(), s);
  const bool blockFull = loop.run(source_, reader, out_.get() + kBlockSize,
                                  growAt < s.codeCeiling ? growAt : s.codeCeiling);
  loop.save(s, out_.get());
  reader.entryMade(static_cast<int>(s.nextFreeCode));
  return blockFull;
}

// The fast loop for the width at hand; false when a group cannot go whole
// through it, because the width would change inside it.
bool LzwDecoder::decodeGroupsOfWidth(LzwCodeReader &reader, LzwStrings &s) {
  if (s.nextFreeCode == s.codeCeiling) {
    // The table is full, so the width is at its limit.
    return reader.codeWidth == 12 ? decodeGroupsOf<12, false>(reader, s)
                                  : decodeGroupsOf<13, false>(reader, s);
  }
  const auto growAt = static_cast<unsigned>(reader.widthMaxCode) + 1;
  if (s.nextFreeCode + 8 > growAt || s.nextFreeCode + 8 > s.codeCeiling)
    return false;
  switch (reader.codeWidth) {
  case 9:
    return decodeGroupsOf<9, true>(reader, s);
  case 10:
    return decodeGroupsOf<10, true>(reader, s);
  case 11:
    return decodeGroupsOf<11, true>(reader, s);
  case 12:
    return decodeGroupsOf<12, true>(reader, s);
  default:
    return decodeGroupsOf<13, true>(reader, s);
  }
}

LzwDecoder::CodeStep LzwDecoder::decodeCode(LzwCodeReader &reader, LzwStrings &s, unsigned code) {
  const LzwTailEntry *const t = table_.get();
  std::uint8_t *const dest = out_.get() + s.pos;
  std::size_t length = 0;
  std::uint8_t first = 0;
  switch (kindOf(code, s, t)) {
  case CodeKind::Clear:
    forgetEntries(256, s.nextFreeCode);
    reader.clear();
    s.nextFreeCode = 256;
    if (s.previousCode > 255)
      s.previousLength = 0;
    return CodeStep::Cleared;
  case CodeKind::Literal:
    dest[0] = first = static_cast<std::uint8_t>(code);
    length = 1;
    break;
  case CodeKind::KnownString:
    writeKnownString(t, dest, t[code].tail, t[code].length(), t[code].front());
    length = t[code].length();
    first = t[code].first();
    break;
  case CodeKind::NextString: {
    // The string delivered last and its own first byte.
    writeKnownString(t, dest, s.grownTail(s.firstByte), s.previousLength + 1, s.grownFront());
    length = s.previousLength + 1;
    first = s.firstByte;
    break;
  }
  case CodeKind::Chain:
    length = walkString(s, code);
    if (length == 0)
      return CodeStep::Cut;
    first = dest[0];
    break;
  }
  makeEntry(reader, s, first);
  s.pos += length;
  s.previousCode = code;
  s.firstByte = first;
  const LzwTailEntry &now = t[code];
  s.previousLength = now.length();
  s.previousTail = now.tail;
  s.previousFront = now.front();
  return CodeStep::Decoded;
}

std::size_t LzwDecoder::walkString(const LzwStrings &s, unsigned code) {
  std::uint8_t *const stack = decodeStack_.get();
  const LzwTailEntry *const t = table_.get();
  std::uint8_t *const dest = out_.get() + s.pos;
  std::size_t top = 0;
  unsigned c = code;
  if (code >= s.nextFreeCode) {
    stack[top++] = s.firstByte;
    c = s.previousCode;
  }
  while (c >= 256) {
    if (const std::size_t known = t[c].length(); known != 0) {
      // A known string: the walk would lay exactly its bytes.
      if (top + known > kLzwTableSize)
        return 0;
      writeKnownString(t, dest, t[c].tail, t[c].length(), t[c].front());
      for (std::size_t i = 0; i < top; ++i)
        dest[known + i] = stack[top - 1 - i];
      return top + known;
    }
    if (top == kLzwTableSize)
      return 0;
    stack[top++] = t[c].suffix();
    c = t[c].prefix();
  }
  if (top == kLzwTableSize)
    return 0;
  stack[top] = static_cast<std::uint8_t>(c);
  for (std::size_t i = 0; i <= top; ++i)
    dest[i] = stack[top - i];
  return top + 1;
}

void LzwDecoder::makeEntry(LzwCodeReader &reader, LzwStrings &s, std::uint8_t suffix) {
  if (s.nextFreeCode >= s.codeCeiling)
    return;
  LzwTailEntry &made = table_[s.nextFreeCode];
  // Entry 256 is never known: code 256 is the clear code wherever the fast
  // loop could meet it.
  if (s.previousLength != 0 && s.nextFreeCode != 256) {
    made.tail = s.grownTail(suffix);
    made.fields = LzwTailEntry::pack(s.previousLength + 1, s.grownFront(), s.previousCode,
                                     s.firstByte, suffix);
  } else {
    made.fields = LzwTailEntry::pack(0, 0, s.previousCode, 0, suffix);
  }
  ++s.nextFreeCode;
  reader.entryMade(static_cast<int>(s.nextFreeCode));
}

void LzwDecoder::forgetEntries(unsigned from, unsigned to) {
  for (unsigned c = from; c < to; ++c)
    table_[c].forget();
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

void LzwDecoder::deliverBlock(LzwStrings &s) {
  deliver(out_.get(), s.pos);
  s.pos = 0;
}

} // namespace pellory
