// Run-length expansion, the last step of packed (3), squeezed (4) and
// crunched (8) entries.
//
// Stream layout: values, each a byte in valid data. A value is itself,
// except the repeat marker 90h, which is followed by a count n: the literal
// before the marker stands n times in all (it was delivered once already), a
// count of 0 stands for one literal 90h, and a count of 1 adds nothing.
//
// Whole values are compared: only 90h itself is the marker, and after it the
// whole value is the count, so a value above 255 from damaged data is a
// literal in state Normal and a count of more than 255 after a marker.
//
// Invariants between calls of fill:
//   runState    AfterMarker exactly when the last value taken was a marker
//               that has not had its count;
//   lastByte    the last value that went through as a literal in state
//               Normal (not a literal 90h, nor a repeat); 0 before the first
//               ever, and kept from one entry to the next;
//   repeatLeft  copies of lastByte (a byte) still to hand out;
//   wide        copies of lastByte, a value above 255, still to hand out, or
//               a wide literal: handed out by the next step (wide_run.h);
//   [inPos, inEnd)  values taken from the step before and not yet expanded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "unpack/wide_run.h"

namespace pellory {

enum class RunState : std::uint8_t { Normal = 0, AfterMarker = 1 };
constexpr std::int16_t RepeatMarker = 0x90;

class RunLength {
public:
  RunLength() : in_(std::make_unique_for_overwrite<std::uint8_t[]>(kInSize)) {}

  // The set-up of every entry: a marker left at the end of the last entry
  // delivers nothing, and nothing taken for it is kept.
  void startEntry() {
    runState_ = RunState::Normal;
    repeatLeft_ = 0;
    wide_ = {};
    inPos_ = inEnd_ = 0;
  }

  // Expands the values that `from` (the packed-byte source or a decoder)
  // delivers into `out` until it is full, the values end, or a value above
  // 255 is to be handed out (wideRun()): how many bytes it wrote.
  template <class From> std::size_t fill(std::span<std::uint8_t> out, From &from);

  WideRun &wideRun() { return wide_; }

private:
  static constexpr std::size_t kInSize = 16384;

  // A value above 255 through the two states: a literal, or a count.
  void expandWide(std::int16_t value);
  // The values taken, into [at, end): literals copied as spans up to the next
  // marker, a marker and its count one at a time. Returns where it stopped:
  // the room is full, the values taken are used up, or a count has set a
  // repeat going.
  std::uint8_t *expandSpan(std::uint8_t *at, std::uint8_t *end);

  RunState runState_ = RunState::Normal;
  std::int16_t lastByte_ = 0;
  std::uint32_t repeatLeft_ = 0;
  WideRun wide_;
  std::unique_ptr<std::uint8_t[]> in_;
  std::size_t inPos_ = 0;
  std::size_t inEnd_ = 0;
};

template <class From> std::size_t RunLength::fill(std::span<std::uint8_t> out, From &from) {
  std::uint8_t *at = out.data();
  std::uint8_t *const end = at + out.size();
  while (at < end && wide_.count == 0) {
    if (repeatLeft_ > 0) {
      const std::size_t n = std::min<std::size_t>(repeatLeft_, static_cast<std::size_t>(end - at));
      std::memset(at, lastByte_, n);
      at += n;
      repeatLeft_ -= static_cast<std::uint32_t>(n);
      continue;
    }
    if (inPos_ == inEnd_) {
      inPos_ = 0;
      inEnd_ = from.fill({in_.get(), kInSize});
      if (inEnd_ == 0) {
        WideRun &value = from.wideRun();
        if (value.count == 0)
          break; // the values have ended
        --value.count;
        expandWide(value.value);
        continue;
      }
    }
    at = expandSpan(at, end);
  }
  return static_cast<std::size_t>(at - out.data());
}

} // namespace pellory
