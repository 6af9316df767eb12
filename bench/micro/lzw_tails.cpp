// The string-tail LZW decoder in memory, on the code streams of the bench
// corpus as compress makes them (the streams of bench/run.sh's squash and
// crunch cases): the squashed stream is compress -b13 of the corpus, the
// crunched one the byte 12 and compress -b12 of the run-length encoded
// corpus. Without compress on the PATH the test encoder makes them (the tests
// hold it to compress byte for byte).
//
// BENCH_LZW_CORPUS_MB sets the corpus size (default 64, as bench/run.sh).
// Reported in bytes of LZW output per second (for crunched data that is the
// run-length encoded corpus: the run-length step is not measured).
//
//   BM_LzwTails/method:M/lend:L   the decoder alone; the source lends the
//                                 whole stream (L = 0) or pieces of L bytes,
//                                 as an archive buffer would (L = 1: never
//                                 enough for a group, which is then copied)
//   BM_LzwTailsCrc/method:M       the same with the CRC-16 of every block
//   BM_ProgramExtract/method:M    today's program extracting the same stream
//                                 from an archive in memory, the file's bytes
//                                 dropped (the CRC and, for crunched data, the
//                                 run-length step included), for scale
//   BM_LzwTailsSmallEntries       5,000 small crunched and squashed entries,
//                                 decoded one after the other; per entry
//   BM_ProgramSmallEntries        today's program extracting them, for scale
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "corpus.h"
#include "platform/memory_platform.h"
#include "shell/program.h"
#include "support/archive_builder.h"
#include "support/encoders.h"
#include "unpack/crc16.h"
#include "unpack/lzw_tails.h"

using namespace pellory;
using namespace pellory::testing;

namespace {

std::size_t corpusBytes() {
  const char *mb = std::getenv("BENCH_LZW_CORPUS_MB");
  const long n = mb != nullptr ? std::atol(mb) : 64;
  return static_cast<std::size_t>(n > 0 ? n : 64) << 20;
}

// compress -b<bits> of the file at `path` without its 3-byte header; empty
// when compress cannot be run.
Bytes compressFile(const std::string &path, int bits) {
  const std::string command = "compress -b" + std::to_string(bits) + " -c < '" + path + "'";
  FILE *pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr)
    return {};
  Bytes out;
  std::vector<std::uint8_t> buffer(1 << 20);
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
  const int status = ::pclose(pipe);
  // compress exits with 2 when its output is no smaller than its input.
  if (out.size() < 3 || (status != 0 && status != 2 << 8))
    return {};
  return Bytes(out.begin() + 3, out.end());
}

Bytes compressOrEncode(const Bytes &data, int bits) {
  char path[] = "/tmp/pellory-micro-XXXXXX";
  const int fd = ::mkstemp(path);
  Bytes z;
  if (fd >= 0) {
    FILE *f = ::fdopen(fd, "wb");
    const bool written = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    std::fclose(f);
    if (written)
      z = compressFile(path, bits);
    std::remove(path);
  }
  if (z.empty()) {
    std::fprintf(stderr, "lzw_tails: compress not usable, the test encoder makes the stream\n");
    z = lzwEncode(data, bits);
  }
  return z;
}

struct Streams {
  Bytes corpus;
  Bytes rle;
  Bytes squashed; // the packed data of a squashed entry
  Bytes crunched; // the packed data of a crunched entry
};

const Streams &streams() {
  static const Streams s = [] {
    Streams m;
    m.corpus = bench::mixedCorpus(corpusBytes());
    m.rle = runLengthEncode(m.corpus);
    m.squashed = compressOrEncode(m.corpus, 13);
    m.crunched = {12};
    const Bytes z = compressOrEncode(m.rle, 12);
    m.crunched.insert(m.crunched.end(), z.begin(), z.end());
    return m;
  }();
  return s;
}

// The whole stream in memory; lends all of it, or pieces of `piece` bytes.
class MemorySource {
public:
  MemorySource(const Bytes &bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}
  std::size_t take(std::uint8_t *dest, std::size_t n) {
    const std::size_t got = std::min(n, bytes_.size() - pos_);
    std::memcpy(dest, bytes_.data() + pos_, got);
    pos_ += got;
    return got;
  }
  LentBytes lend() const {
    std::size_t end = bytes_.size();
    if (piece_ != 0 && end - pos_ > piece_ - pos_ % piece_)
      end = pos_ + piece_ - pos_ % piece_;
    return {bytes_.data() + pos_, end - pos_};
  }
  void drop(std::size_t n) { pos_ += n; }

private:
  const Bytes &bytes_;
  std::size_t pos_ = 0;
  std::size_t piece_;
};

struct CountingSink {
  std::size_t bytes = 0;
  void deliver(const std::uint8_t *p, std::size_t n) {
    benchmark::DoNotOptimize(p);
    bytes += n;
  }
  void deliverValue(std::uint16_t) { ++bytes; }
};

struct CrcSink {
  std::uint16_t crc = 0;
  std::size_t bytes = 0;
  void deliver(const std::uint8_t *p, std::size_t n) {
    crc = crcAddBlock(crc, p, n);
    bytes += n;
  }
  void deliverValue(std::uint16_t v) { crc = crcAddByte(crc, static_cast<std::uint8_t>(v)); }
};

const Bytes &packedFor(int method) {
  return method == 8 ? streams().crunched : streams().squashed;
}
const Bytes &outputFor(int method) {
  return method == 8 ? streams().rle : streams().corpus;
}

// Once, untimed: the stream decodes to what it was made from.
bool decodesRight(LzwTailDecoder &decoder, int method) {
  MemorySource source(packedFor(method), 0);
  CrcSink sink;
  const LzwOutcome outcome = decoder.decode(method, source, sink);
  const Bytes &expected = outputFor(method);
  return outcome == LzwOutcome::EndOfData && sink.bytes == expected.size() &&
         sink.crc == crc16(expected);
}

void BM_LzwTails(benchmark::State &state) {
  const int method = static_cast<int>(state.range(0));
  const auto piece = static_cast<std::size_t>(state.range(1));
  LzwTailDecoder decoder;
  if (!decodesRight(decoder, method)) {
    state.SkipWithError("the stream did not decode to its data");
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    MemorySource source(packedFor(method), piece);
    CountingSink sink;
    benchmark::DoNotOptimize(decoder.decode(method, source, sink));
    bytes = sink.bytes;
  }
  if (bytes != outputFor(method).size())
    state.SkipWithError("the timed runs did not deliver every byte");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(outputFor(method).size()));
}
BENCHMARK(BM_LzwTails)
    ->ArgNames({"method", "lend"})
    ->Args({9, 0})
    ->Args({8, 0})
    ->Args({9, 32767})
    ->Args({8, 32767})
    ->Args({9, 1})
    ->Args({8, 1})
    ->Unit(benchmark::kMillisecond);

void BM_LzwTailsCrc(benchmark::State &state) {
  const int method = static_cast<int>(state.range(0));
  LzwTailDecoder decoder;
  if (!decodesRight(decoder, method)) {
    state.SkipWithError("the stream did not decode to its data");
    return;
  }
  for (auto _ : state) {
    MemorySource source(packedFor(method), 0);
    CrcSink sink;
    benchmark::DoNotOptimize(decoder.decode(method, source, sink));
    benchmark::DoNotOptimize(sink.crc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(outputFor(method).size()));
}
BENCHMARK(BM_LzwTailsCrc)->ArgName("method")->Arg(9)->Arg(8)->Unit(benchmark::kMillisecond);

// The memory platform, but the extracted file's bytes are dropped once
// `keep` is cleared, so that only the program's own work is timed.
class DroppingPlatform final : public Platform {
public:
  MemoryPlatform memory;
  bool keep = true;

  Handle openForReading(std::string_view name) override { return memory.openForReading(name); }
  Handle createForWriting(std::string_view name, Handle keepOpen) override {
    return memory.createForWriting(name, keepOpen);
  }
  long readBytes(Handle handle, std::uint8_t *dest, std::size_t count) override {
    return memory.readBytes(handle, dest, count);
  }
  long writeBytes(Handle handle, const std::uint8_t *src, std::size_t count) override {
    if (!keep && handle != kStandardOutput) {
      benchmark::DoNotOptimize(src);
      return static_cast<long>(count);
    }
    return memory.writeBytes(handle, src, count);
  }
  bool moveForward(Handle handle, std::uint32_t count) override {
    return memory.moveForward(handle, count);
  }
  void close(Handle handle) override { memory.close(handle); }
  void setFileTime(Handle handle, std::uint16_t date, std::uint16_t time) override {
    memory.setFileTime(handle, date, time);
  }
  std::int32_t largestFreeBlock() override { return memory.largestFreeBlock(); }
  void printText(std::string_view text) override { memory.printText(text); }
  void flushText() override { memory.flushText(); }
};

void BM_ProgramExtract(benchmark::State &state) {
  const int method = static_cast<int>(state.range(0));
  const Bytes &corpus = streams().corpus;
  DroppingPlatform dropping;
  MemoryPlatform &platform = dropping.memory;
  platform.files["BENCH.ARC"].bytes =
      ArchiveBuilder()
          .plain(EntrySpec{.name = "CORPUS.BIN",
                           .method = static_cast<std::uint8_t>(method),
                           .packed = packedFor(method),
                           .unpackedLength = static_cast<std::int32_t>(corpus.size()),
                           .crc = crc16(corpus)})
          .end()
          .bytes();
  const std::vector<std::string> args = {"x", "BENCH.ARC"};
  runPellory(dropping, args);
  if (platform.files["CORPUS.BIN"].bytes != corpus ||
      platform.output.find("fails CRC") != std::string::npos) {
    state.SkipWithError("the entry did not decode to the corpus");
    return;
  }
  dropping.keep = false;
  for (auto _ : state) {
    platform.output.clear();
    platform.readSizes.clear();
    platform.writeSizes.clear();
    benchmark::DoNotOptimize(runPellory(dropping, args));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(outputFor(method).size()));
}
BENCHMARK(BM_ProgramExtract)->ArgName("method")->Arg(9)->Arg(8)->Unit(benchmark::kMillisecond);

// Small entries: 5,000 crunched and squashed entries of 64 bytes to 8 KB
// (skewed toward the small), of text, runs, slices of the mixed corpus and
// random bytes, as in bench/run.sh's small LZW case, decoded one after the
// other on one set of tables. Their streams come from the test encoders.
struct SmallEntries {
  std::vector<std::pair<int, Bytes>> packed; // method, packed data
  std::size_t lzwBytes = 0;                  // LZW output of all of them
  Bytes archive;                             // the same as an archive
};

const SmallEntries &smallEntries() {
  static const SmallEntries s = [] {
    SmallEntries m;
    static const char *const kKinds[] = {"text", "runs", "mixed", "text", "random"};
    bench::Random rng(10000);
    const Bytes mixed = bench::mixedCorpus(4u << 20, 10000);
    ArchiveBuilder builder;
    for (std::size_t i = 0; i < 5000; ++i) {
      const std::size_t size = 64 + rng.skewed(8192);
      const std::string kind = kKinds[rng.below(5)];
      Bytes data;
      if (kind == "mixed") {
        const std::size_t at = rng.below(static_cast<std::uint32_t>(mixed.size() - size));
        data.assign(mixed.begin() + static_cast<std::ptrdiff_t>(at),
                    mixed.begin() + static_cast<std::ptrdiff_t>(at + size));
      } else {
        data = sampleData(kind, size, static_cast<std::uint32_t>(i));
      }
      const int method = i % 2 == 0 ? 8 : 9;
      Bytes packed = method == 8 ? crunchEncode(data) : squashEncode(data);
      m.lzwBytes += method == 8 ? runLengthEncode(data).size() : data.size();
      char name[16];
      std::snprintf(name, sizeof name, "F%06zu.BIN", i);
      builder.plain(EntrySpec{.name = name,
                              .method = static_cast<std::uint8_t>(method),
                              .packed = packed,
                              .unpackedLength = static_cast<std::int32_t>(data.size()),
                              .crc = crc16(data)});
      m.packed.emplace_back(method, std::move(packed));
    }
    m.archive = builder.end().bytes();
    return m;
  }();
  return s;
}

void BM_LzwTailsSmallEntries(benchmark::State &state) {
  const SmallEntries &small = smallEntries();
  LzwTailDecoder decoder;
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const auto &[method, packed] : small.packed) {
      MemorySource source(packed, 0);
      CountingSink sink;
      benchmark::DoNotOptimize(decoder.decode(method, source, sink));
      bytes += sink.bytes;
    }
  }
  if (bytes != small.lzwBytes)
    state.SkipWithError("the entries did not deliver every byte");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(small.packed.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(small.lzwBytes));
}
BENCHMARK(BM_LzwTailsSmallEntries)->Unit(benchmark::kMillisecond);

void BM_ProgramSmallEntries(benchmark::State &state) {
  const SmallEntries &small = smallEntries();
  DroppingPlatform dropping;
  dropping.keep = false;
  dropping.memory.files["SMALL.ARC"].bytes = small.archive;
  const std::vector<std::string> args = {"x", "SMALL.ARC"};
  runPellory(dropping, args);
  if (dropping.memory.output.find("fails CRC") != std::string::npos) {
    state.SkipWithError("an entry did not decode");
    return;
  }
  for (auto _ : state) {
    dropping.memory.output.clear();
    dropping.memory.readSizes.clear();
    dropping.memory.writeSizes.clear();
    benchmark::DoNotOptimize(runPellory(dropping, args));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(small.packed.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(small.lzwBytes));
}
BENCHMARK(BM_ProgramSmallEntries)->Unit(benchmark::kMillisecond);

} // namespace
