#include "support/lzw_tails_check.h"

#include <vector>

namespace pellory::testing {

namespace {

// The decoded file of one entry: LZW output straight (squashed) or through
// the run-length step (crunched), values taken whole as the format's
// expandRun and emitByte take them. Also checks how the blocks come.
class CheckSink {
public:
  CheckSink(bool runLength, std::int16_t &lastByte, std::size_t cap)
      : runLength_(runLength), lastByte_(lastByte), cap_(cap) {}

  void deliver(const std::uint8_t *p, std::size_t n) {
    ++blocks;
    if (n == 0 || n > LzwTailDecoder::kBlockSize)
      fault("a block of " + std::to_string(n) + " bytes");
    if (shortBlock_)
      fault("a block after a short one");
    shortBlock_ = n < LzwTailDecoder::kBlockSize;
    started_ = true;
    for (std::size_t i = 0; i < n; ++i)
      value(p[i]);
  }
  void deliverValue(std::uint16_t v) {
    ++values;
    if (started_ || v < 256)
      fault("value " + std::to_string(v) + " not first, or not above 255");
    started_ = true;
    value(static_cast<std::int16_t>(v));
  }

  Bytes file;
  std::string faults;
  std::size_t blocks = 0;
  int values = 0;

private:
  void fault(const std::string &what) {
    if (faults.empty())
      faults = "sink: " + what + "\n";
  }
  void emit(std::int16_t v) {
    if (cap_ == 0 || file.size() < cap_)
      file.push_back(static_cast<std::uint8_t>(v & 255));
  }
  void value(std::int16_t v) {
    if (!runLength_) {
      emit(v);
      return;
    }
    if (!afterMarker_) {
      if (v == 0x90) {
        afterMarker_ = true;
      } else {
        emit(v);
        lastByte_ = v;
      }
      return;
    }
    afterMarker_ = false;
    if (v == 0)
      emit(0x90);
    for (int k = 1; k < v && (cap_ == 0 || file.size() < cap_); ++k)
      emit(lastByte_);
  }

  bool runLength_;
  std::int16_t &lastByte_;
  std::size_t cap_;
  bool afterMarker_ = false;
  bool started_ = false;
  bool shortBlock_ = false;
};

std::string firstDifference(const Bytes &expected, const Bytes &got) {
  std::size_t at = 0;
  while (at < expected.size() && at < got.size() && expected[at] == got[at])
    ++at;
  return "output: " + std::to_string(expected.size()) + " bytes expected, " +
         std::to_string(got.size()) + " decoded, first difference at " + std::to_string(at) + "\n";
}

} // namespace

LzwTailsCheck::LzwTailsCheck(std::size_t outputCap) : reference_(""), cap_(outputCap) {
  reference_.setOutputLimit(outputCap);
}

std::string LzwTailsCheck::entry(std::uint8_t method, const Bytes &packed, std::size_t packedLength,
                                 std::size_t lendChunk, Bytes *output) {
  if (spoiled_) {
    ++capped;
    return "";
  }
  std::size_t consumed = 0;
  reference::EntryInput input;
  input.method = method;
  input.packedLength = static_cast<std::uint32_t>(packedLength);
  const reference::EntryResult expected = reference_.unpackEntry(input, packed, consumed);

  TestPackedSource source(packed, packedLength, lendChunk);
  CheckSink sink(method == 8, lastByte_, cap_);
  const LzwOutcome outcome = decoder_.decode(method, source, sink);
  blocks += sink.blocks;
  valuesDelivered += sink.values;
  if (output != nullptr)
    *output = sink.file;

  std::string report = sink.faults;
  if (expected.outputCapped) {
    ++capped;
    // Only what came before the cap can be compared; lastByte may differ.
    Bytes head(sink.file.begin(), sink.file.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                          sink.file.size(), expected.file.size())));
    if (head != expected.file)
      report += firstDifference(expected.file, sink.file);
    // The reference stopped inside the entry: its tables are not those of
    // a whole decoding, so later entries cannot be compared.
    spoiled_ = true;
    return report;
  }
  if (sink.file != expected.file)
    report += firstDifference(expected.file, sink.file);
  const bool wrongBits = !expected.fatal.empty();
  if ((outcome == LzwOutcome::WrongBitCount) != wrongBits)
    report += "the first byte is " + std::string(wrongBits ? "" : "not ") + "taken for wrong\n";
  if ((outcome == LzwOutcome::StringTooLong) != expected.stringCut)
    report += std::string("a string is ") + (expected.stringCut ? "" : "not ") +
              "expected to run past decodeStack\n";
  if (source.taken() != consumed)
    report += std::to_string(consumed) + " packed bytes expected to be taken, " +
              std::to_string(source.taken()) + " taken\n";
  if (lastByte_ != reference_.lastByte)
    report += "lastByte differs\n";
  stringsCut += expected.stringCut ? 1 : 0;
  wrongBitCounts += wrongBits ? 1 : 0;
  return report;
}

} // namespace pellory::testing
