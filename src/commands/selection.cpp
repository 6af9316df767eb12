#include <string>

#include "commands/command_line.h"
#include "commands/commands.h"

namespace pellory {

namespace {

constexpr std::size_t kMatchLimit = 32;
constexpr int kNoChar = -1;

// A text seen through a cursor; a position beyond the end holds no character.
struct Cursor {
  std::string text;
  std::size_t at = 0;

  int here() const { return at < text.size() ? static_cast<unsigned char>(text[at]) : kNoChar; }
  bool atEnd() const { return at >= text.size(); }
  bool atFirstPartEnd() const { return atEnd() || text[at] == '.'; }
};

Cursor prepared(std::string_view text) {
  Cursor c{std::string(text.substr(0, kMatchLimit))};
  upCaseText(c.text);
  return c;
}

} // namespace

bool Commands::matchName(std::string_view nameText, std::string_view specText) {
  Cursor n = prepared(nameText);
  Cursor s = prepared(specText);
  // The first parts, up to each text's first dot.
  for (;;) {
    if (n.atFirstPartEnd() && s.atFirstPartEnd())
      break;
    int c = s.here();
    if (c == ':' || (c != kNoChar && c == n.here())) {
      ++n.at;
      ++s.at;
      continue;
    }
    if (c == '*') {
      while (!n.atFirstPartEnd())
        ++n.at;
      while (!s.atFirstPartEnd())
        ++s.at;
      break;
    }
    return false;
  }
  if (n.here() == '.')
    ++n.at;
  if (s.here() == '.')
    ++s.at;
  // The second parts: here a dot is an ordinary character.
  for (;;) {
    if (n.atEnd() && s.atEnd())
      return true;
    int c = s.here();
    if (c == ':' || (c != kNoChar && c == n.here())) {
      ++n.at;
      ++s.at;
      continue;
    }
    return c == '*';
  }
}

bool Commands::hasFileSpecs() const {
  std::string_view spec;
  return commandLine_.getArg(options_.firstSpecArg, spec);
}

bool Commands::isSelected(std::string_view name) const {
  int k = options_.firstSpecArg;
  std::string_view spec;
  if (!commandLine_.getArg(k, spec))
    return true;
  do {
    if (matchName(name, spec))
      return true;
    ++k;
  } while (commandLine_.getArg(k, spec));
  return false;
}

} // namespace pellory
