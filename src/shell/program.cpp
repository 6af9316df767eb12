#include "shell/program.h"

#include "archive/archive_reader.h"
#include "commands/commands.h"
#include "shell/shell.h"
#include "unpack/unpacker.h"

namespace pellory {

namespace {

// Every subsystem's state, made once for the run.
struct Program {
  Program(Platform &platform, std::vector<std::string> args)
      : shell(platform, std::move(args)), archive(platform, shell, shell.archiveName),
        commands(platform, shell, archive, entry),
        unpacker(shell, archive, commands.extractFile, shell.options.password) {
    commands.attach(unpacker);
    shell.attach(archive, commands.extractFile, commands.extractOpen);
  }

  // The banner, the decoder tables, the shared flags' start values.
  void initProgram() {
    shell.printBanner();
    unpacker.allocateTables();
    archive.archiveOpen = false;
    commands.extractOpen = false;
    entry.addLinefeeds = false;
    archive.firstHeader = true;
  }

  Shell shell;
  CurrentEntry entry;
  ArchiveReader archive;
  Commands commands;
  Unpacker unpacker;
};

} // namespace

int runPellory(Platform &platform, std::vector<std::string> args) {
  Program program(platform, std::move(args));
  try {
    program.initProgram();
    program.shell.parseCommandLine();
    switch (program.shell.options.mode) {
    case RunMode::Extract:
      program.commands.extractArchive();
      break;
    case RunMode::List:
      program.commands.listArchive();
      break;
    case RunMode::Usage:
      program.shell.showUsage();
      break;
    }
  } catch (const FatalExit &) {
    // The message is out and the files are closed.
  }
  platform.flushText();
  return program.shell.exitStatus();
}

} // namespace pellory
