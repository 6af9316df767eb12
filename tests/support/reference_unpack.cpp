// The reference decoder follows the format's steps literally, one byte per
// call. Each operation carries the name the format gives it, and its steps
// are numbered as the format numbers them, so that a reader can hold the two
// side by side.
#include "support/reference_unpack.h"

#include <cstdio>
#include <utility>

#include "support/archive_builder.h"

namespace pellory::reference {

namespace {

// Runs each byte value through eight right shifts, low bit first, so that emitByte can take a
// whole byte in one lookup. For i = 1 the register goes A001, F001, D801, CC01, C601, C301, C181
// and ends at C0C1.
constexpr std::array<std::uint16_t, 256> makeCrcTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i;
    for (int k = 0; k < 8; ++k)
      crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0xA001u : crc >> 1;
    table[i] = static_cast<std::uint16_t>(crc);
  }
  return table;
}

// The standard lookup table of CRC-16/ARC (reflected polynomial A001h).
constexpr std::array<std::uint16_t, 256> kCrcTable = makeCrcTable();
// Checked while compiling, so a changed polynomial or shift direction stops the build before a
// wrong table can serve as the oracle.
static_assert(kCrcTable[1] == 0xC0C1 && kCrcTable[255] == 0x4040);

// mask[n] = 2^n - 1 for n = 0 to 8.
constexpr std::uint8_t kMask[9] = {0x00, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF};

// A value of the signed 16-bit arithmetic: the low 16 bits, as a signed number.
constexpr std::int16_t int16(int value) {
  // Going through the unsigned type first takes the value modulo 65536: 40000 becomes -25536, and
  // -257 stays -257.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

} // namespace

std::uint16_t crcTableEntry(std::uint8_t i) {
  return kCrcTable[i];
}

// The tables get their full size and their zeros here and nowhere else. decodeLzw refills just the
// entries 0 to 255, so what one entry stored higher up is still there for the next.
ReferenceUnpacker::ReferenceUnpacker(std::string password)
    : prefixTable(kTableSize, 0), suffixTable(kTableSize, 0), decodeStack(kTableSize, 0),
      password_(std::move(password)) {}

// Needs result_, which is set only while unpackEntry runs.
void ReferenceUnpacker::warn(const std::string &message) {
  result_->warnings.push_back(message);
}

// Records the message and raises the stop flag, but does not unwind: the calling step has to
// return by itself, and the decoding loops then end on stopped().
void ReferenceUnpacker::fatalError(const std::string &message) {
  result_->fatal = message;
  stopped_ = true;
}

// --- unpackEntry ---------------------------------------------------------

EntryResult ReferenceUnpacker::unpackEntry(const EntryInput &entry, const Bytes &archive,
                                           std::size_t &consumed) {
  EntryResult result;
  // Both pointers borrow objects that live only for this call, a local and an argument, and are
  // cleared again at the end. The byte source and sink work through them, so those steps need a
  // running unpackEntry.
  result_ = &result;
  archive_ = &archive;
  archivePos_ = 0;
  archiveAtEnd_ = false;
  addLinefeeds_ = entry.addLinefeeds;
  stopped_ = false;
  delivered_ = 0;

  // Step 1: the per-entry set-up.
  restartCodeReader = true;
  runningCrc = 0;
  packedLeft = entry.packedLength;
  // An entry that ends right after a repeat marker leaves the state at AfterMarker. Without this
  // reset the next entry's first value would be taken as a count.
  runState = RunState::Normal;
  startUnGarble();

  // Step 2: the dispatch on entryMethod.
  bool verdict = true;
  // The branches that only skip their data clear `verdict`: nothing was decoded, so runningCrc is
  // still 0 and comparing it would add a false CRC warning.
  switch (entry.method) {
  case 1:
  case 2:
    for (;;) {
      // Bytes arrive widened to 16 bits, so a data byte FFh is 255 and cannot be mistaken for the
      // end mark -1.
      std::int16_t value = nextPackedByte();
      if (value == -1 || stopped())
        break;
      emitByte(value);
    }
    break;
  case 3:
    for (;;) {
      std::int16_t value = nextPackedByte();
      if (value == -1 || stopped())
        break;
      expandRun(value);
    }
    break;
  case 4:
    readSqueezeTree();
    while (!stopped()) {
      std::int16_t symbol = nextSqueezedSymbol();
      if (symbol == -1)
        break;
      expandRun(symbol);
    }
    break;
  case 5:
  case 6:
  case 7:
    warn("Old packing method. Use Ombrix to convert");
    // As a signed number a length of 80000000h or more is negative, and the skip then moves
    // nothing.
    skipArchiveBytes(static_cast<std::int32_t>(entry.packedLength));
    verdict = false;
    break;
  case 8:
  case 9:
    decodeLzw(entry.method);
    break;
  default:
    warn("Unknown packing method.");
    skipArchiveBytes(static_cast<std::int32_t>(entry.packedLength));
    verdict = false;
    break;
  }

  // Step 3: the CRC verdict; a fatal error never comes back to it.
  if (verdict && result.fatal.empty() && runningCrc != entry.crc)
    warn("File fails CRC check");

  result.crc = runningCrc;
  result.archiveEnded = archiveAtEnd_;
  consumed = archivePos_;
  result_ = nullptr;
  archive_ = nullptr;
  return result;
}

// --- The byte source -------------------------------------------------------

std::int16_t ReferenceUnpacker::readArchiveByte() {
  // Set by a read that finds nothing, not by taking the last byte: an entry that uses up the
  // archive exactly leaves it false. predictExtraction relies on this difference for its last
  // entry.
  archiveAtEnd_ = archivePos_ >= archive_->size();
  if (archiveAtEnd_)
    return -1;
  return (*archive_)[archivePos_++];
}

void ReferenceUnpacker::skipArchiveBytes(std::int32_t count) {
  // A negative count never moves the archive backwards: it stays where it is.
  if (count <= 0)
    return;
  // The skip is clamped to what is left, so archivePos_ cannot pass the end: a count of 100 with
  // 30 bytes left moves 30.
  std::size_t left = archive_->size() - archivePos_;
  archivePos_ += static_cast<std::size_t>(count) < left ? static_cast<std::size_t>(count) : left;
}

std::int16_t ReferenceUnpacker::nextPackedByte() {
  // 1. Nothing left of the entry: the archive is not read.
  if (packedLeft == 0)
    return -1;
  // 2.
  packedLeft -= 1;
  // 3.
  std::int16_t value = readArchiveByte();
  // packedLeft has already gone down, even though the archive gave nothing. The end mark returns
  // before unGarble, which would otherwise alter it and use up a password character.
  if (value == -1)
    return -1;
  return unGarble(value);
}

std::int16_t ReferenceUnpacker::nextPackedWord() {
  // 1. The first value, then the second, in this order.
  int first = nextPackedByte();
  // Separate statements fix the order of the two reads, which C++ leaves open for the operands of
  // a sum. The end mark goes into the arithmetic as it is: two missing bytes give -1 * 256 - 1 =
  // -257, which as a tree child is the EndOfDataSymbol leaf and as a node count is invalid.
  int second = nextPackedByte();
  // 2. first x 256 + second, modulo 65536, as a signed 16-bit number.
  return int16(first * 256 + second);
}

void ReferenceUnpacker::startUnGarble() {
  // The index counts from 1, and 0 switches the garbling off. Since each entry starts here, the
  // password begins again at its first character for each entry.
  garbleIndex = password_.empty() ? 0 : 1;
}

std::int16_t ReferenceUnpacker::unGarble(std::int16_t value) {
  // 1.
  if (garbleIndex == 0)
    return value;
  // 2.
  if (static_cast<std::size_t>(garbleIndex) > password_.size())
    garbleIndex = 1;
  // 3.
  auto character = static_cast<std::uint8_t>(password_[static_cast<std::size_t>(garbleIndex) - 1]);
  // The index may rest one past the end, and step 2 of the next call wraps it. With a two-letter
  // password the characters used are 1, 2, 1, 2.
  garbleIndex = int16(garbleIndex + 1);
  return int16(value ^ character);
}

// --- The byte sink ---------------------------------------------------------

void ReferenceUnpacker::emitByte(std::int16_t value) {
  // 1.
  runningCrc = static_cast<std::uint16_t>(
      (runningCrc >> 8) ^ kCrcTable[static_cast<std::size_t>((runningCrc ^ value) & 255)]);
  // 2.
  writeExtractByte(value);
  // Counts the values delivered, not the file's size: a linefeed added by writeExtractByte enters
  // neither this count nor the CRC. The byte that reaches the limit is already written, so a limit
  // of 100 keeps 100 values and marks the entry capped even if it would have ended there.
  ++delivered_;
  if (outputLimit_ != 0 && delivered_ >= outputLimit_) {
    result_->outputCapped = true;
    stopped_ = true;
  }
}

void ReferenceUnpacker::writeExtractByte(std::int16_t value) {
  // 1. The low 8 bits.
  result_->file.push_back(static_cast<std::uint8_t>(value & 255));
  // 2. The whole value is compared with 13.
  if (value == 13 && addLinefeeds_)
    result_->file.push_back(10);
  else if ((value & 255) == 13 && addLinefeeds_)
    result_->wideCarriageReturn = true;
}

// --- Run-length expansion -------------------------------------------------

void ReferenceUnpacker::expandRun(std::int16_t value) {
  // The state lasts from call to call, since a marker and its count arrive as separate values. The
  // values 65, 90h, 4 give 65 four times: once as a literal, then three repeats.
  if (runState == RunState::Normal) {
    if (value == kRepeatMarker) {
      runState = RunState::AfterMarker;
    } else {
      emitByte(value);
      lastByte = value;
    }
    return;
  }
  // AfterMarker: the whole value is the count.
  if (value == 0) {
    // lastByte is left alone, so after 65, 90h, 0 a further 90h, 3 repeats 65 and not the marker.
    // A count of 1 writes nothing.
    emitByte(kRepeatMarker);
  } else if (value >= 2) {
    // The literal itself was the first of the run, hence value - 1. A squeeze leaf can hold a
    // count above 255: a child of -301 is the symbol 300 and gives 299 repeats.
    for (int k = 0; k < value - 1 && !stopped(); ++k)
      emitByte(lastByte);
  }
  runState = RunState::Normal;
}

// --- Squeeze decoding -------------------------------------------------------

void ReferenceUnpacker::readSqueezeTree() {
  // 1.
  bitPos = 99;
  // 2.
  treeNodeCount = nextPackedWord();
  // 3.
  if (treeNodeCount < 0 || treeNodeCount > 256) {
    fatalError("File has an invalid decode tree");
    return;
  }
  // 4. Both children of node 0: the EndOfDataSymbol leaf.
  squeezeTree[0].child[0] = int16(-(kEndOfDataSymbol + 1));
  squeezeTree[0].child[1] = int16(-(kEndOfDataSymbol + 1));
  // 5.
  for (int i = 0; i < treeNodeCount; ++i) {
    squeezeTree[static_cast<std::size_t>(i)].child[0] = nextPackedWord();
    squeezeTree[static_cast<std::size_t>(i)].child[1] = nextPackedWord();
  }
  // A child index of N or more would reach a node this tree did not fill:
  // an invalid tree, found here, before any byte of the entry is written.
  for (int i = 0; i < treeNodeCount; ++i)
    for (std::int16_t child : squeezeTree[static_cast<std::size_t>(i)].child)
      if (child >= treeNodeCount) {
        // Negative children are leaves and pass this test. A child may still point back to its own
        // or an earlier node; such a loop ends when nextSqueezedSymbol runs out of packed bytes.
        fatalError("File has an invalid decode tree");
        return;
      }
}

std::int16_t ReferenceUnpacker::nextSqueezedSymbol() {
  // 1. The root.
  int i = 0;
  // 2.
  while (i >= 0) {
    // 2.1
    bitPos = int16(bitPos + 1);
    // 2.2
    if (bitPos > 7) {
      // readSqueezeTree leaves bitPos at 99, so the first symbol of an entry always loads a new
      // byte here. Later symbols go on within the byte where the previous one stopped.
      currentByte = nextPackedByte();
      if (currentByte == -1)
        return -1;
      bitPos = 0;
    } else {
      currentByte = int16(static_cast<std::uint16_t>(currentByte) >> 1);
    }
    // 2.3
    i = squeezeTree[static_cast<std::size_t>(i)].child[currentByte & 1];
  }
  // 3. The symbol -(i + 1), in 16 bits.
  std::int16_t symbol = int16(-(i + 1));
  // The end symbol and a lack of packed bytes look the same to the caller. Since i is negative
  // here, the symbol is 0 or more and cannot itself be -1.
  if (symbol == kEndOfDataSymbol)
    return -1;
  return symbol;
}

// --- Crunch and squash decoding ---------------------------------------------

std::int16_t ReferenceUnpacker::readCode() {
  // 1.
  if (restartCodeReader) {
    // An empty group makes the test below fetch a new one, so no bits of the previous entry's last
    // group are used.
    groupBitPos = 0;
    groupBitEnd = 0;
    restartCodeReader = false;
  }
  // 2. A new group.
  if (clearPending || groupBitPos >= groupBitEnd || nextFreeCode > widthMaxCode) {
    // 2.1
    if (clearPending) {
      // A clear or a change of width drops the rest of the current group, because the next code
      // starts in a newly read one.
      codeWidth = 9;
      widthMaxCode = 511;
      clearPending = false;
    } else if (nextFreeCode > widthMaxCode) {
      // 2.2
      codeWidth = int16(codeWidth + 1);
      // At the width limit the bound is the ceiling itself, 8192 for 13 bits and not 8191.
      // nextFreeCode stops at the ceiling, so it cannot exceed this bound and the width grows no
      // further.
      widthMaxCode = codeWidth == widthLimit ? codeCeiling : int16((1 << codeWidth) - 1);
    }
    // 2.3 Up to codeWidth bytes, stopping at the first -1.
    int bytesRead = 0;
    while (bytesRead < codeWidth) {
      std::int16_t value = nextPackedByte();
      if (value == -1)
        break;
      codeGroup[static_cast<std::size_t>(bytesRead)] = static_cast<std::uint8_t>(value);
      ++bytesRead;
    }
    if (bytesRead == 0)
      return -1;
    // 2.4
    groupBitPos = 0;
    // One past the last position at which a whole code still fits. Nine bytes at width 9 give 72 -
    // 8 = 64, so codes start at 0, 9, ... 63, eight in all; two bytes give 8, room for one code;
    // one byte gives 0.
    groupBitEnd = int16(8 * bytesRead - (codeWidth - 1));
    // A last group too short for one whole code yields no code.
    if (groupBitPos >= groupBitEnd)
      return -1;
  }
  // 3. The codeWidth bits from groupBitPos on, least significant bit first.
  // 3.1
  int byteIndex = groupBitPos / 8;
  int shift = groupBitPos % 8;
  // 3.2
  int code = codeGroup[static_cast<std::size_t>(byteIndex)] >> shift;
  int bitsLeft = codeWidth - (8 - shift);
  shift = 8 - shift;
  byteIndex += 1;
  // 3.3
  if (bitsLeft >= 8) {
    // A code may spread over three bytes. The last code of a full 13-byte group starts at bit 91:
    // five bits from byte 11, eight from byte 12, none left. Step 3.4 then still reads index 13
    // under an empty mask, which is why codeGroup holds 14 bytes.
    code |= codeGroup[static_cast<std::size_t>(byteIndex)] << shift;
    byteIndex += 1;
    shift += 8;
    bitsLeft -= 8;
  }
  // 3.4
  code |= (codeGroup[static_cast<std::size_t>(byteIndex)] & kMask[bitsLeft]) << shift;
  // 4.
  groupBitPos = int16(groupBitPos + codeWidth);
  return int16(code);
}

void ReferenceUnpacker::deliverLzw(std::int16_t method, std::int16_t value) {
  if (method == 8)
    expandRun(value);
  else
    emitByte(value);
}

void ReferenceUnpacker::decodeLzw(std::int16_t method) {
  // 1.
  if (method == 8) {
    widthLimit = 12;
    // The byte is read like any other packed byte, so it counts against packedLeft and uses the
    // first password character. An empty entry gives -1 here and fails in the same way.
    if (nextPackedByte() != 12) {
      fatalError("File crunched with wrong number of bits");
      return;
    }
  } else {
    widthLimit = 13;
  }
  // 2.
  codeCeiling = int16(1 << widthLimit);
  clearPending = false;
  codeWidth = 9;
  widthMaxCode = 511;
  // 3.
  for (int c = 255; c >= 0; --c) {
    prefixTable[static_cast<std::size_t>(c)] = 0;
    suffixTable[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c);
  }
  // 4.
  nextFreeCode = kFirstFreeCode;
  // 5. The first code makes no table entry.
  std::int16_t previousCode = readCode();
  // The first code is kept and delivered as read, with no table lookup, so it can be above 255. As
  // previousCode it can then link a new table entry to one left by an earlier entry.
  std::int16_t firstByte = previousCode;
  if (previousCode == -1)
    return;
  deliverLzw(method, firstByte);
  // 6.
  int stackTop = 0;
  std::int16_t code = readCode();
  // 7.
  while (code >= 0 && !stopped()) {
    // 7.1
    if (code == kClearCode) {
      for (int c = 255; c >= 0; --c)
        prefixTable[static_cast<std::size_t>(c)] = 0;
      clearPending = true;
      // One below the usual start: the first code after the clear makes its entry at 256 in step
      // 7.8, and the following ones go to 257 and on.
      nextFreeCode = 256;
      code = readCode();
      if (code == -1)
        return;
    }
    // 7.2
    std::int16_t thisCode = code;
    // 7.3 The KwKwK case. Every lay is bounded by the 9103 bytes of
    // decodeStack: a lay at index 9103 ends the entry's decoding, with
    // nothing of this string written.
    if (code >= nextFreeCode) {
      if (stackTop == kTableSize) {
        result_->stringCut = true;
        return;
      }
      // The code is not in the table yet, so its string is the previous one followed by that
      // string's first byte. For the codes 65, 257 this lays 65, then step 7.5 lays 65 on top: the
      // output is 65, 65, 65 in all.
      decodeStack[static_cast<std::size_t>(stackTop)] = static_cast<std::uint8_t>(firstByte & 255);
      stackTop += 1;
      code = previousCode;
    }
    // 7.4
    while (code >= 256) {
      // The bound also ends chains that loop. The codes 257, 65, 257 make entry 257 its own
      // prefix, and the walk for the last code would lay 65 without end.
      if (stackTop == kTableSize) {
        result_->stringCut = true;
        return;
      }
      decodeStack[static_cast<std::size_t>(stackTop)] = suffixTable[static_cast<std::size_t>(code)];
      stackTop += 1;
      code = static_cast<std::int16_t>(prefixTable[static_cast<std::size_t>(code)]);
    }
    // 7.5
    firstByte = suffixTable[static_cast<std::size_t>(code)];
    if (stackTop == kTableSize) {
      result_->stringCut = true;
      return;
    }
    decodeStack[static_cast<std::size_t>(stackTop)] = static_cast<std::uint8_t>(firstByte);
    // 7.6 From the top down to decodeStack[0]: the first byte first.
    for (int k = stackTop; k >= 0 && !stopped(); --k)
      deliverLzw(method, decodeStack[static_cast<std::size_t>(k)]);
    // 7.7
    stackTop = 0;
    // 7.8
    if (nextFreeCode < codeCeiling) {
      // Adds the previous string plus the first byte of the current one. Once nextFreeCode reaches
      // the ceiling, the table stays as it is until a clear code.
      prefixTable[static_cast<std::size_t>(nextFreeCode)] =
          static_cast<std::uint16_t>(previousCode);
      suffixTable[static_cast<std::size_t>(nextFreeCode)] = static_cast<std::uint8_t>(firstByte);
      nextFreeCode = int16(nextFreeCode + 1);
    }
    // 7.9
    previousCode = thisCode;
    // Must follow the new table entry, since readCode chooses the width from nextFreeCode: when
    // entry 511 is made, nextFreeCode becomes 512 and this very read already takes 10 bits.
    code = readCode();
  }
}

// --- The archive-level driver ------------------------------------------------

std::string storedPassword(const std::string &typedPassword) {
  // ReferenceUnpacker uses its password as given, so the cut and the upper-casing have to happen
  // here before it is constructed.
  std::string password = typedPassword.substr(0, 80);
  for (char &c : password)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return password;
}

namespace {

std::string badHeaderLine(std::size_t skipped) {
  char count[32];
  std::snprintf(count, sizeof count, "%8zu", skipped);
  return std::string("An archive entry has a bad header. ") + count + " bytes skipped.\n";
}

} // namespace

Prediction predictExtraction(const std::vector<PlannedEntry> &entries,
                             const std::string &typedPassword, bool linefeedsWanted, bool endHeader,
                             std::size_t outputLimit) {
  Prediction p;
  std::string letters = linefeedsWanted ? "X" : "XI";
  if (!typedPassword.empty())
    letters += "G" + typedPassword;
  p.args = {letters, kArchiveName};
  p.output = testing::kBanner;

  ReferenceUnpacker ref(storedPassword(typedPassword));
  ref.setOutputLimit(outputLimit);
  testing::ArchiveBuilder builder;
  bool warned = false;
  std::size_t gapBefore = 0; // unread bytes in front of the entry's header
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const PlannedEntry &e = entries[i];
    const bool last = i + 1 == entries.size();
    std::string name = std::to_string(i);
    name.insert(0, 1, 'E');
    // The header search takes a marker whose method byte is above 9 for no
    // header; such an entry only stands right behind the previous one.
    const std::uint8_t method = gapBefore > 0 && e.method > 9 ? std::uint8_t{6} : e.method;
    const std::int32_t packedLength =
        e.packedLength.value_or(static_cast<std::int32_t>(e.packed.size()));

    EntryInput input;
    input.method = method == 1 ? std::uint8_t{2} : method; // the header reader makes 1 into 2
    input.packedLength = static_cast<std::uint32_t>(packedLength);
    input.addLinefeeds = linefeedsWanted && e.macHeader && e.macType == "TEXT";

    // A first run on a copy of the state tells the CRC of the output.
    std::size_t consumed = 0;
    {
      // The probe copies the tables and lastByte too, so the real run below starts from the same
      // state and yields the same CRC.
      ReferenceUnpacker probe = ref;
      EntryResult r = probe.unpackEntry(input, e.packed, consumed);
      // Flipping two bits makes the stored CRC differ from the computed one whatever its value.
      input.crc = e.crcMatches ? r.crc : static_cast<std::uint16_t>(r.crc ^ 0x8001u);
    }
    EntryResult r = ref.unpackEntry(input, e.packed, consumed);
    if (r.outputCapped) {
      // The prediction is left half filled here, with no archive bytes, so callers have to look at
      // outputCapped first.
      p.outputCapped = true;
      return p;
    }
    ++p.entriesDecoded;
    if (r.stringCut)
      ++p.stringsCut;
    if (r.wideCarriageReturn)
      ++p.wideCarriageReturns;

    testing::EntrySpec header;
    header.name = name;
    header.method = method;
    header.packed = e.packed;
    for (std::size_t k = consumed; k < header.packed.size(); ++k)
      header.packed[k] = 0;
    header.packedLength = packedLength;
    header.crc = input.crc;
    header.macType = e.macType;
    if (e.macHeader)
      builder.mac(header);
    else
      builder.plain(header);

    PredictedEntry &predicted = p.entries.emplace_back();
    predicted.name = name;
    predicted.method = input.method;
    predicted.file = r.file;
    predicted.warnings = r.warnings;
    predicted.fatal = r.fatal;

    p.output += "Extracting: " + name + "\n";
    for (const std::string &w : r.warnings) {
      p.output += "\a" + w + "\n";
      warned = true;
      if (w == "File fails CRC check")
        ++p.crcFailures;
    }
    p.files[name] = r.file;
    // A fatal error ends the run: the status is 2 even after earlier warnings, and the entries
    // planned after this one are not put into the archive.
    if (!r.fatal.empty()) {
      p.output += "\aFatal error: " + r.fatal + "\n";
      ++p.fatalErrors;
      p.status = 2;
      if (endHeader)
        builder.end();
      p.archive = builder.bytes();
      return p;
    }

    gapBefore = consumed < e.packed.size() ? e.packed.size() - consumed : 0;
    const bool headerFollows = !last || endHeader;
    // With a header to follow, the line appears only if bytes were passed over. With none, it
    // appears unless a read already met the end of the archive, so a last entry that took exactly
    // its bytes still prints a count of 0.
    if (headerFollows ? gapBefore > 0 : !r.archiveEnded) {
      p.entries.back().skippedAfter = static_cast<std::int64_t>(gapBefore);
      p.output += badHeaderLine(gapBefore);
      ++p.badHeaderLines;
      warned = true;
    }
  }
  if (endHeader)
    builder.end();
  p.archive = builder.bytes();
  p.status = warned ? 1 : 0;
  return p;
}

namespace {

// Shows up to eight bytes before `at` and eight from it on, with the one at `at` in brackets. When
// `at` is the length of `bytes`, because the other side is longer, no bracket appears.
std::string hexAround(const Bytes &bytes, std::size_t at) {
  std::string text;
  std::size_t from = at >= 8 ? at - 8 : 0;
  for (std::size_t k = from; k < bytes.size() && k < at + 8; ++k) {
    char hex[8];
    std::snprintf(hex, sizeof hex, k == at ? "[%02X]" : " %02X", bytes[k]);
    text += hex;
  }
  return text;
}

std::string compareBytes(const std::string &what, const Bytes &expected, const Bytes &got) {
  if (expected == got)
    return "";
  std::size_t at = 0;
  while (at < expected.size() && at < got.size() && expected[at] == got[at])
    ++at;
  return what + ": " + std::to_string(expected.size()) + " bytes expected, " +
         std::to_string(got.size()) + " written; first difference at " + std::to_string(at) +
         "\n  expected" + hexAround(expected, at) + "\n  got     " + hexAround(got, at) + "\n";
}

} // namespace

std::string describeDifference(const Prediction &prediction, const testing::MemoryRun &run) {
  std::string report;
  if (run.output != prediction.output)
    report +=
        compareBytes("standard output", Bytes(prediction.output.begin(), prediction.output.end()),
                     Bytes(run.output.begin(), run.output.end())) +
        "  expected output:\n" + prediction.output + "  got:\n" + run.output.substr(0, 4000);
  if (run.status != prediction.status)
    report += "exit status: " + std::to_string(prediction.status) + " expected, " +
              std::to_string(run.status) + " got\n";
  for (const auto &[name, bytes] : prediction.files) {
    auto it = run.files.find(name);
    if (it == run.files.end())
      report += "file " + name + " was not created\n";
    else
      report += compareBytes("file " + name, bytes, it->second.bytes);
  }
  // The second direction finds files the prediction does not know. The archive is left out because
  // it is the run's own input.
  for (const auto &[name, file] : run.files)
    if (name != kArchiveName && prediction.files.count(name) == 0)
      report += "file " + name + " was created but not predicted\n";
  return report;
}

std::string differenceFromProgram(const Prediction &prediction) {
  testing::MemoryRun run = testing::runInMemory(
      prediction.args, {{kArchiveName, prediction.archive}}, {}, prediction.freeBlock);
  return describeDifference(prediction, run);
}

} // namespace pellory::reference
