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
// shell parses from it, the entry under way, the extract file (opened and
// closed by the extraction, written by the unpacker). Then the parts, each
// after the ones it uses.
struct Program {
  Program(Platform &platform, std::vector<std::string> args)
      : commandLine(std::move(args)), extractFile(platform),
        shell(platform, commandLine, options, archiveName), archive(platform, shell, archiveName),
        unpacker(shell, archive, extractFile, entry, options.password),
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
  BufferedFile extractFile;

  Shell shell;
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
  return program.shell.exitStatus();
}

} // namespace pellory
