// The Extract command end to end: the real binary in a scratch directory,
// with its exact output and exit status, every file it leaves byte for byte,
// and each file's modification time against the entry's date and time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/run_program.h"
#include "support/zone_rules.h"

namespace pellory::testing {
namespace {

namespace fs = std::filesystem;

Bytes pattern(std::size_t n, unsigned step) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<std::uint8_t>((i * step + i / 253) & 0xFF);
  return out;
}

// A scratch directory with the working directory "work" inside it, so a
// test can see that nothing appears beside "work".
struct Workspace {
  Workspace() { fs::create_directory(work); }
  ScratchDir root;
  fs::path work = root.path() / "work";

  void write(const std::string &name, const Bytes &bytes) const {
    root.write("work/" + name, bytes);
  }
  Bytes read(const std::string &name) const { return root.read("work/" + name); }
  BinaryRun run(const std::vector<std::string> &args, const BinaryOptions &options = {}) const {
    return runBinary(args, work, options);
  }
};

std::set<std::string> namesIn(const fs::path &dir) {
  std::set<std::string> names;
  for (const auto &item : fs::directory_iterator(dir))
    names.insert(item.path().filename().string());
  return names;
}

// The file is a regular file (not a link) with these bytes and the entry's
// date and time as its modification time.
void expectFile(const Workspace &ws, const std::string &name, const Bytes &bytes,
                std::uint16_t date, std::uint16_t time, const std::string &tz = "UTC") {
  const fs::path path = ws.work / name;
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << name;
  EXPECT_EQ(ws.read(name), bytes) << name;
  EXPECT_EQ(modificationTime(path), dosToUnixTime(date, time, tz)) << name;
}

struct Stored {
  std::string name;
  Bytes data; // what the file must hold
  std::uint16_t date;
  std::uint16_t time;
};

// --- Main paths -----------------------------------------------------------------

// Plain and Macintosh headers, stored and old-stored, with and without the
// TEXT type; each entry with a date of its own.
struct MainArchive {
  Bytes archive;
  std::vector<Stored> withLinefeeds;    // as extracted by "x"
  std::vector<Stored> withoutLinefeeds; // as extracted by "xi"
};

MainArchive mainArchive() {
  const Bytes text = bytesOf("Dear reader,\r\rthe end.\r\n");
  struct Item {
    bool mac;
    std::uint8_t method;
    std::string name;
    std::string type;
    Bytes data;
    bool getsLinefeeds;
  };
  const std::vector<Item> items = {
      {false, 2, "PLAIN.TXT", "", text, false},
      {true, 2, "Mac Notes", "TEXT", text, true},
      {false, 1, "OLD.DAT", "", pattern(3000, 7), false},
      {true, 1, "Mac Old Text", "TEXT", text, true},
      {true, 2, "Binary Data", "APPL", pattern(40000, 13), false},
      {true, 2, "lower text", "text", text, false},
      {true, 2, "blank text", "TEX ", text, false},
  };
  MainArchive m;
  ArchiveBuilder builder;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Item &it = items[i];
    const auto date =
        dosDate(1984 + static_cast<int>(i), 1 + static_cast<int>(i), 3 + static_cast<int>(i));
    const auto time =
        dosTime(8 + static_cast<int>(i), 10 * static_cast<int>(i), 2 * static_cast<int>(i));
    EntrySpec e{.name = it.name,
                .method = it.method,
                .packed = it.data,
                .date = date,
                .time = time,
                .macType = it.type};
    if (it.mac)
      builder.mac(e);
    else
      builder.plain(e);
    m.withLinefeeds.push_back(
        {it.name, it.getsLinefeeds ? withLinefeeds(it.data) : it.data, date, time});
    m.withoutLinefeeds.push_back({it.name, it.data, date, time});
  }
  m.archive = builder.end().bytes();
  return m;
}

void expectExtracted(const Workspace &ws, const BinaryRun &run, const std::vector<Stored> &files,
                     const std::set<std::string> &others = {"A.ARC"}) {
  std::string expected = kBanner;
  std::set<std::string> names = others;
  for (const Stored &f : files) {
    expected += extracting(f.name);
    names.insert(f.name);
  }
  EXPECT_EQ(run.output, expected);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(namesIn(ws.work), names);
  for (const Stored &f : files)
    expectFile(ws, f.name, f.data, f.date, f.time);
}

TEST(ExtractEndToEnd, StoredEntriesOfEveryHeaderKind) {
  const MainArchive m = mainArchive();
  struct Case {
    std::string letters;
    bool linefeeds;
  };
  for (const Case &c : {Case{"x", true}, Case{"E", true}, Case{"xi", false}, Case{"Ie", false}}) {
    SCOPED_TRACE(c.letters);
    Workspace ws;
    ws.write("A.ARC", m.archive);
    BinaryRun run = ws.run({c.letters, "A.ARC"});
    expectExtracted(ws, run, c.linefeeds ? m.withLinefeeds : m.withoutLinefeeds);
    EXPECT_EQ(ws.read("A.ARC"), m.archive);
  }
}

// Read from a pipe, the archive gives the same files, also when entries are
// passed over (unchosen, or of an old method) by reading them.
TEST(ExtractEndToEnd, ArchiveFromAPipe) {
  const MainArchive m = mainArchive();
  {
    Workspace ws;
    BinaryRun run = ws.run({"x"}, {.standardInput = m.archive});
    expectExtracted(ws, run, m.withLinefeeds, {});
  }
  {
    Workspace ws;
    BinaryRun run = ws.run({"x", "", "Mac*", "B*"}, {.standardInput = m.archive});
    expectExtracted(
        ws, run, {m.withLinefeeds[1], m.withLinefeeds[3], m.withLinefeeds[4], m.withLinefeeds[6]},
        {});
  }
  {
    EntrySpec old{.name = "OLD", .method = 7, .packed = pattern(50000, 3)};
    const Bytes archive = ArchiveBuilder()
                              .plain(EntrySpec{.name = "SKIPPED", .packed = pattern(70000, 5)})
                              .plain(old)
                              .stored("LAST", bytesOf("last"))
                              .end()
                              .bytes();
    Workspace ws;
    BinaryRun run = ws.run({"x", "", "O*", "L*"}, {.standardInput = archive});
    EXPECT_EQ(run.output, kBanner + extracting("OLD") + kOldMethod + extracting("LAST"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(namesIn(ws.work), (std::set<std::string>{"LAST", "OLD"}));
    expectFile(ws, "OLD", {}, 0x1067, 0x70B2);
    expectFile(ws, "LAST", bytesOf("last"), 0x1067, 0x70B2);
  }
}

TEST(ExtractEndToEnd, FileSpecsChooseEntries) {
  const MainArchive m = mainArchive();
  Workspace ws;
  ws.write("A.ARC", m.archive);
  BinaryRun run = ws.run({"x", "A.ARC", "*.TXT", "old.dat"});
  expectExtracted(ws, run, {m.withLinefeeds[0], m.withLinefeeds[2]});
}

TEST(ExtractEndToEnd, NoEntryChosenPrintsAndMakesNothing) {
  const MainArchive m = mainArchive();
  Workspace ws;
  ws.write("A.ARC", m.archive);
  BinaryRun run = ws.run({"x", "A.ARC", "NONE*", "*.DOC"});
  EXPECT_EQ(run.output, kBanner);
  EXPECT_EQ(run.errors,
            "pellory: no entry matches \"NONE*\"\npellory: no entry matches \"*.DOC\"\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(namesIn(ws.work), (std::set<std::string>{"A.ARC"}));
}

// A file of the entry's name is emptied and rewritten; of two entries of one
// name the second stays, with its own date.
TEST(ExtractEndToEnd, ExistingFilesAreReplaced) {
  const Bytes archive = ArchiveBuilder()
                            .plain(EntrySpec{.name = "DUP",
                                             .packed = bytesOf("first and longer"),
                                             .date = dosDate(1990, 1, 1),
                                             .time = dosTime(1, 1, 2)})
                            .mac(EntrySpec{.name = "DUP",
                                           .packed = bytesOf("second"),
                                           .date = dosDate(1991, 2, 2),
                                           .time = dosTime(2, 2, 4),
                                           .macType = "BINA"})
                            .plain(EntrySpec{.name = "OLDER",
                                             .packed = bytesOf("new"),
                                             .date = dosDate(1992, 3, 3),
                                             .time = dosTime(3, 3, 6)})
                            .end()
                            .bytes();
  Workspace ws;
  ws.write("A.ARC", archive);
  ws.write("OLDER", Bytes(5000, 'o'));
  ws.write("OTHER", bytesOf("untouched"));
  BinaryRun run = ws.run({"x", "A.ARC"});
  EXPECT_EQ(run.output, kBanner + extracting("DUP") + extracting("DUP") + extracting("OLDER"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(namesIn(ws.work), (std::set<std::string>{"A.ARC", "DUP", "OLDER", "OTHER"}));
  expectFile(ws, "DUP", bytesOf("second"), dosDate(1991, 2, 2), dosTime(2, 2, 4));
  expectFile(ws, "OLDER", bytesOf("new"), dosDate(1992, 3, 3), dosTime(3, 3, 6));
  EXPECT_EQ(ws.read("OTHER"), bytesOf("untouched"));
}

// A Macintosh name that runs on through its 32 bytes into the type and the
// carried bytes (40 characters before a zero) makes a file of its first 32.
TEST(ExtractEndToEnd, LongNameIsCutTo32Characters) {
  const std::string name32 = "A Macintosh name of 32 character";
  Bytes archive =
      ArchiveBuilder().mac(EntrySpec{.name = name32, .packed = bytesOf("x\ry")}).end().bytes();
  for (std::size_t i = 0; i < 8; ++i)
    archive[2 + 32 + i] = static_cast<std::uint8_t>("TEXTs ok"[i]);
  Workspace ws;
  ws.write("A.ARC", archive);
  BinaryRun run = ws.run({"x", "A.ARC"});
  expectExtracted(ws, run, {{name32, bytesOf("x\r\ny"), 0x1067, 0x70B2}});
}

// --- Warnings: the run goes on, every file is kept and dated ------------------------

TEST(ExtractEndToEnd, WarningsKeepDatedFiles) {
  const Bytes decoy = ArchiveBuilder().stored("DECOY", bytesOf("decoy")).bytes();
  EntrySpec old{.name = "OLD6", .method = 6, .packed = decoy, .date = 0x1111, .time = 0x2222};
  EntrySpec unknown{
      .name = "UNKNOWN", .method = 200, .packed = decoy, .date = 0x1212, .time = 0x2323};
  EntrySpec bad{.name = "BADCRC",
                .packed = bytesOf("keep all of me"),
                .crc = 0x0001,
                .date = 0x1313,
                .time = 0x2424};
  EntrySpec cut{.name = "CUT", .packed = bytesOf("0123456789"), .date = 0x1414, .time = 0x2525};
  Bytes archive = ArchiveBuilder().plain(old).mac(unknown).plain(bad).mac(cut).bytes();
  archive.resize(archive.size() - 6);
  Workspace ws;
  ws.write("A.ARC", archive);
  BinaryRun run = ws.run({"x", "A.ARC"});
  EXPECT_EQ(run.output, kBanner + extracting("OLD6") + kOldMethod + extracting("UNKNOWN") +
                            kUnknownMethod + extracting("BADCRC") + kCrcWarning +
                            extracting("CUT") + kCrcWarning);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(namesIn(ws.work), (std::set<std::string>{"A.ARC", "BADCRC", "CUT", "OLD6", "UNKNOWN"}));
  expectFile(ws, "OLD6", {}, 0x1111, 0x2222);
  expectFile(ws, "UNKNOWN", {}, 0x1212, 0x2323);
  expectFile(ws, "BADCRC", bytesOf("keep all of me"), 0x1313, 0x2424);
  expectFile(ws, "CUT", bytesOf("0123"), 0x1414, 0x2525);
}

// Each entry is unGarbled from the first character of the password again.
TEST(ExtractEndToEnd, PasswordTypedInLowerCase) {
  const Bytes first = bytesOf("odd");
  const Bytes second = bytesOf("second entry\r");
  const Bytes archive =
      ArchiveBuilder()
          .plain(EntrySpec{.name = "ONE", .packed = garble(first, "PW"), .crc = crc16(first)})
          .mac(EntrySpec{.name = "TWO", .packed = garble(second, "PW"), .crc = crc16(second)})
          .end()
          .bytes();
  Workspace ws;
  ws.write("A.ARC", archive);
  BinaryRun run = ws.run({"xgpw", "A.ARC"});
  expectExtracted(ws, run,
                  {{"ONE", first, 0x1067, 0x70B2}, {"TWO", withLinefeeds(second), 0x1067, 0x70B2}});
}

// --- Dates ------------------------------------------------------------------------------

// Words that name no real moment are normalised as mktime does it, in the
// time zone the program runs in.
TEST(ExtractEndToEnd, DateAndTimeWordsAsLocalTime) {
  struct Words {
    const char *label;
    std::uint16_t date;
    std::uint16_t time;
  };
  const std::vector<Words> words = {
      {"winter", dosDate(1988, 1, 15), dosTime(12, 30, 20)},
      {"summer", dosDate(1999, 7, 4), dosTime(23, 59, 58)},
      {"62 seconds", dosDate(1988, 3, 7), static_cast<std::uint16_t>(dosTime(14, 5, 0) | 31)},
      {"month 0", static_cast<std::uint16_t>(dosDate(1990, 1, 10) & ~(15u << 5)), dosTime(6, 0, 0)},
      {"month 13", static_cast<std::uint16_t>((10u << 9) | (13u << 5) | 5u), dosTime(6, 0, 0)},
      {"day 0", static_cast<std::uint16_t>(dosDate(1995, 3, 1) & ~31u), dosTime(6, 0, 0)},
      {"30 February", static_cast<std::uint16_t>((16u << 9) | (2u << 5) | 30u), dosTime(6, 0, 0)},
      {"hour 25, minute 63", dosDate(1993, 12, 31),
       static_cast<std::uint16_t>((25u << 11) | (63u << 5))},
      {"the first moment", dosDate(1980, 1, 1), 0},
  };
  std::vector<std::string> zones{"UTC"};
  if (fs::exists("/usr/share/zoneinfo/America/New_York"))
    zones.push_back("America/New_York");
  ArchiveBuilder builder;
  for (std::size_t i = 0; i < words.size(); ++i)
    builder.plain(EntrySpec{.name = std::string(1, static_cast<char>('A' + i)),
                            .packed = bytesOf("t"),
                            .date = words[i].date,
                            .time = words[i].time});
  const Bytes archive = builder.end().bytes();
  for (const std::string &tz : zones) {
    Workspace ws;
    ws.write("A.ARC", archive);
    BinaryRun run = ws.run({"x", "A.ARC"}, {.tz = tz});
    EXPECT_EQ(run.status, 0) << tz;
    for (std::size_t i = 0; i < words.size(); ++i) {
      SCOPED_TRACE(tz + ": " + words[i].label);
      expectFile(ws, std::string(1, static_cast<char>('A' + i)), bytesOf("t"), words[i].date,
                 words[i].time, tz);
    }
  }
}

// Each file's time is the one the zone's rules give its entry's words,
// whichever entries came before it: the archive's entries in their order and
// in the reverse order, in zones with summer time and in zones that count
// leap seconds.
TEST(ExtractEndToEnd, FileTimesFollowTheZoneRulesInEitherOrder) {
  for (const ZoneRules &rules : zoneRules()) {
    for (bool reversed : {false, true}) {
      SCOPED_TRACE(rules.zone + (reversed ? ", last entry first" : ", first entry first"));
      auto nameOf = [](std::size_t i) {
        std::string name(1, 'M');
        name += std::to_string(i);
        return name;
      };
      std::vector<std::size_t> order(rules.moments.size());
      for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = reversed ? order.size() - 1 - i : i;
      ArchiveBuilder builder;
      for (std::size_t i : order)
        builder.plain(EntrySpec{.name = nameOf(i),
                                .packed = bytesOf("t"),
                                .date = rules.moments[i].dosDate(),
                                .time = rules.moments[i].dosTime()});
      Workspace ws;
      ws.write("A.ARC", builder.end().bytes());
      BinaryRun run = ws.run({"x", "A.ARC"}, {.tz = rules.zone});
      EXPECT_EQ(run.status, 0);
      for (std::size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(modificationTime(ws.work / nameOf(i)),
                  ruledInstant(rules.moments[i], rules.countsLeapSeconds))
            << rules.moments[i].what;
    }
  }
}

// --- Names that are refused ---------------------------------------------------------------

// The progress line, then the fatal error; the file made before stays whole
// and dated, nothing is made inside "sub", beside "work" or later in the run.
TEST(ExtractEndToEnd, RefusedNamesStopTheRun) {
  for (std::string name : {"sub/x", "../escape", "a\\b", "c:x", ":", ".", ".."}) {
    SCOPED_TRACE(name);
    const Bytes archive =
        ArchiveBuilder()
            .plain(EntrySpec{
                .name = "GOOD", .packed = pattern(50000, 11), .date = 0x1A2B, .time = 0x3C4D})
            .mac(EntrySpec{.name = name, .packed = bytesOf("bad")})
            .stored("LATER", bytesOf("later"))
            .end()
            .bytes();
    Workspace ws;
    ws.write("A.ARC", archive);
    fs::create_directory(ws.work / "sub");
    BinaryRun run = ws.run({"x", "A.ARC"});
    EXPECT_EQ(run.output, kBanner + extracting("GOOD") + extracting(name) + kFatalOpen);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(namesIn(ws.root.path()), (std::set<std::string>{"work"}));
    EXPECT_EQ(namesIn(ws.work), (std::set<std::string>{"A.ARC", "GOOD", "sub"}));
    EXPECT_TRUE(namesIn(ws.work / "sub").empty());
    expectFile(ws, "GOOD", pattern(50000, 11), 0x1A2B, 0x3C4D);
    EXPECT_EQ(ws.read("A.ARC"), archive);
  }
}

// An entry whose file would be the archive being read, under whatever name.
TEST(ExtractEndToEnd, TheArchiveItselfIsNeverOverwritten) {
  struct Case {
    const char *label;
    std::string typed; // the archive name on the command line
    std::string entry; // the entry's name
  };
  const std::vector<Case> cases = {
      {"the same name", "SELF.ARC", "SELF.ARC"},
      {"found with .ARC added", "SELF", "SELF.ARC"},
      {"named through the parent directory", "../work/SELF.ARC", "SELF.ARC"},
      {"a hard link to the archive", "SELF.ARC", "HARD"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    const Bytes archive = ArchiveBuilder()
                              .stored("FIRST", bytesOf("first"))
                              .plain(EntrySpec{.name = c.entry, .packed = bytesOf("overwritten")})
                              .end()
                              .bytes();
    Workspace ws;
    ws.write("SELF.ARC", archive);
    fs::create_hard_link(ws.work / "SELF.ARC", ws.work / "HARD");
    const std::int64_t before = modificationTime(ws.work / "SELF.ARC");
    BinaryRun run = ws.run({"x", c.typed});
    EXPECT_EQ(run.output, kBanner + extracting("FIRST") + extracting(c.entry) + kFatalOpen);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(ws.read("SELF.ARC"), archive);
    EXPECT_EQ(modificationTime(ws.work / "SELF.ARC"), before);
    EXPECT_EQ(namesIn(ws.work), (std::set<std::string>{"FIRST", "HARD", "SELF.ARC"}));
    expectFile(ws, "FIRST", bytesOf("first"), 0x1067, 0x70B2);
  }
}

// A symbolic link of the entry's name is replaced by a regular file; what
// it points to, outside the directory, is neither changed nor made.
TEST(ExtractEndToEnd, SymbolicLinksAreReplaced) {
  struct Case {
    const char *label;
    bool targetExists;
    bool targetIsDirectory;
  };
  for (const Case &c : {Case{"to a file", true, false}, Case{"to nothing", false, false},
                        Case{"to a directory", true, true}}) {
    SCOPED_TRACE(c.label);
    const Bytes archive =
        ArchiveBuilder()
            .plain(EntrySpec{
                .name = "LINK", .packed = bytesOf("entry bytes"), .date = 0x1C3D, .time = 0x4E5F})
            .end()
            .bytes();
    Workspace ws;
    ws.write("A.ARC", archive);
    const fs::path target = ws.root.path() / "outside";
    if (c.targetIsDirectory)
      fs::create_directory(target);
    else if (c.targetExists)
      ws.root.write("outside", bytesOf("outside bytes"));
    fs::create_symlink("../outside", ws.work / "LINK");
    BinaryRun run = ws.run({"x", "A.ARC"});
    EXPECT_EQ(run.output, kBanner + extracting("LINK"));
    EXPECT_EQ(run.status, 0);
    expectFile(ws, "LINK", bytesOf("entry bytes"), 0x1C3D, 0x4E5F);
    EXPECT_EQ(fs::exists(target), c.targetExists);
    if (c.targetIsDirectory) {
      EXPECT_TRUE(namesIn(target).empty());
    } else if (c.targetExists) {
      EXPECT_EQ(ws.root.read("outside"), bytesOf("outside bytes"));
    }
    EXPECT_EQ(namesIn(ws.root.path()), c.targetExists ? (std::set<std::string>{"outside", "work"})
                                                      : (std::set<std::string>{"work"}));
  }
}

// --- Writes that fail ---------------------------------------------------------------------

// Under a file-size limit the big file is written as far as it goes; its
// warning comes once, when the transfer fails (while the entry is decoded, so
// before its CRC verdict), the file keeps its date, and the later entries
// (under the limit) are extracted.
TEST(ExtractEndToEnd, FileSizeLimitWarnsOnceAndGoesOn) {
  const Bytes big = pattern(100000, 17);
  for (bool badCrc : {false, true}) {
    SCOPED_TRACE(badCrc ? "with a CRC failure" : "CRC right");
    EntrySpec bigEntry{.name = "BIG", .packed = big, .date = 0x1E2F, .time = 0x3A4B};
    if (badCrc)
      bigEntry.crc = static_cast<std::uint16_t>(crc16(big) + 1);
    const Bytes archive =
        ArchiveBuilder()
            .plain(bigEntry)
            .plain(EntrySpec{.name = "SMALL", .packed = pattern(900, 3)})
            .mac(EntrySpec{.name = "NOTE", .packed = bytesOf("a\rb"), .macType = "TEXT"})
            .end()
            .bytes();
    Workspace ws;
    ws.write("A.ARC", archive);
    BinaryRun run = ws.run({"x", "A.ARC"}, {.fileSizeLimit = 1000});
    EXPECT_EQ(run.output, kBanner + extracting("BIG") + kCantWrite + (badCrc ? kCrcWarning : "") +
                              extracting("SMALL") + extracting("NOTE"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(namesIn(ws.work), (std::set<std::string>{"A.ARC", "BIG", "NOTE", "SMALL"}));
    const Bytes written = ws.read("BIG");
    EXPECT_LE(written.size(), 1000u);
    EXPECT_TRUE(std::equal(written.begin(), written.end(), big.begin()));
    EXPECT_EQ(modificationTime(ws.work / "BIG"), dosToUnixTime(0x1E2F, 0x3A4B));
    expectFile(ws, "SMALL", pattern(900, 3), 0x1067, 0x70B2);
    expectFile(ws, "NOTE", bytesOf("a\r\nb"), 0x1067, 0x70B2);
  }
}

// --- Standard output ------------------------------------------------------------------------

// An entry without a name is written to standard output right behind its
// progress line; no file is made for it.
TEST(ExtractEndToEnd, UnnamedEntryGoesToStandardOutput) {
  const Bytes big = pattern(70000, 29);
  const Bytes archive = ArchiveBuilder()
                            .mac(EntrySpec{.name = "", .packed = big, .macType = "TEXT"})
                            .stored("NEXT", bytesOf("next"))
                            .plain(EntrySpec{.name = "", .packed = bytesOf("plain\r")})
                            .end()
                            .bytes();
  Workspace ws;
  ws.write("A.ARC", archive);
  BinaryRun run = ws.run({"x", "A.ARC"});
  const Bytes text = withLinefeeds(big);
  EXPECT_EQ(run.output, kBanner + extracting("") + std::string(text.begin(), text.end()) +
                            extracting("NEXT") + extracting("") + "plain\r");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(namesIn(ws.work), (std::set<std::string>{"A.ARC", "NEXT"}));
  expectFile(ws, "NEXT", bytesOf("next"), 0x1067, 0x70B2);
}

// With standard output closed an unnamed entry cannot be written: the run
// goes on (its messages go nowhere, standard error says why once) and ends
// with status 1.
TEST(ExtractEndToEnd, UnnamedEntryWithStandardOutputClosed) {
  const Bytes archive =
      ArchiveBuilder()
          .plain(EntrySpec{.name = "", .packed = pattern(5000, 3)})
          .plain(EntrySpec{
              .name = "NAMED", .packed = pattern(5000, 5), .date = 0x1F00, .time = 0x0F0F})
          .end()
          .bytes();
  Workspace ws;
  ws.write("A.ARC", archive);
  BinaryRun run = ws.run({"x", "A.ARC"}, {.closeStandardOutput = true});
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.errors, "pellory: can't write standard output: Bad file descriptor\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(namesIn(ws.work), (std::set<std::string>{"A.ARC", "NAMED"}));
  expectFile(ws, "NAMED", pattern(5000, 5), 0x1F00, 0x0F0F);
  EXPECT_EQ(ws.read("A.ARC"), archive);
}

// With standard output closed and the archive read from standard input, the
// first file made must still be a file of its own: only its entry's bytes,
// and its date. The messages that went nowhere give status 1.
TEST(ExtractEndToEnd, NamedEntryWithStandardOutputClosedArchiveFromAPipe) {
  const Bytes archive =
      ArchiveBuilder()
          .plain(EntrySpec{
              .name = "NAMED", .packed = bytesOf("named"), .date = 0x1F00, .time = 0x0F0F})
          .stored("SECOND", bytesOf("second"))
          .end()
          .bytes();
  Workspace ws;
  BinaryRun run = ws.run({"x"}, {.standardInput = archive, .closeStandardOutput = true});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors, "pellory: can't write standard output: Bad file descriptor\n");
  EXPECT_EQ(namesIn(ws.work), (std::set<std::string>{"NAMED", "SECOND"}));
  expectFile(ws, "NAMED", bytesOf("named"), 0x1F00, 0x0F0F);
  expectFile(ws, "SECOND", bytesOf("second"), 0x1067, 0x70B2);
}

} // namespace
} // namespace pellory::testing
