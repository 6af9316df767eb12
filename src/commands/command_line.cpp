/*
 * Gives an argument as the caller's own string copy, and upper-cases text in place, byte by byte.
 */
#include "commands/command_line.h"

namespace pellory {

bool CommandLine::getArg(int n, std::string &out) const {
  std::string_view arg;
  if (n == 0)
    out.clear();
  if (!getArg(n, arg))
    return false;
  out = arg;
  return true;
}

void upCaseText(std::string &text) {
  for (char &c : text)
    c = upCase(c);
}

} // namespace pellory
