// Run-length expansion, the last step of packed (3), squeezed (4) and
// crunched (8) entries. A value is itself, except the repeat marker 90h,
// followed by a count n: the literal before the marker stands n times in all
// (it was delivered once already), a count of 0 is one literal 90h, and a
// count of 1 adds nothing. Whole values are compared: a value above 255 is a
// literal in state Normal and a count of more than 255 after a marker.
//
// Invariants between calls: runState is AfterMarker exactly when the last
// value taken was a marker without its count; lastByte is the last literal
// taken in state Normal (not a literal 90h, nor a repeat), 0 before the first
// ever and kept from one entry to the next; repeatLeft copies of a byte
// lastByte, or takeWide() copies of a wider one, are still to hand out;
// [inPos, inEnd) of `in` holds the values taken and not expanded yet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "unpack/stage.h"

namespace pellory {

enum class RunState : std::uint8_t { Normal = 0, AfterMarker = 1 };
constexpr std::int16_t RepeatMarker = 0x90;

class RunLength final : public Stage {
public:
  RunLength() : in_(std::make_unique_for_overwrite<std::uint8_t[]>(kInSize)) {}

  // The set-up of every entry, whose values come from `from`: a marker left
  // at the end of the last entry delivers nothing.
  void startEntry(Stage &from);

  std::size_t fill(std::span<std::uint8_t> out) override;

private:
  static constexpr std::size_t kInSize = 16384;

  // A value above 255 through the two states: a literal, or a count.
  void expandWide(std::int16_t value);
  // `copies` more of lastByte after a count.
  void repeat(std::uint32_t copies);
  // The values taken into [at, end): literals copied as spans up to the next
  // marker, a marker and its count one at a time; it stops when the room is
  // full, the values are used up, or a count sets a repeat going.
  std::uint8_t *expandSpan(std::uint8_t *at, std::uint8_t *end);

  Stage *from_ = nullptr;
  RunState runState_ = RunState::Normal;
  std::int16_t lastByte_ = 0;
  std::uint32_t repeatLeft_ = 0;
  std::unique_ptr<std::uint8_t[]> in_;
  std::size_t inPos_ = 0;
  std::size_t inEnd_ = 0;
};

} // namespace pellory
