// Makes the inputs of the whole-process benchmark (bench/run.sh), the same
// bytes on every run:
//
//   bench_inputs corpus SIZE OUT           the mixed corpus, SIZE bytes
//   bench_inputs rle IN OUT                IN run-length encoded (marker 90h)
//   bench_inputs archive METHOD IN OUT     an archive of one entry CORPUS.BIN
//                                          holding IN, packed by method 2, 3 or 4
//   bench_inputs lzw METHOD IN Z OUT [PASSWORD]
//                                          an archive of one crunched (8) or
//                                          squashed (9) entry CORPUS.BIN holding
//                                          IN, whose codes are those of the
//                                          compress file Z (12 or 13 bits); with
//                                          PASSWORD its packed data are garbled
//                                          as option G of that password expects
//   bench_inputs listing COUNT OUT [SIZE]  an archive of COUNT stored entries:
//                                          small ones (0 to 63 bytes), or with
//                                          SIZE every entry SIZE bytes of text
//   bench_inputs many COUNT OUT DIR [METHODS]
//                                          an archive of COUNT small entries of
//                                          mixed methods (METHODS, as digits:
//                                          default 23489), and the same files as
//                                          plain files in DIR
//   bench_inputs mixed COUNT SIZE OUT DIR [METHODS]
//                                          an archive of COUNT entries of about
//                                          SIZE bytes each (give or take an
//                                          eighth), the methods taken in turn
//                                          (default 2389), plain and Macintosh
//                                          headers taking turns method round by
//                                          method round, and the same files in DIR
//
// For the LZW entries the code stream comes from compress itself, so that
// Pellory and `compress -d` decode the very same codes: a squashed entry's
// packed data are the .Z file without its 3-byte header; a crunched entry's
// are the byte 12 and then the same of a 12-bit .Z file of the run-length
// encoded data.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "corpus.h"
#include "small_files.h"
#include "support/archive_builder.h"
#include "support/encoders.h"

using namespace pellory::testing;

namespace {

[[noreturn]] void fail(const std::string &message) {
  std::fprintf(stderr, "bench_inputs: %s\n", message.c_str());
  std::exit(1);
}

Bytes readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    fail("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string &path, const Bytes &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out)
    fail("cannot write " + path);
}

std::size_t number(const char *text) {
  char *end = nullptr;
  unsigned long long n = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0')
    fail(std::string("not a number: ") + text);
  return static_cast<std::size_t>(n);
}

const std::uint16_t kDate = dosDate(1991, 6, 14);
const std::uint16_t kTime = dosTime(9, 30, 0);

Bytes oneEntry(std::uint8_t method, const Bytes &plain, Bytes packed) {
  return ArchiveBuilder()
      .plain(EntrySpec{.name = "CORPUS.BIN",
                       .method = method,
                       .packed = std::move(packed),
                       .unpackedLength = static_cast<std::int32_t>(plain.size()),
                       .crc = crc16(plain),
                       .date = kDate,
                       .time = kTime})
      .end()
      .bytes();
}

// The packed data of a benchmark entry; only the methods that Pellory decodes.
Bytes packBy(std::uint8_t method, const Bytes &plain) {
  if (method != 2 && method != 3 && method != 4 && method != 8 && method != 9)
    fail("no encoder for method " + std::to_string(method));
  return packFor(method, plain);
}

// The code stream of a compress file: its 3-byte header checked and dropped.
Bytes codesOf(const Bytes &z, int bits) {
  if (z.size() < 3 || z[0] != 0x1F || z[1] != 0x9D)
    fail("not a compress file");
  if ((z[2] & 0x1F) != bits || (z[2] & 0x80) == 0)
    fail("the compress file is not in block mode with " + std::to_string(bits) + "-bit codes");
  return Bytes(z.begin() + 3, z.end());
}

std::string numberedName(char first, std::size_t i, const char *extension) {
  char name[16];
  std::snprintf(name, sizeof name, "%c%06zu.%s", first, i % 1000000, extension);
  return name;
}

std::vector<std::uint8_t> methodList(const char *digits) {
  std::vector<std::uint8_t> methods;
  for (const char *m = digits; *m != '\0'; ++m)
    methods.push_back(static_cast<std::uint8_t>(*m - '0'));
  if (methods.empty())
    fail("at least one method is needed");
  return methods;
}

// File i of the mixed case: `size` bytes give or take an eighth, of the same
// kinds as the many small files.
Bytes mixedFileData(pellory::bench::Random &rng, const Bytes &mixed, std::size_t size,
                    std::size_t i) {
  static const char *const kKinds[] = {"text", "runs", "mixed", "text", "random"};
  const std::size_t spread = size / 4 + 1;
  const std::size_t n = size - size / 8 + rng.below(static_cast<std::uint32_t>(spread));
  const std::string kind = kKinds[rng.below(5)];
  if (kind == "mixed") {
    const std::size_t at = rng.below(static_cast<std::uint32_t>(mixed.size() - n));
    return {mixed.begin() + static_cast<std::ptrdiff_t>(at),
            mixed.begin() + static_cast<std::ptrdiff_t>(at + n)};
  }
  return sampleData(kind, n, static_cast<std::uint32_t>(i));
}

int usage() {
  std::fputs("usage: bench_inputs corpus SIZE OUT | rle IN OUT | archive METHOD IN OUT\n"
             "       | lzw METHOD IN Z OUT [PASSWORD] | listing COUNT OUT [SIZE]\n"
             "       | many COUNT OUT DIR [METHODS] | mixed COUNT SIZE OUT DIR [METHODS]\n",
             stderr);
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2)
    return usage();
  std::string what = argv[1];
  if (what == "corpus" && argc == 4) {
    writeFile(argv[3], pellory::bench::mixedCorpus(number(argv[2])));
  } else if (what == "rle" && argc == 4) {
    writeFile(argv[3], runLengthEncode(readFile(argv[2])));
  } else if (what == "archive" && argc == 5) {
    auto method = static_cast<std::uint8_t>(number(argv[2]));
    if (method < 2 || method > 4)
      fail("archive takes methods 2, 3 and 4");
    Bytes plain = readFile(argv[3]);
    writeFile(argv[4], oneEntry(method, plain, packBy(method, plain)));
  } else if (what == "lzw" && (argc == 6 || argc == 7)) {
    auto method = static_cast<std::uint8_t>(number(argv[2]));
    Bytes plain = readFile(argv[3]);
    Bytes z = readFile(argv[4]);
    Bytes packed;
    if (method == 9) {
      packed = codesOf(z, 13);
    } else if (method == 8) {
      packed.push_back(12);
      Bytes codes = codesOf(z, 12);
      packed.insert(packed.end(), codes.begin(), codes.end());
    } else {
      fail("lzw takes methods 8 and 9");
    }
    if (argc == 7) {
      // The password as the program keeps it: a to z upper-cased.
      std::string password = argv[6];
      for (char &c : password)
        if (c >= 'a' && c <= 'z')
          c = static_cast<char>(c - 'a' + 'A');
      packed = garble(packed, password);
    }
    writeFile(argv[5], oneEntry(method, plain, std::move(packed)));
  } else if (what == "listing" && (argc == 4 || argc == 5)) {
    std::size_t count = number(argv[2]);
    const bool sized = argc == 5;
    const std::size_t size = sized ? number(argv[4]) : 0;
    ArchiveBuilder builder;
    pellory::bench::Random rng(100000);
    for (std::size_t i = 0; i < count; ++i) {
      Bytes data = sampleData("text", sized ? size : rng.below(64), static_cast<std::uint32_t>(i));
      builder.plain(EntrySpec{.name = numberedName('L', i, "DAT"),
                              .method = 2,
                              .packed = data,
                              .date = static_cast<std::uint16_t>(kDate + i % 28),
                              .time = kTime});
    }
    writeFile(argv[3], builder.end().bytes());
  } else if (what == "many" && (argc == 5 || argc == 6)) {
    std::size_t count = number(argv[2]);
    std::filesystem::path dir = argv[4];
    std::filesystem::create_directories(dir);
    std::vector<std::uint8_t> methods = methodList(argc == 6 ? argv[5] : "23489");
    ArchiveBuilder builder;
    pellory::bench::Random rng(10000);
    Bytes mixed = pellory::bench::mixedCorpus(4u << 20, 10000);
    for (std::size_t i = 0; i < count; ++i) {
      Bytes data = pellory::bench::smallFileData(rng, mixed, i);
      std::uint8_t method = methods[i % methods.size()];
      std::string name = numberedName('F', i, "BIN");
      builder.plain(EntrySpec{.name = name,
                              .method = method,
                              .packed = packBy(method, data),
                              .unpackedLength = static_cast<std::int32_t>(data.size()),
                              .crc = crc16(data),
                              .date = kDate,
                              .time = kTime});
      writeFile((dir / name).string(), data);
    }
    writeFile(argv[3], builder.end().bytes());
  } else if (what == "mixed" && (argc == 6 || argc == 7)) {
    std::size_t count = number(argv[2]);
    std::size_t size = number(argv[3]);
    if (size < 8 || size > (1u << 20))
      fail("mixed takes sizes of 8 bytes to 1 MiB");
    std::filesystem::path dir = argv[5];
    std::filesystem::create_directories(dir);
    std::vector<std::uint8_t> methods = methodList(argc == 7 ? argv[6] : "2389");
    ArchiveBuilder builder;
    pellory::bench::Random rng(20000);
    Bytes mixed = pellory::bench::mixedCorpus(4u << 20, 20000);
    for (std::size_t i = 0; i < count; ++i) {
      Bytes data = mixedFileData(rng, mixed, size, i);
      std::uint8_t method = methods[i % methods.size()];
      // Every method under both kinds of header: the kind changes after each
      // round of the methods. A Macintosh entry is of type BINA, so that it
      // comes out byte for byte (TEXT would get linefeeds).
      const bool mac = (i / methods.size()) % 2 == 1;
      char macName[32];
      std::snprintf(macName, sizeof macName, "Mixed %06zu", i % 1000000);
      std::string name = mac ? std::string(macName) : numberedName('M', i, "BIN");
      EntrySpec entry{.name = name,
                      .method = method,
                      .packed = packBy(method, data),
                      .unpackedLength = static_cast<std::int32_t>(data.size()),
                      .crc = crc16(data),
                      .date = kDate,
                      .time = kTime,
                      .macType = "BINA"};
      if (mac)
        builder.mac(entry);
      else
        builder.plain(entry);
      writeFile((dir / name).string(), data);
    }
    writeFile(argv[4], builder.end().bytes());
  } else {
    return usage();
  }
  return 0;
}
