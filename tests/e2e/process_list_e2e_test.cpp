// The password on the command line: once the program has read its command
// line, the process list (/proc/PID/cmdline, what ps shows) no longer holds
// it, while the run still unGarbles with it.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/archive_builder.h"
#include "support/process.h"
#include "support/run_program.h"

namespace pellory::testing {
namespace {

std::vector<std::string> commandLineOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string all(std::istreambuf_iterator<char>(in), {});
  std::vector<std::string> args;
  std::size_t start = 0;
  for (std::size_t end; (end = all.find('\0', start)) != std::string::npos; start = end + 1)
    args.push_back(all.substr(start, end - start));
  return args;
}

// Waits until the program has taken every byte written to the pipe so far:
// it reads the archive only after its command line.
bool drained(int pipeEnd) {
  for (int i = 0; i < 20000; ++i) {
    int waiting = 0;
    if (::ioctl(pipeEnd, FIONREAD, &waiting) != 0)
      return false;
    if (waiting == 0)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(ProcessList, ThePasswordIsGoneOnceTheCommandLineIsRead) {
  const std::string longPassword(90, 'k');
  const struct {
    std::string letters;
    std::string password; // as the program uses it: upper-cased, 80 at most
    std::string shown;
  } cases[] = {
      {"xGsecret", "SECRET", "xG******"},
      {"IXg" + longPassword, std::string(80, 'K'), "IXg" + std::string(90, '*')},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.letters);
    const Bytes data = bytesOf("the garbled entry\r");
    const Bytes archive =
        ArchiveBuilder()
            .plain(EntrySpec{
                .name = "GARBLED", .packed = garble(data, c.password), .crc = crc16(data)})
            .end()
            .bytes();
    ScratchDir dir;
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    ChildOptions options;
    options.input = input[0];
    const pid_t pid = startBinary({c.letters}, dir.path(), options);
    ::close(input[0]);
    // The first bytes of the archive; the program waits for the rest.
    ASSERT_EQ(::write(input[1], archive.data(), 10), 10);
    ASSERT_TRUE(drained(input[1]));
    const std::vector<std::string> shown = commandLineOf(pid);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], c.shown);
    const std::ptrdiff_t rest = static_cast<std::ptrdiff_t>(archive.size()) - 10;
    EXPECT_EQ(::write(input[1], archive.data() + 10, static_cast<std::size_t>(rest)), rest);
    ::close(input[1]);
    EXPECT_EQ(waitForExit(pid), 0);
    EXPECT_EQ(dir.read("GARBLED"), data);
  }
}

} // namespace
} // namespace pellory::testing
