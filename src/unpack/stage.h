// A station of the unpacking road: it fills the span the next station gives
// it with bytes until the span is full or the values end, and stops in front
// of a value above 255, which only damaged data deliver. The next station
// takes such a value whole with takeWide(): the run-length step sees no
// marker in it, the file gets its low 8 bits and no linefeed (it is not 13).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace pellory {

struct WideRun {
  std::int16_t value = 0;
  std::uint32_t count = 0;
};

class Stage {
public:
  // How many bytes went into `out`: fewer only at the end of the values or
  // in front of a value above 255.
  virtual std::size_t fill(std::span<std::uint8_t> out) = 0;
  // Up to `most` copies of the value the stage stopped in front of: how many
  // were taken (0 when it stopped for none), and the value.
  std::size_t takeWide(std::size_t most, std::int16_t &value) {
    const std::size_t n = wide_.count < most ? wide_.count : most;
    wide_.count -= static_cast<std::uint32_t>(n);
    value = wide_.value;
    return n;
  }

protected:
  ~Stage() = default;
  WideRun wide_;
};

} // namespace pellory
