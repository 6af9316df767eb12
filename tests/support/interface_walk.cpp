/*
 * Walks an archive entry by entry through the C interface, checks the interface's rules on the
 * way, and turns the outcome into a Walk that can be compared, printed or predicted. walkMemory
 * prepares an archive and hands it to walkArchive, which copies entries out until PELLORY_EOF,
 * PELLORY_FATAL or the first broken rule, whose text lands in Walk::broken. predictedWalk builds
 * the same structure from the reference's prediction, so walkDifference can set the two side by
 * side, and extractionTranscript renders a Walk as command-line output. CallbackSource feeds an
 * archive from memory, its read and skip callbacks moving one shared position.
 */
#include "support/interface_walk.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pellory::testing {

namespace {

// Compared whole with the error string when pellory_next_entry warns. The format in badHeaderLine
// repeats the sentence, so a change of wording concerns both.
constexpr const char *kBadHeader = "An archive entry has a bad header.";

// Takes a long long because pellory_read_data returns byte counts and statuses through the same
// wide value.
bool isStatus(long long n) {
  return n == PELLORY_OK || n == PELLORY_EOF || n == PELLORY_WARN || n == PELLORY_FAILED ||
         n == PELLORY_FATAL;
}

std::string number(long long n) {
  return std::to_string(n);
}

// Every call but the four that stay allowed after PELLORY_FATAL must return
// it, and leave the error string as it was.
std::string checkRefusedAfterFatal(pellory_archive *archive) {
  // Copied rather than kept as a pointer: if a call below rewrote the text in place, a kept
  // pointer would show the new text and the change would go unnoticed.
  const std::string message = pellory_error_string(archive);
  const int error = pellory_errno(archive);
  static const std::uint8_t kByte = 0x1A;
  pellory_entry *entry = nullptr;
  std::uint8_t buffer[4];
  struct Call {
    const char *name;
    long long status;
  };
  // Braced initialisers are evaluated left to right, so all ten calls are made, in this order,
  // before the first status is looked at.
  const Call calls[] = {
      {"pellory_next_entry", pellory_next_entry(archive, &entry)},
      {"pellory_read_data", pellory_read_data(archive, buffer, sizeof buffer)},
      {"pellory_read_data of 0 bytes", pellory_read_data(archive, buffer, 0)},
      {"pellory_set_password", pellory_set_password(archive, "X")},
      {"pellory_set_linefeeds", pellory_set_linefeeds(archive, 0)},
      {"pellory_set_read_size", pellory_set_read_size(archive, 100)},
      {"pellory_set_archive_name", pellory_set_archive_name(archive, "B")},
      {"pellory_open_memory", pellory_open_memory(archive, &kByte, 1)},
      {"pellory_open_filename", pellory_open_filename(archive, "/")},
      {"pellory_open_fd", pellory_open_fd(archive, 0)},
  };
  for (const Call &c : calls)
    if (c.status != PELLORY_FATAL)
      return std::string(c.name) + " after PELLORY_FATAL returned " + number(c.status);
  if (message != pellory_error_string(archive) || error != pellory_errno(archive))
    return "a call refused after PELLORY_FATAL changed the error";
  return {};
}

// The rules once the walk has ended on PELLORY_EOF: EOF again, with nothing
// passed over, and no data.
std::string checkAfterEof(pellory_archive *archive) {
  pellory_entry *entry = nullptr;
  const int again = pellory_next_entry(archive, &entry);
  if (again != PELLORY_EOF)
    return "pellory_next_entry after PELLORY_EOF returned " + number(again);
  // -1 means that no bad header was met. 0 would not do, since walkArchive pairs every count from
  // 0 up with PELLORY_WARN.
  if (pellory_skipped_bytes(archive) != -1)
    return "a second PELLORY_EOF passed over " + number(pellory_skipped_bytes(archive)) + " bytes";
  std::uint8_t buffer[4];
  const long long n = pellory_read_data(archive, buffer, sizeof buffer);
  if (n != 0)
    return "pellory_read_data after PELLORY_EOF returned " + number(n);
  return {};
}

} // namespace

long long CallbackSource::read(void *user, void *buffer, std::size_t size) {
  auto &self = *static_cast<CallbackSource *>(user);
  ++self.reads;
  if (size == 0)
    self.askedForNothing = true;
  // With failAt 8, a read of 5 bytes at position 5 gives the 3 bytes before the limit, and the
  // read after it returns -1.
  if (self.at >= self.failAt)
    return -1;
  // skip can move the position past the end of the bytes, where the unsigned subtraction would
  // wrap round to a huge count.
  const std::size_t left = self.bytes->size() > self.at ? self.bytes->size() - self.at : 0;
  std::size_t n = std::min({size, left, self.failAt - self.at});
  if (self.piece) {
    const std::size_t most = self.piece();
    // A piece of 0 sets no limit; taken literally it would make n 0, which reads as the end of the
    // archive.
    if (most > 0)
      n = std::min(n, most);
  }
  if (n > 0)
    std::memcpy(buffer, self.bytes->data() + self.at, n);
  self.at += n;
  return static_cast<long long>(n);
}

long long CallbackSource::skip(void *user, long long count) {
  auto &self = *static_cast<CallbackSource *>(user);
  ++self.skips;
  // Refused before the cast to std::size_t below, which would turn a negative count into an
  // enormous step.
  if (count < 1) {
    self.askedForNothing = true;
    return -1;
  }
  long long moved = count;
  // Asked for 100 with a skipLimit of 30, it moves 30 and returns 30, leaving the caller to deal
  // with the other 70.
  if (self.skipLimit > 0)
    moved = std::min(moved, self.skipLimit);
  const auto step = static_cast<std::size_t>(moved);
  // Landing exactly on failAt is allowed; the next read then fails. The size of the archive is not
  // checked here, so a skip may pass its end, after which reads give 0.
  if (self.failAt != SIZE_MAX && self.at + step > self.failAt)
    return -1;
  self.at += step;
  self.bytesSkipped += static_cast<std::uint64_t>(moved);
  return moved;
}

// The library gets `this` as the user pointer, so the source has to stay alive and at the same
// address while the archive reads from it.
int CallbackSource::open(pellory_archive *archive, bool withSkip) {
  return withSkip ? pellory_open_callbacks(archive, read, skip, this)
                  : pellory_open_callback(archive, read, this);
}

Walk walkArchive(pellory_archive *archive, const std::function<std::size_t()> &span,
                 std::size_t outputCap) {
  Walk walk;
  std::vector<std::uint8_t> buffer;
  // Saves the error string and errno before checkRefusedAfterFatal makes further calls on the
  // archive, then returns a copy of the walk.
  auto fatalEnd = [&](int status) {
    walk.end = status;
    walk.endMessage = pellory_error_string(archive);
    walk.endErrno = pellory_errno(archive);
    if (walk.endMessage.empty())
      walk.broken = "PELLORY_FATAL without an error string";
    else
      walk.broken = checkRefusedAfterFatal(archive);
    return walk;
  };
  for (;;) {
    pellory_entry *entry = nullptr;
    const int status = pellory_next_entry(archive, &entry);
    const long long skipped = pellory_skipped_bytes(archive);
    // Overwritten in every round, so it holds the count of the last pellory_next_entry however the
    // walk ends.
    walk.skippedAtEnd = skipped;
    if (status == PELLORY_EOF) {
      walk.end = PELLORY_EOF;
      walk.broken = checkAfterEof(archive);
      return walk;
    }
    if (status == PELLORY_FATAL)
      return fatalEnd(status);
    if (status != PELLORY_OK && status != PELLORY_WARN) {
      walk.broken = "pellory_next_entry returned " + number(status);
      return walk;
    }
    if (entry == nullptr) {
      walk.broken = "an entry without a pellory_entry";
      return walk;
    }
    // PELLORY_WARN and a count of 0 or more must come together: OK with -1 and WARN with 12 pass,
    // OK with 0 and WARN with -1 do not.
    if ((status == PELLORY_WARN) != (skipped >= 0) || skipped < -1) {
      walk.broken = "status " + number(status) + " with " + number(skipped) + " bytes passed over";
      return walk;
    }
    if (status == PELLORY_WARN && std::strcmp(pellory_error_string(archive), kBadHeader) != 0) {
      walk.broken = std::string("PELLORY_WARN from pellory_next_entry with \"") +
                    pellory_error_string(archive) + "\"";
      return walk;
    }
    WalkedEntry walked;
    walked.status = status;
    walked.skipped = skipped;
    walked.name = pellory_entry_name(entry);
    walked.method = pellory_entry_method(entry);
    // walked.name was built from a C string and stops at the first NUL, so a name with a NUL
    // inside would show here as a differing length.
    if (pellory_entry_name_length(entry) != walked.name.size()) {
      walk.broken = "a name of " + number(static_cast<long long>(walked.name.size())) +
                    " bytes whose length is given as " +
                    number(static_cast<long long>(pellory_entry_name_length(entry)));
      return walk;
    }
    if (walked.name.size() > 79 || walked.method < 0 || walked.method > 255 || walked.method == 1) {
      walk.broken = "an entry named in " + number(static_cast<long long>(walked.name.size())) +
                    " bytes, of method " + number(walked.method);
      return walk;
    }
    for (;;) {
      // Asked anew for every read, so the sizes may vary within an entry. 0 is raised to 1 because
      // a result of 0 has to mean the end of the data.
      const std::size_t size = std::max<std::size_t>(span(), 1);
      if (buffer.size() < size)
        buffer.resize(size);
      const long long n = pellory_read_data(archive, buffer.data(), size);
      if (n > 0) {
        // Checked before the insert below, which would otherwise read past the end of the buffer.
        if (static_cast<unsigned long long>(n) > size) {
          walk.broken = "pellory_read_data gave " + number(n) + " bytes into a span of " +
                        number(static_cast<long long>(size));
          return walk;
        }
        walked.data.insert(walked.data.end(), buffer.begin(), buffer.begin() + n);
        // Keeps an entry that never ends from filling memory. The test follows the append, so data
        // can exceed the cap by up to one span.
        if (walked.data.size() > outputCap) {
          walk.broken =
              "an entry gave more than " + number(static_cast<long long>(outputCap)) + " bytes";
          return walk;
        }
        continue;
      }
      // Positive counts have gone back to the loop, so what passes is 0, PELLORY_WARN,
      // PELLORY_FAILED or PELLORY_FATAL.
      if (n != 0 && (!isStatus(n) || n == PELLORY_EOF || n == PELLORY_OK)) {
        walk.broken = "pellory_read_data returned " + number(n);
        return walk;
      }
      walked.verdict = n;
      if (n != 0)
        walked.message = pellory_error_string(archive);
      break;
    }
    // Entries get here once their data has ended; one that broke a rule earlier is left out of the
    // walk. `walked` is moved from, hence the reference to the stored entry below.
    walk.entries.push_back(std::move(walked));
    const WalkedEntry &last = walk.entries.back();
    // Has to precede the extra read below: after PELLORY_FATAL that read must return PELLORY_FATAL
    // again, not 0.
    if (last.verdict == PELLORY_FATAL)
      return fatalEnd(PELLORY_FATAL);
    if (last.verdict != 0 && last.message.empty()) {
      walk.broken = "a verdict of " + number(last.verdict) + " without an error string";
      return walk;
    }
    // The entry is read to its end: later calls for it give nothing.
    const long long again = pellory_read_data(archive, buffer.data(), 1);
    if (again != 0) {
      walk.broken = "pellory_read_data after the end of an entry returned " + number(again);
      return walk;
    }
  }
}

Walk walkMemory(const Bytes &bytes, const std::function<std::size_t()> &span,
                const WalkSettings &settings) {
  ArchivePtr archive = newArchive();
  Walk walk;
  if (!archive) {
    walk.broken = "pellory_archive_new gave NULL";
    return walk;
  }
  pellory_set_password(archive.get(), settings.password.c_str());
  pellory_set_linefeeds(archive.get(), settings.linefeeds ? 1 : 0);
  // 0 is not passed on, so the library's own default stays in force.
  if (settings.readSize > 0)
    pellory_set_read_size(archive.get(), settings.readSize);
  pellory_set_archive_name(archive.get(), settings.archiveName.c_str());
  if (pellory_open_memory(archive.get(), bytes.data(), bytes.size()) != PELLORY_OK) {
    walk.broken = "pellory_open_memory failed";
    return walk;
  }
  // The Walk holds copies of names, data and messages, so it stays valid when the archive is freed
  // on return.
  return walkArchive(archive.get(), span);
}

std::string extractedName(const std::string &name) {
  return name.substr(0, 32);
}

namespace {

// The count is right-aligned in 8 columns, so 12 is printed after six extra spaces. Even a long
// long of 20 characters makes a line of 71, which fits the buffer.
std::string badHeaderLine(long long skipped) {
  char line[80];
  std::snprintf(line, sizeof line, "An archive entry has a bad header. %8lld bytes skipped.\n",
                skipped);
  return line;
}

} // namespace

std::string extractionTranscript(const Walk &walk) {
  std::string out = "Pellory:   Extract Ombrix'ed files on IBM/MS-DOS machines, Vers.1.1a\n"
                    "       :   Lists and extracts Macintosh ARC archives on this machine.\n"
                    "\n";
  for (const WalkedEntry &e : walk.entries) {
    if (e.skipped >= 0)
      out += badHeaderLine(e.skipped);
    out += "Extracting: " + extractedName(e.name) + "\n";
    // A fatal message is cut to 80 bytes, while the message of a lesser verdict is printed whole.
    if (e.verdict == PELLORY_FATAL)
      out += "\aFatal error: " + e.message.substr(0, 80) + "\n";
    else if (e.verdict != 0)
      out += "\a" + e.message + "\n";
  }
  // A fatal error from pellory_read_data was already printed with its entry, as was the bad-header
  // line before it; this branch is for one from pellory_next_entry.
  if (walk.end == PELLORY_FATAL &&
      (walk.entries.empty() || walk.entries.back().verdict != PELLORY_FATAL)) {
    if (walk.skippedAtEnd >= 0)
      out += badHeaderLine(walk.skippedAtEnd);
    out += "\aFatal error: " + walk.endMessage.substr(0, 80) + "\n";
  } else if (walk.end == PELLORY_EOF && walk.skippedAtEnd >= 0) {
    out += badHeaderLine(walk.skippedAtEnd);
  }
  return out;
}

std::string walkDifference(const Walk &expected, const Walk &got) {
  // Comes first because a walk cut short by a broken rule keeps the default end PELLORY_EOF and
  // would otherwise be reported as merely lacking entries.
  if (!got.broken.empty())
    return "broken: " + got.broken;
  // The shared entries are compared before the counts, so the report names the first entry that
  // went wrong instead of just a differing total.
  const std::size_t both = std::min(expected.entries.size(), got.entries.size());
  for (std::size_t i = 0; i < both; ++i) {
    const WalkedEntry &a = expected.entries[i];
    const WalkedEntry &b = got.entries[i];
    const std::string where = "entry " + number(static_cast<long long>(i)) + " (" + a.name + "): ";
    if (a.name != b.name)
      return where + "named \"" + b.name + "\"";
    if (a.status != b.status || a.skipped != b.skipped)
      return where + "status " + number(b.status) + " after " + number(b.skipped) + " bytes, not " +
             number(a.status) + " after " + number(a.skipped);
    if (a.method != b.method)
      return where + "method " + number(b.method) + ", not " + number(a.method);
    if (a.data != b.data) {
      // When one file is the beginning of the other, this stops at the shorter length: "abc"
      // against "abcd" gives 3.
      std::size_t at = 0;
      while (at < a.data.size() && at < b.data.size() && a.data[at] == b.data[at])
        ++at;
      return where + number(static_cast<long long>(b.data.size())) + " bytes, not " +
             number(static_cast<long long>(a.data.size())) + ", first difference at " +
             number(static_cast<long long>(at));
    }
    if (a.verdict != b.verdict || a.message != b.message)
      return where + "verdict " + number(b.verdict) + " \"" + b.message + "\", not " +
             number(a.verdict) + " \"" + a.message + "\"";
  }
  if (expected.entries.size() != got.entries.size())
    return number(static_cast<long long>(got.entries.size())) + " entries, not " +
           number(static_cast<long long>(expected.entries.size()));
  // endErrno is not compared; predictedWalk leaves it at its default.
  if (expected.end != got.end || expected.skippedAtEnd != got.skippedAtEnd ||
      expected.endMessage != got.endMessage)
    return "the end: " + number(got.end) + " after " + number(got.skippedAtEnd) + " bytes \"" +
           got.endMessage + "\", not " + number(expected.end) + " after " +
           number(expected.skippedAtEnd) + " bytes \"" + expected.endMessage + "\"";
  return {};
}

std::string describeWalk(const Walk &walk) {
  std::string out;
  for (const WalkedEntry &e : walk.entries) {
    out += "  entry \"" + e.name + "\": status " + number(e.status) + ", skipped " +
           number(e.skipped) + ", method " + number(e.method) + ", " +
           number(static_cast<long long>(e.data.size())) + " bytes, verdict " + number(e.verdict);
    if (!e.message.empty())
      out += " \"" + e.message + "\"";
    out += "\n";
  }
  out += "  end " + number(walk.end) + ", skipped " + number(walk.skippedAtEnd);
  if (!walk.endMessage.empty())
    out += " \"" + walk.endMessage + "\"";
  if (!walk.broken.empty())
    out += "; broken: " + walk.broken;
  return out + "\n";
}

// What the interface must give for the predicted run, as a walk of it.
Walk predictedWalk(const reference::Prediction &p) {
  Walk walk;
  // The reference notes passed-over bytes after an entry, the interface reports them with the next
  // call, so the count is carried over one round. If entry 0 has skippedAfter 5, entry 1 gets
  // PELLORY_WARN and 5; without an entry 1, skippedAtEnd becomes 5.
  long long skipped = -1;
  for (const reference::PredictedEntry &e : p.entries) {
    // The reference is good for this round only, since the next emplace_back may move the entries.
    WalkedEntry &w = walk.entries.emplace_back();
    w.status = skipped >= 0 ? PELLORY_WARN : PELLORY_OK;
    w.skipped = skipped;
    w.name = e.name;
    w.method = e.method;
    w.data = e.file;
    // A fatal error ends the prediction: it is both the entry's verdict and the end of the walk,
    // as fatalEnd records it, and any warnings of the entry are passed over.
    if (!e.fatal.empty()) {
      w.verdict = PELLORY_FATAL;
      w.message = e.fatal;
      walk.end = PELLORY_FATAL;
      walk.endMessage = e.fatal;
      walk.skippedAtEnd = skipped;
      return walk;
    }
    if (!e.warnings.empty()) {
      // One verdict is kept per entry, so the first warning decides: a failed CRC check gives
      // PELLORY_WARN, any other text PELLORY_FAILED.
      w.message = e.warnings.front();
      w.verdict = w.message == "File fails CRC check" ? PELLORY_WARN : PELLORY_FAILED;
    }
    skipped = e.skippedAfter;
  }
  walk.end = PELLORY_EOF;
  walk.skippedAtEnd = skipped;
  return walk;
}

} // namespace pellory::testing
