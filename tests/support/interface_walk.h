// Reading archives through the library's public C interface (pellory.h), for
// the tests of the interface and the fuzz target that drives it: an archive
// object that frees itself, a source that hands an archive out through the
// read and skip callbacks in pieces of any size, and a walk over every entry
// that reads each one's data to its end in spans of any size and checks, at
// every call, the rules every archive must keep whatever its bytes (counts
// within the span, the bad-header count with PELLORY_WARN, EOF after EOF,
// every call refused after PELLORY_FATAL).
//
//   ArchivePtr archive = newArchive();
//   pellory_open_memory(archive.get(), bytes.data(), bytes.size());
//   Walk walk = walkArchive(archive.get(), [] { return std::size_t{7}; });
//   walk.entries[0].data ... walk.end ... walk.broken
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pellory.h"
#include "support/archive_builder.h"
#include "support/reference_unpack.h"

namespace pellory::testing {

struct ArchiveFree {
  void operator()(pellory_archive *archive) const { pellory_archive_free(archive); }
};
using ArchivePtr = std::unique_ptr<pellory_archive, ArchiveFree>;
inline ArchivePtr newArchive() {
  return ArchivePtr(pellory_archive_new());
}

// An archive handed out through the callbacks of pellory_open_callbacks.
struct CallbackSource {
  explicit CallbackSource(const Bytes &archive) : bytes(&archive) {}

  // The callbacks, with a CallbackSource as their user pointer.
  static long long read(void *user, void *buffer, std::size_t size);
  static long long skip(void *user, long long count);
  // Opens `archive` on this source, with the skip callback or without it.
  int open(pellory_archive *archive, bool withSkip = false);

  const Bytes *bytes;
  std::size_t at = 0;
  // The most one read gives; 0 gives all that was asked for.
  std::function<std::size_t()> piece;
  // A read at or past this position returns -1, and so does a skip that
  // would pass it.
  std::size_t failAt = SIZE_MAX;
  // What the skip callback moves of what it is asked: all of it when 0,
  // else at most this much.
  long long skipLimit = 0;

  // What the library asked for.
  std::size_t reads = 0;
  std::size_t skips = 0;
  std::uint64_t bytesSkipped = 0;
  // A read of 0 bytes or a skip of less than 1 byte was asked for.
  bool askedForNothing = false;
};

// One entry as the walk found it.
struct WalkedEntry {
  int status = PELLORY_OK; // of pellory_next_entry: PELLORY_OK or PELLORY_WARN
  long long skipped = -1;  // pellory_skipped_bytes after it
  std::string name;        // pellory_entry_name
  int method = 0;          // pellory_entry_method
  Bytes data;              // every byte pellory_read_data gave
  long long verdict = 0;   // the call that ended the data: 0, PELLORY_WARN, _FAILED or _FATAL
  std::string message;     // the error string of a verdict other than 0
};

struct Walk {
  std::vector<WalkedEntry> entries;
  // How the walk ended: PELLORY_EOF, or PELLORY_FATAL (from pellory_next_entry,
  // or from pellory_read_data, whose entry is the last one).
  int end = PELLORY_EOF;
  long long skippedAtEnd = -1; // pellory_skipped_bytes after the last pellory_next_entry
  std::string endMessage;      // the error string at a PELLORY_FATAL
  int endErrno = 0;            // pellory_errno at a PELLORY_FATAL
  // The first rule of the interface a call broke, or empty.
  std::string broken;
};

// Reads every entry of an opened archive to its end, asking each
// pellory_read_data for span() bytes (at least 1), and checks the rules
// every archive keeps. An entry that gives more than `outputCap` bytes
// breaks a rule (no archive of the tests or the fuzzer needs that many).
Walk walkArchive(pellory_archive *archive, const std::function<std::size_t()> &span,
                 std::size_t outputCap = std::size_t{64} << 20);

// The same with spans of one size.
inline Walk walkArchive(pellory_archive *archive, std::size_t span) {
  return walkArchive(archive, [span] { return span; });
}

// The walk of `bytes` opened from memory with the settings given.
struct WalkSettings {
  std::string password;
  bool linefeeds = true;
  std::size_t readSize = 0; // pellory_set_read_size; 0 leaves the default
  std::string archiveName;  // pellory_set_archive_name
};
Walk walkMemory(const Bytes &bytes, const std::function<std::size_t()> &span,
                const WalkSettings &settings = {});

// What `pellory x` prints for an archive that the walk read, as the command
// line builds it on the interface: the banner, each entry's bad-header line
// and "Extracting: " line, its verdict, the bad-header line of the end and
// a fatal error. Names are cut to 32 bytes as the command line cuts them.
std::string extractionTranscript(const Walk &walk);

// The name under which `pellory x` writes an entry: cut to 32 bytes.
std::string extractedName(const std::string &name);

// The first way in which two walks differ (entries, their bytes and
// verdicts, the end), or empty.
std::string walkDifference(const Walk &expected, const Walk &got);

// What the interface must give for the run the reference predicted: the
// same entries, bytes and verdicts, the same passed-over bytes and end.
Walk predictedWalk(const reference::Prediction &p);

// A short account of a walk for failure messages: each entry's status,
// name, size and verdict, and how the walk ended.
std::string describeWalk(const Walk &walk);

} // namespace pellory::testing
