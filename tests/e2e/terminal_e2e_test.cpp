// Standard output on a terminal (a pseudo-terminal in raw mode, so that the
// bytes arrive as written): every line shows as soon as it ends, while the
// archive is still arriving on a pipe: the banner before any byte of it,
// each listing line when its header is in, each "Extracting: " line before
// its entry's data are all there, and each warning when it is given. At the
// end the terminal has shown exactly what a pipe gets.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "support/archive_builder.h"
#include "support/process.h"
#include "support/run_program.h"

namespace pellory::testing {
namespace {

// The program on a terminal, its archive fed through a pipe piece by piece.
class OnATerminal {
public:
  OnATerminal(const std::vector<std::string> &args, const ScratchDir &dir) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
      return;
    const int slave = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
    struct termios raw {};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    int input[2];
    if (slave < 0 || ::pipe(input) != 0)
      return;
    ChildOptions options;
    options.input = input[0];
    options.output = slave;
    options.ownSession = true;
    pid_ = startBinary(args, dir.path(), options);
    ::close(slave);
    ::close(input[0]);
    feed_ = input[1];
  }
  ~OnATerminal() {
    if (feed_ >= 0)
      ::close(feed_);
    if (pid_ > 0)
      waitForExit(pid_);
    if (master_ >= 0)
      ::close(master_);
  }

  bool started() const { return pid_ > 0; }

  void feed(const Bytes &archive, std::size_t from, std::size_t to) {
    std::size_t done = from;
    while (done < to) {
      const ssize_t n = ::write(feed_, archive.data() + done, to - done);
      if (n <= 0)
        return;
      done += static_cast<std::size_t>(n);
    }
  }
  void endFeed() {
    ::close(feed_);
    feed_ = -1;
  }

  // Reads the terminal until all it has shown ends with `text`; false when
  // that does not come within a generous guard time (the lines are held back).
  bool shows(const std::string &text) {
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!shown.ends_with(text)) {
      if (shown.size() >= text.size() && shown.find(text) != std::string::npos)
        return false; // it came, but more came behind it
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          guard - std::chrono::steady_clock::now());
      if (left.count() <= 0)
        return false;
      struct pollfd ready {
        master_, POLLIN, 0
      };
      if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
        continue;
      char buffer[4096];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0)
        return false; // the program is gone
      shown.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }

  // Reads to the end of the program's output; its exit status.
  int finish() {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break; // EIO once the program has closed the terminal
      shown.append(buffer, static_cast<std::size_t>(n));
    }
    const int status = waitForExit(pid_);
    pid_ = -1;
    return status;
  }

  std::string shown;

private:
  int master_ = -1;
  int feed_ = -1;
  pid_t pid_ = -1;
};

Bytes pattern(std::size_t n) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return out;
}

TEST(Terminal, ListingLinesShowAsTheArchiveArrives) {
  const Bytes first = ArchiveBuilder().stored("FIRST.TXT", pattern(300)).bytes();
  const Bytes archive = ArchiveBuilder()
                            .stored("FIRST.TXT", pattern(300))
                            .stored("SECOND.TXT", pattern(5))
                            .end()
                            .bytes();
  ScratchDir dir;
  const std::string all = runBinary({"l"}, dir.path(), {.standardInput = archive}).output;
  const std::size_t firstLine = all.find("FIRST.TXT");
  ASSERT_NE(firstLine, std::string::npos);
  const std::size_t secondLine = all.find("SECOND.TXT");

  OnATerminal terminal({"l"}, dir);
  ASSERT_TRUE(terminal.started());
  // The banner before any byte of the archive.
  ASSERT_TRUE(terminal.shows(kBanner)) << terminal.shown;
  // The first entry's header and data, and a byte of the next header: the
  // table head and the entry's line.
  terminal.feed(archive, 0, first.size() + 1);
  ASSERT_TRUE(terminal.shows(all.substr(0, secondLine))) << terminal.shown;
  terminal.feed(archive, first.size() + 1, archive.size());
  terminal.endFeed();
  EXPECT_EQ(terminal.finish(), 0);
  EXPECT_EQ(terminal.shown, all);
}

TEST(Terminal, ProgressLinesAndWarningsShowWhenTheyAreGiven) {
  const Bytes one = pattern(4000);
  const EntrySpec bad{
      .name = "ONE", .packed = one, .crc = static_cast<std::uint16_t>(crc16(one) + 1)};
  const Bytes first = ArchiveBuilder().plain(bad).bytes();
  const Bytes archive = ArchiveBuilder().plain(bad).stored("TWO", bytesOf("two")).end().bytes();
  ScratchDir dir;
  OnATerminal terminal({"x"}, dir);
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.shows(kBanner)) << terminal.shown;
  // The header and half the data: the progress line is out, the entry is not done.
  terminal.feed(archive, 0, first.size() - one.size() / 2);
  ASSERT_TRUE(terminal.shows(kBanner + "Extracting: ONE\n")) << terminal.shown;
  // The rest of its data: its CRC verdict.
  terminal.feed(archive, first.size() - one.size() / 2, first.size());
  ASSERT_TRUE(terminal.shows("Extracting: ONE\n\aFile fails CRC check\n")) << terminal.shown;
  terminal.feed(archive, first.size(), archive.size());
  terminal.endFeed();
  EXPECT_EQ(terminal.finish(), 1);
  EXPECT_EQ(terminal.shown, kBanner + "Extracting: ONE\n\aFile fails CRC check\nExtracting: TWO\n");
  EXPECT_EQ(dir.read("ONE"), one);
  EXPECT_EQ(dir.read("TWO"), bytesOf("two"));
}

// A name that would drive the terminal (a window title, a cleared screen, a
// forged line) shows there with its control bytes as "?", in the listing and
// in the progress line; on a pipe it is printed as it stands, and the file
// has the name's own bytes either way.
TEST(Terminal, ControlBytesOfNamesShowAsQuestionMarks) {
  const std::string hostile = "\x1b]0;T\x07\x1b[2J\nBad\x7f";
  const std::string masked = "?]0;T??[2J?Bad?";
  const Bytes archive =
      ArchiveBuilder()
          .mac(EntrySpec{.name = hostile, .packed = bytesOf("x"), .macType = "BINA"})
          .end()
          .bytes();
  for (const char *command : {"l", "x"}) {
    SCOPED_TRACE(command);
    ScratchDir dir;
    const std::string piped = runBinary({command}, dir.path(), {.standardInput = archive}).output;
    ASSERT_NE(piped.find(hostile), std::string::npos);
    std::string expected = piped;
    expected.replace(expected.find(hostile), hostile.size(), masked);

    OnATerminal terminal({command}, dir);
    ASSERT_TRUE(terminal.started());
    terminal.feed(archive, 0, archive.size());
    terminal.endFeed();
    EXPECT_EQ(terminal.finish(), 0);
    EXPECT_EQ(terminal.shown, expected);
    if (command[0] == 'x') {
      EXPECT_EQ(dir.read(hostile), bytesOf("x"));
    }
  }
}

} // namespace
} // namespace pellory::testing
