// How the commands report, without knowing who prints: the program shell
// implements it.
#pragma once

#include <string_view>

namespace pellory {

class Reporter {
public:
  // A bell, the message and a line end; the run goes on.
  virtual void warn(std::string_view message) = 0;
  // A line printed as it stands, without the bell, that still counts as a
  // warning for the exit status (the bad-header line).
  virtual void report(std::string_view line) = 0;
  // "Fatal error: " and the message as a warning; then the run ends. Does not
  // return: it unwinds, and the owners of open files close them as it passes.
  [[noreturn]] virtual void fatalError(std::string_view message) = 0;

protected:
  ~Reporter() = default;
};

} // namespace pellory
