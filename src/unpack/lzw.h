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
//   prefixTable[c]  for c of 256 or more, the code of c's string without its
//                   last byte;
//   suffixTable[c]  the last byte of c's string, c itself for c below 256
//                   (set once);
//   decodeStack     where a string is laid down from its last byte to its
//                   first when its chain must be walked.
// Entries from 256 up keep what earlier entries of the run left in them
// until they are made again, so a damaged stream can reach them.
//
// Decoding a string. A string is walked through the tables only when it
// must be. For each entry made since the last clear (or the entry's start)
// from a chain made since then too, the decoder knows its length and where
// in the output window it was last written (stringTable); such a string is
// copied from there. Every other chain (one that runs into entries of an
// earlier entry or from before the clear, or loops) is walked on
// decodeStack, and a chain longer than decodeStack ends the entry's
// decoding: nothing of that string, nor anything after it, is written.
// Valid data never need more than 7936 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "archive/reporter.h"
#include "unpack/byte_sink.h"
#include "unpack/lzw_code_reader.h"
#include "unpack/packed_source.h"
#include "unpack/run_length.h"

namespace pellory {

constexpr int kLzwTableSize = 9103;
constexpr int ClearCode = 256;
constexpr int FirstFreeCode = 257;

// The tables, in one block (lzw.cpp).
struct LzwTables;

class LzwDecoder {
public:
  LzwDecoder(PackedSource &source, RunLength &runLength, ByteSink &sink, Reporter &reporter);
  ~LzwDecoder();
  LzwDecoder(const LzwDecoder &) = delete;
  LzwDecoder &operator=(const LzwDecoder &) = delete;

  // Start-up: the tables, zero-filled, and the output window.
  void allocateTables();

  // Decodes the whole entry of method 8 or 9; fatal when a crunched entry
  // does not begin with 12.
  void decodeLzw(int method);

private:
  void decodeCodes(int widthLimit);
  // Hands decoded bytes on: to the run-length step for crunched data,
  // straight to the sink for squashed data; deliverValue a whole value.
  void deliver(const std::uint8_t *p, std::size_t n);
  void deliverValue(int value);
  // The end of the entry: the window's bytes from `handed` to `end` are
  // delivered, and no known string is left behind for the next entry.
  void endStrings(std::size_t handed, std::size_t end, int nextFreeCode);
  // Delivers the window's bytes from `handed` to `end` and moves its last
  // bytes to the front.
  void slideWindow(std::size_t handed, std::size_t end, int nextFreeCode);

  PackedSource &source_;
  RunLength &runLength_;
  ByteSink &sink_;
  Reporter &reporter_;
  int method_ = Squashed;
  std::unique_ptr<LzwTables> tables_;
};

} // namespace pellory
