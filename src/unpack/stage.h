// A station of the unpacking road that hands decoded values on to the next:
// bytes into the span the next station gives it, until the span is full or
// the values end, and in front of a value above 255, which only damaged data
// deliver, a stop (a squeeze leaf below -257, an LZW entry's first code above
// 255, and the run-length step's repeats of such a value). The next station
// takes such a value whole from wideRun(): the run-length step sees no marker
// in it and a count of its size after a marker; the file gets its low 8 bits,
// and no linefeed, since the value is not 13. The stage goes on once the
// run's count is 0.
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
  WideRun &wideRun() { return wide_; }

protected:
  ~Stage() = default;
  WideRun wide_;
};

} // namespace pellory
