/*
 * Reads the command letters into the run options and prints the banner, usage, warnings and errors
 * through the platform. Warnings go to standard output, the reason for a fatal error to standard
 * error. Both kinds leave a flag behind, and a fatal error also throws FatalExit to unwind the
 * run.
 */
#include "shell/shell.h"

namespace pellory {

namespace {

constexpr std::string_view kVersion = "1.1a";

constexpr std::string_view kUsage[] = {
    " usage:  Pellory {EXLVIGpassword} arcname [filename(s) ... ]",
    " where",
    "   E, X       = EXtract files in archive",
    "   L, V       = List files in archive",
    "   I          = Don't add linefeeds to extracted Mac TEXT files",
    "   Gpassword  = unGarble with password",
    "   arcname    = archive file name",
    "   filenames  = archive file(s) to extract or list (default is all)",
    "",
    "   Pellory may be freely distributed and used.",
    "   Ombrix archives are compatible with other ARC archivers: their entries",
    "   can also be extracted with other ARC tools.",
    "   Ombrix itself, the Macintosh archiver, is shareware: see its own",
    "   documentation for where to get it and what its fee is.",
    "                                                  The Pellory developers",
    "   Reports and sources: see the README that comes with Pellory.",
};

} // namespace

void Shell::printLine(std::string_view text) {
  platform_.printText(text);
  platform_.printText("\n");
}

void Shell::printBanner() {
  std::string first = "Pellory:   Extract Ombrix'ed files on IBM/MS-DOS machines, Vers.";
  first += kVersion;
  printLine(first);
  printLine("       :   Lists and extracts Macintosh ARC archives on this machine.");
  printLine("");
}

void Shell::parseCommandLine() {
  archiveName_.clear();
  options_.password.clear();
  options_.linefeedsWanted = true;
  // Usage stands unless a letter picks a command, so "I" alone shows the usage.
  options_.mode = RunMode::Usage;
  std::string letters;
  if (commandLine_.getArg(1, letters)) {
    // Letters are taken left to right and the last command wins: "LE" extracts.
    for (std::size_t i = 0; i < letters.size(); ++i) {
      char typed = letters[i];
      char c = (typed >= 'a' && typed <= 'z') ? static_cast<char>(typed - 'a' + 'A') : typed;
      if (c == 'G') {
        // The rest of the argument is the password, so G has to come last: in "xgkey" i is 1,
        // "key" is taken and hiding starts at character 2. A bare G gives an empty password, as
        // substr accepts a start equal to the length.
        options_.password = letters.substr(i + 1, kPasswordLimit);
        upCaseText(options_.password);
        // Read now: the process list need not show it any longer.
        platform_.concealArgument(1, i + 1);
        break;
      }
      if (c == 'L' || c == 'V') {
        options_.mode = RunMode::List;
      } else if (c == 'E' || c == 'X') {
        options_.mode = RunMode::Extract;
      } else if (c == 'I') {
        options_.linefeedsWanted = false;
      } else {
        std::string message = "I don't know how to do \"";
        message += typed;
        message += "\" yet.";
        warn(message);
        failed_ = true;
        // Drops a command chosen earlier: "EQ" shows the usage, not an extraction.
        options_.mode = RunMode::Usage;
        break;
      }
    }
  }
  commandLine_.getArg(2, archiveName_);
  options_.firstSpecArg = 3;
}

void Shell::warn(std::string_view message) {
  warned_ = true;
  platform_.printText("\a");
  printLine(message.substr(0, kTextLimit));
}

// Never returns. The message is cut to its own limit first, then warn cuts the whole line again,
// prefix included; the reason is passed on uncut.
void Shell::fatalError(std::string_view message, std::string_view reason) {
  std::string line = "Fatal error: ";
  line += message.substr(0, kFatalMessageLimit);
  warn(line);
  if (!reason.empty())
    explain(reason);
  failed_ = true;
  throw FatalExit{};
}

// Masked as names are on a terminal, whatever standard error is: a name from
// an archive can neither drive a terminal nor forge a line of a log.
void Shell::explain(std::string_view text) {
  std::string line = "pellory: ";
  for (const char c : text)
    line += maskedChar(c);
  // Added after the masking loop, so the line end itself is not masked.
  line += '\n';
  platform_.printError(line);
}

void Shell::showUsage() {
  for (std::string_view line : kUsage)
    printLine(line);
}

} // namespace pellory
