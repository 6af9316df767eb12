// The entries of the C interface: the fields of both kinds of header, the
// bytes a search passes over (PELLORY_WARN and pellory_skipped_bytes, as the
// command line reports them), the end of an archive, the fatal headers, and
// where the archive stands for the next entry after one read not at all, in
// part, or to its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "pellory.h"
#include "support/archive_builder.h"
#include "support/encoders.h"
#include "support/interface_walk.h"
#include "support/run_program.h"

namespace pellory::testing {
namespace {

const Bytes kAbc = bytesOf("abc");

// Bytes that hold no marker: a search passes over all of them.
Bytes junk(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i)
    b[i] = static_cast<std::uint8_t>('0' + i % 40);
  return b;
}

struct Opened {
  explicit Opened(Bytes archive) : bytes(std::move(archive)) {
    pellory_open_memory(handle.get(), bytes.data(), bytes.size());
  }
  pellory_archive *get() const { return handle.get(); }
  int next() { return pellory_next_entry(handle.get(), &entry); }
  long long skipped() const { return pellory_skipped_bytes(handle.get()); }
  std::string error() const { return pellory_error_string(handle.get()); }
  // Reads n bytes of the current entry (fewer at its end).
  Bytes read(std::size_t n) {
    Bytes out(n);
    std::size_t at = 0;
    while (at < n) {
      const long long got = pellory_read_data(handle.get(), out.data() + at, n - at);
      if (got <= 0)
        break;
      at += static_cast<std::size_t>(got);
    }
    out.resize(at);
    return out;
  }
  // Reads the current entry to its end: the verdict.
  long long readToEnd() {
    std::uint8_t buffer[256];
    long long got = 0;
    while ((got = pellory_read_data(handle.get(), buffer, sizeof buffer)) > 0) {
    }
    return got;
  }

  Bytes bytes;
  ArchivePtr handle = newArchive();
  pellory_entry *entry = nullptr;
};

std::uint32_t le32(const unsigned char *p) {
  return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

// --- The fields -----------------------------------------------------------

TEST(Entries, APlainHeaderIsGivenInTheMacintoshLayout) {
  const std::uint16_t date = dosDate(1991, 11, 30), time = dosTime(23, 59, 58);
  Opened a(ArchiveBuilder()
               .plain(EntrySpec{.name = "THIRTEEN.CHRS",
                                .method = 3,
                                .packed = bytesOf("packed"),
                                .unpackedLength = 1000,
                                .crc = 0xBEEF,
                                .date = date,
                                .time = time})
               .end()
               .bytes());
  ASSERT_EQ(a.next(), PELLORY_OK);
  EXPECT_STREQ(pellory_entry_name(a.entry), "THIRTEEN.CHRS");
  EXPECT_EQ(std::memcmp(pellory_entry_mac_type(a.entry), "\0\0\0\0", 4), 0);
  EXPECT_EQ(pellory_entry_plain_arc_flag(a.entry), 1);
  EXPECT_EQ(pellory_entry_method(a.entry), 3);
  EXPECT_EQ(pellory_entry_packed_length(a.entry), 6);
  EXPECT_EQ(pellory_entry_unpacked_length(a.entry), 1000);
  EXPECT_EQ(pellory_entry_dos_date(a.entry), date);
  EXPECT_EQ(pellory_entry_dos_time(a.entry), time);
  EXPECT_EQ(pellory_entry_crc(a.entry), 0xBEEFu);

  const unsigned char *r = pellory_entry_record(a.entry);
  Bytes expected(PELLORY_RECORD_SIZE, 0);
  std::memcpy(expected.data(), "THIRTEEN.CHRS", 13);
  expected[48] = 1000 & 255;
  expected[49] = 1000 >> 8;
  expected[PELLORY_RECORD_PLAIN_ARC_FLAG] = 1;
  expected[PELLORY_RECORD_ARC_HEADER] = 0x1A;
  expected[PELLORY_RECORD_ARC_HEADER + 1] = 3;
  // The plain header's 27 bytes after its method byte, as they stood.
  const Bytes &bytes = a.bytes;
  std::copy(bytes.begin() + 2, bytes.begin() + 29, expected.begin() + 59);
  EXPECT_EQ(Bytes(r, r + PELLORY_RECORD_SIZE), expected);
  EXPECT_EQ(le32(r + PELLORY_RECORD_PACKED_LENGTH), 6u);
  EXPECT_EQ(le32(r + PELLORY_RECORD_UNPACKED_LENGTH), 1000u);
}

TEST(Entries, AMacintoshHeaderGivesItsRecordAsItStands) {
  ArchiveBuilder b;
  b.mac(EntrySpec{.name = "Budget Notes", .packed = kAbc, .macType = "TEXT", .plainArcFlag = 7});
  Opened a(b.end().bytes());
  ASSERT_EQ(a.next(), PELLORY_OK);
  EXPECT_STREQ(pellory_entry_name(a.entry), "Budget Notes");
  EXPECT_EQ(std::memcmp(pellory_entry_mac_type(a.entry), "TEXT", 4), 0);
  EXPECT_EQ(pellory_entry_plain_arc_flag(a.entry), 7);
  const unsigned char *r = pellory_entry_record(a.entry);
  EXPECT_EQ(Bytes(r, r + PELLORY_RECORD_SIZE), Bytes(a.bytes.begin() + 2, a.bytes.begin() + 88));
  EXPECT_EQ(std::memcmp(r + PELLORY_RECORD_MAC_TYPE, "TEXT", 4), 0);
}

// A Macintosh name runs on past its 32 bytes into the rest of the record,
// up to the first NUL and at most 79 bytes.
TEST(Entries, AMacintoshNameIsNotCutTo32Bytes) {
  for (const bool nulAt79 : {true, false}) {
    Bytes archive = ArchiveBuilder().mac(EntrySpec{.name = "", .packed = {}}).end().bytes();
    Bytes record(86, 'n');
    record[PELLORY_RECORD_ARC_HEADER] = 0x1A;
    record[79] = nulAt79 ? 0 : 'n';
    std::copy(record.begin(), record.end(), archive.begin() + 2);
    Opened a(archive);
    ASSERT_EQ(a.next(), PELLORY_OK);
    const std::string name = pellory_entry_name(a.entry);
    EXPECT_EQ(name.size(), 79u);
    EXPECT_EQ(pellory_entry_name_length(a.entry), 79u);
    EXPECT_EQ(name.substr(0, 57), std::string(57, 'n'));
  }
}

TEST(Entries, OldStoredIsReadAsStoredInBothKindsOfHeader) {
  for (const bool mac : {false, true}) {
    SCOPED_TRACE(mac ? "Macintosh" : "plain");
    const EntrySpec spec{.name = "OLD", .method = 1, .packed = kAbc, .unpackedLength = 99};
    ArchiveBuilder b;
    (mac ? b.mac(spec) : b.plain(spec)).end();
    Opened a(b.bytes());
    ASSERT_EQ(a.next(), PELLORY_OK);
    EXPECT_EQ(pellory_entry_method(a.entry), 2);
    // The unpacked length is the packed length.
    EXPECT_EQ(pellory_entry_unpacked_length(a.entry), 3);
    EXPECT_EQ(a.read(10), kAbc);
    EXPECT_EQ(a.readToEnd(), 0);
    EXPECT_EQ(a.next(), PELLORY_EOF);
  }
}

TEST(Entries, LengthsAreSigned32BitValues) {
  Opened a(ArchiveBuilder()
               .plain(EntrySpec{.name = "NEG", .packedLength = -5, .unpackedLength = INT32_MIN})
               .plain(EntrySpec{.name = "BIG", .packedLength = INT32_MAX, .unpackedLength = -1})
               .bytes());
  ASSERT_EQ(a.next(), PELLORY_OK);
  EXPECT_EQ(pellory_entry_packed_length(a.entry), -5);
  EXPECT_EQ(pellory_entry_unpacked_length(a.entry), INT32_MIN);
  // A negative length does not move the archive: the next header stands
  // right behind.
  ASSERT_EQ(a.next(), PELLORY_OK);
  EXPECT_EQ(pellory_entry_packed_length(a.entry), INT32_MAX);
  EXPECT_EQ(pellory_entry_unpacked_length(a.entry), -1);
  EXPECT_EQ(a.next(), PELLORY_EOF);
}

class ZoneScope {
public:
  explicit ZoneScope(const char *zone) {
    if (const char *old = std::getenv("TZ"))
      saved_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ZoneScope() {
    if (saved_.empty())
      ::unsetenv("TZ");
    else
      ::setenv("TZ", saved_.c_str(), 1);
    ::tzset();
  }

private:
  std::string saved_;
};

TEST(Entries, TheModificationTimeIsReadInTheZoneInForceAtTheCall) {
  // 7 March 1988, 14:05:36 on the local clock.
  Opened a(ArchiveBuilder().stored("A.TXT", kAbc).end().bytes());
  ASSERT_EQ(a.next(), PELLORY_OK);
  std::tm fields{};
  fields.tm_year = 88;
  fields.tm_mon = 2;
  fields.tm_mday = 7;
  fields.tm_hour = 14;
  fields.tm_min = 5;
  fields.tm_sec = 36;
  const long long utc = ::timegm(&fields);
  struct Zone {
    const char *tz;
    long long offset; // seconds ahead of UTC on that day
  };
  for (const Zone z : {Zone{"UTC", 0}, Zone{"America/New_York", -5 * 3600},
                       Zone{"Asia/Kolkata", 5 * 3600 + 1800}, Zone{"UTC", 0}}) {
    SCOPED_TRACE(z.tz);
    ZoneScope zone(z.tz);
    EXPECT_EQ(pellory_entry_mtime(a.entry), utc - z.offset);
  }
}

// The date the command line gives an extracted file, in zones where the
// local time happens twice or not at all.
TEST(Entries, TheModificationTimeIsTheDateAnExtractedFileGets) {
  struct Moment {
    const char *tz;
    int year, month, day, hour, minute;
  };
  const Moment moments[] = {
      {"America/New_York", 2023, 11, 5, 1, 30}, // twice: the earlier moment
      {"America/New_York", 2023, 3, 12, 2, 30}, // skipped
      {"Europe/Berlin", 2023, 10, 29, 2, 10},   // twice
      {"Australia/Lord_Howe", 2023, 4, 2, 1, 45}, {"Asia/Kolkata", 1999, 12, 31, 23, 58},
  };
  for (const Moment &m : moments) {
    SCOPED_TRACE(std::string(m.tz) + " " + std::to_string(m.year) + "-" + std::to_string(m.month));
    const Bytes archive = ArchiveBuilder()
                              .plain(EntrySpec{.name = "A.TXT",
                                               .packed = kAbc,
                                               .date = dosDate(m.year, m.month, m.day),
                                               .time = dosTime(m.hour, m.minute, 0)})
                              .end()
                              .bytes();
    ScratchDir dir;
    dir.write("T.ARC", archive);
    const BinaryRun run = runBinary({"x", "T.ARC"}, dir.path(), {.tz = m.tz});
    ASSERT_EQ(run.status, 0) << run.output << run.errors;
    Opened a(archive);
    ASSERT_EQ(a.next(), PELLORY_OK);
    ZoneScope zone(m.tz);
    EXPECT_EQ(pellory_entry_mtime(a.entry), modificationTime(dir.path() / "A.TXT"));
  }
}

// --- The bytes a search passes over ----------------------------------------

// The bad-header counts that `pellory l` reports for an archive, in order.
std::vector<long long> countsTheListingReports(const Bytes &archive) {
  const MemoryRun run = runInMemory({"l", "A.ARC"}, {{"A.ARC", archive}});
  std::vector<long long> counts;
  const std::string line = "An archive entry has a bad header. ";
  for (std::size_t at = run.output.find(line); at != std::string::npos;
       at = run.output.find(line, at + 1))
    counts.push_back(std::atoll(run.output.c_str() + at + line.size()));
  return counts;
}

struct SearchCase {
  const char *name;
  Bytes archive;
  std::vector<long long>
      skipped; // pellory_skipped_bytes after each call, the last one's at the end
  int end;     // the last call's status
};

Bytes twoEntries(const Bytes &before, const Bytes &between, const Bytes &after, bool endHeader) {
  ArchiveBuilder b;
  b.raw(before).stored("A.TXT", kAbc).raw(between).stored("B.TXT", kAbc).raw(after);
  if (endHeader)
    b.end();
  return b.bytes();
}

const Bytes kMarkersOfNoHeader = {'j', 0x1A, 0x0C, 'k', 0x1B, 0xFF};

std::vector<SearchCase> searchCases() {
  return {
      {"headers back to back", twoEntries({}, {}, {}, true), {-1, -1, -1}, PELLORY_EOF},
      {"junk between entries", twoEntries({}, junk(10), {}, true), {-1, 10, -1}, PELLORY_EOF},
      {"markers of no header between entries",
       twoEntries({}, kMarkersOfNoHeader, {}, true),
       {-1, 6, -1},
       PELLORY_EOF},
      {"127 bytes before the first header",
       twoEntries(junk(127), {}, {}, true),
       {127, -1, -1},
       PELLORY_EOF},
      {"128 bytes before the first header",
       twoEntries(junk(128), {}, {}, true),
       {-1, -1, -1},
       PELLORY_EOF},
      {"129 bytes before the first header",
       twoEntries(junk(129), {}, {}, true),
       {129, -1, -1},
       PELLORY_EOF},
      {"128 bytes between entries",
       twoEntries({}, junk(128), {}, true),
       {-1, 128, -1},
       PELLORY_EOF},
      {"junk before the end header", twoEntries({}, {}, junk(6), true), {-1, -1, 6}, PELLORY_EOF},
      {"the end of the data after an entry",
       twoEntries({}, {}, {}, false),
       {-1, -1, 0},
       PELLORY_EOF},
      {"junk at the end of the data", twoEntries({}, {}, junk(9), false), {-1, -1, 9}, PELLORY_EOF},
      {"an empty archive", {}, {-1}, PELLORY_EOF},
      {"only the end header", {0x1A, 0x00}, {-1}, PELLORY_EOF},
      {"no header at all", junk(20), {20}, PELLORY_FATAL},
      {"128 bytes and no header", junk(128), {-1}, PELLORY_FATAL},
      {"a marker at the end", {0x1A}, {-1}, PELLORY_FATAL},
      {"a marker at the end after an entry",
       ArchiveBuilder().stored("A.TXT", kAbc).raw({0x1B}).bytes(),
       {-1, -1},
       PELLORY_FATAL},
  };
}

TEST(Entries, TheBytesASearchPassesOverAreThoseTheListingReports) {
  for (const SearchCase &c : searchCases()) {
    SCOPED_TRACE(c.name);
    Opened a(c.archive);
    std::vector<long long> skipped;
    std::vector<long long> reported;
    int status = PELLORY_OK;
    while (status == PELLORY_OK || status == PELLORY_WARN) {
      status = a.next();
      skipped.push_back(a.skipped());
      if (a.skipped() >= 0)
        reported.push_back(a.skipped());
      if (status == PELLORY_OK || status == PELLORY_WARN) {
        // WARN comes with an entry exactly when bytes were passed over.
        EXPECT_EQ(status == PELLORY_WARN, a.skipped() >= 0);
        if (status == PELLORY_WARN) {
          EXPECT_EQ(a.error(), "An archive entry has a bad header.");
        }
      }
    }
    EXPECT_EQ(status, c.end);
    EXPECT_EQ(skipped, c.skipped);
    EXPECT_EQ(reported, countsTheListingReports(c.archive));
    if (status == PELLORY_EOF) {
      EXPECT_EQ(a.next(), PELLORY_EOF);
      EXPECT_EQ(a.skipped(), -1);
    }
  }
}

TEST(Entries, TheErrorStringStaysUntilTheNextError) {
  Opened a(twoEntries({}, junk(3), {}, true));
  ASSERT_EQ(a.next(), PELLORY_OK);
  EXPECT_EQ(a.error(), "");
  ASSERT_EQ(a.next(), PELLORY_WARN);
  EXPECT_EQ(a.readToEnd(), 0);
  EXPECT_EQ(a.next(), PELLORY_EOF);
  EXPECT_EQ(a.error(), "An archive entry has a bad header.");
}

// --- Fatal headers -----------------------------------------------------------

TEST(Entries, AnArchiveWithoutAHeaderIsNamedInTheError) {
  ScratchDir dir;
  dir.write("A.ARC", junk(40));
  const std::string path = (dir.path() / "A.ARC").string();
  const Bytes bytes = junk(40);
  struct Case {
    const char *name;
    std::function<int(pellory_archive *)> open;
    std::string message;
  };
  const Case cases[] = {
      {"by its name", [&](pellory_archive *a) { return pellory_open_filename(a, path.c_str()); },
       path + " is not an archive"},
      {"by its name, whatever name was set",
       [&](pellory_archive *a) {
         pellory_set_archive_name(a, "B.ARC");
         return pellory_open_filename(a, path.c_str());
       },
       path + " is not an archive"},
      {"from memory",
       [&](pellory_archive *a) { return pellory_open_memory(a, bytes.data(), bytes.size()); },
       " is not an archive"},
      {"from memory with a name",
       [&](pellory_archive *a) {
         pellory_set_archive_name(a, "B.ARC");
         return pellory_open_memory(a, bytes.data(), bytes.size());
       },
       "B.ARC is not an archive"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ArchivePtr archive = newArchive();
    ASSERT_EQ(c.open(archive.get()), PELLORY_OK);
    pellory_entry *entry = nullptr;
    EXPECT_EQ(pellory_next_entry(archive.get(), &entry), PELLORY_FATAL);
    EXPECT_EQ(pellory_error_string(archive.get()), c.message);
    EXPECT_EQ(pellory_errno(archive.get()), 0);
    EXPECT_EQ(pellory_skipped_bytes(archive.get()), 40);
  }
}

TEST(Entries, AFatalMessageIsNeverCut) {
  const std::string name(300, 'N');
  ArchivePtr archive = newArchive();
  pellory_set_archive_name(archive.get(), name.c_str());
  const Bytes bytes = junk(3);
  ASSERT_EQ(pellory_open_memory(archive.get(), bytes.data(), bytes.size()), PELLORY_OK);
  pellory_entry *entry = nullptr;
  EXPECT_EQ(pellory_next_entry(archive.get(), &entry), PELLORY_FATAL);
  EXPECT_EQ(pellory_error_string(archive.get()), name + " is not an archive");
}

TEST(Entries, AHeaderCutAfterItsMarkerIsInvalid) {
  for (const Bytes &archive :
       {Bytes{0x1A}, Bytes{0x1B}, ArchiveBuilder().stored("A.TXT", kAbc).raw({0x1A}).bytes()}) {
    Opened a(archive);
    int status = PELLORY_OK;
    while (status == PELLORY_OK)
      status = a.next();
    EXPECT_EQ(status, PELLORY_FATAL);
    EXPECT_EQ(a.error(), "Invalid header in archive");
  }
}

// --- Moving on from an entry ---------------------------------------------------

// A squeezed entry whose end symbol comes before its packed length: the
// bytes behind it are no data of the entry.
const Bytes kSqueezedData = sampleData("text", 500, 3);
Bytes squeezedWithTail(std::size_t tail) {
  Bytes packed = squeezeEntry(kSqueezedData);
  const Bytes extra = junk(tail);
  packed.insert(packed.end(), extra.begin(), extra.end());
  return packed;
}

// Holds a whole archive of its own in its data, which a search would find.
Bytes storedHoldingAnArchive() {
  Bytes inner = ArchiveBuilder().stored("INNER.TXT", kAbc).end().bytes();
  Bytes data = junk(20);
  data.insert(data.end(), inner.begin(), inner.end());
  return data;
}

struct MoveCase {
  const char *name;
  EntrySpec first;
  long long readFirst;   // bytes of the first entry read: 0, a few, or -1 for all
  int next;              // the status of the next call
  long long skipped;     // and pellory_skipped_bytes after it
  const char *found;     // the entry it found
  long long verdict = 0; // of a read to the end
};

std::vector<MoveCase> moveCases() {
  const Bytes holding = storedHoldingAnArchive();
  const EntrySpec squeezed{
      .name = "SQ", .method = 4, .packed = squeezedWithTail(11), .crc = crc16(kSqueezedData)};
  const EntrySpec stored{.name = "ST", .packed = holding};
  const EntrySpec negative{.name = "NEG", .packed = junk(30), .packedLength = -1};
  const EntrySpec negativeHolding{.name = "NEG", .packed = holding, .packedLength = -1};
  return {
      {"stored, not read", stored, 0, PELLORY_OK, -1, "NEXT.TXT"},
      {"stored, read in part", stored, 5, PELLORY_OK, -1, "NEXT.TXT"},
      {"stored, read to its end", stored, -1, PELLORY_OK, -1, "NEXT.TXT"},
      {"squeezed, not read: by its packed length", squeezed, 0, PELLORY_OK, -1, "NEXT.TXT"},
      {"squeezed, read in part: to the end of its packed data", squeezed, 1, PELLORY_OK, -1,
       "NEXT.TXT"},
      {"squeezed, read to its end: where its decoder stopped", squeezed, -1, PELLORY_WARN, 11,
       "NEXT.TXT"},
      {"negative length, not read: the archive stays", negative, 0, PELLORY_WARN, 30, "NEXT.TXT"},
      {"negative length, not read: a header in its data is found", negativeHolding, 0, PELLORY_WARN,
       20, "INNER.TXT"},
      {"negative length, read in part: to the end of the data", negativeHolding, 3, PELLORY_EOF, -1,
       ""},
      // Its data run on to the end of the archive, whose CRC is not the one
      // the header holds.
      {"negative length, read to its end", negativeHolding, -1, PELLORY_EOF, -1, "", PELLORY_WARN},
  };
}

TEST(Entries, TheNextEntryIsSoughtBehindWhatTheLastOneTook) {
  for (const MoveCase &c : moveCases()) {
    SCOPED_TRACE(c.name);
    Opened a(ArchiveBuilder().plain(c.first).stored("NEXT.TXT", kAbc).end().bytes());
    ASSERT_EQ(a.next(), PELLORY_OK);
    if (c.readFirst > 0) {
      EXPECT_EQ(a.read(static_cast<std::size_t>(c.readFirst)).size(),
                static_cast<std::size_t>(c.readFirst));
    } else if (c.readFirst < 0) {
      EXPECT_EQ(a.readToEnd(), c.verdict);
    }
    EXPECT_EQ(a.next(), c.next);
    if (c.next != PELLORY_EOF) {
      EXPECT_STREQ(pellory_entry_name(a.entry), c.found);
    }
    // Where a read in part ran to the end of the data, how many bytes the
    // search found there is not asked.
    if (c.readFirst <= 0 || c.next != PELLORY_EOF) {
      EXPECT_EQ(a.skipped(), c.skipped);
    }
  }
}

// The run-length step's last byte carries over from one entry to the next:
// a repeat at the start of an entry repeats it. An entry not read changes
// nothing of it; one read in part leaves it as some point between its last
// byte handed out and its end left it.
TEST(Entries, WhatAnEntryNotReadOrReadInPartLeavesToTheNext) {
  const Bytes first = bytesOf("xyz");
  const Bytes skipped = bytesOf("abcdef");
  const Bytes repeat = {0x90, 0x04}; // three more of the last byte
  const Bytes archive =
      ArchiveBuilder()
          .plain(EntrySpec{.name = "FIRST", .method = 3, .packed = first})
          .plain(EntrySpec{.name = "SKIPPED", .method = 3, .packed = skipped})
          .plain(EntrySpec{
              .name = "REPEAT", .method = 3, .packed = repeat, .crc = crc16(bytesOf("zzz"))})
          .end()
          .bytes();
  for (const std::size_t readOfSecond : {std::size_t{0}, std::size_t{1}, std::size_t{4}}) {
    SCOPED_TRACE(readOfSecond);
    Opened a(archive);
    ASSERT_EQ(a.next(), PELLORY_OK);
    EXPECT_EQ(a.read(10), first);
    EXPECT_EQ(a.readToEnd(), 0);
    ASSERT_EQ(a.next(), PELLORY_OK);
    EXPECT_EQ(a.read(readOfSecond).size(), readOfSecond);
    ASSERT_EQ(a.next(), PELLORY_OK);
    ASSERT_STREQ(pellory_entry_name(a.entry), "REPEAT");
    const Bytes got = a.read(10);
    const long long verdict = a.readToEnd();
    if (readOfSecond == 0) {
      EXPECT_EQ(got, bytesOf("zzz"));
      EXPECT_EQ(verdict, 0);
    } else {
      ASSERT_EQ(got.size(), 3u);
      EXPECT_EQ(got, Bytes(3, got[0]));
      EXPECT_GE(got[0], skipped[readOfSecond - 1]);
      EXPECT_LE(got[0], 'f');
    }
  }
}

} // namespace
} // namespace pellory::testing
