// The unpacking of one entry: from the archive's packed bytes to the bytes of
// the extracted file.
//
// A byte's road:
//   readArchiveByte -> nextPackedByte (the entry's packedLength, unGarbling)
//     -> the method's decoder (run-length, squeeze, LZW)
//     -> emitByte (CRC-16) -> writeExtractByte (a linefeed after each carriage
//        return of a Mac TEXT file) -> the extract file.
// The decoders push their bytes through a staging block, so the CRC and the
// write see whole blocks; the result is the same as one byte at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "archive/archive_reader.h"
#include "archive/buffered_file.h"
#include "archive/reporter.h"
#include "unpack/crc16.h"

namespace pellory {

// The run-length step's two states (repeat marker 90h).
enum class RunState : std::uint8_t { Normal = 0, AfterMarker = 1 };
constexpr std::int16_t RepeatMarker = 0x90;

// One node of a squeeze decode tree: the child for bit 0 and for bit 1. A
// child of 0 or more is a node index; a negative one is a leaf whose symbol
// is -(child + 1), 256 being the end of the data.
struct SqueezeNode {
  std::int16_t child[2];
};
constexpr std::int16_t EndOfDataSymbol = 256;

// LZW tables, sized for 13-bit codes and allocated once at start-up.
constexpr int kLzwTableSize = 9103;
constexpr int ClearCode = 256;
constexpr int FirstFreeCode = 257;

// Where the LZW code reader stands in the code stream. Codes are read from a
// group of codeWidth bytes (8 codes); a code may start only below
// groupBitEnd, so that it lies wholly inside the group.
struct LzwCodeReader {
  __extension__ using Group = unsigned __int128;
  Group codeGroup = 0; // the group's bytes, the first in the low bits
  int groupBitPos = 0; // where the next code starts
  int groupBitEnd = 0; // 0 makes the next read start a new group
  int codeWidth = 9;
  int widthMaxCode = 511;
  bool clearPending = false;
};

class Unpacker {
public:
  Unpacker(Reporter &reporter, ArchiveReader &archive, BufferedFile &extractFile,
           const CurrentEntry &entry, const std::string &password);

  // Start-up: the three LZW tables, zero-filled, and the staging blocks.
  void allocateTables();

  // Decodes the entry whose header was just read into the extract file and
  // gives the CRC verdict.
  void unpackEntry(const CurrentEntry &entry);

  // --- The byte source --------------------------------------------------
  // The next packed byte, unGarbled, or -1 once packedLength bytes are taken
  // or the archive has ended.
  std::int16_t nextPackedByte() {
    if (packedLeft == 0)
      return -1;
    --packedLeft;
    std::int16_t c = archive_.readArchiveByte();
    if (c < 0)
      return -1;
    return unGarble(c);
  }
  // Two packed bytes as a signed word, the first one high: -257 when both are
  // missing.
  std::int16_t nextPackedWord() {
    int first = nextPackedByte();
    int second = nextPackedByte();
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(first * 256 + second));
  }
  void startUnGarble() { garbleIndex = password_.empty() ? 0 : 1; }
  std::int16_t unGarble(std::int16_t value) {
    if (garbleIndex == 0)
      return value;
    if (static_cast<std::size_t>(garbleIndex) > password_.size())
      garbleIndex = 1;
    auto key = static_cast<std::uint8_t>(password_[static_cast<std::size_t>(garbleIndex - 1)]);
    ++garbleIndex;
    return static_cast<std::int16_t>(value ^ key);
  }
  // Up to `max` packed bytes at once, as that many nextPackedByte calls
  // would give them; returns how many (fewer only at the end of the data).
  std::size_t takePackedBytes(std::uint8_t *dest, std::size_t max);

  // --- The byte sink ----------------------------------------------------
  // The low 8 bits of value go into the CRC and on to the file.
  void emitByte(std::int16_t value) {
    if (value > 255) [[unlikely]] {
      emitWideValue(value);
      return;
    }
    stage_[stagePos_++] = static_cast<std::uint8_t>(value);
    if (stagePos_ == kStageSize)
      flushStage();
  }
  // emitByte of the same byte `count` times.
  void emitRepeat(std::uint8_t b, std::size_t count);
  // emitByte of each of n bytes.
  void emitSpan(const std::uint8_t *p, std::size_t n);
  // A block straight into the CRC and the file (the staging block first).
  void emitBytes(const std::uint8_t *p, std::size_t n);
  void flushStage() {
    if (stagePos_ > 0) {
      std::size_t n = stagePos_;
      stagePos_ = 0;
      emitBytes(stage_.get(), n);
    }
  }
  // The file side of the sink: the bytes, and a linefeed after every
  // carriage return while addLinefeeds is set. Not part of the CRC.
  void writeExtractBytes(const std::uint8_t *p, std::size_t n);

  // --- Run-length expansion (methods 3, 4, 8) ---------------------------
  // A byte, the marker 90h and a count n stand for n of that byte; 90h 0 is
  // one literal 90h. Whole values are compared: only 90h is the marker, and
  // after it the whole value is the count.
  void expandRun(std::int16_t value) {
    if (runState == RunState::Normal) {
      if (value == RepeatMarker) {
        runState = RunState::AfterMarker;
      } else {
        lastByte = value;
        emitByte(value);
      }
      return;
    }
    runState = RunState::Normal;
    if (value == 0)
      emitByte(RepeatMarker);
    else if (value > 1 && lastByte > 255)
      emitWideValue(lastByte, static_cast<std::size_t>(value - 1));
    else if (value > 1)
      emitRepeat(static_cast<std::uint8_t>(lastByte), static_cast<std::size_t>(value - 1));
  }
  // expandRun of each byte in turn; the literals between markers go on as
  // whole spans.
  void expandRunBlock(const std::uint8_t *p, std::size_t n);

  // --- Squeeze decoding (method 4) -------------------------------------
  void readSqueezeTree();
  std::int16_t nextSqueezedSymbol();

  // --- LZW decoding (methods 8 and 9) -----------------------------------
  void decodeLzw(int method);

  // Pipeline state, set up for every entry.
  std::uint16_t runningCrc = 0;
  std::uint32_t packedLeft = 0;
  std::int16_t garbleIndex = 0;
  RunState runState = RunState::Normal;
  // The last literal through the run-length step; kept across entries.
  std::int16_t lastByte = 0;

  // Squeeze state; the tree table is not cleared between entries.
  SqueezeNode squeezeTree[257] = {};
  std::int16_t treeNodeCount = 0;
  std::int16_t bitPos = 0;
  std::int16_t currentByte = 0;

  // LZW code reader state.
  bool restartCodeReader = true;
  int widthLimit = 13;
  int codeCeiling = 8192;
  int nextFreeCode = FirstFreeCode;
  LzwCodeReader codeReader;

  // LZW tables (start-up).
  std::unique_ptr<std::uint16_t[]> prefixTable;
  std::unique_ptr<std::uint8_t[]> suffixTable;
  std::unique_ptr<std::uint8_t[]> decodeStack;

private:
  static constexpr std::size_t kStageSize = 32768;

  // A value above 255, which only damaged data deliver (a squeeze leaf below
  // -257, a first LZW code above 255): its low 8 bits are written, but it is
  // not a carriage return, so it never gets a linefeed.
  void emitWideValue(std::int16_t value, std::size_t count = 1);
  void unpackStored();
  void unpackPacked();
  void unpackSqueezed();
  bool squeezeTreeValid() const;
  // The codes of up to kSqueezeLookupBits bits, looked up whole (see
  // unpackSqueezed); a code not in the table is walked bit by bit.
  static constexpr int kSqueezeLookupBits = 12;
  struct SqueezeLookup {
    std::int16_t symbol; // the leaf's symbol
    std::uint8_t length; // the code's length in bits; 0: longer than the table
  };
  void buildSqueezeLookup();
  void fillSqueezeLookup(int node, int depth, unsigned code);
  std::unique_ptr<SqueezeLookup[]> squeezeLookup_;

  // The LZW code reader: readCode takes the next code, starting a new group
  // through nextCodeGroup when the group is used up, the width grows or a
  // clear code came.
  int readCode(LzwCodeReader &reader, int nextFree);
  bool nextCodeGroup(LzwCodeReader &reader, int nextFree);
  // Hands decoded LZW output on: to the run-length step for crunched data,
  // straight to the sink for squashed data.
  void lzwDeliver(const std::uint8_t *p, std::size_t n);

  Reporter &reporter_;
  ArchiveReader &archive_;
  BufferedFile &extractFile_;
  const bool &addLinefeeds_;
  const std::string &password_;

  std::unique_ptr<std::uint8_t[]> stage_;
  std::size_t stagePos_ = 0;

  // Per LZW entry: its string's length (0: not known to be sound) and where
  // it stands in the window.
  std::unique_ptr<std::uint32_t[]> stringEntry_;
  std::unique_ptr<std::uint8_t[]> window_;
  int lzwMethod_ = 9;
};

} // namespace pellory
