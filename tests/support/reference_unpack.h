// The reference decoder of the unpacking subsystem: the format's steps done
// literally, one byte per call, with exactly the state the format names and
// no shortcut of any kind. It is slow on purpose and kept in the tests as the
// oracle that the program's fast decoders (block staging, window copies of
// LZW strings) are held to, byte for byte, damaged streams included.
//
// One ReferenceUnpacker stands for the unpacking state of one run of the
// program: lastByte, the squeeze tree and the LZW tables carry over from one
// entry to the next, as they do over a multi-entry archive.
//
//   ReferenceUnpacker ref("PASSWORD");
//   std::size_t consumed = 0;
//   EntryResult r = ref.unpackEntry({.method = 9, .packedLength = n, .crc = c},
//                                   archiveFromHere, consumed);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace pellory::reference {

using Bytes = std::vector<std::uint8_t>;

struct EntryInput {
  std::uint8_t method = 2;        // entryMethod (1 is already read as 2 by the header reader)
  std::uint32_t packedLength = 0; // the record's packedLength, taken as 32 bits
  std::uint16_t crc = 0;          // the record's crc
  bool addLinefeeds = false;      // a Macintosh TEXT entry extracted without option I
};

struct EntryResult {
  Bytes file;                        // what the extract file receives
  std::uint16_t crc = 0;             // runningCrc at the end of the entry
  std::vector<std::string> warnings; // the messages given to warn, in order
  std::string fatal;                 // the fatalError message, or empty
  bool archiveEnded = false;         // archiveAtEnd after the entry: a read found no byte left
  bool stringCut = false;            // an LZW string ran past decodeStack and ended the entry
  bool outputCapped = false;         // the output limit stopped the decoding (not a format rule)
  // A value above 255 whose low byte is 13 reached writeExtractByte while
  // addLinefeeds was set: the byte 13 is written, but no linefeed, since the
  // value is not 13.
  bool wideCarriageReturn = false;
};

// The CRC-16/ARC table: entry i is the CRC of the single byte i.
std::uint16_t crcTableEntry(std::uint8_t i);

enum class RunState : std::uint8_t { Normal = 0, AfterMarker = 1 };

struct SqueezeNode {
  std::int16_t child[2] = {0, 0};
};

class ReferenceUnpacker {
public:
  static constexpr int kTableSize = 9103;
  static constexpr std::int16_t kRepeatMarker = 0x90;
  static constexpr std::int16_t kEndOfDataSymbol = 256;
  static constexpr std::int16_t kClearCode = 256;
  static constexpr std::int16_t kFirstFreeCode = 257;

  // The password as the program stores it: cut to 80 characters and
  // upper-cased (a to z only) by the caller.
  explicit ReferenceUnpacker(std::string password);

  // Decodes one entry. `archive` holds the bytes from the entry's packed data
  // to the end of the archive; `consumed` tells how many of them the entry
  // took (read by the decoders, or moved past for the methods not decoded).
  EntryResult unpackEntry(const EntryInput &entry, const Bytes &archive, std::size_t &consumed);

  // A guard for fuzzing, not a rule of the format: once an entry has
  // delivered this many bytes the decoding stops and the result is marked
  // outputCapped. 0 means no limit.
  void setOutputLimit(std::size_t bytes) { outputLimit_ = bytes; }

  // --- The pipeline's two ends -------------------------------------------
  std::int16_t readArchiveByte();
  void skipArchiveBytes(std::int32_t count);
  std::int16_t nextPackedByte();
  std::int16_t nextPackedWord();
  void startUnGarble();
  std::int16_t unGarble(std::int16_t value);
  void emitByte(std::int16_t value);
  void writeExtractByte(std::int16_t value);

  // --- The decoders -------------------------------------------------------
  void expandRun(std::int16_t value);
  void readSqueezeTree();
  std::int16_t nextSqueezedSymbol();
  std::int16_t readCode();
  void decodeLzw(std::int16_t method);

  // The state the format names; public so that tests can look at it.
  std::uint16_t runningCrc = 0;
  std::uint32_t packedLeft = 0;
  std::int16_t garbleIndex = 0;
  RunState runState = RunState::Normal;
  std::int16_t lastByte = 0; // 0 before the first literal that ever passes the run-length step

  std::array<SqueezeNode, 257> squeezeTree{};
  std::int16_t treeNodeCount = 0;
  std::int16_t bitPos = 0;
  std::int16_t currentByte = 0;

  std::int16_t codeWidth = 9;
  std::int16_t widthLimit = 13;
  std::int16_t widthMaxCode = 511;
  std::int16_t codeCeiling = 8192;
  std::int16_t nextFreeCode = kFirstFreeCode;
  bool clearPending = false;
  std::array<std::uint8_t, 14> codeGroup{};
  std::int16_t groupBitPos = 0;
  std::int16_t groupBitEnd = 0;
  bool restartCodeReader = true; // set once at start-up

  // The three LZW tables, zero-filled when they are allocated.
  std::vector<std::uint16_t> prefixTable;
  std::vector<std::uint8_t> suffixTable;
  std::vector<std::uint8_t> decodeStack;

private:
  void warn(const std::string &message);
  void fatalError(const std::string &message);
  // True once the entry must not go on: a fatal error, a cut string, the cap.
  bool stopped() const { return stopped_; }
  // Step 7.6 of the LZW decoding and step 5's first byte: method 8 through
  // the run-length step, method 9 straight to emitByte.
  void deliverLzw(std::int16_t method, std::int16_t value);

  std::string password_;
  bool addLinefeeds_ = false;
  const Bytes *archive_ = nullptr;
  std::size_t archivePos_ = 0;
  bool archiveAtEnd_ = false;
  EntryResult *result_ = nullptr;
  bool stopped_ = false;
  std::size_t delivered_ = 0;
  std::size_t outputLimit_ = 0;
};

// --- The archive-level driver ------------------------------------------------
//
// Builds an extraction test archive entry by entry and predicts, with one
// ReferenceUnpacker for the whole run, what "pellory x" prints and writes for
// it. Each entry gets a header of its own name (E0, E1, ...) right behind the
// previous one; packed bytes that the reference leaves unread are replaced by
// zero bytes (no marker), so that the header search passes over them as the
// prediction says.
//
// An entry whose packedLength reaches beyond its own packed bytes (longer
// than them, or negative for a decoded method) reads on into what follows:
// give it only to the last entry, with no end-of-archive header.

struct PlannedEntry {
  std::uint8_t method = 2;
  Bytes packed;                             // as stored in the archive (already garbled)
  std::optional<std::int32_t> packedLength; // default: packed.size()
  bool crcMatches = true;                   // the header's CRC is that of the predicted output
  bool macHeader = false;
  std::string macType = "TEXT"; // Macintosh headers only
};

// One entry of the run as the prediction goes through it, for the drivers
// of the library's interface, which see the run entry by entry.
struct PredictedEntry {
  std::string name;
  std::uint8_t method = 2; // in the header, 1 read as 2
  Bytes file;
  std::vector<std::string> warnings; // a failed CRC, a method not decoded
  std::string fatal;                 // the fatal error that ends the run here, or empty
  // The bad-header line's count of the bytes the search after the entry
  // passes over, or -1 when it prints none.
  std::int64_t skippedAfter = -1;
};

struct Prediction {
  Bytes archive;
  std::vector<PredictedEntry> entries; // in the order of the archive
  std::vector<std::string> args;       // the command line: X, I, G and the password; T.ARC
  std::string output;                  // standard output, banner included
  int status = 0;
  std::map<std::string, Bytes> files; // the extracted files by name
  bool outputCapped = false;          // an entry passed the output limit: compare nothing
  // The free memory the program runs with, which sizes its buffers; the
  // prediction is the same for any.
  std::int32_t freeBlock = 1 << 20;
  // What the run went through, for checks that a generator reaches the cases it aims at.
  int entriesDecoded = 0;
  int stringsCut = 0;
  int fatalErrors = 0;
  int crcFailures = 0;
  int badHeaderLines = 0;
  int wideCarriageReturns = 0; // entries with EntryResult::wideCarriageReturn
};

constexpr const char *kArchiveName = "T.ARC";

// `typedPassword` is the password as typed after G (empty: no G); the
// program cuts it to 80 characters and upper-cases it.
Prediction predictExtraction(const std::vector<PlannedEntry> &entries,
                             const std::string &typedPassword, bool linefeedsWanted,
                             bool endHeader = true, std::size_t outputLimit = 0);

// The password as the program stores it.
std::string storedPassword(const std::string &typedPassword);

// Runs the program in memory on the predicted archive and describes the first
// way in which its run differs from the prediction; empty when none does.
std::string differenceFromProgram(const Prediction &prediction);
std::string describeDifference(const Prediction &prediction, const testing::MemoryRun &run);

} // namespace pellory::reference
