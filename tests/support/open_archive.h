// An archive reader opened on bytes held in memory, reporting through the
// program's shell, for tests of the archive channel and the header reader.
#pragma once

#include <string>

#include "archive/archive_reader.h"
#include "commands/command_line.h"
#include "platform/memory_platform.h"
#include "shell/shell.h"
#include "support/archive_builder.h"

namespace pellory::testing {

struct OpenArchive {
  explicit OpenArchive(const Bytes &bytes, std::int32_t freeBlock = 1 << 20)
      : platform(freeBlock), shell(platform, commandLine, options, archiveName),
        archive(platform, shell, archiveName) {
    platform.files["A.ARC"].bytes = bytes;
    archiveName = "A.ARC";
    archive.openArchive();
  }
  MemoryPlatform platform;
  const CommandLine commandLine{{}};
  RunOptions options;
  std::string archiveName;
  Shell shell;
  ArchiveReader archive;
};

} // namespace pellory::testing
