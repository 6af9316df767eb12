// No entry name can make an extraction create or change anything outside the
// current directory, on the real file system.
//
// Every case runs the program in A/work, where A is a fresh directory of the
// test's own holding the archive and a file "outside.txt" with an old date.
// Afterwards A must hold exactly what the test put there, byte for byte and
// with the same modification times, and A/work only what the case expects.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "support/archive_builder.h"
#include "support/process.h"
#include "support/run_program.h"

namespace pellory::testing {
namespace {

namespace fs = std::filesystem;

const Bytes kOutsideBytes = bytesOf("outside the current directory\n");
const Bytes kFirstBytes = bytesOf("the first entry\r");
const Bytes kNamedBytes = bytesOf("the entry under test\r");
const Bytes kLastBytes = bytesOf("the last entry\r");

// What a path is, as far as the test can tell without following links.
struct Node {
  char kind = '?'; // f file, d directory, l link
  Bytes bytes;     // a file's contents
  std::string target;
  std::int64_t mtimeNs = 0;
  bool operator==(const Node &) const = default;
};

std::map<std::string, Node> snapshot(const fs::path &root, const std::string &skip) {
  std::map<std::string, Node> nodes;
  auto add = [&nodes, &root](const fs::path &p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0)
      return;
    Node n;
    n.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (S_ISLNK(st.st_mode)) {
      n.kind = 'l';
      n.target = fs::read_symlink(p).string();
    } else if (S_ISDIR(st.st_mode)) {
      n.kind = 'd';
    } else if (S_ISREG(st.st_mode)) {
      n.kind = 'f';
      std::ifstream in(p, std::ios::binary);
      n.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    nodes[p.lexically_relative(root).string()] = n;
  };
  add(root);
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    if (!skip.empty() && it->path() == root / skip) {
      // The work directory: what happens inside it is each case's own check.
      it.disable_recursion_pending();
      continue;
    }
    add(it->path());
  }
  return nodes;
}

void setOldTime(const fs::path &p) {
  struct timespec times[2] = {{500000000, 0}, {500000000, 0}};
  ::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// The parent directory A and the work directory inside it.
class Place {
public:
  Place() : work_(scratch_.path() / "work") {
    fs::create_directory(work_);
    scratch_.write("outside.txt", kOutsideBytes);
    setOldTime(scratch_.path() / "outside.txt");
  }
  const fs::path &parent() const { return scratch_.path(); }
  const fs::path &work() const { return work_; }
  void writeArchive(const Bytes &archive) const {
    scratch_.write("TEST.ARC", archive);
    setOldTime(scratch_.path() / "TEST.ARC");
  }
  std::map<std::string, Node> parentNow() const { return snapshot(parent(), "work"); }
  // The names in work/, and the bytes of its regular files.
  std::map<std::string, Node> workNow() const { return snapshot(work(), ""); }

private:
  ScratchDir scratch_;
  fs::path work_;
};

// A stored entry under `name`, between two good ones. A name of more than 12
// characters takes a Macintosh header.
Bytes archiveWith(const std::string &name) {
  ArchiveBuilder b;
  b.stored("FIRST.TXT", kFirstBytes);
  EntrySpec e{.name = name, .packed = kNamedBytes};
  if (name.size() > 12)
    b.mac(e);
  else
    b.plain(e);
  return b.stored("LAST.TXT", kLastBytes).end().bytes();
}

std::set<std::string> namesIn(const std::map<std::string, Node> &nodes) {
  std::set<std::string> names;
  for (const auto &[name, node] : nodes)
    if (name != ".")
      names.insert(name);
  return names;
}

TEST(PathSafety, NamesThatLeaveTheDirectoryAreRefused) {
  const struct {
    std::string name;
    std::string why;
  } cases[] = {
      {"../x", "the parent directory"}, {"../outside.txt", "an existing file in the parent"},
      {"/tmp/abs", "an absolute path"}, {"a/b", "a subdirectory that exists"},
      {"a\\b", "a DOS directory part"}, {"c:x", "a drive"},
      {".", "the directory itself"},    {"..", "the parent itself"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name + ": " + c.why);
    Place place;
    fs::create_directory(place.work() / "a");
    const bool absExisted = fs::exists("/tmp/abs");
    place.writeArchive(archiveWith(c.name));
    const auto before = place.parentNow();
    BinaryRun run = runBinary({"x", "../TEST.ARC"}, place.work());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output,
              kBanner + "Extracting: FIRST.TXT\nExtracting: " + c.name + "\n" + kFatalOpen);
    EXPECT_EQ(place.parentNow(), before);
    EXPECT_EQ(namesIn(place.workNow()), (std::set<std::string>{"FIRST.TXT", "a"}));
    EXPECT_EQ(place.workNow()["FIRST.TXT"].bytes, kFirstBytes);
    if (!absExisted) {
      EXPECT_FALSE(fs::exists("/tmp/abs"));
    }
  }
}

TEST(PathSafety, AnAbsoluteNameIntoTheParentIsRefused) {
  Place place;
  const std::string name = (place.parent() / "abs").string();
  if (name.size() > 32)
    GTEST_SKIP() << "the temporary directory's path is too long for an entry name";
  place.writeArchive(archiveWith(name));
  const auto before = place.parentNow();
  BinaryRun run = runBinary({"x", "../TEST.ARC"}, place.work());
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(run.output.ends_with(kFatalOpen)) << run.output;
  EXPECT_EQ(place.parentNow(), before);
  EXPECT_FALSE(fs::exists(name));
}

TEST(PathSafety, AnEmptyNameGoesToStandardOutput) {
  Place place;
  place.writeArchive(archiveWith(""));
  const auto before = place.parentNow();
  BinaryRun run = runBinary({"x", "../TEST.ARC"}, place.work());
  EXPECT_EQ(run.status, 0);
  const std::string named(kNamedBytes.begin(), kNamedBytes.end());
  EXPECT_EQ(run.output,
            kBanner + "Extracting: FIRST.TXT\nExtracting: \n" + named + "Extracting: LAST.TXT\n");
  EXPECT_EQ(place.parentNow(), before);
  EXPECT_EQ(namesIn(place.workNow()), (std::set<std::string>{"FIRST.TXT", "LAST.TXT"}));
}

TEST(PathSafety, ALinkOfTheEntrysNameIsReplacedNotFollowed) {
  const struct {
    std::string target; // relative to work/, or absolute when it starts with "/"
    std::string why;
  } cases[] = {
      {"../outside.txt", "to a file outside"},
      {"", "to a file outside, by its absolute path"},
      {"../missing.txt", "to a file outside that does not exist yet"},
      {"..", "to the parent directory"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.why);
    Place place;
    const fs::path target = c.target.empty() ? place.parent() / "outside.txt" : fs::path(c.target);
    fs::create_symlink(target, place.work() / "LINK.TXT");
    place.writeArchive(archiveWith("LINK.TXT"));
    const auto before = place.parentNow();
    BinaryRun run = runBinary({"x", "../TEST.ARC"}, place.work());
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(place.parentNow(), before);
    EXPECT_FALSE(fs::exists(place.parent() / "missing.txt"));
    auto work = place.workNow();
    EXPECT_EQ(namesIn(work), (std::set<std::string>{"FIRST.TXT", "LINK.TXT", "LAST.TXT"}));
    EXPECT_EQ(work["LINK.TXT"].kind, 'f');
    EXPECT_EQ(work["LINK.TXT"].bytes, kNamedBytes);
  }
}

TEST(PathSafety, TheArchiveItselfIsNeverWritten) {
  // The entry's name is a hard link to the archive, and the archive is opened
  // by its own name or through that link.
  const struct {
    std::string archiveArg;
    std::string why;
  } cases[] = {
      {"../TEST.ARC", "a hard link to the archive"},
      {"SELF.ARC", "the archive opened through the hard link"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.why);
    Place place;
    place.writeArchive(archiveWith("SELF.ARC"));
    fs::create_hard_link(place.parent() / "TEST.ARC", place.work() / "SELF.ARC");
    const auto before = place.parentNow();
    const auto workBefore = place.workNow();
    BinaryRun run = runBinary({"x", c.archiveArg}, place.work());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, kBanner + "Extracting: FIRST.TXT\nExtracting: SELF.ARC\n" + kFatalOpen);
    EXPECT_EQ(place.parentNow(), before);
    auto work = place.workNow();
    EXPECT_EQ(work["SELF.ARC"], workBefore.at("SELF.ARC"));
    EXPECT_EQ(namesIn(work), (std::set<std::string>{"FIRST.TXT", "SELF.ARC"}));
  }
}

// A symbolic link of the entry's name is replaced like any other, also when
// it points at the archive or the archive was opened through it: the link
// goes, the archive's bytes and date stay.
TEST(PathSafety, ASymbolicLinkToTheArchiveIsReplaced) {
  for (const std::string archiveArg : {"../TEST.ARC", "SELF.ARC"}) {
    SCOPED_TRACE("the archive opened as " + archiveArg);
    Place place;
    place.writeArchive(archiveWith("SELF.ARC"));
    fs::create_symlink("../TEST.ARC", place.work() / "SELF.ARC");
    const auto before = place.parentNow();
    BinaryRun run = runBinary({"x", archiveArg}, place.work());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output,
              kBanner + "Extracting: FIRST.TXT\nExtracting: SELF.ARC\nExtracting: LAST.TXT\n");
    EXPECT_EQ(place.parentNow(), before);
    auto work = place.workNow();
    EXPECT_EQ(namesIn(work), (std::set<std::string>{"FIRST.TXT", "SELF.ARC", "LAST.TXT"}));
    EXPECT_EQ(work["SELF.ARC"].kind, 'f');
    EXPECT_EQ(work["SELF.ARC"].bytes, kNamedBytes);
  }
}

// The entry's name exists as a file of the user's. At each of the program's
// system calls on that name in turn, before the call is made, something else
// is renamed over it: a hard link of the archive, a FIFO that nobody reads,
// a symbolic link to the archive. Whatever the moment, the archive keeps its
// bytes and its date, and the run comes to its end: the hard link and the
// FIFO are refused, the symbolic link is replaced by the entry's file.
TEST(PathSafety, ANameSwappedBetweenTheCallsOnItNeverReachesTheArchive) {
  enum class Swap { HardLink, Fifo, SymbolicLink };
  const struct {
    Swap swap;
    std::string why;
    std::string reason; // on standard error, for a refusal
  } cases[] = {
      {Swap::HardLink, "a hard link of the archive",
       "the archive being read, which is never written over"},
      {Swap::Fifo, "a FIFO without a reader", std::strerror(ENXIO)},
      {Swap::SymbolicLink, "a symbolic link to the archive", ""},
  };
  ScratchDir logs;
  const fs::path log = logs.path() / "output";
  const Bytes archive = archiveWith("VICTIM");
  auto prepare = [&archive](const Place &place) {
    place.writeArchive(archive);
    std::ofstream(place.work() / "VICTIM", std::ios::binary) << "the user's file";
  };
  auto output = [&log] {
    std::ifstream in(log, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::string upToVictim = kBanner + "Extracting: FIRST.TXT\nExtracting: VICTIM\n";

  // Left alone, the run replaces the user's file.
  int calls = 0;
  {
    Place place;
    prepare(place);
    TracedRun run = runTraced(
        {"x", "../TEST.ARC"}, place.work(), "VICTIM", [](int) {}, log);
    if (!run.traced)
      GTEST_SKIP() << "this system lets no process be traced";
    ASSERT_EQ(run.status, 0) << output();
    EXPECT_EQ(place.workNow()["VICTIM"].bytes, kNamedBytes);
    calls = run.callsOnName;
    ASSERT_GE(calls, 1);
  }
  for (const auto &c : cases) {
    for (int at = 1; at <= calls; ++at) {
      SCOPED_TRACE(c.why + ", renamed in before call " + std::to_string(at));
      Place place;
      prepare(place);
      const fs::path swap = place.work() / "SWAP";
      switch (c.swap) {
      case Swap::HardLink:
        fs::create_hard_link(place.parent() / "TEST.ARC", swap);
        break;
      case Swap::Fifo:
        ASSERT_EQ(::mkfifo(swap.c_str(), 0666), 0);
        break;
      case Swap::SymbolicLink:
        fs::create_symlink("../TEST.ARC", swap);
        break;
      }
      const auto before = place.parentNow();
      TracedRun run = runTraced(
          {"x", "../TEST.ARC"}, place.work(), "VICTIM",
          [&](int call) {
            if (call == at)
              fs::rename(swap, place.work() / "VICTIM");
          },
          log);
      EXPECT_FALSE(run.hung);
      EXPECT_EQ(place.parentNow(), before);
      auto work = place.workNow();
      if (c.swap == Swap::SymbolicLink) {
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(output(), upToVictim + "Extracting: LAST.TXT\n");
        EXPECT_EQ(work["VICTIM"].kind, 'f');
        EXPECT_EQ(work["VICTIM"].bytes, kNamedBytes);
      } else {
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(output(), upToVictim + kFatalOpen + "pellory: VICTIM: " + c.reason + "\n");
        EXPECT_EQ(namesIn(work), (std::set<std::string>{"FIRST.TXT", "VICTIM"}));
      }
    }
  }
}

} // namespace
} // namespace pellory::testing
