/*
 * Expands markers and counts from values pulled through a 16384-byte buffer. fill() tries its
 * sources in order: copies still owed, values buffered, then a refill from the stage before, whose
 * wide values go to expandWide(). repeat() leaves its copies in repeatLeft_, which fill() empties
 * before it takes another value, or in wide_, which ends the call.
 */
#include "unpack/run_length.h"

#include <algorithm>
#include <cstring>

namespace pellory {

void RunLength::startEntry(Stage &from) {
  from_ = &from;
  runState_ = RunState::Normal;
  repeatLeft_ = 0;
  // An entry given up halfway may leave a wide run or buffered values, which must not reach the
  // next one.
  wide_ = {};
  inPos_ = inEnd_ = 0;
}

std::size_t RunLength::fill(std::span<std::uint8_t> out) {
  std::uint8_t *at = out.data();
  std::uint8_t *const end = at + out.size();
  while (at < end && wide_.count == 0) {
    if (repeatLeft_ > 0) {
      const std::size_t n = std::min<std::size_t>(repeatLeft_, static_cast<std::size_t>(end - at));
      std::memset(at, lastByte_, n);
      at += n;
      repeatLeft_ -= static_cast<std::uint32_t>(n);
    } else if (inPos_ < inEnd_) {
      at = expandSpan(at, end);
    } else if ((inEnd_ = from_->fill({in_.get(), kInSize})) != 0) {
      inPos_ = 0;
    } else if (std::int16_t value; from_->takeWide(1, value) != 0) {
      expandWide(value);
    } else {
      break; // the values have ended
    }
  }
  return static_cast<std::size_t>(at - out.data());
}

void RunLength::expandWide(std::int16_t value) {
  if (runState_ == RunState::Normal) {
    lastByte_ = value;
    wide_ = {value, 1};
    return;
  }
  runState_ = RunState::Normal;
  repeat(static_cast<std::uint32_t>(value - 1));
}

void RunLength::repeat(std::uint32_t copies) {
  if (lastByte_ > 255)
    wide_ = {lastByte_, copies};
  else
    repeatLeft_ = copies;
}

std::uint8_t *RunLength::expandSpan(std::uint8_t *at, std::uint8_t *end) {
  const std::uint8_t *const in = in_.get();
  while (inPos_ < inEnd_ && at < end) {
    if (runState_ == RunState::AfterMarker) {
      const std::uint8_t count = in[inPos_++];
      runState_ = RunState::Normal;
      if (count == 0) {
        *at++ = RepeatMarker; // a literal 90h, which does not become lastByte
      } else if (count > 1) {
        // For 41h 90h 04h the 41h is already out, so repeat(3) makes four; returning lets fill()
        // write them before the next value.
        repeat(count - 1u);
        return at;
      }
      continue;
    }
    // The search ends with the room, so the literals found fit in it.
    const std::size_t n = std::min(inEnd_ - inPos_, static_cast<std::size_t>(end - at));
    const auto *marker =
        static_cast<const std::uint8_t *>(std::memchr(in + inPos_, RepeatMarker, n));
    const std::size_t literals =
        marker != nullptr ? static_cast<std::size_t>(marker - (in + inPos_)) : n;
    if (literals > 0) {
      std::memcpy(at, in + inPos_, literals);
      at += literals;
      inPos_ += literals;
      lastByte_ = at[-1];
    }
    if (marker != nullptr) {
      ++inPos_;
      runState_ = RunState::AfterMarker;
    }
  }
  return at;
}

} // namespace pellory
