// The byte sink: where every decoder delivers the bytes of the entry.
// emitByte adds each byte to the running CRC-16 and hands it to
// writeExtractByte, which writes it to the extract file and, while
// addLinefeeds is set (a Macintosh TEXT file), a linefeed behind every
// carriage return. The linefeeds are not part of the CRC.
//
// Bytes come singly, as spans or as repeats. Short deliveries gather in the
// staging block; the block and long spans go to the CRC and the file whole
// (writeExtractBytes is writeExtractByte for a block). The result is the
// same as one byte at a time. Without linefeeds the staging block lies, as
// long as there is room, in the free part of the extract file's own buffer,
// which the file offers: the bytes are staged where they are written from,
// and a flush only runs the CRC over them and counts them in. With
// linefeeds, whose bytes differ from the CRC's, they stage in the sink's own
// block.
//
// A value above 255, which only damaged data deliver (a squeeze leaf below
// -257, an LZW entry's first code above 255, a repeat of such a value), has
// its low 8 bits written; it is not a carriage return, so it never gets a
// linefeed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "archive/buffered_file.h"

namespace pellory {

class ByteSink {
public:
  explicit ByteSink(BufferedFile &extractFile) : extractFile_(extractFile) {}

  // Start-up: the staging block.
  void allocate();

  // The set-up of every entry.
  void startEntry(bool addLinefeeds) {
    runningCrc_ = 0;
    addLinefeeds_ = addLinefeeds;
    openStage();
  }
  // The end of the entry: everything out to the file, and on to the system
  // all that a channel of plain buffers would have handed it by now (the
  // file may gather larger transfers), so a failed transfer is reported
  // before the entry's CRC verdict exactly when it would be then; the CRC of
  // it all.
  std::uint16_t finishEntry() {
    flushStage();
    extractFile_.writeOutWholeBuffers();
    return runningCrc_;
  }

  void emitByte(std::int16_t value) {
    if (value > 255) [[unlikely]] {
      emitWide(value, 1);
      return;
    }
    stage_[stagePos_++] = static_cast<std::uint8_t>(value);
    if (stagePos_ == kStageSize)
      flushStage();
  }
  // emitByte of every byte of the span, in order.
  void emitSpan(std::span<const std::uint8_t> bytes);
  // emitByte of the same value `count` times.
  void emitRepeat(std::int16_t value, std::size_t count);

private:
  static constexpr std::size_t kStageSize = 32768;
  // A span at least this long bypasses the staging block.
  static constexpr std::size_t kWholeSpan = 1024;

  // Puts count bytes into the staging block, as much at a time as fits,
  // flushing it whenever it fills: put(dest, done, n) writes the n bytes that
  // follow the first `done`.
  template <class Put> void stageBytes(std::size_t count, Put put);
  // The staging block afresh: the file's free room, or the own block.
  void openStage();
  void flushStage();
  // The block into the CRC and on to the file.
  void emitBlock(const std::uint8_t *p, std::size_t n);
  void writeExtractBytes(const std::uint8_t *p, std::size_t n);
  void emitWide(std::int16_t value, std::size_t count);

  BufferedFile &extractFile_;
  // The CRC-16 of the bytes delivered in this entry, the staged ones only
  // once they are flushed.
  std::uint16_t runningCrc_ = 0;
  bool addLinefeeds_ = false;
  // The own block; its memory is touched only where linefeeds use it.
  std::unique_ptr<std::uint8_t[]> ownStage_;
  // The staging block: stagePos_ bytes staged of kStageSize.
  std::uint8_t *stage_ = nullptr;
  std::size_t stagePos_ = 0;
  bool stagedInFile_ = false;
};

} // namespace pellory
