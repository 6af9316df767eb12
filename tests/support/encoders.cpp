/*
 * Packs test data by each method and makes up the data to pack. Run-length encoding is the first
 * stage of packing, squeezing and crunching, while squashing sends the data straight to the LZW
 * coder. Squeezing builds a tree over the symbols in use, numbers its nodes, writes them as a
 * table and then writes the codes bit by bit. The LZW codes are chosen and laid out by two helpers
 * that must agree on the width limit. The sample generator mixes in long runs and marker bytes to
 * exercise the run-length stage.
 */
#include "support/encoders.h"

#include <algorithm>
#include <array>
#include <queue>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/test_random.h"

namespace pellory::testing {

namespace {

constexpr std::uint8_t kMarker = 0x90;
constexpr int kEndSymbol = 256;

} // namespace

Bytes runLengthEncode(const Bytes &data) {
  Bytes out;
  // Only a guess to save reallocations; data made wholly of markers doubles in size and outgrows
  // it.
  out.reserve(data.size() + data.size() / 8 + 4);
  std::size_t i = 0;
  while (i < data.size()) {
    const std::uint8_t b = data[i];
    std::size_t run = 1;
    while (i + run < data.size() && data[i + run] == b)
      ++run;
    i += run;
    if (b == kMarker) {
      // A count after a literal 90h would repeat the byte before it.
      for (std::size_t k = 0; k < run; ++k) {
        out.push_back(kMarker);
        out.push_back(0);
      }
      continue;
    }
    while (run > 0) {
      // The count is one byte, so long runs are split: 300 times 'A' becomes 'A' 90h 255, then 'A'
      // 90h 45. A remainder of one or two is written out plainly, as a pair with its byte takes
      // three bytes.
      const std::size_t take = std::min<std::size_t>(run, 255);
      if (take >= 3) {
        out.push_back(b);
        out.push_back(kMarker);
        out.push_back(static_cast<std::uint8_t>(take));
      } else {
        out.insert(out.end(), take, b);
      }
      run -= take;
    }
  }
  return out;
}

namespace {

// An inner node of a squeeze tree being built: each child a symbol (0 to
// 256) or inner node n + 257.
struct Inner {
  // Indexed by the code bit: child[0] is taken on a 0, child[1] on a 1.
  int child[2];
};

// The Huffman tree of the symbols' frequencies (those of 0 left out), ties
// broken by node number; returns the root.
int huffmanTree(const std::array<std::uint64_t, 257> &frequency, std::vector<Inner> &inner) {
  using Item = std::pair<std::uint64_t, int>; // weight, node
  // std::greater puts the lightest item on top. Pairs compare by weight and then by node number,
  // which makes the tree the same for the same frequencies.
  std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
  for (int s = 0; s <= kEndSymbol; ++s)
    if (frequency[static_cast<std::size_t>(s)] > 0)
      queue.emplace(frequency[static_cast<std::size_t>(s)], s);
  while (queue.size() > 1) {
    Item a = queue.top();
    queue.pop();
    Item b = queue.top();
    queue.pop();
    inner.push_back(Inner{{a.second, b.second}});
    // The new node's number is 257 plus its place in `inner`, so numbers below 257 are always
    // symbols. With two or more symbols the root is the last node made.
    queue.emplace(a.first + b.first, 257 + static_cast<int>(inner.size()) - 1);
  }
  return queue.top().second;
}

// A tree that halves symbols[lo, hi) at every node; returns its root.
int balancedTree(const std::vector<int> &symbols, std::size_t lo, std::size_t hi,
                 std::vector<Inner> &inner) {
  if (hi - lo == 1)
    return symbols[lo];
  // The node takes its place before its children are built, so the root is always inner[0]. It is
  // filled in by index afterwards, because the recursion grows the vector and would invalidate a
  // reference. Three symbols split into one and two, giving code lengths 1, 2 and 2.
  const std::size_t at = inner.size();
  inner.push_back(Inner{});
  const std::size_t mid = (lo + hi) / 2;
  const int zero = balancedTree(symbols, lo, mid, inner);
  const int one = balancedTree(symbols, mid, hi, inner);
  inner[at] = Inner{{zero, one}};
  return 257 + static_cast<int>(at);
}

} // namespace

void putSqueezeWord(Bytes &out, int value) {
  // Negative leaf words go out in two's complement: the end symbol, -(256 + 1) = -257, is written
  // as FE FF.
  auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

Bytes squeezeEncode(const Bytes &rleData, SqueezeTree shape) {
  std::array<std::uint64_t, 257> frequency{};
  for (std::uint8_t b : rleData)
    ++frequency[b];
  // The end is written once, and no data byte can have the value 256. Counting it also means the
  // tree always has at least one symbol.
  frequency[kEndSymbol] = 1;
  std::vector<int> symbols;
  for (int s = 0; s <= kEndSymbol; ++s)
    if (frequency[static_cast<std::size_t>(s)] > 0)
      symbols.push_back(s);

  Bytes out;
  if (symbols.size() == 1) {
    // Only the end of the data: no node, and the reader's preset root, whose
    // both children are the end, takes one bit of one byte.
    putSqueezeWord(out, 0);
    out.push_back(0);
    return out;
  }
  // Leaves 0..256 are symbols, nodes from 257 up are inner.
  std::vector<Inner> inner;
  // At least two symbols are left here, so the root is an inner node and subtracting 257 from it
  // gives a valid index.
  const int root = shape == SqueezeTree::Huffman ? huffmanTree(frequency, inner)
                                                 : balancedTree(symbols, 0, symbols.size(), inner);

  // Number the inner nodes breadth first, the root as node 0, and note each
  // symbol's code on the way.
  std::vector<int> order{root};
  std::vector<int> index(inner.size(), -1);
  index[static_cast<std::size_t>(root - 257)] = 0;
  std::array<std::vector<bool>, 257> code;
  std::vector<std::vector<bool>> path(inner.size());
  // `order` is both the queue and the result: children are appended while the loop walks it, so
  // its size must be read afresh on every pass.
  for (std::size_t k = 0; k < order.size(); ++k) {
    const auto node = static_cast<std::size_t>(order[k] - 257);
    for (int bit = 0; bit < 2; ++bit) {
      const int child = inner[node].child[bit];
      std::vector<bool> p = path[node];
      p.push_back(bit != 0);
      if (child >= 257) {
        // Taken before the push, the size is the very position the child is about to get.
        index[static_cast<std::size_t>(child - 257)] = static_cast<int>(order.size());
        path[static_cast<std::size_t>(child - 257)] = std::move(p);
        order.push_back(child);
      } else {
        code[static_cast<std::size_t>(child)] = std::move(p);
      }
    }
  }

  putSqueezeWord(out, static_cast<int>(order.size()));
  for (int node : order) {
    // Inner nodes are written as their new numbers, from 0 up, and symbols as negative words. The
    // added 1 keeps symbol 0 (-1) apart from node 0; 'A' (65) becomes -66.
    for (int child : inner[static_cast<std::size_t>(node - 257)].child)
      putSqueezeWord(out,
                     child >= 257 ? index[static_cast<std::size_t>(child - 257)] : -(child + 1));
  }
  std::uint8_t current = 0;
  int used = 0;
  // Adds a code from the root's bit on, each bit in the lowest free place of the byte. `current`
  // and `used` carry over between calls, so codes cross byte boundaries: 1 followed by 01 gives
  // the bits 1, 0, 1, the byte 05h so far.
  auto putCode = [&](const std::vector<bool> &bits) {
    for (bool bit : bits) {
      if (bit)
        current = static_cast<std::uint8_t>(current | (1u << used));
      if (++used == 8) {
        out.push_back(current);
        current = 0;
        used = 0;
      }
    }
  };
  for (std::uint8_t b : rleData)
    putCode(code[b]);
  putCode(code[kEndSymbol]);
  // The last byte goes out with its unused high bits 0; when the codes end on a byte boundary
  // there is nothing left to write.
  if (used > 0)
    out.push_back(current);
  return out;
}

// Both helpers get the same `maxBits`, since the widths used in packing must follow the codes
// chosen.
Bytes lzwEncode(const Bytes &data, int maxBits, LzwClear clear) {
  return packCodes(lzwCodes(data, maxBits, 0, clear), maxBits);
}

Bytes packEncode(const Bytes &data) {
  return runLengthEncode(data);
}

Bytes squeezeEntry(const Bytes &data) {
  return squeezeEncode(runLengthEncode(data));
}

Bytes crunchEncode(const Bytes &data) {
  // The leading 12 is the width limit given to the coder, so the two must change together. The
  // inner braces make a vector holding the single byte 12, not twelve zeros.
  return cat({{12}, lzwEncode(runLengthEncode(data), 12)});
}

Bytes squashEncode(const Bytes &data) {
  return lzwEncode(data, 13);
}

Bytes sampleData(std::string_view kind, std::size_t size, std::uint32_t seed) {
  Rng random(seed);
  Bytes out;
  // Whole words, runs and pieces are appended, so the data may run past `size`; the slack is for
  // that, and the final resize cuts the excess, perhaps in mid-word.
  out.reserve(size + 2048);
  if (kind == "random") {
    while (out.size() < size)
      out.push_back(random.byte());
  } else if (kind == "text") {
    static constexpr std::string_view kWords[] = {
        "the",     "archive", "entry",  "of",      "file",    "Macintosh", "and",   "packed",
        "data",    "a",       "to",     "header",  "code",    "table",     "is",    "in",
        "squeeze", "crunch",  "bytes",  "length",  "with",    "each",      "one",   "name",
        "date",    "time",    "run",    "marker",  "string",  "program",   "reads", "writes",
        "for",     "it",      "tree",   "bit",     "width",   "group",     "clear", "ninety",
        "Budget",  "Notes",   "report", "October", "meeting", "1988",      "page",  "letter"};
    std::size_t lineLength = 0;
    while (out.size() < size) {
      std::string_view word = kWords[random.below(std::size(kWords))];
      out.insert(out.end(), word.begin(), word.end());
      lineLength += word.size() + 1;
      const std::uint32_t roll = random.below(20);
      if (roll == 0)
        out.push_back(',');
      else if (roll == 1)
        out.push_back('.');
      // The limit is drawn anew after every word, so line lengths vary. The count includes the
      // space after a word but not a comma or full stop.
      if (lineLength > 50 + random.below(25)) {
        out.push_back('\r');
        lineLength = 0;
      } else {
        out.push_back(' ');
      }
    }
  } else if (kind == "runs") {
    while (out.size() < size) {
      const std::uint32_t pick = random.below(10);
      const std::uint8_t b = pick < 3 ? kMarker : pick < 4 ? std::uint8_t{0} : random.byte();
      const std::uint32_t shape = random.below(4);
      // The lengths fall on both sides of the encoder's limits: 1 and 2 stay plain, 3 is the
      // shortest counted run, and anything over 255 needs splitting.
      const std::size_t length = shape == 0   ? 1 + random.below(4)
                                 : shape == 3 ? 256 + random.below(1800)
                                              : 3 + random.below(300);
      out.insert(out.end(), length, b);
    }
  } else if (kind == "mixed") {
    // Pieces of the other kinds in turn, of up to 600 bytes.
    static constexpr std::string_view kParts[] = {"text", "runs", "random"};
    // "mixed" is not among the parts, so the recursion goes one level deep, and each part has at
    // least one byte, so the loop ends.
    while (out.size() < size) {
      const Bytes part = sampleData(kParts[random.below(3)], 1 + random.below(600),
                                    static_cast<std::uint32_t>(random.next()));
      out.insert(out.end(), part.begin(), part.end());
    }
  } else {
    throw std::invalid_argument("sampleData: unknown kind " + std::string(kind));
  }
  out.resize(size);
  return out;
}

Bytes sampleData(Rng &rng, std::size_t size) {
  static constexpr std::string_view kKinds[] = {"text", "runs", "random", "mixed"};
  return sampleData(kKinds[rng.below(4)], size, static_cast<std::uint32_t>(rng.next()));
}

// Only the packed bytes come back. The caller has to put the length and CRC of `data` into the
// entry, whose defaults would describe the packed bytes instead.
Bytes packFor(std::uint8_t method, const Bytes &data) {
  switch (method) {
  case 3:
    return packEncode(data);
  case 4:
    return squeezeEntry(data);
  case 8:
    return crunchEncode(data);
  case 9:
    return squashEncode(data);
  default:
    return data;
  }
}

} // namespace pellory::testing
