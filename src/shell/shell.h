// The program shell: the banner, the reading of the command line, the usage
// screen, and the two message routines every other part reports through.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "commands/command_line.h"
#include "commands/reporter.h"
#include "platform/platform.h"

namespace pellory {

// Thrown by fatalError once the message is out. As it unwinds, the owners of
// the open files close them; the driver catches it and ends the run.
struct FatalExit {};

// The run's exit status.
enum ExitStatus : int {
  ExitOk = 0,       // ran to its end without a warning
  ExitWarnings = 1, // ran to its end, but printed a warning or a bad-header line
  ExitFailed = 2,   // a fatal error, or an option letter it does not know
};

class Shell final : public Reporter {
public:
  static constexpr std::size_t kPasswordLimit = 80;
  static constexpr std::size_t kFatalMessageLimit = 80;
  static constexpr std::size_t kTextLimit = 255;

  // parseCommandLine reads `commandLine` and fills `options` and
  // `archiveName` (argument 2 as typed).
  Shell(Platform &platform, const CommandLine &commandLine, RunOptions &options,
        std::string &archiveName)
      : platform_(platform), commandLine_(commandLine), options_(options),
        archiveName_(archiveName) {}

  void printBanner();
  void parseCommandLine();
  void showUsage();

  // A bell, the message and a line end.
  void warn(std::string_view message) override;
  // A line without the bell that counts as a warning.
  void report(std::string_view line) override {
    printLine(line);
    warned_ = true;
  }
  // "Fatal error: " and the message cut to 80 characters, as a warning, and
  // the reason on standard error; then it throws FatalExit.
  [[noreturn]] void fatalError(std::string_view message, std::string_view reason) override;
  void explain(std::string_view text) override;
  void complain(std::string_view text) override {
    explain(text);
    warned_ = true;
  }

  int exitStatus() const { return failed_ ? ExitFailed : warned_ ? ExitWarnings : ExitOk; }

private:
  void printLine(std::string_view text);

  Platform &platform_;
  const CommandLine &commandLine_;
  RunOptions &options_;
  std::string &archiveName_;
  bool warned_ = false;
  bool failed_ = false;
};

} // namespace pellory
