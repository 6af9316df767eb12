// Choosing entries by the file specs: the name match with its two wildcards,
// "*" (the rest of a part) and ":" (any one position), and the choice over
// several specs, all seen through listings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/run_program.h"

namespace pellory::testing {
namespace {

struct MatchCase {
  std::string spec;
  std::string name;
  bool matches;
};

const std::vector<MatchCase> kMatchCases = {
    // "*.*" matches every name, with a dot or without.
    {"*.*", "A", true},
    {"*.*", "A.", true},
    {"*.*", "A.TXT", true},
    {"*.*", ".PROFILE", true},
    {"*.*", "A.B.C", true},
    {"*.*", "", true},
    // "*" alone: names without a dot, or with nothing after it.
    {"*", "A", true},
    {"*", "A.", true},
    {"*", "", true},
    {"*", "A.TXT", false},
    {"*", ".PROFILE", false},
    {"*.PROFILE", ".PROFILE", true},
    {"*.PROFILE", "X.PROFILE", true},
    // A spec without wildcards.
    {"A", "A", true},
    {"A", "a.", true},
    {"A", "A.TXT", false},
    {"A.*", "A", true},
    {"A.*", "A.", true},
    {"A.*", "A.TXT", true},
    {"A.*", "AB.TXT", false},
    // ":" takes exactly one position: any character, the name's dot included.
    {"A:B", "A.B", true},
    {"A:B", "AXB", true},
    {"A:B", "AB", false},
    {"A:B", "AXXB", false},
    {"A:.TXT", "AB.TXT", true},
    {"A:.TXT", "A.TXT", false},
    {"A:TXT", "A.TXT", true},
    // Beyond the name's end ":" takes the missing character.
    {"A:", "A", true},
    {"A:", "AB", true},
    {"A:", "ABC", false},
    {":", "A", true},
    {":", "", true},
    {":", "AB", false},
    {"AB*", "AB", true},
    {"AB::", "AB", true},
    {"AB::", "ABCD", true},
    {"AB::", "ABCDE", false},
    {"ABC", "AB", false},
    {"AB", "ABC", false},
    // After "*" the rest of that first part is skipped unread.
    {"A*Z.TXT", "ABC.TXT", true},
    {"A*Z.TXT", "A.TXT", true},
    {"A*Z.TXT", "ABC.TX", false},
    {"*.T*Z", "A.TXT", true},
    // Second parts may hold dots, which are ordinary there.
    {"A.*", "A.B.C", true},
    {"*.B.C", "A.B.C", true},
    {"*.C", "A.B.C", false},
    {"A.B.C", "A.B.C", true},
    {"A.B:C", "A.B.C", true},
    {"*.T", "A.TXT", false},
    {"*.T", "A.TX", false},
    {"*.T", "A.T", true},
    {"*.T::", "A.TXT", true},
    {"*.T::", "A.T", true},
    {"*.T:", "A.TXT", false},
    {"*.T:", "A.TX", true},
    // Case: only a to z are folded.
    {"readme.txt", "README.TXT", true},
    {"README", "readme", true},
    {"ReAdMe.TxT", "rEaDmE.tXt", true},
    {"\xE9T\xE9", "\xE9t\xE9", true},
    {"\xC9T\xC9", "\xE9t\xE9", false},
    {"\xE9", "\xC9", false},
    {"[", "{", false},
    // "?" is an ordinary character, not a wildcard.
    {"A.T?T", "A.T?T", true},
    {"A.T?T", "A.TXT", false},
    {"?", "A", false},
    // The empty spec matches only what has nothing before and after a dot.
    {"", "", true},
    {"", ".", true},
    {"", "A", false},
    {".", "", true},
    {".TXT", ".TXT", true},
    {".TXT", "A.TXT", false},
};

// Whether a listing with the one file spec lists an entry of this name.
bool listedBy(const std::string &name, const std::string &spec) {
  const Bytes arc =
      ArchiveBuilder().mac(EntrySpec{.name = name, .packed = bytesOf("x")}).end().bytes();
  const MemoryRun run = runInMemory({"l", "N.ARC", spec}, {{"N.ARC", arc}});
  return run.output.find("\nTotal      1 ") != std::string::npos;
}

TEST(MatchName, Table) {
  for (const MatchCase &c : kMatchCases) {
    EXPECT_EQ(listedBy(c.name, c.spec), c.matches)
        << "spec \"" << c.spec << "\" against name \"" << c.name << "\"";
  }
}

// A file spec is compared by its first 32 characters, as the name is.
TEST(MatchName, OnlyTheFirstThirtyTwoCharactersCount) {
  const std::string name32(32, 'N');
  EXPECT_TRUE(listedBy(name32, name32 + "XYZXYZXY"));           // a spec of 40 characters
  EXPECT_TRUE(listedBy(name32, name32 + ".DOC"));               // its dot lies beyond 32
  EXPECT_FALSE(listedBy(name32, std::string(31, 'N') + "X.N")); // the 32nd differs
  EXPECT_TRUE(listedBy("A", "A" + std::string(31, ':') + "Q"));
}

// Selection through listings: which entries a command line lists.
const std::vector<std::string> kNames = {"README.TXT", "notes.txt", "A", "B.DOC", "PIC.GIF", ""};

Bytes namesArchive() {
  ArchiveBuilder b;
  for (const std::string &name : kNames)
    b.stored(name, bytesOf(name + "!"));
  return b.end().bytes();
}

// The names listed, in order, from a listing's output.
std::vector<std::string> listedNames(const std::string &output) {
  std::vector<std::string> names;
  const std::string rule = "------------  ----";
  std::size_t at = output.find(rule);
  at = output.find('\n', at) + 1;
  while (output.compare(at, 12, "------------") != 0) {
    std::size_t end = output.find('\n', at);
    std::string line = output.substr(at, end - at);
    std::size_t kind = line.find("  ibm");
    names.push_back(line.substr(0, line.find_last_not_of(' ', kind) + 1));
    at = end + 1;
  }
  return names;
}

struct SelectCase {
  std::vector<std::string> specs;
  std::vector<std::string> listed;
  std::string errors = ""; // a line for each spec that matched no entry
};

TEST(IsSelected, ThroughListings) {
  const std::vector<SelectCase> cases = {
      {{}, kNames},
      {{"*.*"}, kNames},
      {{"*"}, {"A", ""}},
      {{"*.TXT"}, {"README.TXT", "notes.txt"}},
      {{"nothing", "B.*", "readme.*"},
       {"README.TXT", "B.DOC"},
       "pellory: no entry matches \"nothing\"\n"},
      {{"X", "Y", "PIC.GIF"},
       {"PIC.GIF"},
       "pellory: no entry matches \"X\"\npellory: no entry matches \"Y\"\n"},
      {{"X", "Y", "Z"},
       {},
       "pellory: no entry matches \"X\"\npellory: no entry matches \"Y\"\n"
       "pellory: no entry matches \"Z\"\n"},
      // A spec matches also when an earlier spec has chosen the entry.
      {{"A", "A", "*.DOC", "B.*"}, {"A", "B.DOC"}},
      {{""}, {""}},
      {{"notes.TXT"}, {"notes.txt"}},
  };
  for (const SelectCase &c : cases) {
    std::vector<std::string> args = {"l", "N.ARC"};
    args.insert(args.end(), c.specs.begin(), c.specs.end());
    SCOPED_TRACE(::testing::PrintToString(c.specs));
    MemoryRun run = runInMemory(args, {{"N.ARC", namesArchive()}});
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(run.status, c.errors.empty() ? 0 : 1);
    EXPECT_EQ(listedNames(run.output), c.listed);
    const std::string total = std::to_string(c.listed.size());
    EXPECT_NE(run.output.find("Total " + std::string(6 - total.size(), ' ') + total),
              std::string::npos);
  }
}

// The name matched is the one stored, as the listing shows it; the entry's
// data are skipped whether it is chosen or not, even when they look like a
// header.
TEST(IsSelected, EntriesNotChosenAreSkippedOverTheirData) {
  Bytes fake = ArchiveBuilder().stored("FAKE.TXT", bytesOf("x")).bytes();
  Bytes arc = ArchiveBuilder()
                  .plain(EntrySpec{.name = "HIDE.BIN", .packed = fake})
                  .stored("SHOW.TXT", bytesOf("shown"))
                  .end()
                  .bytes();
  MemoryRun run = runInMemory({"l", "N.ARC", "*.TXT"}, {{"N.ARC", arc}});
  EXPECT_EQ(listedNames(run.output), std::vector<std::string>({"SHOW.TXT"}));
  EXPECT_EQ(run.status, 0) << run.output;
}

// A Mac name longer than 32 characters is matched by its first 32.
TEST(IsSelected, LongMacNamesAreMatchedByThirtyTwoCharacters) {
  const std::string name = "A Macintosh name of 32 chars.txt";
  ASSERT_EQ(name.size(), 32u);
  Bytes arc = ArchiveBuilder().mac(EntrySpec{.name = name, .packed = bytesOf("x")}).end().bytes();
  // The record's name has no NUL: the listed name runs on into the type.
  for (std::string spec :
       {std::string("*.TXT"), std::string("a macintosh name of 32 chars.*"), name + "EXTRA"}) {
    SCOPED_TRACE(spec);
    MemoryRun run = runInMemory({"l", "N.ARC", spec}, {{"N.ARC", arc}});
    EXPECT_NE(run.output.find("Total      1"), std::string::npos) << run.output;
  }
  MemoryRun run = runInMemory({"l", "N.ARC", "*.TXTTEXT"}, {{"N.ARC", arc}});
  EXPECT_NE(run.output.find("Total      0"), std::string::npos) << run.output;
}

} // namespace
} // namespace pellory::testing
