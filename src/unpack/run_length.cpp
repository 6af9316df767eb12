/*
 * Searches for markers rather than testing each byte, and keeps in state_ what a run split across
 * two spans needs.
 */
#include "unpack/run_length.h"

#include <cstring>

namespace pellory {

void RunLength::expandRunSpan(std::span<const std::uint8_t> bytes) {
  const std::uint8_t *p = bytes.data();
  const std::uint8_t *const end = p + bytes.size();
  while (p < end) {
    // Tested before the search, since a count may itself be 90h: 41h 90h 90h gives one 41h and 143
    // more.
    if (state_.runState == RunState::AfterMarker) {
      expandRun(*p++);
      continue;
    }
    const auto *marker = static_cast<const std::uint8_t *>(
        std::memchr(p, RepeatMarker, static_cast<std::size_t>(end - p)));
    const std::uint8_t *literalsEnd = marker != nullptr ? marker : end;
    if (literalsEnd > p) {
      sink_.emitSpan({p, literalsEnd});
      state_.lastByte = literalsEnd[-1];
      p = literalsEnd;
    }
    if (marker != nullptr) {
      state_.runState = RunState::AfterMarker;
      ++p;
    }
  }
}

} // namespace pellory
