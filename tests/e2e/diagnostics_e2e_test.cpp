// What the program says on standard error, end to end: the reason behind
// every fatal error and every warning about a file ("pellory: FILE: reason"),
// the file specs that matched no entry, the refusal to read an archive from
// a terminal, and the hint that a garbled archive needs its password. The
// lines on standard output and the files stay as they were.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/archive_builder.h"
#include "support/process.h"
#include "support/run_program.h"

namespace pellory::testing {
namespace {

namespace fs = std::filesystem;

std::string why(const std::string &file, const std::string &reason) {
  return "pellory: " + file + ": " + reason + "\n";
}

const Bytes kTwoEntries = ArchiveBuilder()
                              .stored("FIRST", bytesOf("first"))
                              .stored("SECOND", bytesOf("second"))
                              .end()
                              .bytes();

// An archive that cannot be opened: the name told is the one typed, or the
// one with ".ARC" added when that file exists.
TEST(Diagnostics, AnArchiveThatCannotBeOpenedSaysWhy) {
  struct Case {
    const char *label;
    std::string typed;
    std::string told; // the name on standard error
    int error;
  };
  const std::vector<Case> cases = {
      {"missing", "MISSING.ARC", "MISSING.ARC", ENOENT},
      {"missing, also with .ARC", "NOFILE", "NOFILE", ENOENT},
      {"a directory", "SUB.ARC", "SUB.ARC", EISDIR},
      {"a directory, nothing with .ARC", "DIR", "DIR", EISDIR},
      {"missing, a directory with .ARC", "OTHER", "OTHER.ARC", EISDIR},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    fs::create_directory(dir.path() / "DIR");
    fs::create_directory(dir.path() / "SUB.ARC");
    fs::create_directory(dir.path() / "OTHER.ARC");
    for (const char *letters : {"l", "x"}) {
      BinaryRun run = runBinary({letters, c.typed}, dir.path());
      EXPECT_EQ(run.output, kBanner + kCantOpenArchive);
      EXPECT_EQ(run.errors, why(c.told, std::strerror(c.error)));
      EXPECT_EQ(run.status, 2);
    }
  }
}

TEST(Diagnostics, AnUnreadableArchiveSaysPermissionDenied) {
  ScratchDir dir;
  dir.write("LOCKED.ARC", kTwoEntries);
  fs::permissions(dir.path() / "LOCKED.ARC", fs::perms::none);
  BinaryRun run = runBinary({"l", "LOCKED.ARC"}, dir.path(), {.permissionsHold = true});
  if (run.status == 125)
    GTEST_SKIP() << "the superuser's rights over files cannot be dropped here";
  EXPECT_EQ(run.output, kBanner + kCantOpenArchive);
  EXPECT_EQ(run.errors, why("LOCKED.ARC", std::strerror(EACCES)));
  EXPECT_EQ(run.status, 2);
}

TEST(Diagnostics, AReadOnlyFolderSaysPermissionDenied) {
  ScratchDir dir;
  fs::create_directory(dir.path() / "ro");
  dir.write("A.ARC", kTwoEntries);
  fs::permissions(dir.path() / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  BinaryRun run = runBinary({"x", "../A.ARC"}, dir.path() / "ro", {.permissionsHold = true});
  fs::permissions(dir.path() / "ro", fs::perms::owner_all);
  if (run.status == 125)
    GTEST_SKIP() << "the superuser's rights over files cannot be dropped here";
  EXPECT_EQ(run.output, kBanner + extracting("FIRST") + kFatalOpen);
  EXPECT_EQ(run.errors, why("FIRST", std::strerror(EACCES)));
  EXPECT_EQ(run.status, 2);
}

// A file the system opens but cannot read (/proc/self/mem has nothing
// mapped at its first byte).
TEST(Diagnostics, AnArchiveThatCannotBeReadSaysWhy) {
  if (!fs::exists("/proc/self/mem"))
    GTEST_SKIP() << "no /proc/self/mem here";
  ScratchDir dir;
  BinaryRun run = runBinary({"l", "/proc/self/mem"}, dir.path());
  EXPECT_EQ(run.output, kBanner + "\aFatal error: Can't read archive file.\n");
  EXPECT_EQ(run.errors, why("/proc/self/mem", std::strerror(EIO)));
  EXPECT_EQ(run.status, 2);
}

// The format's own failures: the archive is the file, the reason a plain
// sentence that names the entry where there is one.
TEST(Diagnostics, TheFormatsFailuresSayWhatIsWrong) {
  const Bytes hello = bytesOf("hello, world\n");
  struct Case {
    const char *label;
    Bytes archive;
    std::string output; // after the banner
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"not an archive", hello,
       "An archive entry has a bad header.       13 bytes skipped.\n"
       "\aFatal error: A.ARC is not an archive\n",
       "not an archive (no entry header found in 13 bytes)"},
      {"a MacBinary prefix and nothing behind it", Bytes(128, 0),
       "\aFatal error: A.ARC is not an archive\n",
       "not an archive (no entry header found in 128 bytes)"},
      {"a marker as the last byte", Bytes{0x1A}, "\aFatal error: Invalid header in archive\n",
       "header cut off"},
      {"a squeeze tree of 300 nodes",
       ArchiveBuilder()
           .plain(EntrySpec{.name = "TREE", .method = 4, .packed = {0x01, 0x2C, 0, 0}})
           .end()
           .bytes(),
       extracting("TREE") + "\aFatal error: File has an invalid decode tree\n",
       "damaged squeeze tree in entry TREE"},
      {"crunched data that begin with 11",
       ArchiveBuilder()
           .plain(EntrySpec{.name = "LZW", .method = 8, .packed = {11, 0, 0}})
           .end()
           .bytes(),
       extracting("LZW") + "\aFatal error: File crunched with wrong number of bits\n",
       "crunched entry LZW does not begin with 12"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    dir.write("A.ARC", c.archive);
    BinaryRun run = runBinary({"x", "A.ARC"}, dir.path());
    EXPECT_EQ(run.output, kBanner + c.output);
    EXPECT_EQ(run.errors, why("A.ARC", c.reason));
    EXPECT_EQ(run.status, 2);
  }
}

TEST(Diagnostics, StandardInputThatIsNoArchiveIsNamedSo) {
  ScratchDir dir;
  BinaryRun run = runBinary({"l"}, dir.path(), {.standardInput = bytesOf("hello, world\n")});
  EXPECT_EQ(run.output, kBanner + kTableHead +
                            "An archive entry has a bad header.       13 bytes skipped.\n"
                            "\aFatal error:  is not an archive\n");
  EXPECT_EQ(run.errors,
            why("standard input", "not an archive (no entry header found in 13 bytes)"));
  EXPECT_EQ(run.status, 2);
}

// An entry whose file cannot be made here: a name the folder cannot hold
// names the character or the form, a refusal of the system its own text.
TEST(Diagnostics, AnExtractFileThatCannotBeMadeSaysWhy) {
  struct Case {
    std::string name;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"Read Me 1/2", "a file name here cannot hold \"/\""},
      {"a\\b", "a file name here cannot hold \"\\\""},
      {"Disk:File", "a file name here cannot hold \":\""},
      {".", "\".\" is this folder, not a file name"},
      {"..", "\"..\" is the folder above, not a file name"},
      {"FOLDER", std::strerror(EISDIR)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    fs::create_directory(dir.path() / "FOLDER");
    dir.write("A.ARC", ArchiveBuilder()
                           .stored("FIRST", bytesOf("first"))
                           .mac(EntrySpec{.name = c.name, .packed = bytesOf("data")})
                           .stored("LATER", bytesOf("later"))
                           .end()
                           .bytes());
    BinaryRun run = runBinary({"x", "A.ARC"}, dir.path());
    EXPECT_EQ(run.output, kBanner + extracting("FIRST") + extracting(c.name) + kFatalOpen);
    EXPECT_EQ(run.errors, why(c.name, c.reason));
    EXPECT_EQ(run.status, 2);
    EXPECT_FALSE(fs::exists(dir.path() / "LATER"));
  }
}

// A full file system, as a file-size limit makes it for one file: the
// warning once, its reason, and the run goes on to the next entry.
TEST(Diagnostics, AFileThatCannotBeWrittenSaysWhy) {
  ScratchDir dir;
  dir.write("A.ARC", ArchiveBuilder()
                         .stored("BIG", Bytes(200000, 'b'))
                         .stored("SMALL", bytesOf("small"))
                         .end()
                         .bytes());
  BinaryRun run = runBinary({"x", "A.ARC"}, dir.path(), {.fileSizeLimit = 100000});
  EXPECT_EQ(run.output, kBanner + extracting("BIG") + kCantWrite + extracting("SMALL"));
  EXPECT_EQ(run.errors, why("BIG", std::strerror(EFBIG)));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(dir.read("SMALL"), bytesOf("small"));
}

// An entry without a name goes to standard output; when that is full the
// platform's own line tells it, once.
TEST(Diagnostics, AFullStandardOutputIsToldOnce) {
  ScratchDir dir;
  dir.write("A.ARC",
            ArchiveBuilder().stored("", Bytes(300000, 'o')).stored("", bytesOf("x")).end().bytes());
  BinaryRun run = runBinary({"x", "A.ARC"}, dir.path(), {.standardOutputFile = "/dev/full"});
  EXPECT_EQ(run.errors,
            "pellory: can't write standard output: " + std::string(std::strerror(ENOSPC)) + "\n");
  EXPECT_EQ(run.status, 1);
}

// Warnings about an entry's data: its CRC, a method that is not decoded.
TEST(Diagnostics, EntriesThatCannotBeDecodedSayWhy) {
  ScratchDir dir;
  dir.write("A.ARC", ArchiveBuilder()
                         .plain(EntrySpec{.name = "BADCRC", .packed = bytesOf("x"), .crc = 1})
                         .plain(EntrySpec{.name = "OLD", .method = 6, .packed = bytesOf("o")})
                         .plain(EntrySpec{.name = "NEW", .method = 12, .packed = bytesOf("n")})
                         .end()
                         .bytes());
  BinaryRun run = runBinary({"xgSECRET", "A.ARC"}, dir.path());
  EXPECT_EQ(run.output, kBanner + extracting("BADCRC") + kCrcWarning + extracting("OLD") +
                            kOldMethod + extracting("NEW") + kUnknownMethod);
  EXPECT_EQ(run.errors, why("BADCRC", "the bytes do not match the entry's CRC") +
                            why("OLD", "old packing method 6, not decoded") +
                            why("NEW", "unknown packing method 12, not decoded"));
  EXPECT_EQ(run.status, 1);
}

// Each file spec that matched no entry, in command-line order, after the
// command has run; a spec counts as matched when it matches an entry that
// an earlier spec chose.
TEST(Diagnostics, FileSpecsThatMatchNothingAreNamed) {
  struct Case {
    std::vector<std::string> specs;
    std::string errors;
  };
  const std::vector<Case> cases = {
      {{"NONE", "*.TXT"},
       "pellory: no entry matches \"NONE\"\npellory: no entry matches \"*.TXT\"\n"},
      {{"FIRST", "NONE", "S*"}, "pellory: no entry matches \"NONE\"\n"},
      {{"FIRST", "*", "SECOND"}, ""},
  };
  for (const Case &c : cases) {
    for (const char *letters : {"l", "x"}) {
      SCOPED_TRACE(letters + ::testing::PrintToString(c.specs));
      ScratchDir dir;
      dir.write("A.ARC", kTwoEntries);
      std::vector<std::string> args = {letters, "A.ARC"};
      args.insert(args.end(), c.specs.begin(), c.specs.end());
      BinaryRun run = runBinary(args, dir.path());
      EXPECT_EQ(run.errors, c.errors);
      EXPECT_EQ(run.status, c.errors.empty() ? 0 : 1);
    }
  }
}

// A fatal error ends the run before any spec could be told unmatched.
TEST(Diagnostics, AFatalErrorTellsNoUnmatchedSpec) {
  ScratchDir dir;
  dir.write("A.ARC", Bytes{0x1A});
  BinaryRun run = runBinary({"l", "A.ARC", "NONE"}, dir.path());
  EXPECT_EQ(run.errors, why("A.ARC", "header cut off"));
  EXPECT_EQ(run.status, 2);
}

// With no archive name and a terminal on standard input, the run ends at
// once, as for an archive that cannot be opened.
TEST(Diagnostics, NoArchiveIsReadFromATerminal) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ScratchDir dir;
  const fs::path out = dir.path() / "out";
  const fs::path err = dir.path() / "err";
  ChildOptions options;
  options.input = terminal;
  options.output = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  options.error = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const pid_t pid = startBinary({"l"}, dir.path(), options);
  ::close(options.output);
  ::close(options.error);
  // Nothing is ever typed: a run that waits for the terminal is still
  // running when the guard time is up.
  int status = -1;
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > guard) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "the run waited for the terminal";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(terminal);
  ::close(master);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(dir.read("out"), bytesOf(kBanner + kCantOpenArchive));
  EXPECT_EQ(dir.read("err"), bytesOf("pellory: refusing to read an archive from a terminal\n"));
}

// A pipe on standard input is read as before.
TEST(Diagnostics, AnArchiveFromAPipeIsStillRead) {
  ScratchDir dir;
  BinaryRun run = runBinary({"x"}, dir.path(), {.standardInput = kTwoEntries});
  EXPECT_EQ(run.output, kBanner + extracting("FIRST") + extracting("SECOND"));
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.status, 0);
}

// A garbled archive extracted without its password fails the CRC of its
// entries: one line at the end says what may be missing. Not when a
// password was given.
TEST(Diagnostics, FailedCrcsWithoutAPasswordGetAHint) {
  const std::string kHint = "failed the CRC check; an archive made with a password needs it "
                            "(xGPASSWORD)\n";
  auto garbled = [](const std::string &name, const std::string &text) {
    return EntrySpec{
        .name = name, .packed = garble(bytesOf(text), "SECRET"), .crc = crc16(bytesOf(text))};
  };
  const Bytes two = ArchiveBuilder()
                        .plain(garbled("ONE", "first text"))
                        .plain(garbled("TWO", "second"))
                        .end()
                        .bytes();
  const Bytes one = ArchiveBuilder()
                        .plain(garbled("ONE", "first text"))
                        .stored("PLAIN", bytesOf("plain"))
                        .end()
                        .bytes();
  const std::string crcOne = why("ONE", "the bytes do not match the entry's CRC");
  const std::string crcTwo = why("TWO", "the bytes do not match the entry's CRC");
  struct Case {
    const char *label;
    Bytes archive;
    std::string letters;
    std::string errors;
  };
  const std::vector<Case> cases = {
      {"two entries", two, "x", crcOne + crcTwo + "pellory: 2 entries " + kHint},
      {"one entry", one, "x", crcOne + "pellory: 1 entry " + kHint},
      {"a wrong password", two, "xgWRONG", crcOne + crcTwo},
      {"the password", two, "xgsecret", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    dir.write("A.ARC", c.archive);
    BinaryRun run = runBinary({c.letters, "A.ARC"}, dir.path());
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(run.status, c.errors.empty() ? 0 : 1);
  }
}

} // namespace
} // namespace pellory::testing
