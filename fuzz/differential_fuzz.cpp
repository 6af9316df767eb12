// The library's public interface (pellory.h) and the whole command line
// against the reference decoder, on the fuzzer's bytes: they become the
// packed data of two or three entries of one archive (so that lastByte, the
// squeeze tree and the LZW tables carry over from one entry to the next).
// The reference, following the format's steps one byte per call, predicts
// every entry's bytes and verdict. The interface reads the archive from
// memory or through callbacks that give it in small pieces, with a password
// or without, with linefeeds or without, every entry's data in spans whose
// sizes come from the input; the command line extracts the same archive in
// memory through large buffers or small ones. Any difference from the
// prediction aborts: a byte, a verdict (a failed CRC, a method not decoded,
// a fatal error and its message), the bytes a search passes over, the end.
//
// Input layout:
//   byte 0   methods of entries 1 (low nibble) and 2 (high nibble), by kMethods
//   byte 1   bits 0-2 password length; bit 3 no linefeeds (option I); bit 4
//            Macintosh TEXT headers (else plain); bit 5 a third entry; bit 6
//            the last entry's packedLength reaches past the end of the
//            archive (no end-of-archive header); bit 7 the header CRCs match
//            the output
//   byte 2   method of entry 3 (low nibble); bit 7 with bit 6 of byte 1: a
//            negative packedLength, else bits 4-6 how far it reaches past;
//            without bit 6 of byte 1, bits 4-5 the command line's free
//            memory, by kFreeBlocks (archive buffers of 32767, 3840, 544,
//            256 bytes)
//   byte 3-4 where the packed data are split between the entries
//   byte 5   the interface: bit 0 the archive comes through
//            pellory_open_callback, else pellory_open_memory; bit 1 with a
//            skip callback too (pellory_open_callbacks); bits 2-4 by kPieces
//            the most each callback read gives, or for memory the read size
//            (pellory_set_read_size); bits 5-6 the span scale, by
//            kSpanScales; bit 7 every span of one size, else each its own
//   then     the password (a NUL becomes '*'), then the packed data, as
//            stored in the archive (at most 64 KB are used)
// The spans of pellory_read_data: 1 + b * scale bytes, b the input's bytes
// from the first on, over and over (with bit 7 of byte 5, b the first byte
// alone).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pellory.h"
#include "support/interface_walk.h"
#include "support/reference_unpack.h"

namespace {

using pellory::reference::Bytes;
using pellory::reference::PlannedEntry;
using pellory::reference::Prediction;
using pellory::testing::Walk;

constexpr std::size_t kHeaderBytes = 6;
constexpr std::size_t kPackedCap = 64 * 1024;
// The reference stops an entry past this much output; such inputs are not
// compared (long run-length repeats are not what this target is after).
constexpr std::size_t kOutputCap = 512u << 10;

constexpr std::uint8_t kMethods[16] = {2, 3, 4, 8, 9, 8, 9, 4, 3, 9, 8, 4, 5, 12, 1, 9};
constexpr std::int32_t kFreeBlocks[4] = {1 << 20, 8192, 1600, 1025};
constexpr std::size_t kPieces[8] = {1, 2, 3, 7, 64, 509, 4096, 32767};
constexpr std::size_t kSpanScales[4] = {1, 7, 64, 1024};

[[noreturn]] void fail(const Prediction &p, const std::string &who, const std::string &what) {
  std::fprintf(stderr, "%s differs from the reference decoder (args %s %s):\n%s\n", who.c_str(),
               p.args[0].c_str(), p.args[1].c_str(), what.c_str());
  std::abort();
}

// The interface's walk of the predicted archive, read as byte 5 says.
Walk interfaceWalk(const Prediction &p, const std::string &password, bool linefeeds,
                   std::uint8_t how, const std::uint8_t *data, std::size_t size) {
  pellory::testing::ArchivePtr archive = pellory::testing::newArchive();
  pellory_set_password(archive.get(), password.c_str());
  pellory_set_linefeeds(archive.get(), linefeeds ? 1 : 0);
  const std::size_t piece = kPieces[(how >> 2) & 7u];
  pellory::testing::CallbackSource source(p.archive);
  source.piece = [piece] { return piece; };
  if ((how & 1u) != 0) {
    source.open(archive.get(), (how & 2u) != 0);
  } else {
    pellory_set_read_size(archive.get(), piece);
    pellory_open_memory(archive.get(), p.archive.data(), p.archive.size());
  }
  const std::size_t scale = kSpanScales[(how >> 5) & 3u];
  const bool oneSize = (how & 0x80u) != 0;
  std::size_t next = 0;
  Walk walk = pellory::testing::walkArchive(
      archive.get(),
      [&] {
        const std::size_t b = data[oneSize ? 0 : next++ % size];
        return 1 + b * scale;
      },
      2 * kOutputCap);
  if (walk.broken.empty() && source.askedForNothing)
    walk.broken = "a callback was asked for nothing";
  return walk;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < kHeaderBytes)
    return 0;
  const std::uint8_t methods = data[0], flags = data[1], third = data[2], how = data[5];
  const std::size_t split1 = data[3], split2 = data[4];
  std::size_t pos = kHeaderBytes;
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

  const bool linefeeds = (flags & 8u) == 0;
  Prediction p =
      pellory::reference::predictExtraction(entries, password, linefeeds, !reachesPast, kOutputCap);
  if (p.outputCapped)
    return 0;

  // The library takes the password's bytes as given: the command line's,
  // cut and upper-cased.
  const Walk got =
      interfaceWalk(p, pellory::reference::storedPassword(password), linefeeds, how, data, size);
  const std::string difference =
      pellory::testing::walkDifference(pellory::testing::predictedWalk(p), got);
  if (!difference.empty())
    fail(p, "the interface", difference + "\n" + pellory::testing::describeWalk(got));

  if (!reachesPast)
    p.freeBlock = kFreeBlocks[(third >> 4) & 3u];
  const std::string commandLine = pellory::reference::differenceFromProgram(p);
  if (!commandLine.empty())
    fail(p, "the program", commandLine);
  return 0;
}
