// Micro-benchmarks of the decoders: the whole program extracts one entry of
// a 4 MB mixed corpus from an archive held in memory (MemoryPlatform), so no
// disk and no process start-up are measured. Reported in bytes of extracted
// data per second. Plus the extraction of many small squeezed entries, where
// the set-up of each entry counts, and the listing of many small entries, in
// entries per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "corpus.h"
#include "platform/memory_platform.h"
#include "shell/program.h"
#include "small_files.h"
#include "support/archive_builder.h"
#include "support/encoders.h"

using namespace pellory;
using namespace pellory::testing;

namespace {

constexpr std::size_t kCorpusSize = 4u << 20;

const Bytes &corpus() {
  static const Bytes data = bench::mixedCorpus(kCorpusSize, 7);
  return data;
}

// An archive of one plain entry CORPUS.BIN, by method; made once.
const Bytes &archiveFor(int method) {
  static std::map<int, Bytes> made;
  auto it = made.find(method);
  if (it == made.end()) {
    const Bytes &plain = corpus();
    Bytes archive =
        ArchiveBuilder()
            .plain(EntrySpec{.name = "CORPUS.BIN",
                             .method = static_cast<std::uint8_t>(method),
                             .packed = packFor(static_cast<std::uint8_t>(method), plain),
                             .unpackedLength = static_cast<std::int32_t>(plain.size()),
                             .crc = crc16(plain)})
            .end()
            .bytes();
    it = made.emplace(method, std::move(archive)).first;
  }
  return it->second;
}

// One run of the program on the platform; the platform's records of the run
// are emptied so that they do not grow from run to run.
void runOnce(MemoryPlatform &platform, const std::vector<std::string> &args) {
  int status = runPellory(platform, args);
  benchmark::DoNotOptimize(status);
  platform.output.clear();
  platform.readSizes.clear();
  platform.writeSizes.clear();
}

void BM_Extract(benchmark::State &state) {
  int method = static_cast<int>(state.range(0));
  MemoryPlatform platform;
  platform.files["BENCH.ARC"].bytes = archiveFor(method);
  const std::vector<std::string> args = {"x", "BENCH.ARC"};

  // Once untimed, to check that the entry decodes to the corpus.
  runPellory(platform, args);
  if (platform.files["CORPUS.BIN"].bytes != corpus() ||
      platform.output.find("fails CRC") != std::string::npos) {
    state.SkipWithError("the entry did not decode to the corpus");
    return;
  }
  runOnce(platform, args);

  for (auto _ : state)
    runOnce(platform, args);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kCorpusSize));
}

BENCHMARK(BM_Extract)
    ->ArgName("method")
    ->Arg(2) // stored
    ->Arg(3) // packed
    ->Arg(4) // squeezed
    ->Arg(8) // crunched
    ->Arg(9) // squashed
    ->Unit(benchmark::kMillisecond);

// 2000 squeezed entries of 64 bytes to about 8 KB, of the kinds of the
// whole-process benchmark's many small files.
void BM_ExtractSmallSqueezed(benchmark::State &state) {
  constexpr std::size_t kCount = 2000;
  bench::Random rng(10000);
  const Bytes &mixed = corpus();
  ArchiveBuilder builder;
  std::size_t total = 0;
  for (std::size_t i = 0; i < kCount; ++i) {
    const Bytes data = bench::smallFileData(rng, mixed, i);
    char name[16];
    std::snprintf(name, sizeof name, "S%06zu.BIN", i);
    builder.plain(EntrySpec{.name = name,
                            .method = 4,
                            .packed = packFor(4, data),
                            .unpackedLength = static_cast<std::int32_t>(data.size()),
                            .crc = crc16(data)});
    total += data.size();
  }
  MemoryPlatform platform;
  platform.files["SMALL.ARC"].bytes = builder.end().bytes();
  const std::vector<std::string> args = {"x", "SMALL.ARC"};
  // Once untimed, to check that every entry decodes.
  runPellory(platform, args);
  if (platform.output.find("fails CRC") != std::string::npos) {
    state.SkipWithError("an entry did not decode");
    return;
  }
  runOnce(platform, args);
  for (auto _ : state)
    runOnce(platform, args);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kCount));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(total));
}

BENCHMARK(BM_ExtractSmallSqueezed)->Unit(benchmark::kMillisecond);

void BM_ListSmallEntries(benchmark::State &state) {
  auto count = static_cast<std::size_t>(state.range(0));
  ArchiveBuilder builder;
  for (std::size_t i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "L%06zu.DAT", i % 1000000);
    builder.stored(name, sampleData("text", i % 64, static_cast<std::uint32_t>(i)));
  }
  MemoryPlatform platform;
  platform.files["LIST.ARC"].bytes = builder.end().bytes();
  const std::vector<std::string> args = {"l", "LIST.ARC"};
  runOnce(platform, args);
  for (auto _ : state)
    runOnce(platform, args);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(count));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(platform.files["LIST.ARC"].bytes.size()));
}

BENCHMARK(BM_ListSmallEntries)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
