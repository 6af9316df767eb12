#include "support/lzw_tails_check.h"

#include <vector>

namespace pellory::testing {

namespace {

// Whether the entry's first code is one above 255, which is delivered as a
// value.
bool firstCodeAbove255(std::uint8_t method, const Bytes &data) {
  const std::size_t at = method == 8 ? 1 : 0;
  if (data.size() < at + 2 || (method == 8 && data[0] != 12))
    return false;
  return ((data[at] | data[at + 1] << 8) & 0x1FF) > 255;
}

std::string firstDifference(const Bytes &expected, const Bytes &got) {
  std::size_t at = 0;
  while (at < expected.size() && at < got.size() && expected[at] == got[at])
    ++at;
  return "output: " + std::to_string(expected.size()) + " bytes expected, " +
         std::to_string(got.size()) + " decoded, first difference at " + std::to_string(at) + "\n";
}

} // namespace

LzwTailsCheck::LzwTailsCheck(std::size_t outputCap, std::string password)
    : password_(std::move(password)), reference_(password_), cap_(outputCap) {
  reference_.setOutputLimit(outputCap);
}

LzwTailsCheck::~LzwTailsCheck() = default;

std::string LzwTailsCheck::entry(std::uint8_t method, const Bytes &packed, std::size_t packedLength,
                                 std::size_t lendChunk, Bytes *output) {
  if (spoiled_) {
    ++capped;
    return "";
  }
  const std::size_t length = std::min(packedLength, packed.size());
  // Garbled with the password, so that both sides unGarble the entry's
  // own packed bytes.
  Bytes data(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(length));
  for (std::size_t i = 0; i < data.size() && !password_.empty(); ++i)
    data[i] ^= static_cast<std::uint8_t>(password_[i % password_.size()]);
  std::size_t consumed = 0;
  reference::EntryInput input;
  input.method = method;
  input.packedLength = static_cast<std::uint32_t>(length);
  const reference::EntryResult expected = reference_.unpackEntry(input, data, consumed);

  if (!road_) {
    const std::size_t buffer = lendChunk == 0 ? 1 : std::min<std::size_t>(lendChunk, 32767);
    road_ = std::make_unique<UnpackRoad>(Bytes{}, password_, buffer);
    // Past the cap only the decoding matters, not the bytes it gives.
    if (cap_ != 0)
      road_->outputLimit = cap_ + (std::size_t{1} << 20);
  }
  road_->appendArchive(data);
  const UnpackRoad::Output got = road_->decode(method, static_cast<std::uint32_t>(length));
  const std::string &fatal = got.fatal;
  if (output != nullptr)
    *output = got.file;

  std::string report;
  if (expected.outputCapped) {
    ++capped;
    // Only what came before the cap can be compared.
    Bytes head(got.file.begin(), got.file.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                        got.file.size(), expected.file.size())));
    if (head != expected.file)
      report += firstDifference(expected.file, got.file);
    // The reference stopped inside the entry: its tables are not those of
    // a whole decoding, so later entries cannot be compared.
    spoiled_ = true;
    return report;
  }
  if (got.file != expected.file)
    report += firstDifference(expected.file, got.file);
  if (fatal.empty() && got.crc != expected.crc)
    report += "the CRC differs\n";
  if (fatal != expected.fatal)
    report += "fatal error \"" + fatal + "\", expected \"" + expected.fatal + "\"\n";
  if (length - got.left != consumed)
    report += std::to_string(consumed) + " packed bytes expected to be taken, " +
              std::to_string(length - got.left) + " taken\n";
  stringsCut += expected.stringCut ? 1 : 0;
  wrongBitCounts += expected.fatal.empty() ? 0 : 1;
  valuesDelivered += firstCodeAbove255(method, data) ? 1 : 0;
  return report;
}

} // namespace pellory::testing
