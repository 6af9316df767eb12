// The program shell: the command line, the usage screen, and the two message
// routines every other part reports through.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/reporter.h"
#include "platform/platform.h"

namespace pellory {

class ArchiveReader;
class BufferedFile;

enum class RunMode : std::int16_t { Usage = 0, Extract = 1, List = 2 };

struct RunOptions {
  RunMode mode = RunMode::Usage;
  std::string password; // upper-cased; empty: nothing is unGarbled
  bool linefeedsWanted = true;
  std::int16_t firstSpecArg = 3;
};

// Thrown by fatalError once the message is out and the files are closed; the
// driver catches it and ends the run.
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

  Shell(Platform &platform, std::vector<std::string> args)
      : platform_(platform), args_(std::move(args)) {}

  // Lets fatalError close the archive and a half-written extract file.
  void attach(ArchiveReader &archive, BufferedFile &extractFile, bool &extractOpen) {
    archive_ = &archive;
    extractFile_ = &extractFile;
    extractOpen_ = &extractOpen;
  }

  void printBanner();
  void parseCommandLine();
  // Argument n (1 = the letter group) into out. False, leaving out alone, when
  // there is no argument n; false with out emptied for n = 0.
  bool getArg(int n, std::string &out) const;
  // The same as a view of the argument, which lives as long as the shell.
  bool getArg(int n, std::string_view &out) const {
    if (n == 0)
      out = {};
    if (n <= 0 || static_cast<std::size_t>(n) > args_.size())
      return false;
    out = args_[static_cast<std::size_t>(n) - 1];
    return true;
  }
  // Prints a bell, the message and a line end.
  void warn(std::string_view message) override;
  // A line without the bell that counts as a warning.
  void report(std::string_view line) override {
    printLine(line);
    warned_ = true;
  }
  // Prints "Fatal error: " and the message as a warning, closes the open
  // files and ends the run.
  [[noreturn]] void fatalError(std::string_view message) override;
  void showUsage();
  // One line on standard output, line end added.
  void printLine(std::string_view text);
  // The same for a line that already ends with its newline: one transfer.
  void printEndedLine(std::string_view line) { platform_.printText(line); }

  int exitStatus() const { return failed_ ? ExitFailed : warned_ ? ExitWarnings : ExitOk; }
  void markFailed() { failed_ = true; }

  RunOptions options;
  std::string archiveName; // argument 2 as typed; may gain ".ARC"

private:
  Platform &platform_;
  std::vector<std::string> args_; // args_[0] is argument 1
  ArchiveReader *archive_ = nullptr;
  BufferedFile *extractFile_ = nullptr;
  bool *extractOpen_ = nullptr;
  bool warned_ = false;
  bool failed_ = false;
};

// Upper-cases the letters a to z in place; nothing else changes.
void upCaseText(std::string &text);

} // namespace pellory
