// The linefeed rule of Macintosh TEXT files: a linefeed goes behind every
// carriage return written, whatever follows it, and no other byte changes.
// The linefeeds are no part of the entry's CRC, which covers the decoded
// bytes the rule is given.
//
// Invariant between calls: linefeedOwed is set when the last span ended with
// a carriage return whose linefeed did not fit; it comes first next time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace pellory {

// Decoded bytes pulled from the decoder: how many, and whether they are the
// low bytes of values above 255 (wide_run.h), which are no carriage returns.
struct Pulled {
  std::size_t count = 0;
  bool plain = false;
};

class Linefeeds {
public:
  void startEntry() { linefeedOwed_ = false; }
  bool owed() const { return linefeedOwed_; }

  // Fills `out` with the bytes that pull(span) gives, a linefeed behind each
  // carriage return, until `out` is full or pull gives nothing: how many
  // bytes it wrote. Each pull goes into the last part of the room left, and
  // the bytes move to the front as they are written, so no byte is copied
  // twice.
  template <class Pull> std::size_t fill(std::span<std::uint8_t> out, Pull pull);

private:
  bool linefeedOwed_ = false;
};

template <class Pull> std::size_t Linefeeds::fill(std::span<std::uint8_t> out, Pull pull) {
  std::uint8_t *at = out.data();
  std::uint8_t *const end = at + out.size();
  if (linefeedOwed_ && at < end) {
    *at++ = 10;
    linefeedOwed_ = false;
  }
  while (at < end) {
    // Half of the room, so that a linefeed behind every byte still fits (one
    // byte when only one is left: its linefeed may then be owed).
    const std::size_t room = static_cast<std::size_t>(end - at);
    const std::size_t want = room > 1 ? room / 2 : 1;
    std::uint8_t *const from = end - want;
    const Pulled got = pull(std::span<std::uint8_t>(from, want));
    if (got.count == 0)
      break;
    const std::uint8_t *p = from;
    const std::uint8_t *const last = from + got.count;
    if (got.plain) {
      std::memmove(at, p, got.count);
      at += got.count;
      continue;
    }
    while (p < last) {
      const auto *cr =
          static_cast<const std::uint8_t *>(std::memchr(p, 13, static_cast<std::size_t>(last - p)));
      const std::size_t n = static_cast<std::size_t>((cr != nullptr ? cr + 1 : last) - p);
      std::memmove(at, p, n);
      at += n;
      p += n;
      if (cr == nullptr)
        break;
      if (at == end) {
        linefeedOwed_ = true;
        break;
      }
      *at++ = 10;
    }
  }
  return static_cast<std::size_t>(at - out.data());
}

} // namespace pellory
