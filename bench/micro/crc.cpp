// Micro-benchmarks of the CRC-16: the block update the program uses, and the
// byte-at-a-time table update it must agree with.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "corpus.h"
#include "unpack/crc16.h"

namespace {

const std::vector<std::uint8_t> &data() {
  static const std::vector<std::uint8_t> bytes = pellory::bench::mixedCorpus(4u << 20, 3);
  return bytes;
}

void BM_CrcAddBlock(benchmark::State &state) {
  const auto &d = data();
  auto block = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    std::uint16_t crc = 0;
    for (std::size_t at = 0; at < d.size(); at += block)
      crc = pellory::crcAddBlock(crc, d.data() + at, std::min(block, d.size() - at));
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(d.size()));
}
// Whole 32 KB blocks (the size of the file buffers), and short pieces such as
// a short LZW string.
BENCHMARK(BM_CrcAddBlock)->ArgName("block")->Arg(32768)->Arg(16);

void BM_CrcAddByte(benchmark::State &state) {
  const auto &d = data();
  for (auto _ : state) {
    std::uint16_t crc = 0;
    for (std::uint8_t b : d)
      crc = static_cast<std::uint16_t>((crc >> 8) ^ pellory::crcTable[(crc ^ b) & 0xFF]);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(d.size()));
}
BENCHMARK(BM_CrcAddByte);

} // namespace

BENCHMARK_MAIN();
