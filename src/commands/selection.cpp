#include <algorithm>
#include <string>

#include "commands/command_line.h"
#include "commands/commands.h"

namespace pellory {

namespace {

constexpr std::size_t kMatchLimit = 32;
constexpr int kNoChar = -1;

// A text cut to 32 characters and upper-cased, seen through a cursor; a
// position beyond the end holds no character.
struct Cursor {
  explicit Cursor(std::string_view from) : size(std::min(from.size(), kMatchLimit)) {
    for (std::size_t i = 0; i < size; ++i)
      text[i] = upCase(from[i]);
  }
  int here() const { return at < size ? static_cast<unsigned char>(text[at]) : kNoChar; }
  bool atEnd() const { return at >= size; }
  bool atFirstPartEnd() const { return atEnd() || text[at] == '.'; }

  char text[kMatchLimit];
  std::size_t size;
  std::size_t at = 0;
};

} // namespace

bool Commands::matchName(std::string_view nameText, std::string_view specText) {
  Cursor n(nameText);
  Cursor s(specText);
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

void Commands::startSpecs() {
  std::string_view spec;
  std::size_t count = 0;
  while (commandLine_.getArg(options_.firstSpecArg + static_cast<int>(count), spec))
    ++count;
  specMatched_.assign(count, false);
}

// Every spec is tried until the name is chosen, and after that every spec
// that has matched nothing yet.
bool Commands::matchesASpec(std::string_view name) {
  bool chosen = false;
  std::string_view spec;
  for (std::size_t k = 0; k < specMatched_.size(); ++k) {
    if (chosen && specMatched_[k])
      continue;
    commandLine_.getArg(options_.firstSpecArg + static_cast<int>(k), spec);
    if (matchName(name, spec))
      specMatched_[k] = chosen = true;
  }
  return chosen;
}

void Commands::reportUnmatchedSpecs() {
  std::string_view spec;
  for (std::size_t k = 0; k < specMatched_.size(); ++k) {
    if (specMatched_[k])
      continue;
    commandLine_.getArg(options_.firstSpecArg + static_cast<int>(k), spec);
    std::string text = "no entry matches \"";
    text.append(spec).append("\"");
    reporter_.complain(text);
  }
}

} // namespace pellory
