// An archive reader opened on bytes held in memory, for tests of the archive
// channel and the header reader.
#pragma once

#include <string>

#include "archive/archive_reader.h"
#include "support/archive_builder.h"
#include "support/test_input.h"

namespace pellory::testing {

struct OpenArchive {
  explicit OpenArchive(const Bytes &bytes, std::size_t readSize = 32767) : input(bytes) {
    archive.openArchive(input, readSize, "A.ARC");
  }
  TestInput input;
  ArchiveReader archive;
};

} // namespace pellory::testing
