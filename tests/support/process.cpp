/*
 * Starts the binary in a forked child and turns its end into one status number. Both startBinary
 * and runTraced go through execBinary, which sets up streams, session, directory and zone before
 * execPellory replaces the process. A child from startBinary is left to the caller, who collects
 * it with waitForExit. runTraced collects its own: it moves the child from one system-call stop to
 * the next, while a second thread enforces the time limit.
 */
#include "support/process.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef PELLORY_BINARY
#error "PELLORY_BINARY must name the pellory executable"
#endif

namespace pellory::testing {

void execPellory(const std::vector<std::string> &args) {
  std::vector<std::string> argv0{PELLORY_BINARY};
  argv0.insert(argv0.end(), args.begin(), args.end());
  std::vector<char *> argv;
  // The pointers lead into argv0's strings, so argv0 must be complete before this loop and outlive
  // the exec.
  for (auto &a : argv0)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(PELLORY_BINARY, argv.data());
  ::_exit(127);
}

namespace {

// In the child after fork: the streams, the directory, the zone, then exec.
[[noreturn]] void execBinary(const std::vector<std::string> &args, const std::filesystem::path &cwd,
                             const ChildOptions &options) {
  if (options.ownSession && ::setsid() < 0)
    ::_exit(126);
  const int devNull = ::open("/dev/null", O_RDWR);
  ::dup2(options.input >= 0 ? options.input : devNull, 0);
  ::dup2(options.output >= 0 ? options.output : devNull, 1);
  if (options.error >= 0)
    ::dup2(options.error, 2);
  // Only after the dup2 calls is descriptor 1 the terminal, and only a session leader, which
  // setsid has made this child, can take it as its controlling terminal.
  if (options.ownSession)
    ::ioctl(1, TIOCSCTTY, 0);
  // Every other descriptor of the test's stays behind.
  for (int fd = 3; fd < 1024; ++fd)
    ::close(fd);
  if (::chdir(cwd.c_str()) != 0)
    ::_exit(126);
  // An ignored signal stays ignored across exec, so a test process that ignores SIGPIPE would
  // otherwise pass that on to the binary.
  std::signal(SIGPIPE, SIG_DFL);
  ::setenv("TZ", options.tz.c_str(), 1);
  execPellory(args);
}

int statusOf(int waitStatus) {
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

// Which argument of a system call is a path, or -1.
int pathArgument(unsigned long long nr) {
  // Calls that begin with the path give 0; the "at" family takes a directory descriptor first and
  // gives 1. The guards are there because some architectures have no numbers for the older calls.
  switch (nr) {
#ifdef SYS_open
  case SYS_open:
#endif
#ifdef SYS_creat
  case SYS_creat:
#endif
#ifdef SYS_stat
  case SYS_stat:
#endif
#ifdef SYS_lstat
  case SYS_lstat:
#endif
#ifdef SYS_unlink
  case SYS_unlink:
#endif
#ifdef SYS_access
  case SYS_access:
#endif
  case SYS_truncate:
    return 0;
  case SYS_openat:
#ifdef SYS_newfstatat
  case SYS_newfstatat:
#endif
#ifdef SYS_fstatat64
  case SYS_fstatat64:
#endif
#ifdef SYS_statx
  case SYS_statx:
#endif
#ifdef SYS_openat2
  case SYS_openat2:
#endif
  case SYS_unlinkat:
  case SYS_faccessat:
#ifdef SYS_faccessat2
  case SYS_faccessat2:
#endif
  case SYS_utimensat:
    return 1;
  default:
    return -1;
  }
}

// A NUL-ended string of the traced process, up to `limit` bytes.
std::string peekString(pid_t pid, unsigned long long address, std::size_t limit) {
  std::string out;
  while (address != 0 && out.size() < limit) {
    // The word read is itself the return value, so -1 can be valid data; only an errno cleared
    // beforehand tells a failure from it.
    errno = 0;
    const long word = ::ptrace(PTRACE_PEEKDATA, pid, reinterpret_cast<void *>(address), nullptr);
    if (errno != 0)
      break;
    const auto *bytes = reinterpret_cast<const char *>(&word);
    for (std::size_t i = 0; i < sizeof word; ++i) {
      if (bytes[i] == '\0')
        return out;
      out += bytes[i];
    }
    address += sizeof word;
  }
  return out;
}

} // namespace

pid_t startBinary(const std::vector<std::string> &args, const std::filesystem::path &cwd,
                  const ChildOptions &options) {
  const pid_t pid = ::fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid == 0)
    execBinary(args, cwd, options);
  return pid;
}

int waitForExit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR)
      return -1;
  return statusOf(status);
}

TracedRun runTraced(const std::vector<std::string> &args, const std::filesystem::path &cwd,
                    const std::string &name, const std::function<void(int)> &before,
                    const std::filesystem::path &outputFile, int guardSeconds) {
  // Opened before the fork, so that a failure can be thrown in the test and a relative path is
  // taken from the test's directory, not from cwd.
  const int output = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (output < 0)
    throw std::runtime_error("cannot make the output file");
  const pid_t pid = ::fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    // A sanitizer build's leak check cannot run under a tracer.
    std::string asan = "detect_leaks=0";
    if (const char *old = std::getenv("ASAN_OPTIONS"))
      asan = std::string(old) + ":" + asan;
    ::setenv("ASAN_OPTIONS", asan.c_str(), 1);
    ::raise(SIGSTOP);
    ChildOptions options;
    // One descriptor for both streams means one shared file offset, so output and errors land in
    // the order they are written.
    options.output = output;
    options.error = output;
    execBinary(args, cwd, options);
  }
  ::close(output);

  TracedRun run;
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  // ptrace requests must come from the tracing thread, so the loop below stays in this one and the
  // guard only sends a kill. That kill ends a blocked waitpid, and the status becomes 137 (128 +
  // 9). Time spent in `before` counts too.
  std::thread guard([&] {
    std::unique_lock lock(mutex);
    if (!ended.wait_for(lock, std::chrono::seconds(guardSeconds), [&] { return done; })) {
      run.hung = true;
      ::kill(pid, SIGKILL);
    }
  });

  int status = 0;
  ::waitpid(pid, &status, 0); // the stop before exec
  // The options need a stopped child, hence the SIGSTOP it raises before exec. TRACESYSGOOD adds
  // 0x80 to the signal of system-call stops, which sets them apart from a real SIGTRAP; EXITKILL
  // keeps the child from outliving the test.
  if (::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
               PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL) != 0) {
    run.traced = false;
    ::kill(pid, SIGKILL);
  }
  int signal = 0;
  for (;;) {
    ::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void *>(static_cast<long>(signal)));
    signal = 0;
    if (::waitpid(pid, &status, 0) < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status))
      break;
    if (!WIFSTOPPED(status))
      continue;
    const int stop = WSTOPSIG(status);
    if (stop == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info{};
      // A system call stops the child on entry and again on exit; passing over the exit counts
      // each call once.
      if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void *>(sizeof info), &info) <=
              0 ||
          info.op != PTRACE_SYSCALL_INFO_ENTRY)
        continue;
      const int which = pathArgument(info.entry.nr);
      // The path is compared as the program passed it, so "./A" does not match "A". The limit is
      // one more than the name's length because peekString reads whole words: with 8-byte words
      // and a limit of 8, a longer path starting with an 8-byte name would look equal to it.
      if (which >= 0 && peekString(pid, info.entry.args[which], name.size() + 1) == name)
        before(++run.callsOnName);
    } else if (stop == SIGTRAP && (status >> 16) == PTRACE_EVENT_EXEC) {
      // The exec itself.
    } else {
      signal = stop; // a signal for the program: handed on
    }
  }
  {
    // Setting done under the mutex keeps the guard from missing the wake-up between its check and
    // its sleep.
    std::lock_guard lock(mutex);
    done = true;
  }
  ended.notify_one();
  // The guard refers to run and the other locals, so it must have ended before they are read or go
  // away.
  guard.join();
  run.status = statusOf(status);
  return run;
}

} // namespace pellory::testing
