// An archive input over bytes the test holds, which notes every read and
// every skip, and can stand for a pipe or a failing disk.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/archive_input.h"
#include "support/archive_builder.h"

namespace pellory::testing {

class TestInput final : public ArchiveInput {
public:
  explicit TestInput(Bytes archive = {}) : bytes(std::move(archive)) {}

  long long read(std::uint8_t *dest, std::size_t count) override {
    if (position >= readErrorAt) {
      error_ = EIO;
      return -1;
    }
    const std::size_t left = position < bytes.size() ? bytes.size() - position : 0;
    const std::size_t n = std::min({count, left, readErrorAt - position});
    if (n > 0)
      std::memcpy(dest, bytes.data() + position, n);
    position += n;
    readSizes.push_back(n);
    return static_cast<long long>(n);
  }
  long long skip(std::uint64_t count) override {
    skips.push_back(count);
    if (!seekable)
      return 0;
    position += static_cast<std::size_t>(count);
    return static_cast<long long>(count);
  }

  // The archive; more may be put behind it between reads.
  Bytes bytes;
  std::size_t position = 0;
  // False: a pipe, which moves nothing, so its bytes are read and dropped.
  bool seekable = true;
  // A read at or past this position fails, as a failing disk would: the
  // bytes before it are delivered, then an error.
  std::size_t readErrorAt = SIZE_MAX;
  // What each read delivered, and each skip asked for.
  std::vector<std::size_t> readSizes;
  std::vector<std::uint64_t> skips;
};

} // namespace pellory::testing
