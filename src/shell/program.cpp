#include "shell/program.h"

#include "archive/archive_reader.h"
#include "archive/buffered_file.h"
#include "commands/command_line.h"
#include "commands/commands.h"
#include "shell/shell.h"
#include "unpack/unpacker.h"

namespace pellory {

namespace {

// Every part of the program, made once for the run, each handed what it
// reads and writes. The values come first: the command line and what the
// shell parses from it, the entry under way. Then the parts, each after the
// ones it uses: the shell, the extract file (which reports through it; opened
// and closed by the extraction, written by the unpacker), the archive, the
// unpacker, the commands.
struct Program {
  Program(Platform &platform, std::vector<std::string> args)
      : commandLine(std::move(args)), shell(platform, commandLine, options, archiveName),
        extractFile(platform, shell), archive(platform, shell, archiveName),
        unpacker(shell, archive, extractFile, options.password),
        commands(platform, shell, commandLine, options, archive, unpacker, entry, extractFile) {}

  // The banner and the decoder tables; then the command line, and the one
  // command it asks for.
  void run() {
    shell.printBanner();
    unpacker.allocateTables();
    shell.parseCommandLine();
    switch (options.mode) {
    case RunMode::Extract:
      commands.extractArchive();
      break;
    case RunMode::List:
      commands.listArchive();
      break;
    case RunMode::Usage:
      shell.showUsage();
      break;
    }
  }

  const CommandLine commandLine;
  RunOptions options;
  std::string archiveName;
  CurrentEntry entry;

  Shell shell;
  BufferedFile extractFile;
  ArchiveReader archive;
  Unpacker unpacker;
  Commands commands;
};

} // namespace

int runPellory(Platform &platform, std::vector<std::string> args) {
  Program program(platform, std::move(args));
  try {
    program.run();
  } catch (const FatalExit &) {
    // The message is out, and the files were closed as the error unwound.
  }
  platform.flushText();
  // Output that never arrived is no clean run.
  const int status = program.shell.exitStatus();
  return platform.standardOutputFailed() && status < ExitWarnings ? ExitWarnings : status;
}

} // namespace pellory
