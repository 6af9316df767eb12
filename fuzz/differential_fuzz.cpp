// The program's decoders against the reference decoder, on the fuzzer's
// bytes: they become the packed data of two or three entries of one archive
// (so that lastByte, the squeeze tree and the LZW tables carry over from one
// entry to the next), which the whole program extracts in memory, with a
// password or without, through large buffers or small ones, while the
// reference, following the format's steps one byte per call, predicts every
// file, message and the exit status. Any difference aborts.
//
// Input layout:
//   byte 0   methods of entries 1 (low nibble) and 2 (high nibble), by kMethods
//   byte 1   bits 0-2 password length; bit 3 option I; bit 4 Macintosh TEXT
//            headers (else plain); bit 5 a third entry; bit 6 the last
//            entry's packedLength reaches past the end of the archive (no
//            end-of-archive header); bit 7 the header CRCs match the output
//   byte 2   method of entry 3 (low nibble); bit 7 with bit 6 of byte 1: a
//            negative packedLength, else bits 4-6 how far it reaches past;
//            without bit 6 of byte 1, bits 4-5 the free memory, by
//            kFreeBlocks (archive buffers of 32767, 3840, 544, 256 bytes)
//   byte 3-4 where the packed data are split between the entries
//   then     the password (a NUL becomes '*'), then the packed data, as
//            stored in the archive (at most 64 KB are used)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/reference_unpack.h"

namespace {

using pellory::reference::Bytes;
using pellory::reference::PlannedEntry;
using pellory::reference::Prediction;

constexpr std::size_t kPackedCap = 64 * 1024;
// The reference stops an entry past this much output; such inputs are not
// compared (long run-length repeats are not what this target is after).
constexpr std::size_t kOutputCap = 512u << 10;

constexpr std::uint8_t kMethods[16] = {2, 3, 4, 8, 9, 8, 9, 4, 3, 9, 8, 4, 5, 12, 1, 9};
constexpr std::int32_t kFreeBlocks[4] = {1 << 20, 8192, 1600, 1025};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 5)
    return 0;
  const std::uint8_t methods = data[0], flags = data[1], third = data[2];
  const std::size_t split1 = data[3], split2 = data[4];
  std::size_t pos = 5;
  const std::size_t passwordLength = flags & 7u;
  if (size - pos < passwordLength)
    return 0;
  std::string password;
  for (std::size_t k = 0; k < passwordLength; ++k)
    password.push_back(data[pos + k] == 0 ? '*' : static_cast<char>(data[pos + k]));
  pos += passwordLength;
  const std::size_t n = size - pos < kPackedCap ? size - pos : kPackedCap;
  const std::uint8_t *packed = data + pos;

  const bool threeEntries = (flags & 0x20u) != 0;
  const bool reachesPast = (flags & 0x40u) != 0;
  std::size_t cuts[4] = {0, n * split1 / 256, n, n};
  if (threeEntries)
    cuts[2] = cuts[1] + (n - cuts[1]) * split2 / 256;
  const std::uint8_t entryMethods[3] = {kMethods[methods & 15u], kMethods[methods >> 4],
                                        kMethods[third & 15u]};

  std::vector<PlannedEntry> entries;
  const std::size_t count = threeEntries ? 3 : 2;
  for (std::size_t k = 0; k < count; ++k) {
    PlannedEntry e;
    e.method = entryMethods[k];
    e.packed.assign(packed + cuts[k], packed + (k + 1 == count ? n : cuts[k + 1]));
    e.crcMatches = (flags & 0x80u) != 0;
    e.macHeader = (flags & 0x10u) != 0;
    e.macType = "TEXT";
    if (k + 1 == count && reachesPast) {
      auto length = static_cast<std::int32_t>(e.packed.size());
      e.packedLength = (third & 0x80u) != 0 ? -1 - length : length + 1 + 37 * ((third >> 4) & 7);
    }
    entries.push_back(e);
  }

  Prediction p = pellory::reference::predictExtraction(entries, password, (flags & 8u) == 0,
                                                       !reachesPast, kOutputCap);
  if (p.outputCapped)
    return 0;
  if (!reachesPast)
    p.freeBlock = kFreeBlocks[(third >> 4) & 3u];
  std::string difference = pellory::reference::differenceFromProgram(p);
  if (difference.empty())
    return 0;
  std::fprintf(stderr, "the program differs from the reference decoder (args %s %s):\n%s",
               p.args[0].c_str(), p.args[1].c_str(), difference.c_str());
  std::abort();
}
