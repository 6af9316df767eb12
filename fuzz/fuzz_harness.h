// What every fuzz target shares: one run of the real command line on an
// archive held in memory, with caps on what the run may write, and the checks
// that hold for any archive whatever its bytes.
//
// A check that fails calls abort(), which libFuzzer reports as a crash with
// the input that caused it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memory_platform.h"
#include "shell/program.h"

namespace pellory::fuzzing {

// An extracted file may grow to this size; writes beyond fail, as on a full
// disk. Legitimate expansion (255 bytes per run-length pair, long LZW
// strings) is not what the fuzzer is after. The same cap holds for entry
// bytes written to standard output (an entry without a name).
constexpr std::size_t kFileCap = 1 << 20;
// With the smallest free memory every file buffer holds one byte, so every
// byte written is a call of the platform: a smaller cap keeps such runs
// short.
constexpr std::size_t kSmallBufferFileCap = 64 << 10;
// Messages are one line per header or entry; more than this means a loop.
constexpr std::size_t kMessageCap = 8u << 20;

inline constexpr const char *kArchiveName = "A.ARC";

// A MemoryPlatform whose files and standard output take at most `cap` bytes
// of entry data each; every other service is the memory platform's own.
class CappedPlatform final : public Platform {
public:
  CappedPlatform(std::int32_t freeBlock, std::size_t cap) : memory(freeBlock), cap_(cap) {
    memory.writeLimit = cap;
  }

  Handle openForReading(std::string_view name) override { return memory.openForReading(name); }
  Handle createForWriting(std::string_view name, Handle keep) override {
    return memory.createForWriting(name, keep);
  }
  long readBytes(Handle handle, std::uint8_t *dest, std::size_t count) override {
    return memory.readBytes(handle, dest, count);
  }
  long writeBytes(Handle handle, const std::uint8_t *src, std::size_t count) override {
    if (handle == kStandardOutput) {
      std::size_t room = entryOutput < cap_ ? cap_ - entryOutput : std::size_t{0};
      if (room == 0 && count > 0)
        return -1;
      std::size_t n = count < room ? count : room;
      entryOutput += n;
      return memory.writeBytes(handle, src, n);
    }
    return memory.writeBytes(handle, src, count);
  }
  long long skipForward(Handle handle, std::uint64_t count) override {
    return memory.skipForward(handle, count);
  }
  void close(Handle handle) override { memory.close(handle); }
  int lastError() const override { return memory.lastError(); }
  void setFileTime(Handle handle, DosDateTime when) override { memory.setFileTime(handle, when); }
  std::int32_t largestFreeBlock() override { return memory.largestFreeBlock(); }
  void printText(std::string_view text) override {
    memory.printText(text);
    checkMessages();
  }
  char *reserveText(std::size_t size) override { return memory.reserveText(size); }
  void printReserved(std::size_t length) override {
    memory.printReserved(length);
    checkMessages();
  }
  void flushText() override { memory.flushText(); }
  void printError(std::string_view line) override { memory.printError(line); }
  bool outputIsTerminal() override { return memory.outputIsTerminal(); }
  bool inputIsTerminal() override { return memory.inputIsTerminal(); }
  bool standardOutputFailed() const override { return memory.standardOutputFailed(); }
  void concealArgument(int n, std::size_t from) override { memory.concealArgument(n, from); }

  [[noreturn]] static void fail(const char *what) {
    std::fprintf(stderr, "pellory fuzz check failed: %s\n", what);
    std::abort();
  }

  std::size_t cap() const { return cap_; }

  MemoryPlatform memory;
  std::size_t entryOutput = 0;

private:
  void checkMessages() const {
    if (memory.output.size() > kMessageCap + cap_)
      fail("standard output grows without end");
  }

  std::size_t cap_;
};

// A name the extraction may create: one that stays in the current directory.
inline bool nameStaysInDirectory(const std::string &name) {
  if (name.find_first_of(":\\/") != std::string::npos)
    return false;
  return name != "." && name != ".." && !name.empty() && name.size() <= 32;
}

// Turns fuzz bytes into command-line text: an argument cannot hold a NUL.
inline std::string argumentText(const std::uint8_t *data, std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i)
    text.push_back(data[i] == 0 ? '*' : static_cast<char>(data[i]));
  return text;
}

// One run of a target: the command line, the archive's bytes, the free memory.
struct FuzzCommand {
  std::vector<std::string> args;
  const std::uint8_t *archive = nullptr;
  std::size_t size = 0;
  std::int32_t freeBlock = 1 << 20;
  std::size_t fileCap = kFileCap;
};

// The targets that run the command line, each with its input layout in its
// own file: what a target makes of its input bytes. The regression test
// replays kept inputs through these, its build defining PELLORY_FUZZ_REPLAY
// so that the targets' files bring no libFuzzer entry point.
FuzzCommand listCommand(const std::uint8_t *data, std::size_t size);    // list_fuzz.cpp
FuzzCommand extractCommand(const std::uint8_t *data, std::size_t size); // extract_fuzz.cpp
FuzzCommand extractPasswordCommand(const std::uint8_t *data,
                                   std::size_t size); // extract_password_fuzz.cpp
FuzzCommand extractSpecsCommand(const std::uint8_t *data,
                                std::size_t size); // extract_specs_fuzz.cpp

// What must hold after any run, whatever the archive held: a valid exit
// status, the archive unchanged, no file beyond the cap, no name that leaves
// the directory, no file at all from a listing. Returns what failed, or
// nothing.
inline std::string checkRun(const FuzzCommand &run, int status,
                            const std::map<std::string, MemoryPlatform::File> &files,
                            std::size_t fileCap) {
  if (status < 0 || status > 2)
    return "exit status other than 0, 1 or 2";
  auto it = files.find(kArchiveName);
  if (it == files.end() || it->second.bytes.size() != run.size ||
      !std::equal(it->second.bytes.begin(), it->second.bytes.end(), run.archive))
    return "the archive was changed";
  const char mode = run.args.empty() || run.args[0].empty() ? ' ' : run.args[0][0];
  const bool listing = mode == 'l' || mode == 'L' || mode == 'v' || mode == 'V';
  if (listing && files.size() != 1)
    return "a listing created a file";
  for (const auto &[name, file] : files) {
    if (name == kArchiveName)
      continue;
    if (!nameStaysInDirectory(name))
      return "a file was created under a name that leaves the directory: " + name;
    if (file.bytes.size() > fileCap)
      return "a file grew beyond the write cap: " + name;
  }
  return {};
}

struct CheckedRun {
  int status = -1;
  std::string output;  // messages and entry bytes on standard output
  std::string failure; // what failed, or empty
};

// Runs the command on a CappedPlatform and checks it (checkRun, the cap on
// standard output, and a fatal error behind every status 2).
inline CheckedRun runChecked(const FuzzCommand &run) {
  CappedPlatform platform(run.freeBlock, run.fileCap);
  platform.memory.files[kArchiveName].bytes.assign(run.archive, run.archive + run.size);
  CheckedRun result;
  result.status = runPellory(platform, run.args);
  result.output = platform.memory.output;
  result.failure = checkRun(run, result.status, platform.memory.files, run.fileCap);
  if (result.failure.empty() && platform.entryOutput > run.fileCap)
    result.failure = "standard output grew beyond the write cap";
  if (result.failure.empty() && result.status == 2 &&
      result.output.find("Fatal error: ") == std::string::npos)
    result.failure = "exit status 2 without a fatal error";
  return result;
}

// The fuzz targets' body: aborts when a check fails.
inline void runAndCheck(const FuzzCommand &run) {
  CheckedRun result = runChecked(run);
  if (!result.failure.empty())
    CappedPlatform::fail(result.failure.c_str());
}

} // namespace pellory::fuzzing

// The entry point of a target that runs the command `layout` makes of its input.
#ifdef PELLORY_FUZZ_REPLAY
#define PELLORY_FUZZ_COMMAND_LINE_TARGET(layout)
#else
#define PELLORY_FUZZ_COMMAND_LINE_TARGET(layout)                                                   \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {              \
    pellory::fuzzing::runAndCheck(pellory::fuzzing::layout(data, size));                           \
    return 0;                                                                                      \
  }
#endif
