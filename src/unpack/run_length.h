// Run-length expansion, the last step of packed (3), squeezed (4) and
// crunched (8) entries.
//
// Stream layout: values, each a byte in valid data. A byte is itself,
// except the repeat marker 90h, which is followed by a count n: the byte
// before the marker stands n times in all (it was delivered once already), a
// count of 0 stands for one literal 90h, and a count of 1 adds nothing.
//
// Whole values are compared: only 90h itself is the marker, and after it the
// whole value is the count, so a value above 255 from damaged data is a
// literal in state Normal and a count of more than 255 after a marker.
#pragma once

#include <cstdint>
#include <span>

#include "unpack/byte_sink.h"
#include "unpack/packed_source.h"

namespace pellory {

enum class RunState : std::uint8_t { Normal = 0, AfterMarker = 1 };
constexpr std::int16_t RepeatMarker = 0x90;

// Invariants: runState is AfterMarker exactly when the last value was a
// marker that has not had its count. lastByte is the last value that went
// through as a literal in state Normal (not a literal 90h, nor a repeat); it
// is 0 before the first ever and is kept from one entry to the next.
struct RunLengthState {
  RunState runState = RunState::Normal;
  std::int16_t lastByte = 0;
};

class RunLength {
public:
  RunLength(PackedSource &source, ByteSink &sink) : source_(source), sink_(sink) {}

  // The set-up of every entry: a marker left at the end of the last entry
  // delivers nothing.
  void startEntry() { state_.runState = RunState::Normal; }

  // A packed entry (method 3): every packed byte through the step.
  void decodePacked() {
    source_.forEachPackedSpan(
        [this](std::span<const std::uint8_t> bytes) { expandRunSpan(bytes); });
  }

  void expandRun(std::int16_t value) {
    if (state_.runState == RunState::Normal) {
      if (value == RepeatMarker) {
        state_.runState = RunState::AfterMarker;
      } else {
        state_.lastByte = value;
        sink_.emitByte(value);
      }
      return;
    }
    state_.runState = RunState::Normal;
    if (value == 0)
      sink_.emitByte(RepeatMarker);
    else if (value > 1)
      sink_.emitRepeat(state_.lastByte, static_cast<std::size_t>(value - 1));
  }
  // expandRun of every byte in turn; the literals between markers go on to
  // the sink as whole spans.
  void expandRunSpan(std::span<const std::uint8_t> bytes);

private:
  RunLengthState state_;
  PackedSource &source_;
  ByteSink &sink_;
};

} // namespace pellory
