#include "support/encoders.h"

#include <algorithm>
#include <array>
#include <queue>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pellory::testing {

namespace {

constexpr std::uint8_t kMarker = 0x90;
constexpr int kEndSymbol = 256;
constexpr int kClearCode = 256;
constexpr int kFirstFree = 257;

void putWord(Bytes &out, int value) {
  auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

// Writes codes least significant bit first, in groups of `width` bytes that
// start where the last width change or clear left the stream.
class CodeWriter {
public:
  void put(int code, int width) {
    auto value = static_cast<std::uint32_t>(code);
    for (int k = 0; k < width; ++k, ++bitPos_) {
      std::size_t byte = bitPos_ / 8;
      if (byte >= out_.size())
        out_.resize(byte + 1, 0);
      if ((value >> k) & 1u)
        out_[byte] = static_cast<std::uint8_t>(out_[byte] | (1u << (bitPos_ % 8)));
    }
  }
  // Pads the current group out to a whole group of `width` bytes; the next
  // code starts a fresh group.
  void endGroup(int width) {
    const std::uint64_t groupBits = static_cast<std::uint64_t>(width) * 8;
    const std::uint64_t used = (bitPos_ - groupStart_) % groupBits;
    if (used != 0)
      bitPos_ += groupBits - used;
    groupStart_ = bitPos_;
  }
  std::uint64_t bytesSoFar() const { return bitPos_ / 8; }
  Bytes finish() {
    out_.resize(static_cast<std::size_t>((bitPos_ + 7) / 8), 0);
    return std::move(out_);
  }

private:
  Bytes out_;
  std::uint64_t bitPos_ = 0;
  std::uint64_t groupStart_ = 0;
};

// Follows the reader's view of the stream: it widens its codes at the first
// code read once its next table entry no longer fits, and the first code of
// the data makes no entry.
class LzwStream {
public:
  explicit LzwStream(int maxBits) : maxBits_(maxBits), ceiling_(1 << maxBits) {}

  void emit(int code) {
    if (afterClear_) {
      width_ = 9;
      widthMax_ = 511;
      afterClear_ = false;
    } else if (readerNext_ > widthMax_) {
      writer_.endGroup(width_);
      ++width_;
      widthMax_ = width_ == maxBits_ ? ceiling_ : (1 << width_) - 1;
    }
    writer_.put(code, width_);
    if (code == kClearCode) {
      writer_.endGroup(width_);
      afterClear_ = true;
      readerNext_ = 256; // the code after a clear makes entry 256
      return;
    }
    if (first_)
      first_ = false;
    else if (readerNext_ < ceiling_)
      ++readerNext_;
  }
  std::uint64_t bytesSoFar() const { return writer_.bytesSoFar(); }
  Bytes finish() { return writer_.finish(); }

private:
  CodeWriter writer_;
  int maxBits_;
  int ceiling_;
  int width_ = 9;
  int widthMax_ = 511;
  int readerNext_ = kFirstFree;
  bool first_ = true;
  bool afterClear_ = false;
};

// A small deterministic generator (xorshift32).
class Random {
public:
  explicit Random(std::uint32_t seed) : state_(seed * 2654435761u + 0x9E3779B9u) {
    if (state_ == 0)
      state_ = 1;
  }
  std::uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // 0 to n - 1.
  std::uint32_t below(std::uint32_t n) { return next() % n; }

private:
  std::uint32_t state_;
};

} // namespace

Bytes runLengthEncode(const Bytes &data) {
  Bytes out;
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

Bytes squeezeEncode(const Bytes &rleData) {
  std::array<std::uint64_t, 257> frequency{};
  for (std::uint8_t b : rleData)
    ++frequency[b];
  frequency[kEndSymbol] = 1;

  // Huffman tree: leaves 0..256 are symbols, nodes from 257 up are inner.
  struct Inner {
    int child[2];
  };
  std::vector<Inner> inner;
  using Item = std::pair<std::uint64_t, int>; // weight, node (ties by number)
  std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
  for (int s = 0; s <= kEndSymbol; ++s)
    if (frequency[static_cast<std::size_t>(s)] > 0)
      queue.emplace(frequency[static_cast<std::size_t>(s)], s);

  Bytes out;
  if (queue.size() == 1) {
    // Only the end of the data: no node, and the reader's preset root, whose
    // both children are the end, takes one bit of one byte.
    putWord(out, 0);
    out.push_back(0);
    return out;
  }
  while (queue.size() > 1) {
    Item a = queue.top();
    queue.pop();
    Item b = queue.top();
    queue.pop();
    inner.push_back(Inner{{a.second, b.second}});
    queue.emplace(a.first + b.first, 257 + static_cast<int>(inner.size()) - 1);
  }
  const int root = queue.top().second;

  // Number the inner nodes breadth first, the root as node 0, and note each
  // symbol's code on the way.
  std::vector<int> order{root};
  std::vector<int> index(inner.size(), -1);
  index[static_cast<std::size_t>(root - 257)] = 0;
  std::array<std::vector<bool>, 257> code;
  std::vector<std::vector<bool>> path(inner.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    const auto node = static_cast<std::size_t>(order[k] - 257);
    for (int bit = 0; bit < 2; ++bit) {
      const int child = inner[node].child[bit];
      std::vector<bool> p = path[node];
      p.push_back(bit != 0);
      if (child >= 257) {
        index[static_cast<std::size_t>(child - 257)] = static_cast<int>(order.size());
        path[static_cast<std::size_t>(child - 257)] = std::move(p);
        order.push_back(child);
      } else {
        code[static_cast<std::size_t>(child)] = std::move(p);
      }
    }
  }

  putWord(out, static_cast<int>(order.size()));
  for (int node : order) {
    for (int child : inner[static_cast<std::size_t>(node - 257)].child)
      putWord(out, child >= 257 ? index[static_cast<std::size_t>(child - 257)] : -(child + 1));
  }
  std::uint8_t current = 0;
  int used = 0;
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
  if (used > 0)
    out.push_back(current);
  return out;
}

Bytes lzwEncode(const Bytes &data, int maxBits, LzwClear clear) {
  if (maxBits < 9 || maxBits > 16)
    throw std::invalid_argument("lzwEncode: maxBits must be 9 to 16");
  LzwStream stream(maxBits);
  if (data.empty())
    return stream.finish();
  const int ceiling = 1 << maxBits;
  // compress watches the ratio of input to output (its 3-byte header
  // included) every 10000 input bytes once its table is full, and clears the
  // table when the ratio drops. This gives compress's stream byte for byte.
  constexpr std::uint64_t kCheckGap = 10000;
  std::uint64_t checkpoint = kCheckGap;
  std::uint64_t ratio = 0;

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
    stream.emit(prefix);
    prefix = c;
    if (nextCode < ceiling)
      table.emplace(key, nextCode++);
    if (nextCode < ceiling)
      continue;
    if (clear == LzwClear::OnRatioDrop) {
      const std::uint64_t bytesIn = i + 1; // c has been read
      if (bytesIn < checkpoint)
        continue;
      checkpoint = bytesIn + kCheckGap;
      const std::uint64_t rat = (bytesIn << 8) / (3 + stream.bytesSoFar());
      if (rat >= ratio) {
        ratio = rat;
        continue;
      }
      ratio = 0;
    }
    stream.emit(kClearCode);
    table.clear();
    nextCode = kFirstFree;
  }
  stream.emit(prefix);
  return stream.finish();
}

Bytes packEncode(const Bytes &data) {
  return runLengthEncode(data);
}

Bytes squeezeEntry(const Bytes &data) {
  return squeezeEncode(runLengthEncode(data));
}

Bytes crunchEncode(const Bytes &data) {
  return cat({{12}, lzwEncode(runLengthEncode(data), 12)});
}

Bytes squashEncode(const Bytes &data) {
  return lzwEncode(data, 13);
}

Bytes sampleData(std::string_view kind, std::size_t size, std::uint32_t seed) {
  Random random(seed);
  Bytes out;
  out.reserve(size + 2048);
  if (kind == "random") {
    while (out.size() < size)
      out.push_back(static_cast<std::uint8_t>(random.next() >> 24));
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
      const std::uint8_t b = pick < 3   ? kMarker
                             : pick < 4 ? std::uint8_t{0}
                                        : static_cast<std::uint8_t>(random.next() >> 24);
      const std::uint32_t shape = random.below(4);
      const std::size_t length = shape == 0   ? 1 + random.below(4)
                                 : shape == 3 ? 256 + random.below(1800)
                                              : 3 + random.below(300);
      out.insert(out.end(), length, b);
    }
  } else {
    throw std::invalid_argument("sampleData: unknown kind " + std::string(kind));
  }
  out.resize(size);
  return out;
}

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
