// The program driver and its command line, run wholly in memory: the banner,
// the letter group, the password, the archive name, the usage screen and the
// exit status of each kind of run.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/memory_platform.h"
#include "shell/program.h"
#include "shell/shell.h"
#include "support/archive_builder.h"
#include "support/run_program.h"

namespace pellory::testing {
namespace {

// One stored plain entry HELLO.TXT holding "hello", then the end.
Bytes helloArchive() {
  return ArchiveBuilder().stored("HELLO.TXT", bytesOf("hello")).end().bytes();
}

const std::string kHelloListing =
    kTableHead +
    "HELLO.TXT      ibm        5     --           5    0    7 Mar 88   2:05p   34D2\n" + kFooter +
    "Total      1              5                  5    0%  \n";

std::string warning(char letter) {
  return std::string("\aI don't know how to do \"") + letter + "\" yet.\n";
}

TEST(CommandLine, NoArgumentsShowsBannerAndUsage) {
  MemoryRun run = runInMemory({}, {});
  EXPECT_EQ(run.output, kBanner + kUsage);
  EXPECT_EQ(run.status, 0);
}

TEST(CommandLine, BannerHasThreeLinesWithTheColonsInOneColumn) {
  MemoryRun run = runInMemory({}, {});
  std::size_t first = run.output.find('\n');
  std::size_t second = run.output.find('\n', first + 1);
  ASSERT_NE(second, std::string::npos);
  std::string line1 = run.output.substr(0, first);
  std::string line2 = run.output.substr(first + 1, second - first - 1);
  EXPECT_EQ(line1, "Pellory:   Extract Ombrix'ed files on IBM/MS-DOS machines, Vers.1.1a");
  EXPECT_EQ(line2.substr(0, 11), "       :   ");
  EXPECT_EQ(line1.find(':'), line2.find(':'));
  EXPECT_EQ(run.output.substr(second + 1, 1), "\n");
}

TEST(CommandLine, UsageScreenHasSixteenLines) {
  int lines = 0;
  for (char c : kUsage)
    lines += c == '\n';
  EXPECT_EQ(lines, 16);
}

// The letter groups that list, in either case.
TEST(CommandLine, ListLettersInEitherCase) {
  for (std::string letters : {"L", "l", "V", "v", "IL", "li", "XL", "EV", "xv", "Lgpw"}) {
    SCOPED_TRACE(letters);
    MemoryRun run = runInMemory({letters, "HELLO.ARC"}, {{"HELLO.ARC", helloArchive()}});
    EXPECT_EQ(run.output, kBanner + kHelloListing);
    EXPECT_EQ(run.status, 0);
  }
}

// The letter groups that extract, in either case: "LX" extracts, the later
// mode letter winning.
TEST(CommandLine, ExtractLettersInEitherCase) {
  for (std::string letters : {"X", "x", "E", "e", "LX", "VE", "xi", "IE", "XG", "xg"}) {
    SCOPED_TRACE(letters);
    MemoryRun run = runInMemory({letters, "HELLO.ARC"}, {{"HELLO.ARC", helloArchive()}});
    EXPECT_EQ(run.output, kBanner + "Extracting: HELLO.TXT\n");
    EXPECT_EQ(run.status, 0);
    ASSERT_TRUE(run.files.count("HELLO.TXT"));
    EXPECT_EQ(run.files.at("HELLO.TXT").bytes, bytesOf("hello"));
  }
}

struct UnknownLetterCase {
  std::string letters;
  char reported;
};

// An unknown letter: the warning with the letter as typed, the usage screen,
// status 2, and nothing listed or extracted, even when a mode letter came
// first.
TEST(CommandLine, UnknownLetterWarnsAndShowsUsage) {
  const std::vector<UnknownLetterCase> cases = {
      {"XQ", 'Q'}, {"QX", 'Q'}, {"-X", '-'}, {"xq", 'q'},  {"LQ", 'Q'},
      {"Q", 'Q'},  {"I?", '?'}, {"X1", '1'}, {"X L", ' '}, {"XLz", 'z'},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.letters);
    MemoryRun run = runInMemory({c.letters, "HELLO.ARC"}, {{"HELLO.ARC", helloArchive()}});
    EXPECT_EQ(run.output, kBanner + warning(c.reported) + kUsage);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.files.size(), 1u) << "something was extracted";
  }
}

TEST(CommandLine, OnlyTheFirstUnknownLetterIsReported) {
  MemoryRun run = runInMemory({"XQZ", "HELLO.ARC"}, {{"HELLO.ARC", helloArchive()}});
  EXPECT_EQ(run.output, kBanner + warning('Q') + kUsage);
  EXPECT_EQ(run.status, 2);
}

TEST(CommandLine, AnUnknownLetterAboveAsciiIsReportedAsTyped) {
  MemoryRun run = runInMemory({"X\xE9"}, {});
  EXPECT_EQ(run.output, kBanner + "\aI don't know how to do \"\xE9\" yet.\n" + kUsage);
  EXPECT_EQ(run.status, 2);
}

// An archive name typed where the letters belong is read as letters: E and X
// of EXAMPLE.ARC are mode letters, A is unknown.
TEST(CommandLine, ArchiveNameInPlaceOfTheLettersIsReadAsLetters) {
  MemoryRun run = runInMemory({"EXAMPLE.ARC"}, {{"EXAMPLE.ARC", helloArchive()}});
  EXPECT_EQ(run.output, kBanner + warning('A') + kUsage);
  EXPECT_EQ(run.status, 2);
}

// No mode letter: the usage screen without a warning, status 0. After G every
// character is the password, so GX and GQ hold no mode and no unknown letter.
TEST(CommandLine, NoModeLetterShowsUsageWithoutWarning) {
  for (std::string letters : {"I", "i", "GX", "gx", "GQ", "G", "IG-?", ""}) {
    SCOPED_TRACE(letters);
    MemoryRun run = runInMemory({letters, "HELLO.ARC"}, {{"HELLO.ARC", helloArchive()}});
    EXPECT_EQ(run.output, kBanner + kUsage);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.files.size(), 1u);
  }
}

// A stored entry garbled with `password`, and its plain text.
Bytes garbledArchive(const Bytes &plainText, std::string_view password) {
  return ArchiveBuilder()
      .plain(EntrySpec{.name = "SECRET.TXT",
                       .method = 2,
                       .packed = garble(plainText, password),
                       .crc = crc16(plainText)})
      .end()
      .bytes();
}

TEST(CommandLine, PasswordIsUpperCased) {
  const Bytes text = bytesOf("The quick brown fox jumps over the lazy dog, twice over.");
  MemoryRun run = runInMemory({"xgsecret", "S.ARC"}, {{"S.ARC", garbledArchive(text, "SECRET")}});
  EXPECT_EQ(run.output, kBanner + "Extracting: SECRET.TXT\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.files.at("SECRET.TXT").bytes, text);
}

// Only a to z change: digits, punctuation and codes above 127 keep their codes.
TEST(CommandLine, PasswordKeepsCharactersThatAreNotLetters) {
  const Bytes text = bytesOf("0123456789 abcdefghijklmnopqrstuvwxyz");
  MemoryRun run =
      runInMemory({"XGpa5-s\xE9{w", "S.ARC"}, {{"S.ARC", garbledArchive(text, "PA5-S\xE9{W")}});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.files.at("SECRET.TXT").bytes, text);
}

// Option letters after G belong to the password: "GXL" is no listing.
TEST(CommandLine, LettersAfterGBelongToThePassword) {
  const Bytes text = bytesOf("some text that is longer than the password");
  MemoryRun run = runInMemory({"XGlx", "S.ARC"}, {{"S.ARC", garbledArchive(text, "LX")}});
  EXPECT_EQ(run.output, kBanner + "Extracting: SECRET.TXT\n");
  EXPECT_EQ(run.files.at("SECRET.TXT").bytes, text);
}

TEST(CommandLine, EmptyPasswordUnGarblesNothing) {
  const Bytes text = bytesOf("plain text");
  MemoryRun run = runInMemory({"XG", "S.ARC"}, {{"S.ARC", garbledArchive(text, "")}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.files.at("SECRET.TXT").bytes, text);
}

TEST(CommandLine, PasswordIsCutToEightyCharacters) {
  std::string typed;
  for (int i = 0; i < 100; ++i)
    typed += static_cast<char>('a' + i % 26);
  std::string used = typed.substr(0, 80);
  upCaseText(used);
  Bytes text(300, 0);
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<std::uint8_t>(i * 7);
  MemoryRun run = runInMemory({"XG" + typed, "S.ARC"}, {{"S.ARC", garbledArchive(text, used)}});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.files.at("SECRET.TXT").bytes, text);
}

// A wrong password garbles the data: the CRC check fails, a warning, status 1.
TEST(CommandLine, WrongPasswordFailsTheCrcCheck) {
  const Bytes text = bytesOf("secret text");
  MemoryRun run = runInMemory({"XGother", "S.ARC"}, {{"S.ARC", garbledArchive(text, "SECRET")}});
  EXPECT_EQ(run.output, kBanner + "Extracting: SECRET.TXT\n\aFile fails CRC check\n");
  EXPECT_EQ(run.status, 1);
}

TEST(CommandLine, MissingArchiveNameListsStandardInput) {
  MemoryRun run = runInMemory({"l"}, {}, helloArchive());
  EXPECT_EQ(run.output, kBanner + kHelloListing);
  EXPECT_EQ(run.status, 0);
}

TEST(CommandLine, MissingArchiveNameExtractsFromStandardInput) {
  MemoryRun run = runInMemory({"x"}, {}, helloArchive());
  EXPECT_EQ(run.output, kBanner + "Extracting: HELLO.TXT\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.files.at("HELLO.TXT").bytes, bytesOf("hello"));
}

TEST(CommandLine, EmptyStandardInputListsAnEmptyTable) {
  MemoryRun run = runInMemory({"l"}, {});
  EXPECT_EQ(run.output, kBanner + kTableHead + kFooter + "Total      0              0  \n");
  EXPECT_EQ(run.status, 0);
}

// The archive name is taken whole, however long, and not upper-cased.
TEST(CommandLine, ArchiveNameIsTakenWhole) {
  std::string name = "dir.d/" + std::string(300, 'n') + ".arc";
  MemoryRun run = runInMemory({"l", name}, {{name, helloArchive()}});
  EXPECT_EQ(run.output, kBanner + kHelloListing);
  EXPECT_EQ(run.status, 0);

  std::string cut = name.substr(0, 255);
  MemoryRun other = runInMemory({"l", name}, {{cut, helloArchive()}});
  EXPECT_EQ(other.output, kBanner + kCantOpenArchive);
  EXPECT_EQ(other.status, 2);
}

TEST(CommandLine, ArchiveNameKeepsItsCase) {
  MemoryRun run = runInMemory({"l", "hello.arc"}, {{"HELLO.ARC", helloArchive()}});
  EXPECT_EQ(run.output, kBanner + kCantOpenArchive);
  EXPECT_EQ(run.status, 2);
}

// The message of a fatal error is cut to 80 characters.
TEST(CommandLine, FatalMessageIsCutToEightyCharacters) {
  std::string name(100, 'j');
  MemoryRun run = runInMemory({"l", name}, {{name, Bytes(128, 'x')}});
  std::string message = (name + " is not an archive").substr(0, 80);
  EXPECT_EQ(run.output, kBanner + kTableHead + "\aFatal error: " + message + "\n");
  EXPECT_EQ(run.status, 2);
}

// The file specs begin at argument 3 also when argument 1 lists from a name.
TEST(CommandLine, FileSpecsStartAtTheThirdArgument) {
  Bytes arc = ArchiveBuilder()
                  .stored("L", bytesOf("1"))
                  .stored("HELLO.ARC", bytesOf("2"))
                  .stored("B.TXT", bytesOf("3"))
                  .end()
                  .bytes();
  MemoryRun run = runInMemory({"l", "HELLO.ARC", "B.TXT"}, {{"HELLO.ARC", arc}});
  EXPECT_NE(run.output.find("\nB.TXT "), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("\nL "), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("\nHELLO.ARC "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Total      1 "), std::string::npos) << run.output;
}

// getArg: argument n into the text; past the last one the text is left
// alone; position 0 empties it.
TEST(CommandLine, GetArg) {
  const CommandLine line({"xv", "NAME", "SPEC"});
  std::string out = "before";
  EXPECT_TRUE(line.getArg(1, out));
  EXPECT_EQ(out, "xv");
  EXPECT_TRUE(line.getArg(3, out));
  EXPECT_EQ(out, "SPEC");
  EXPECT_FALSE(line.getArg(4, out));
  EXPECT_EQ(out, "SPEC");
  EXPECT_FALSE(line.getArg(0, out));
  EXPECT_EQ(out, "");
}

// What parseCommandLine gives, for one command line.
struct Parsed {
  explicit Parsed(std::vector<std::string> args) : line(std::move(args)) {
    Shell shell(platform, line, options, archiveName);
    shell.parseCommandLine();
  }
  MemoryPlatform platform;
  const CommandLine line;
  RunOptions options;
  std::string archiveName = "before";
};

TEST(CommandLine, ParseCommandLineFillsTheOptions) {
  Parsed parsed({"vIgAb"});
  EXPECT_EQ(parsed.options.mode, RunMode::List);
  EXPECT_FALSE(parsed.options.linefeedsWanted);
  EXPECT_EQ(parsed.options.password, "AB");
  EXPECT_EQ(parsed.archiveName, "");
  EXPECT_EQ(parsed.options.firstSpecArg, 3);
  EXPECT_EQ(parsed.platform.output, "");

  Parsed plain({"e", "arc.name"});
  EXPECT_EQ(plain.options.mode, RunMode::Extract);
  EXPECT_TRUE(plain.options.linefeedsWanted);
  EXPECT_EQ(plain.options.password, "");
  EXPECT_EQ(plain.archiveName, "arc.name");
}

TEST(CommandLine, UpCaseTextChangesOnlyAToZ) {
  std::string text = "az AZ 09 `{@[ \xE9\xFF\x7F~";
  upCaseText(text);
  EXPECT_EQ(text, "AZ AZ 09 `{@[ \xE9\xFF\x7F~");
}

// Once the command line is read, the letter group's characters after the G
// (the password as typed, past its 80 characters too) are hidden from the
// process list; nothing is hidden without a G that the walk reaches.
TEST(CommandLine, ThePasswordIsHiddenOnceRead) {
  const std::string longPassword(90, 'p');
  const struct {
    std::string letters;
    std::vector<std::pair<int, std::size_t>> concealed;
  } cases[] = {
      {"xGsecret", {{1, 2}}}, {"gx", {{1, 1}}},  {"Ivg" + longPassword, {{1, 3}}},
      {"xg", {{1, 2}}},       {"xQGsecret", {}}, {"x", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.letters);
    Parsed parsed({c.letters, "A.ARC"});
    EXPECT_EQ(parsed.platform.concealed, c.concealed);
  }
}

// Standard output that refuses every write: the run still goes to its end,
// and the exit status is at least 1.
TEST(CommandLine, FailedStandardOutputMakesTheStatusAtLeastOne) {
  const Bytes badCrc = ArchiveBuilder()
                           .stored("HELLO.TXT", bytesOf("hello"))
                           .plain(EntrySpec{.name = "BAD", .packed = bytesOf("x"), .crc = 1})
                           .end()
                           .bytes();
  const struct {
    std::vector<std::string> args;
    int status;
  } runs[] = {
      {{"x", "HELLO.ARC"}, 1}, {{"l", "HELLO.ARC"}, 1}, {{}, 1},
      {{"x", "BAD.ARC"}, 1},   {{"x", "NONE.ARC"}, 2},
  };
  for (const auto &r : runs) {
    SCOPED_TRACE(r.args.empty() ? "no arguments" : r.args[0] + " " + r.args[1]);
    MemoryPlatform platform;
    platform.files["HELLO.ARC"].bytes = helloArchive();
    platform.files["BAD.ARC"].bytes = badCrc;
    platform.standardOutputBroken = true;
    EXPECT_EQ(runPellory(platform, r.args), r.status);
    EXPECT_EQ(platform.output, "");
    EXPECT_TRUE(platform.standardOutputFailed());
    if (r.args == std::vector<std::string>{"x", "HELLO.ARC"}) {
      EXPECT_EQ(platform.files["HELLO.TXT"].bytes, bytesOf("hello"));
      EXPECT_TRUE(platform.files["HELLO.TXT"].dated);
    }
  }
}

} // namespace
} // namespace pellory::testing
