// Every packing method end to end: round trips of sample data through our
// encoders, streams made by Unix compress, Macintosh TEXT linefeeds,
// passwords, and the real binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "support/archive_builder.h"
#include "support/encoders.h"
#include "support/run_program.h"
#include "support/source_files.h"

namespace pellory::testing {
namespace {

// One row for each packing method, so that the tests can loop over them with the same data.
struct Method {
  // The method number written to the entry's header, which tells the program how to unpack it.
  std::uint8_t number;
  // Used as the entry's name too, hence also the name of the extracted file and the text in its
  // progress line.
  const char *name;
  Bytes (*encode)(const Bytes &);
};

// Lets method 2 go through the same loops as the others, its packed form being the data itself.
Bytes storedEncode(const Bytes &data) {
  return data;
}

// The order fixes the order of entries in the archives and of the expected progress lines. A
// method added here joins the tests that loop over this table.
const Method kMethods[] = {{2, "STORED", storedEncode},
                           {3, "PACKED", packEncode},
                           {4, "SQUEEZED", squeezeEntry},
                           {8, "CRUNCHED", crunchEncode},
                           {9, "SQUASHED", squashEncode}};

// Length and CRC are taken from the unpacked data, never from the packed bytes. Callers can thus
// garble or damage what they pass as packed, and the header still describes the right result.
EntrySpec entry(std::string name, std::uint8_t method, const Bytes &packed, const Bytes &data) {
  return EntrySpec{.name = std::move(name),
                   .method = method,
                   .packed = packed,
                   .unpackedLength = static_cast<std::int32_t>(data.size()),
                   .crc = crc16(data)};
}

// An archive of `data` once in every method, entries named after them.
Bytes everyMethod(const Bytes &data, std::string_view password = "") {
  ArchiveBuilder builder;
  for (const Method &m : kMethods) {
    Bytes packed = m.encode(data);
    // Garbling comes after packing, because the program has to undo the password before it
    // unpacks. The CRC in the header stays that of the clear data.
    if (!password.empty())
      packed = garble(packed, password);
    builder.plain(entry(m.name, m.number, packed, data));
  }
  return builder.end().bytes();
}

// Follows the order of kMethods, as everyMethod() does, so it fits only archives whose entries
// were added in that order.
std::string progressOfEveryMethod() {
  std::string out;
  for (const Method &m : kMethods)
    out += extracting(m.name);
  return out;
}

// --- Round trips ------------------------------------------------------------

using RoundTrip = std::tuple<const char *, std::size_t>;

// Has no state of its own; it only carries the pair of data kind and size to the test.
class MethodsRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(MethodsRoundTrip, EveryMethodGivesTheDataBack) {
  const auto [kind, size] = GetParam();
  // The seed depends on the size alone, so a failing case gives the same data when it is run
  // again.
  const Bytes data = sampleData(kind, size, static_cast<std::uint32_t>(size) + 11);
  MemoryRun run = runInMemory({"x", "T.ARC"}, {{"T.ARC", everyMethod(data)}});
  EXPECT_EQ(run.output, kBanner + progressOfEveryMethod());
  EXPECT_EQ(run.status, 0);
  // Compared inside EXPECT_TRUE so that a failure prints two sizes and not up to 300000 bytes.
  for (const Method &m : kMethods)
    EXPECT_TRUE(run.files[m.name].bytes == data)
        << m.name << ": " << run.files[m.name].bytes.size() << " bytes instead of " << data.size();
}

// Three kinds times nine sizes make 27 tests. The sizes include empty data and both sides of
// 255/256 and 32767/32768, where a counter of 8 or 16 bits would go wrong.
INSTANTIATE_TEST_SUITE_P(
    Sizes, MethodsRoundTrip,
    ::testing::Combine(::testing::Values("random", "text", "runs"),
                       ::testing::Values(std::size_t{0}, std::size_t{1}, std::size_t{2},
                                         std::size_t{255}, std::size_t{256}, std::size_t{32767},
                                         std::size_t{32768}, std::size_t{65536},
                                         std::size_t{300000})),
    [](const auto &p) {
      // Gives names such as "text_256"; googletest accepts only letters, digits and underscores
      // here, and the names must differ.
      return std::string(std::get<0>(p.param)) + "_" + std::to_string(std::get<1>(p.param));
    });

TEST(MethodsRoundTrip, EntriesOfEveryMethodInOneArchiveKeepEachOthersState) {
  // The run-length state, the squeeze tree and the LZW tables all carry from
  // entry to entry; interleaved methods and kinds must still come back whole.
  ArchiveBuilder builder;
  // Keeps the expected contents by name, since they can be compared only after the one run that
  // extracts the whole archive.
  std::vector<std::pair<std::string, Bytes>> files;
  std::string progress;
  std::uint32_t seed = 1;
  for (const char *kind : {"runs", "text", "random", "text"}) {
    for (const Method &m : kMethods) {
      Bytes data = sampleData(kind, 20000 + seed * 997, seed);
      // "runs" and "random" start with the same letter and "text" comes twice, so the running seed
      // is what keeps the names apart.
      std::string name(1, kind[0]);
      name.append(std::to_string(seed)).append(".").append(m.name);
      // Twelve characters is the length of a DOS 8.3 name. The longest name made here, such as
      // "t10.SQUEEZED", is exactly that long, so nothing is cut now; more rounds or longer method
      // names would change that.
      name.resize(std::min<std::size_t>(name.size(), 12));
      builder.plain(entry(name, m.number, m.encode(data), data));
      files.emplace_back(name, data);
      progress += extracting(name);
      ++seed;
    }
  }
  MemoryRun run = runInMemory({"x", "T.ARC"}, {{"T.ARC", builder.end().bytes()}});
  EXPECT_EQ(run.output, kBanner + progress);
  EXPECT_EQ(run.status, 0);
  for (const auto &[name, data] : files)
    EXPECT_TRUE(run.files[name].bytes == data) << name;
}

TEST(MethodsRoundTrip, SmallBuffersGiveTheSameBytes) {
  // Small archive and output buffers: groups of codes, squeeze words and
  // run-length pairs fall across every refill of the archive buffer.
  const Bytes data = cat({sampleData("runs", 30000, 41), sampleData("text", 30000, 42),
                          sampleData("random", 20000, 43)});
  const Bytes archive = everyMethod(data);
  // The last argument of runInMemory() limits the memory the program works with. Output, status
  // and files must not depend on it, so the same archive is run for each value, odd ones among
  // them.
  for (std::int32_t freeBlock : {1040, 1100, 1537, 2048 + 13}) {
    MemoryRun run = runInMemory({"x", "T.ARC"}, {{"T.ARC", archive}}, {}, freeBlock);
    EXPECT_EQ(run.output, kBanner + progressOfEveryMethod()) << freeBlock;
    EXPECT_EQ(run.status, 0);
    for (const Method &m : kMethods)
      EXPECT_TRUE(run.files[m.name].bytes == data) << freeBlock << " " << m.name;
  }
}

// --- Streams made by compress ---------------------------------------------------

// The codes of an LZW stream with their widths, read by the group rule.
struct StreamCode {
  int code;
  int width;
};
// Follows only the growth of the table, not its contents, which is enough to know each code's
// width. It shares no code with the program or the encoders, so it can show what a stream holds
// without relying on either.
std::vector<StreamCode> readCodes(const Bytes &stream, int maxBits) {
  std::vector<StreamCode> codes;
  std::size_t pos = 0;
  int width = 9;
  int widthMax = 511;
  // The next free table slot. 256 is the clear code, so new strings start at 257.
  int next = 257;
  bool first = true;
  bool cleared = false;
  while (pos < stream.size()) {
    // Codes come in groups of eight, and eight codes of `width` bits fill exactly `width` bytes.
    // The last group may be shorter; bits left over that are too few for a code are dropped by the
    // loop condition.
    const std::size_t groupBytes =
        std::min<std::size_t>(static_cast<std::size_t>(width), stream.size() - pos);
    const std::size_t groupBits = groupBytes * 8;
    for (std::size_t bit = 0; bit + static_cast<std::size_t>(width) <= groupBits;
         bit += static_cast<std::size_t>(width)) {
      int code = 0;
      // The lowest bit comes first: with 9-bit codes the bytes 0x41 0x01 give 0x41 plus bit 8, so
      // 321.
      for (int k = 0; k < width; ++k) {
        const std::size_t b = bit + static_cast<std::size_t>(k);
        code |= ((stream[pos + b / 8] >> (b % 8)) & 1) << k;
      }
      codes.push_back({code, width});
      // A 256 that opens the stream or directly follows a clear is treated as an ordinary code,
      // not as another clear.
      if (code == 256 && !cleared && !first) {
        width = 9;
        widthMax = 511;
        // One lower than at the start. The first code after a clear does count as a new slot,
        // unlike the first code of the stream, so in both cases 256 codes are read before the
        // width grows to 10.
        next = 256;
        cleared = true;
        // The rest of the group is padding. Leaving the loop here lets the step below move past it
        // by the old width, which groupBytes still holds.
        break;
      }
      cleared = false;
      // The first code has no predecessor to form a string with, so it takes no slot. Later the
      // count stops at 1 << maxBits, when the table is full.
      if (first)
        first = false;
      else if (next < (1 << maxBits))
        ++next;
      if (next > widthMax) {
        ++width;
        // At the largest width the limit is set to 1 << maxBits, a value `next` can reach but not
        // pass, so the width stays there: with 12 bits both end at 4096.
        widthMax = width == maxBits ? 1 << maxBits : (1 << width) - 1;
        break;
      }
    }
    pos += groupBytes;
  }
  return codes;
}

// The Mac entry is of type BINA, not TEXT, so no linefeeds are added and its file must equal the
// input exactly.
TEST(CompressStreams, SmallFixturesDecodeExactly) {
  const Bytes squashInput = fixture("squash-input.txt");
  const Bytes crunchInput = fixture("crunch-input.txt");
  const Bytes squashed = fixture("squashed.lzw");
  const Bytes crunched = fixture("crunched.lzw");
  Bytes archive =
      ArchiveBuilder()
          .plain(entry("NOTES.TXT", 9, squashed, squashInput))
          .mac(EntrySpec{.name = "Crunched sample",
                         .method = 8,
                         .packed = crunched,
                         .unpackedLength = static_cast<std::int32_t>(crunchInput.size()),
                         .crc = crc16(crunchInput),
                         .macType = "BINA"})
          .end()
          .bytes();
  MemoryRun run = runInMemory({"x", "T.ARC"}, {{"T.ARC", archive}});
  EXPECT_EQ(run.output, kBanner + "Extracting: NOTES.TXT\nExtracting: Crunched sample\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.files["NOTES.TXT"].bytes, squashInput);
  EXPECT_EQ(run.files["Crunched sample"].bytes, crunchInput);

  // The squashed stream reaches 11-bit codes.
  std::set<int> widths;
  for (const StreamCode &c : readCodes(squashed, 13))
    widths.insert(c.width);
  // Without a clear, 11-bit codes start only after 256 codes of 9 bits and 512 of 10, so the
  // fixture is long enough to cross two changes of width.
  EXPECT_EQ(widths, (std::set<int>{9, 10, 11}));
}

TEST(CompressStreams, OurEncodersWriteWhatCompressWrites) {
  // The committed run-length form was written by hand from the marker rules.
  EXPECT_EQ(runLengthEncode(fixture("crunch-input.txt")), fixture("crunch-input.rle"));
  // Covers the run-length step and the LZW step together. If this fails while the check above
  // holds, the fault lies in the LZW part.
  EXPECT_EQ(crunchEncode(fixture("crunch-input.txt")), fixture("crunched.lzw"));
  EXPECT_EQ(squashEncode(fixture("squash-input.txt")), fixture("squashed.lzw"));
}

// Text, then random bytes (the ratio drops and compress clears its table),
// then runs and text again.
Bytes longInput() {
  return cat({sampleData("text", 150000, 21), sampleData("random", 60000, 22),
              sampleData("runs", 90000, 23), sampleData("text", 60000, 24)});
}

TEST(CompressStreams, LongStreamsWithClearCodesAndEveryWidth) {
  // The tool isn't part of the project, so the test is skipped without it; the fixtures above
  // still cover short streams.
  if (!compressAvailable())
    GTEST_SKIP() << "compress (ncompress) is not on the PATH";
  const Bytes data = longInput();
  const Bytes rle = runLengthEncode(data);
  // Squashing packs the data directly with codes of up to 13 bits, while crunching takes the
  // run-length form and stops at 12 bits. The two streams therefore start from different input.
  const Bytes squashed = compressStream(data, 13);
  const Bytes crunchCodes = compressStream(rle, 12);
  // Empty when compress wrote no .Z stream of those bits.
  ASSERT_FALSE(squashed.empty());
  ASSERT_FALSE(crunchCodes.empty());
  // A crunched entry begins with a byte that gives the largest code width, here 12. It isn't part
  // of the codes, so the loop below leaves it out before calling readCodes().
  const Bytes crunched = cat({{12}, crunchCodes});

  for (const auto &[stream, bits] :
       {std::pair{squashed, 13}, std::pair{Bytes(crunched.begin() + 1, crunched.end()), 12}}) {
    std::set<int> widths;
    std::size_t clears = 0;
    for (const StreamCode &c : readCodes(stream, bits)) {
      widths.insert(c.width);
      clears += c.code == 256 ? 1 : 0;
    }
    std::set<int> all;
    for (int w = 9; w <= bits; ++w)
      all.insert(w);
    // Checks the input, not the program: if the data no longer filled the table or caused a clear,
    // the extraction below would still pass but without testing those paths.
    EXPECT_EQ(widths, all) << bits << " bits";
    EXPECT_GE(clears, 1u) << bits << " bits";
  }

  Bytes archive = ArchiveBuilder()
                      .plain(entry("SQUASHED", 9, squashed, data))
                      .plain(entry("CRUNCHED", 8, crunched, data))
                      .end()
                      .bytes();
  MemoryRun run = runInMemory({"x", "T.ARC"}, {{"T.ARC", archive}});
  EXPECT_EQ(run.output, kBanner + "Extracting: SQUASHED\nExtracting: CRUNCHED\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.files["SQUASHED"].bytes == data);
  EXPECT_TRUE(run.files["CRUNCHED"].bytes == data);

  // Our encoder follows compress's clears byte for byte.
  EXPECT_TRUE(squashEncode(data) == squashed);
  // Because the bytes are equal, the round trips in the other tests, which use our encoders, speak
  // for streams made by compress as well.
  EXPECT_TRUE(crunchEncode(data) == crunched);
}

// The archive ends in the middle of the data, yet the run is expected to write what it could
// unpack, warn once through the CRC and end with 1, without a fatal error or a line about a
// missing end.
TEST(MethodsRoundTrip, AnArchiveCutInsideAnEntryGivesAPrefixAndACrcWarning) {
  const Bytes data = cat({sampleData("text", 6000, 51), sampleData("runs", 6000, 52)});
  for (const Method &m : kMethods) {
    const Bytes packed = m.encode(data);
    const Bytes whole = ArchiveBuilder().plain(entry("CUT", m.number, packed, data)).bytes();
    // The builder wrote one entry and no end mark, so whatever isn't packed data is the header. It
    // has to stay whole, or the run would stop at the header and not reach the data.
    const std::size_t header = whole.size() - packed.size();
    // (Not just the last byte: a squeezed entry's last byte may hold only the
    // end of the data.)
    for (std::size_t keep : {packed.size() / 3, packed.size() / 2 + 1, packed.size() - 8}) {
      // Keeps the header and `keep` bytes. For 12000 stored bytes the three cuts leave 4000, 6001
      // and 11992.
      const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(header + keep));
      MemoryRun run = runInMemory({"x", "T.ARC"}, {{"T.ARC", cut}});
      EXPECT_EQ(run.output, kBanner + "Extracting: CUT\n\aFile fails CRC check\n")
          << m.name << " " << keep;
      EXPECT_EQ(run.status, 1);
      const Bytes &got = run.files["CUT"].bytes;
      // Together with the next check this asks for a true prefix: shorter than the data, and right
      // up to the point where it stops. Wrong bytes made up at the cut would fail.
      EXPECT_LT(got.size(), data.size()) << m.name << " " << keep;
      EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin())) << m.name << " " << keep;
    }
  }
}

// --- Linefeeds and passwords -----------------------------------------------------

TEST(MethodsLinefeeds, MacTextEntriesGetALinefeedAfterEveryCarriageReturn) {
  // Text lines, and runs of carriage returns that the run-length step
  // delivers as repeats.
  const Bytes text = cat({sampleData("text", 40000, 5), Bytes(700, '\r'), bytesOf("x\r\r\r\ry"),
                          sampleData("text", 3000, 6)});
  // The expected file is built byte by byte, so four carriage returns in a row get four linefeeds,
  // one after each and not one after the run.
  Bytes withLinefeeds;
  for (std::uint8_t b : text) {
    withLinefeeds.push_back(b);
    if (b == '\r')
      withLinefeeds.push_back('\n');
  }
  // Guards the input: with few carriage returns the two expected results would hardly differ. The
  // run of 700 alone is enough to pass.
  ASSERT_GT(withLinefeeds.size(), text.size() + 400);
  ArchiveBuilder builder;
  for (const Method &m : kMethods)
    builder.mac(EntrySpec{.name = std::string("Notes ") + m.name,
                          .method = m.number,
                          .packed = m.encode(text),
                          .unpackedLength = static_cast<std::int32_t>(text.size()),
                          .crc = crc16(text),
                          .macType = "TEXT"});
  const Bytes archive = builder.end().bytes();
  // With "x" the linefeeds are added, with "xi" the entry is written as it is. The CRC in the
  // header is that of the text without linefeeds, and status 0 in both runs shows that it is
  // checked against those bytes.
  for (const char *options : {"x", "xi"}) {
    MemoryRun run = runInMemory({options, "T.ARC"}, {{"T.ARC", archive}});
    std::string progress;
    for (const Method &m : kMethods)
      progress += std::string("Extracting: Notes ") + m.name + "\n";
    EXPECT_EQ(run.output, kBanner + progress) << options;
    EXPECT_EQ(run.status, 0);
    // The option is compared as a std::string because == on two char pointers would compare
    // addresses.
    for (const Method &m : kMethods)
      EXPECT_TRUE(run.files[std::string("Notes ") + m.name].bytes ==
                  (options == std::string("x") ? withLinefeeds : text))
          << options << " " << m.name;
  }
}

// The rest of the argument after the g is the password, hyphens and digits included, and it is
// turned to upper case before use: "Xgsecret" opens data garbled with "SECRET". The lengths 1, 6
// and 27 make the password repeat at different distances.
TEST(MethodsPasswords, EveryMethodIsUnGarbledWithThePassword) {
  const Bytes data = cat({sampleData("text", 5000, 8), sampleData("runs", 5000, 9)});
  for (const auto &[option, password] :
       {std::pair{"xgk", "K"}, std::pair{"Xgsecret", "SECRET"},
        std::pair{"xGa-much-longer-password-1988", "A-MUCH-LONGER-PASSWORD-1988"}}) {
    MemoryRun run = runInMemory({option, "T.ARC"}, {{"T.ARC", everyMethod(data, password)}});
    EXPECT_EQ(run.output, kBanner + progressOfEveryMethod()) << option;
    EXPECT_EQ(run.status, 0);
    for (const Method &m : kMethods)
      EXPECT_TRUE(run.files[m.name].bytes == data) << option << " " << m.name;
  }
}

// A wrong password isn't noticed as such; it shows only as a CRC warning. The run goes on to the
// second entry and both files are written.
TEST(MethodsPasswords, AWrongPasswordFailsTheCrc) {
  const Bytes data = sampleData("text", 3000, 10);
  Bytes archive = ArchiveBuilder()
                      .plain(entry("STORED", 2, garble(data, "RIGHT"), data))
                      .plain(entry("PACKED", 3, garble(packEncode(data), "RIGHT"), data))
                      .end()
                      .bytes();
  MemoryRun run = runInMemory({"xgwrong", "T.ARC"}, {{"T.ARC", archive}});
  EXPECT_EQ(run.output, kBanner + "Extracting: STORED\n\aFile fails CRC check\n"
                                  "Extracting: PACKED\n\aFile fails CRC check\n");
  EXPECT_EQ(run.status, 1);
  // Un-garbling changes bytes but not their number, so the stored file keeps its size. The packed
  // one isn't checked, as wrong bytes can expand to some other length.
  EXPECT_EQ(run.files["STORED"].bytes.size(), data.size());
}

// --- The real binary -------------------------------------------------------------

TEST(MethodsBinary, ExtractsEveryMethodWithDatesAndTimes) {
  const Bytes text = sampleData("text", 300000, 31);
  const Bytes runs = sampleData("runs", 70000, 32);
  const Bytes random = sampleData("random", 33000, 33);
  ArchiveBuilder builder;
  // Name, contents, date and time, kept to check the files after the run.
  std::vector<std::tuple<std::string, Bytes, std::uint16_t, std::uint16_t>> files;
  int i = 0;
  for (const Method &m : kMethods) {
    for (const Bytes *data : {&text, &runs, &random}) {
      // Six letters and an index of at most two digits keep the part before the dot within eight
      // characters, as in "CRUNCH11.DAT".
      std::string name = std::string(m.name).substr(0, 6) + std::to_string(i) + ".DAT";
      // With i from 0 to 14 the days run from 1 to 15, which exist in any month, and the years
      // from 1986 to 1995.
      const std::uint16_t date = dosDate(1986 + i % 10, 1 + i % 12, 1 + i);
      // DOS times count seconds in steps of two, so the seconds are even; an odd one couldn't come
      // back unchanged.
      const std::uint16_t time = dosTime(i % 24, 7 * i % 60, 2 * i % 60);
      EntrySpec e = entry(name, m.number, m.encode(*data), *data);
      e.date = date;
      e.time = time;
      builder.plain(e);
      files.emplace_back(name, *data, date, time);
      ++i;
    }
  }
  ScratchDir dir;
  dir.write("METHODS.ARC", builder.end().bytes());
  BinaryRun run = runBinary({"x", "METHODS.ARC"}, dir.path());
  std::string progress;
  for (const auto &file : files)
    progress += extracting(std::get<0>(file));
  EXPECT_EQ(run.output, kBanner + progress);
  EXPECT_EQ(run.status, 0);
  for (const auto &[name, data, date, time] : files) {
    EXPECT_TRUE(dir.read(name) == data) << name;
    // The file's time is set after its contents are written, or the writing would move it to the
    // present. This check fails if that order is lost.
    EXPECT_EQ(modificationTime(dir.path() / name), dosToUnixTime(date, time)) << name;
  }
}

// In "xigpw" the i has to stand before the g, because whatever follows the g belongs to the
// password. The i also keeps linefeeds out of the TEXT entry, so its file equals the fixture.
TEST(MethodsBinary, ReadsCompressStreamsFromAPipe) {
  const Bytes squashInput = fixture("squash-input.txt");
  const Bytes crunchInput = fixture("crunch-input.txt");
  Bytes archive =
      ArchiveBuilder()
          .mac(EntrySpec{.name = "Notes",
                         .method = 9,
                         .packed = garble(fixture("squashed.lzw"), "PW"),
                         .unpackedLength = static_cast<std::int32_t>(squashInput.size()),
                         .crc = crc16(squashInput),
                         .macType = "TEXT"})
          .plain(entry("CRUNCH.TXT", 8, garble(fixture("crunched.lzw"), "PW"), crunchInput))
          .end()
          .bytes();
  ScratchDir dir;
  BinaryRun run = runBinary({"xigpw"}, dir.path(), {.standardInput = archive});
  EXPECT_EQ(run.output, kBanner + "Extracting: Notes\nExtracting: CRUNCH.TXT\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(dir.read("Notes"), squashInput);
  EXPECT_EQ(dir.read("CRUNCH.TXT"), crunchInput);
}

// The words looked for are the method and type columns of the listing, so an example that lost one
// of its methods, or its Mac or plain entries, would fail here.
TEST(MethodsBinary, TheBundledExampleHoldsEveryMethodAndExtractsCleanly) {
  ScratchDir dir;
  dir.write("EXAMPLE.ARC", sourceFile("examples/EXAMPLE.ARC"));
  BinaryRun list = runBinary({"l", "EXAMPLE.ARC"}, dir.path());
  EXPECT_EQ(list.status, 0);
  for (const char *column :
       {"  --  ", " Packed ", " Squeezed ", " Crunched ", " Squashed ", " TEXT ", " ibm "})
    EXPECT_NE(list.output.find(column), std::string::npos) << column << "\n" << list.output;
  BinaryRun extract = runBinary({"x", "EXAMPLE.ARC"}, dir.path());
  EXPECT_EQ(extract.status, 0);
  // The warnings and fatal errors expected in these tests start with a bell character, so finding
  // none means that no entry failed its CRC.
  EXPECT_EQ(extract.output.find('\a'), std::string::npos) << extract.output;
}

} // namespace
} // namespace pellory::testing
