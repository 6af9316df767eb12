// How the commands report, without knowing who prints: the program shell
// implements it.
#pragma once

#include <string>
#include <string_view>

namespace pellory {

// The name as it is shown on a terminal: every byte below 32 and the byte 127
// becomes "?", so that a name can neither drive the terminal (escape
// sequences, a cleared screen) nor forge a line of its own. One byte for one,
// so the columns stay where they are. `shown` holds the masked copy.
inline char maskedChar(char c) {
  return static_cast<unsigned char>(c) < 32 || c == 127 ? '?' : c;
}
inline std::string_view maskedName(std::string_view name, std::string &shown) {
  shown.assign(name);
  for (char &c : shown)
    c = maskedChar(c);
  return shown;
}

// "FILE: REASON", the text of a line that says why FILE failed.
inline std::string withReason(std::string_view file, std::string_view reason) {
  std::string text(file);
  text.append(": ").append(reason);
  return text;
}

class Reporter {
public:
  // A bell, the message and a line end; the run goes on.
  virtual void warn(std::string_view message) = 0;
  // A line printed as it stands, without the bell, that still counts as a
  // warning for the exit status (the bad-header line).
  virtual void report(std::string_view line) = 0;
  // "Fatal error: " and the message as a warning, then `reason` as explain()
  // gives it (none when empty); then the run ends. Does not return: it
  // unwinds, and the owners of open files close them as it passes.
  [[noreturn]] virtual void fatalError(std::string_view message, std::string_view reason) = 0;
  // One line on standard error: "pellory: " and `text`, its control bytes
  // masked. It changes no exit status; complain() makes it at least 1.
  virtual void explain(std::string_view text) = 0;
  virtual void complain(std::string_view text) = 0;

protected:
  ~Reporter() = default;
};

} // namespace pellory
