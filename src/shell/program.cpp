#include "shell/program.h"

#include "commands/command_line.h"
#include "commands/commands.h"
#include "shell/shell.h"

namespace pellory {

namespace {

// Every part of the program, made once for the run, each handed what it
// reads and writes: the command line and what the shell parses from it, the
// shell (which every other part reports through), the commands.
struct Program {
  Program(Platform &platform, std::vector<std::string> args)
      : commandLine(std::move(args)), shell(platform, commandLine, options, archiveName),
        commands(platform, shell, commandLine, options, archiveName) {}

  // The banner and the decoder tables; then the command line, and the one
  // command it asks for.
  void run() {
    shell.printBanner();
    commands.allocateTables();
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

  Shell shell;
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
  program.commands.endRun();
  platform.flushText();
  // Output that never arrived is no clean run.
  const int status = program.shell.exitStatus();
  return platform.standardOutputFailed() && status < ExitWarnings ? ExitWarnings : status;
}

} // namespace pellory
