// Crunched (method 8) and squashed (method 9) entries: LZW with codes that
// grow from 9 bits to 12 or 13 (the code stream: lzw_code_reader.h).
//
// Stream layout. Crunched data begin with one byte that must be 12, and
// their decoded bytes are run-length encoded; squashed data have no such
// byte and their decoded bytes are the file's. Then the codes: 0 to 255
// stand for themselves as single bytes, 256 is the clear code, and every
// code decoded after an entry's first makes one table entry, numbered from
// 257 up (FirstFreeCode) while numbers are left below 2^widthLimit. An entry
// is the string of the code before it followed by the first byte of the
// string of its own code; a code at or above nextFreeCode stands for the
// entry about to be made, the string delivered last and its own first byte
// again. After a clear the numbers start again at 256: the code after the
// clear is decoded as any code (256 included, which is then no clear) and
// makes entry 256 out of the code before the clear.
//
// Tables, allocated once at start-up and used by every entry of the run:
//   the string table (lzw_table.h), 8192 entries that hold prefixTable and
//                   suffixTable and each known string's tail;
//   decodeStack     where a string is laid down from its last byte to its
//                   first when its chain must be walked;
//   the output block, where strings are written and which is handed on
//                   whole when it fills.
// Entries from 256 up keep their prefix and suffix from earlier entries of
// the run until they are made again, so a damaged stream can reach them.
//
// Decoding a string. A known string is written from its tails. Every other
// chain (one that runs into entries of an earlier entry or from before the
// clear, entries not yet made, or a loop) is walked on decodeStack, and a
// chain longer than decodeStack ends the entry's decoding: nothing of that
// string, nor anything after it, is delivered. Valid data never need more
// than 7936 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "archive/reporter.h"
#include "unpack/byte_sink.h"
#include "unpack/lzw_code_reader.h"
#include "unpack/lzw_table.h"
#include "unpack/packed_source.h"
#include "unpack/run_length.h"

namespace pellory {

class LzwDecoder {
public:
  LzwDecoder(PackedSource &source, RunLength &runLength, ByteSink &sink, Reporter &reporter);
  ~LzwDecoder();
  LzwDecoder(const LzwDecoder &) = delete;
  LzwDecoder &operator=(const LzwDecoder &) = delete;

  // Start-up: the tables, the single bytes in them, and the output block.
  void allocateTables();

  // Decodes the whole entry of method 8 or 9; fatal when a crunched entry
  // does not begin with 12.
  void decodeLzw(int method);

  // Decoded bytes are handed on once the block holds this many: all of them,
  // and the block starts again empty. Strings are written forward from
  // where the block stands and nothing reads the bytes already decoded, so
  // the block need hold nothing over.
  static constexpr std::size_t kBlockSize = std::size_t{16} << 10;

private:
  // Room behind kBlockSize: a whole group of 8 known strings (or one walked
  // string) with its 8-byte overreach, started before the block was full.
  static constexpr std::size_t kBlockSlack = 8 * kLongestKnown + 16;
  static_assert(kLzwTableSize + 8 <= kBlockSlack);

  void decodeCodes(LzwCodeReader &reader, LzwStrings &s);
  // Whole groups through the fast loop while they come, handing full
  // blocks on.
  void decodeGroups(LzwCodeReader &reader, LzwStrings &s);
  template <unsigned W, bool Make> bool decodeGroupsOf(LzwCodeReader &reader, LzwStrings &s);
  bool decodeGroupsOfWidth(LzwCodeReader &reader, LzwStrings &s);

  // One code, by its kind: a clear, or a string delivered with the entry it
  // makes, or one that runs past decodeStack (Cut).
  enum class CodeStep : std::uint8_t { Decoded, Cleared, Cut };
  CodeStep decodeCode(LzwCodeReader &reader, LzwStrings &s, unsigned code);
  // Lays the string of `code` down by the format's walk (code at or above
  // nextFreeCode: firstByte, then the walk of previousCode) and writes it at
  // the block's pos. Its length, or 0 when it runs past decodeStack.
  std::size_t walkString(const LzwStrings &s, unsigned code);
  // Makes entry nextFreeCode out of the string delivered last and `suffix`
  // (the first byte of the string just decoded), when the table has room.
  void makeEntry(LzwCodeReader &reader, LzwStrings &s, std::uint8_t suffix);
  // Entries from..to-1 are no longer known.
  void forgetEntries(unsigned from, unsigned to);

  // Hands decoded bytes on: to the run-length step for crunched data,
  // straight to the sink for squashed data; deliverValue a whole value.
  void deliver(const std::uint8_t *p, std::size_t n);
  void deliverValue(int value);
  // Hands every decoded byte of the block on.
  void deliverBlock(LzwStrings &s);

  PackedSource &source_;
  RunLength &runLength_;
  ByteSink &sink_;
  Reporter &reporter_;
  int method_ = Squashed;
  struct TableFree {
    void operator()(LzwTailEntry *p) const;
  };
  std::unique_ptr<LzwTailEntry[], TableFree> table_; // kLzwCodeLimit entries
  std::unique_ptr<std::uint8_t[]> decodeStack_;
  std::unique_ptr<std::uint8_t[]> out_; // kBlockSize + kBlockSlack
  std::uint8_t codeGroup_[kCodeGroupSize] = {};
};

} // namespace pellory
