#include "unpack/run_length.h"

namespace pellory {

void RunLength::expandWide(std::int16_t value) {
  if (runState_ == RunState::Normal) {
    lastByte_ = value;
    wide_ = {value, 1};
    return;
  }
  runState_ = RunState::Normal;
  const auto copies = static_cast<std::uint32_t>(value - 1);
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
        if (lastByte_ > 255)
          wide_ = {lastByte_, count - 1u};
        else
          repeatLeft_ = count - 1u;
        return at;
      }
      continue;
    }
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
