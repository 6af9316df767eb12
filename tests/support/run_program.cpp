/*
 * Runs the program under test in two ways and collects its status, output and errors. runInMemory
 * calls runPellory inside this process, while runBinary forks a child that sets up its
 * descriptors, signals and limits and ends in execPellory. The parent feeds standard input from a
 * thread while it polls both output pipes, and reaps the child last. ScratchDir gives tests a real
 * directory, and compressStream uses one to pass its input to the external compressor.
 */
#include "support/run_program.h"

#include "support/process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <linux/capability.h>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/dos_date_time.h"
#include "shell/program.h"

#ifndef PELLORY_BINARY
#error "PELLORY_BINARY must name the pellory executable"
#endif

namespace pellory::testing {

Bytes withLinefeeds(const Bytes &data) {
  Bytes out;
  for (std::uint8_t b : data) {
    out.push_back(b);
    // Input linefeeds are copied unchanged, so 13 10 comes out as 13 10 10.
    if (b == 13)
      out.push_back(10);
  }
  return out;
}

MemoryRun runInMemory(const std::vector<std::string> &args,
                      const std::map<std::string, Bytes> &files, const Bytes &standardInput,
                      std::int32_t freeBlock) {
  MemoryPlatform platform(freeBlock);
  for (const auto &[name, bytes] : files)
    platform.files[name].bytes = bytes;
  platform.standardInput = standardInput;
  MemoryRun run;
  run.status = runPellory(platform, args);
  run.output = platform.output;
  run.errors = platform.errors;
  run.files = platform.files;
  run.openAtEnd = platform.openFiles();
  return run;
}

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pellory-test-XXXXXX").string();
  // mkdtemp replaces the X's in the string itself, so path_ is taken from pattern only after the
  // call.
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // The error_code overload reports a failed removal without throwing, which a destructor must not
  // do.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void ScratchDir::write(const std::string &name, const Bytes &bytes) const {
  std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as empty.
Bytes ScratchDir::read(const std::string &name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool compressAvailable() {
  return std::system("command -v compress >/dev/null 2>&1") == 0;
}

Bytes compressStream(const Bytes &input, int bits) {
  if (!compressAvailable())
    return {};
  ScratchDir dir;
  dir.write("input", input);
  const std::string command =
      "compress -b" + std::to_string(bits) + " -c < '" + (dir.path() / "input").string() + "'";
  FILE *pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr)
    return {};
  Bytes out;
  std::uint8_t buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    out.insert(out.end(), buffer, buffer + n);
  ::pclose(pipe);
  // The third byte holds the block mode flag 0x80 and the code width, so 12 bits gives 0x8C and 16
  // gives 0x90.
  if (out.size() < 3 || out[0] != 0x1F || out[1] != 0x9D || out[2] != (0x80 | bits))
    return {};
  return Bytes(out.begin() + 3, out.end());
}

BinaryRun runBinary(const std::vector<std::string> &args, const std::filesystem::path &cwd,
                    const BinaryOptions &options) {
  int outPipe[2];
  int errPipe[2];
  int inPipe[2];
  if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0 || ::pipe(inPipe) != 0)
    throw std::runtime_error("pipe failed");
  // Closed before the fork, so that neither process holds a read end and the child's first write
  // already finds the pipe broken.
  if (options.brokenStandardOutput)
    ::close(outPipe[0]);
  pid_t pid = ::fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The child leaves by _exit on failure, so the exit handlers and buffered output copied from
    // the test process do not run twice.
    if (::chdir(cwd.c_str()) != 0)
      ::_exit(126);
    if (options.closeStandardInput) {
      ::close(0);
    } else if (!options.standardInputPath.empty()) {
      int in = ::open(options.standardInputPath.c_str(), O_RDONLY);
      ::dup2(in, 0);
    } else if (options.standardInput) {
      ::dup2(inPipe[0], 0);
    } else {
      int devNull = ::open("/dev/null", O_RDONLY);
      ::dup2(devNull, 0);
    }
    ::close(inPipe[0]);
    ::close(inPipe[1]);
    if (options.closeStandardOutput) {
      ::close(1);
    } else if (!options.standardOutputFile.empty()) {
      int file = ::open(options.standardOutputFile.c_str(), O_WRONLY);
      ::dup2(file, 1);
      ::close(file);
    } else {
      ::dup2(outPipe[1], 1);
    }
    if (!options.brokenStandardOutput)
      ::close(outPipe[0]);
    ::close(outPipe[1]);
    ::dup2(errPipe[1], 2);
    ::close(errPipe[0]);
    ::close(errPipe[1]);
    // An ignored signal stays ignored across fork and exec. The default is set explicitly because
    // the feeder of an earlier run may have left SIGPIPE ignored in this process.
    std::signal(SIGPIPE, options.ignoreSigpipe ? SIG_IGN : SIG_DFL);
    if (options.fileSizeLimit >= 0) {
      struct rlimit limit {};
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.fileSizeLimit);
      ::setrlimit(RLIMIT_FSIZE, &limit);
      // With the signal ignored, a write beyond the limit fails with EFBIG instead of killing the
      // program.
      std::signal(SIGXFSZ, SIG_IGN);
    }
    // Root regains its capabilities at exec only within the bounding set, so dropping the two here
    // keeps them from the new program.
    if (options.permissionsHold && ::geteuid() == 0 &&
        (::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE) != 0 ||
         ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH) != 0))
      ::_exit(125);
    ::setenv("TZ", options.tz.c_str(), 1);
    execPellory(args);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  ::close(inPipe[0]);
  // Input is written on its own thread, since a child blocked on a full output pipe would stop
  // reading and both sides would wait forever.
  std::thread feeder([&] {
    if (options.standardInput) {
      const Bytes &in = *options.standardInput;
      std::size_t done = 0;
      // Without this, a child that exits before reading all its input would kill the test process;
      // now write fails and the loop ends.
      std::signal(SIGPIPE, SIG_IGN);
      while (done < in.size()) {
        ssize_t n = ::write(inPipe[1], in.data() + done, in.size() - done);
        if (n <= 0)
          break;
        done += static_cast<std::size_t>(n);
      }
    }
    ::close(inPipe[1]);
  });
  BinaryRun run;
  // Both streams at once, so that neither pipe fills while the other is read.
  struct pollfd streams[2] = {{options.brokenStandardOutput ? -1 : outPipe[0], POLLIN, 0},
                              {errPipe[0], POLLIN, 0}};
  std::string *into[2] = {&run.output, &run.errors};
  char buffer[65536];
  // poll skips negative descriptors, so a finished stream is marked -1. End of file arrives only
  // because the parent closed its own write ends above.
  while (streams[0].fd >= 0 || streams[1].fd >= 0) {
    if (::poll(streams, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, because a hangup can be reported without POLLIN.
      if (streams[i].fd < 0 || streams[i].revents == 0)
        continue;
      ssize_t n = ::read(streams[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0) {
        ::close(streams[i].fd);
        streams[i].fd = -1;
        continue;
      }
      into[i]->append(buffer, static_cast<std::size_t>(n));
    }
  }
  feeder.join();
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by SIGABRT (6) gives 134.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

std::int64_t dosToUnixTime(std::uint16_t date, std::uint16_t time, const std::string &tz) {
  const char *old = std::getenv("TZ");
  // Copied before setenv, which may invalidate the pointer from getenv.
  std::string saved = old ? old : "";
  ::setenv("TZ", tz.c_str(), 1);
  ::tzset();
  const DosDateTime fields{date, time};
  std::tm tm{};
  // tm counts years from 1900 and months from 0, so January 1990 becomes 90 and 0.
  tm.tm_year = static_cast<int>(fields.year()) - 1900;
  tm.tm_mon = static_cast<int>(fields.month()) - 1;
  tm.tm_mday = static_cast<int>(fields.day());
  tm.tm_hour = static_cast<int>(fields.hour());
  tm.tm_min = static_cast<int>(fields.minute());
  tm.tm_sec = static_cast<int>(fields.second());
  // A negative value lets mktime decide from the zone's rules whether daylight saving applies.
  tm.tm_isdst = -1;
  std::time_t when = std::mktime(&tm);
  if (old)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
  return static_cast<std::int64_t>(when);
}

std::int64_t modificationTime(const std::filesystem::path &file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0)
    return -1;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

} // namespace pellory::testing
