// The command line as the commands read it: the arguments as typed, and the
// options the program shell parses from them.
//
// Argument 1 is the group of option letters, argument 2 the archive's name,
// arguments 3 onward the file specs that choose entries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pellory {

enum class RunMode : std::int16_t { Usage = 0, Extract = 1, List = 2 };

struct RunOptions {
  RunMode mode = RunMode::Usage;
  std::string password; // upper-cased; empty: nothing is unGarbled
  bool linefeedsWanted = true;
  std::int16_t firstSpecArg = 3;
};

class CommandLine {
public:
  // args[0] is argument 1.
  explicit CommandLine(std::vector<std::string> args) : args_(std::move(args)) {}

  // Argument n into out. False, leaving out alone, when there is no argument
  // n; false with out emptied for n = 0.
  bool getArg(int n, std::string &out) const;
  // The same as a view of the argument, which lives as long as the line.
  bool getArg(int n, std::string_view &out) const {
    if (n == 0)
      out = {};
    if (n <= 0 || static_cast<std::size_t>(n) > args_.size())
      return false;
    out = args_[static_cast<std::size_t>(n) - 1];
    return true;
  }

private:
  std::vector<std::string> args_;
};

// Upper-cases the letters a to z; nothing else changes.
inline char upCase(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
void upCaseText(std::string &text);

} // namespace pellory
