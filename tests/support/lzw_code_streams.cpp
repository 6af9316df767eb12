#include "support/lzw_code_streams.h"

#include <cstdint>
#include <unordered_map>

namespace pellory::testing {

std::vector<int> lzwCodes(const Bytes &data, int maxBits, std::size_t clearEvery) {
  std::vector<int> codes;
  if (data.empty())
    return codes;
  const int ceiling = 1 << maxBits;
  std::unordered_map<std::uint32_t, int> table;
  int next = 257;
  int w = data[0];
  for (std::size_t i = 1; i < data.size(); ++i) {
    std::uint32_t key = (static_cast<std::uint32_t>(w) << 8) | data[i];
    auto it = table.find(key);
    if (it != table.end()) {
      w = it->second;
      continue;
    }
    codes.push_back(w);
    if (next < ceiling)
      table[key] = next++;
    w = data[i];
    if (clearEvery != 0 && codes.size() % clearEvery == 0) {
      codes.push_back(256);
      table.clear();
      next = 257;
    }
  }
  codes.push_back(w);
  return codes;
}

Bytes packCodes(const std::vector<int> &codes, int widthLimit) {
  const int ceiling = 1 << widthLimit;
  int width = 9, maxCode = 511, nextFree = 257;
  bool clearPending = false, clearCounts = false;
  Bytes out;
  std::vector<int> group;
  int groupWidth = 9;
  auto flush = [&](bool whole) {
    std::size_t bits = group.size() * static_cast<std::size_t>(groupWidth);
    std::size_t n = whole ? static_cast<std::size_t>(groupWidth) : (bits + 7) / 8;
    Bytes bytes(n, 0);
    for (std::size_t k = 0; k < group.size(); ++k)
      for (int b = 0; b < groupWidth; ++b)
        if ((group[k] >> b) & 1) {
          std::size_t at = k * static_cast<std::size_t>(groupWidth) + static_cast<std::size_t>(b);
          bytes[at / 8] = static_cast<std::uint8_t>(bytes[at / 8] | (1 << (at % 8)));
        }
    out.insert(out.end(), bytes.begin(), bytes.end());
    group.clear();
  };
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (i == 0 || clearPending || group.size() == 8 || nextFree > maxCode) {
      if (i != 0)
        flush(true);
      if (clearPending) {
        width = 9;
        maxCode = 511;
        clearPending = false;
      } else if (nextFree > maxCode) {
        ++width;
        maxCode = width == widthLimit ? ceiling : (1 << width) - 1;
      }
      groupWidth = width;
    }
    const int code = codes[i] & ((1 << width) - 1);
    group.push_back(code);
    if (i == 0) {
      clearCounts = true;
    } else if (clearCounts && code == 256) {
      clearPending = true;
      nextFree = 256;
      clearCounts = false;
    } else {
      if (nextFree < ceiling)
        ++nextFree;
      clearCounts = true;
    }
  }
  if (!group.empty())
    flush(false);
  return out;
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

std::vector<int> literalsThen(std::size_t count, std::vector<int> tail) {
  std::vector<int> codes;
  for (std::size_t k = 0; k < count; ++k)
    codes.push_back('a' + static_cast<int>(k % 26));
  codes.insert(codes.end(), tail.begin(), tail.end());
  return codes;
}

} // namespace pellory::testing
