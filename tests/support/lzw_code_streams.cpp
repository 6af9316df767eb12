#include "support/lzw_code_streams.h"

#include <cstdint>
#include <stdexcept>
#include <unordered_map>

namespace pellory::testing {

namespace {

constexpr int kClearCode = 256;
constexpr int kFirstFree = 257;

} // namespace

CodePacker &CodePacker::code(int value, int width) {
  if (width != width_ && bitPos_ != groupStart_)
    endGroup();
  width_ = width;
  for (int k = 0; k < width; ++k)
    putBit(((value >> k) & 1) != 0);
  return *this;
}

CodePacker &CodePacker::codes(std::initializer_list<int> values, int width) {
  for (int v : values)
    code(v, width);
  return *this;
}

CodePacker &CodePacker::endGroup() {
  const std::size_t groupBits = static_cast<std::size_t>(width_) * 8;
  while ((bitPos_ - groupStart_) % groupBits != 0)
    putBit(padding_ == Padding::Ones);
  groupStart_ = bitPos_;
  return *this;
}

void CodePacker::putBit(bool bit) {
  if (bitPos_ % 8 == 0)
    bytes_.push_back(0);
  if (bit)
    bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (1u << (bitPos_ % 8)));
  ++bitPos_;
}

LzwCodeWriter::LzwCodeWriter(int widthLimit) : widthLimit_(widthLimit), ceiling_(1 << widthLimit) {}

void LzwCodeWriter::put(int code) {
  // The decoder widens its codes at the first code read once its next table
  // entry no longer fits, and reads 9-bit codes from a fresh group after a
  // clear.
  if (clearPending_) {
    packer_.endGroup();
    width_ = 9;
    maxCode_ = 511;
    clearPending_ = false;
  } else if (nextFree_ > maxCode_) {
    ++width_;
    maxCode_ = width_ == widthLimit_ ? ceiling_ : (1 << width_) - 1;
  }
  code &= (1 << width_) - 1;
  packer_.code(code, width_);
  // The first code of the stream makes no entry; the code after a clear
  // makes entry 256.
  if (first_) {
    first_ = false;
    clearCounts_ = true;
  } else if (clearCounts_ && code == kClearCode) {
    clearPending_ = true;
    nextFree_ = 256;
    clearCounts_ = false;
  } else {
    if (nextFree_ < ceiling_)
      ++nextFree_;
    clearCounts_ = true;
  }
}

std::vector<int> lzwCodes(const Bytes &data, int maxBits, std::size_t clearEvery, LzwClear clear) {
  if (maxBits < 9 || maxBits > 16)
    throw std::invalid_argument("lzwCodes: maxBits must be 9 to 16");
  std::vector<int> codes;
  if (data.empty())
    return codes;
  const int ceiling = 1 << maxBits;
  // compress watches the ratio of input to output (its 3-byte header
  // included) every 10000 input bytes once its table is full, and clears the
  // table when the ratio drops: the output is counted as it is packed.
  LzwCodeWriter output(maxBits);
  constexpr std::uint64_t kCheckGap = 10000;
  std::uint64_t checkpoint = kCheckGap;
  std::uint64_t ratio = 0;
  auto emit = [&](int code) {
    codes.push_back(code);
    if (clear == LzwClear::OnRatioDrop)
      output.put(code);
  };
  // Whether to clear once the table is full, with `bytesIn` bytes read.
  auto clearWhenFull = [&](std::uint64_t bytesIn) {
    if (clear != LzwClear::OnRatioDrop)
      return clear == LzwClear::WhenFull;
    if (bytesIn < checkpoint)
      return false;
    checkpoint = bytesIn + kCheckGap;
    const std::uint64_t rat = (bytesIn << 8) / (3 + output.bytesSoFar());
    if (rat >= ratio) {
      ratio = rat;
      return false;
    }
    ratio = 0;
    return true;
  };

  std::unordered_map<std::uint32_t, int> table;
  table.reserve(static_cast<std::size_t>(ceiling) * 2);
  int nextCode = kFirstFree;
  int prefix = data[0];
  for (std::size_t i = 1; i < data.size(); ++i) {
    const std::uint8_t c = data[i];
    const std::uint32_t key = (static_cast<std::uint32_t>(prefix) << 8) | c;
    if (auto found = table.find(key); found != table.end()) {
      prefix = found->second;
      continue;
    }
    emit(prefix);
    prefix = c;
    if (nextCode < ceiling)
      table.emplace(key, nextCode++);
    const bool every = clearEvery != 0 && codes.size() % clearEvery == 0;
    if (every || (nextCode == ceiling && clearWhenFull(i + 1))) { // c has been read
      emit(kClearCode);
      table.clear();
      nextCode = kFirstFree;
    }
  }
  emit(prefix);
  return codes;
}

Bytes packCodes(const std::vector<int> &codes, int widthLimit) {
  LzwCodeWriter writer(widthLimit);
  for (int code : codes)
    writer.put(code);
  return writer.bytes();
}

Bytes squashCodes(const std::vector<int> &codes) {
  return packCodes(codes, 13);
}

Bytes crunchCodes(const std::vector<int> &codes) {
  return cat({{12}, packCodes(codes, 12)});
}

std::vector<int> kwkwkChain(int first, int last) {
  std::vector<int> codes = {65};
  for (int c = first; c <= last; ++c)
    codes.push_back(c);
  return codes;
}

// In packCodes 256 literals bring nextFree to 512, so with a widthLimit above 9 the tail then
// starts at 10 bits.
std::vector<int> literalsThen(std::size_t count, std::vector<int> tail) {
  std::vector<int> codes;
  for (std::size_t k = 0; k < count; ++k)
    codes.push_back('a' + static_cast<int>(k % 26));
  codes.insert(codes.end(), tail.begin(), tail.end());
  return codes;
}

std::vector<int> mutateCodes(Rng &rng, std::vector<int> codes, std::size_t from) {
  int changes = 1 + static_cast<int>(rng.below(4));
  for (int c = 0; c < changes; ++c) {
    std::size_t at = codes.size() <= from ? codes.size() : from + rng.size(codes.size() - from);
    auto pos = codes.begin() + static_cast<std::ptrdiff_t>(at);
    switch (rng.below(6)) {
    case 0: // the code about to be made, or one above it (no clear before: index + 256)
      codes.insert(pos, static_cast<int>(at) + 256 +
                            static_cast<int>(rng.below(rng.chance(50) ? 2 : 300)));
      break;
    case 1:
      codes.insert(pos, 256);
      break;
    case 2:
      codes.insert(pos, {256, 256});
      break;
    case 3:
      if (!codes.empty())
        codes[0] = rng.chance(50) ? 0x90 : 256 + static_cast<int>(rng.below(256));
      break;
    case 4:
      if (at < codes.size())
        codes.erase(pos);
      break;
    default:
      codes.insert(pos, static_cast<int>(rng.below(8192)));
      break;
    }
  }
  return codes;
}

} // namespace pellory::testing
