// The benchmark corpus: a deterministic mix of text-like and binary-like
// data, the sort of thing a Macintosh archive holds. The same size and seed
// always give the same bytes, on every machine.
//
// The corpus is a sequence of chunks of 16 to 256 KB, each of one kind:
//   text      lines of words drawn from a skewed vocabulary;
//   records   tables of little-endian numbers that change a little from row
//             to row;
//   code      bytes from a skewed set of "opcodes" with operand bytes;
//   runs      zero fill and repeated bytes (what run-length packing is for);
//   noise     random bytes (already packed data, pictures), a few chunks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/test_random.h"

namespace pellory::bench {

// The tests' splitmix64 numbers, drawn into ranges the corpus's own way.
class Random {
public:
  explicit Random(std::uint64_t seed) : rng_(seed) {}
  std::uint64_t next() { return rng_.next(); }
  // 0 .. n-1
  std::uint32_t below(std::uint32_t n) {
    return static_cast<std::uint32_t>((next() >> 32) * n >> 32);
  }
  // Skewed toward small values: roughly Zipf-like over 0 .. n-1.
  std::uint32_t skewed(std::uint32_t n) { return below(below(n) + 1); }

private:
  testing::Rng rng_;
};

inline std::vector<std::string> makeVocabulary(Random &rng, std::size_t count) {
  static const char *const kSyllables[] = {
      "al", "an", "ar", "be", "ca", "de", "di", "el", "en", "er", "es", "fi", "ge", "ha",
      "in", "is", "it", "ka", "la", "le", "li", "lo", "ma", "me", "mi", "mo", "na", "ne",
      "ni", "no", "on", "or", "ou", "pa", "pe", "ra", "re", "ri", "ro", "sa", "se", "si",
      "so", "st", "ta", "te", "th", "ti", "to", "tr", "un", "ur", "ve", "wa", "we", "zo"};
  constexpr std::uint32_t kCount = sizeof kSyllables / sizeof kSyllables[0];
  std::vector<std::string> words;
  words.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string w;
    std::uint32_t syllables = 1 + rng.skewed(4);
    for (std::uint32_t s = 0; s < syllables; ++s)
      w += kSyllables[rng.below(kCount)];
    words.push_back(std::move(w));
  }
  return words;
}

inline void appendText(std::vector<std::uint8_t> &out, Random &rng,
                       const std::vector<std::string> &words, std::size_t n) {
  std::size_t end = out.size() + n;
  std::size_t column = 0;
  bool sentenceStart = true;
  while (out.size() < end) {
    const std::string &w = words[rng.skewed(static_cast<std::uint32_t>(words.size()))];
    for (std::size_t i = 0; i < w.size() && out.size() < end; ++i) {
      char c = w[i];
      if (i == 0 && sentenceStart)
        c = static_cast<char>(c - 'a' + 'A');
      out.push_back(static_cast<std::uint8_t>(c));
    }
    column += w.size() + 1;
    sentenceStart = false;
    std::uint32_t r = rng.below(100);
    if (r < 8) {
      out.push_back('.');
      sentenceStart = true;
    } else if (r < 14) {
      out.push_back(',');
    }
    if (column > 64 + rng.below(12)) {
      out.push_back('\r');
      column = 0;
    } else {
      out.push_back(' ');
    }
  }
  out.resize(end);
}

inline void appendRecords(std::vector<std::uint8_t> &out, Random &rng, std::size_t n) {
  std::size_t end = out.size() + n;
  std::uint32_t fields = 2 + rng.below(6);
  std::vector<std::uint32_t> value(fields);
  for (auto &v : value)
    v = rng.below(1u << (8 + rng.below(16)));
  while (out.size() < end) {
    for (std::uint32_t f = 0; f < fields && out.size() < end; ++f) {
      if (rng.below(4) == 0)
        value[f] += rng.skewed(64);
      for (int b = 0; b < 4 && out.size() < end; ++b)
        out.push_back(static_cast<std::uint8_t>(value[f] >> (8 * b)));
    }
  }
}

// The instruction set of the code-like chunks: common sequences of 2 to 9
// bytes ("idioms") and single opcodes, the same for the whole corpus.
struct CodeModel {
  std::vector<std::vector<std::uint8_t>> idioms;
  std::vector<std::uint8_t> opcodes;
};

inline CodeModel makeCodeModel(Random &rng) {
  CodeModel model;
  model.idioms.resize(256);
  for (auto &idiom : model.idioms) {
    std::uint32_t length = 2 + rng.skewed(8);
    for (std::uint32_t k = 0; k < length; ++k)
      idiom.push_back(
          static_cast<std::uint8_t>(rng.below(4) == 0 ? rng.below(256) : rng.skewed(64)));
  }
  for (int k = 0; k < 48; ++k)
    model.opcodes.push_back(static_cast<std::uint8_t>(rng.below(256)));
  return model;
}

inline void appendCode(std::vector<std::uint8_t> &out, Random &rng, const CodeModel &model,
                       std::size_t n) {
  std::size_t end = out.size() + n;
  auto idiomCount = static_cast<std::uint32_t>(model.idioms.size());
  auto opcodeCount = static_cast<std::uint32_t>(model.opcodes.size());
  while (out.size() < end) {
    if (rng.below(3) != 0) {
      for (std::uint8_t b : model.idioms[rng.skewed(idiomCount)])
        out.push_back(b);
      continue;
    }
    out.push_back(model.opcodes[rng.skewed(opcodeCount)]);
    std::uint32_t operands = rng.below(4);
    for (std::uint32_t k = 0; k < operands; ++k)
      out.push_back(static_cast<std::uint8_t>(rng.below(4) == 0 ? rng.below(256) : rng.skewed(16)));
  }
  out.resize(end);
}

inline void appendRuns(std::vector<std::uint8_t> &out, Random &rng, std::size_t n) {
  std::size_t end = out.size() + n;
  while (out.size() < end) {
    std::uint8_t b = rng.below(3) == 0 ? static_cast<std::uint8_t>(rng.below(256)) : 0;
    std::size_t len = 1 + rng.skewed(600);
    for (std::size_t i = 0; i < len && out.size() < end; ++i)
      out.push_back(b);
    std::size_t literals = rng.below(24);
    for (std::size_t i = 0; i < literals && out.size() < end; ++i)
      out.push_back(static_cast<std::uint8_t>(rng.below(256)));
  }
}

inline void appendNoise(std::vector<std::uint8_t> &out, Random &rng, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    out.push_back(static_cast<std::uint8_t>(rng.next() >> 56));
}

// `size` bytes of the mixed corpus.
inline std::vector<std::uint8_t> mixedCorpus(std::size_t size, std::uint64_t seed = 1988) {
  Random rng(seed);
  std::vector<std::string> words = makeVocabulary(rng, 3000);
  CodeModel code = makeCodeModel(rng);
  std::vector<std::uint8_t> out;
  out.reserve(size);
  while (out.size() < size) {
    std::size_t n = std::min<std::size_t>(size - out.size(), (16u << 10) + rng.below(240u << 10));
    std::uint32_t kind = rng.below(100);
    if (kind < 45)
      appendText(out, rng, words, n);
    else if (kind < 65)
      appendRecords(out, rng, n);
    else if (kind < 86)
      appendCode(out, rng, code, n);
    else if (kind < 96)
      appendRuns(out, rng, n);
    else
      appendNoise(out, rng, n);
  }
  out.resize(size);
  return out;
}

} // namespace pellory::bench
