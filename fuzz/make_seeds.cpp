// Writes the seed corpora of the fuzz targets: ./make_seeds DIR
//
// DIR/raw/ gets one small archive per case (every packing method, both header
// kinds, passwords, a MacBinary prefix, junk between entries, damaged
// entries); DIR/<target>/ gets the same archives in the input layout of that
// target (a password or file specs in front), DIR/lzw_tails_fuzz/ LZW
// streams and code lists in the layout of that target, and
// DIR/differential_fuzz/ packed data of two or three entries in its layout.
//
// The packed data come from the small encoders below (run-length, squeeze,
// LZW with growing code widths and clear codes), written for the seeds only
// and kept apart from the program's decoders.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <queue>
#include <string>
#include <utility>
#include <vector>

#include "support/archive_builder.h"

using namespace pellory::testing;

namespace {

// --- Encoders -------------------------------------------------------------

// Run-length encoding with the repeat marker 90h: a byte, 90h and a count n
// stand for n of that byte; a data byte 90h is written 90h 00h.
Bytes runLength(const Bytes &data) {
  Bytes out;
  std::size_t i = 0;
  while (i < data.size()) {
    std::uint8_t b = data[i];
    std::size_t run = 1;
    while (i + run < data.size() && data[i + run] == b)
      ++run;
    i += run;
    if (b == 0x90) {
      for (std::size_t k = 0; k < run; ++k) {
        out.push_back(0x90);
        out.push_back(0x00);
      }
      continue;
    }
    out.push_back(b);
    std::size_t left = run - 1;
    if (left < 2) {
      out.insert(out.end(), left, b);
      continue;
    }
    while (left > 0) {
      std::size_t count = std::min<std::size_t>(left, 254) + 1;
      out.push_back(0x90);
      out.push_back(static_cast<std::uint8_t>(count));
      left -= count - 1;
    }
  }
  return out;
}

// Squeezing: a Huffman tree over the run-length encoded bytes and the end
// symbol 256, written as a node count and the nodes (words high byte first,
// node 0 the root, a leaf c standing for symbol -(c + 1)), then the codes,
// each byte filled from its least significant bit.
Bytes squeeze(const Bytes &data) {
  Bytes rle = runLength(data);
  std::map<int, std::size_t> frequency;
  for (std::uint8_t b : rle)
    ++frequency[b];
  frequency[256] = 1;
  // Tree nodes while building: children as (isLeaf, value).
  struct Build {
    int child[2];
  };
  std::vector<Build> nodes;
  using Item = std::pair<std::size_t, int>; // weight, child value
  std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
  for (auto [symbol, weight] : frequency)
    queue.push({weight, -(symbol + 1)});
  while (queue.size() > 1) {
    Item a = queue.top();
    queue.pop();
    Item b = queue.top();
    queue.pop();
    nodes.push_back(Build{{a.second, b.second}});
    queue.push({a.first + b.first, static_cast<int>(nodes.size()) - 1});
  }
  Bytes out;
  auto putWord = [&out](int value) {
    auto v = static_cast<std::uint16_t>(value);
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  };
  std::map<int, std::vector<int>> codes;
  if (nodes.empty()) {
    // Only the end symbol: no node; the preset root ends the data at once.
    putWord(0);
    out.push_back(0);
    return out;
  }
  // Number the nodes breadth first from the root, so the root is node 0.
  std::vector<int> order{static_cast<int>(nodes.size()) - 1};
  std::map<int, int> number{{order[0], 0}};
  for (std::size_t k = 0; k < order.size(); ++k)
    for (int c : nodes[static_cast<std::size_t>(order[k])].child)
      if (c >= 0) {
        number[c] = static_cast<int>(order.size());
        order.push_back(c);
      }
  putWord(static_cast<int>(order.size()));
  for (int n : order)
    for (int c : nodes[static_cast<std::size_t>(n)].child)
      putWord(c >= 0 ? number[c] : c);
  // The code of every symbol: the bits from the root.
  std::vector<std::pair<int, std::vector<int>>> walk{{order[0], {}}};
  while (!walk.empty()) {
    auto [n, path] = walk.back();
    walk.pop_back();
    for (int bit = 0; bit < 2; ++bit) {
      int c = nodes[static_cast<std::size_t>(n)].child[bit];
      std::vector<int> next = path;
      next.push_back(bit);
      if (c >= 0)
        walk.push_back({c, next});
      else
        codes[-(c + 1)] = next;
    }
  }
  int bitCount = 0;
  auto putBit = [&](int bit) {
    if (bitCount % 8 == 0)
      out.push_back(0);
    if (bit)
      out.back() = static_cast<std::uint8_t>(out.back() | (1 << (bitCount % 8)));
    ++bitCount;
  };
  for (std::uint8_t b : rle)
    for (int bit : codes[b])
      putBit(bit);
  for (int bit : codes[256])
    putBit(bit);
  return out;
}

// LZW as the crunched and squashed entries hold it: codes from 9 bits up to
// `maxBits`, least significant bit first, in groups of 8 codes of one width
// (a group of w-bit codes is w bytes; a group cut short by a wider code or a
// clear code is still w bytes long, the last group only as long as its
// codes need). With `clearAfter` > 0, a clear code follows every that many
// codes.
Bytes lzw(const Bytes &data, int maxBits, std::size_t clearAfter = 0) {
  const int ceiling = 1 << maxBits;
  Bytes out;
  // The group being filled.
  std::vector<std::pair<int, int>> group; // code, width
  auto flushGroup = [&](bool last) {
    if (group.empty())
      return;
    int width = group[0].second;
    std::size_t bits = 0;
    Bytes bytes(static_cast<std::size_t>(width) + 4, 0);
    for (auto [code, w] : group) {
      for (int k = 0; k < w; ++k, ++bits)
        if (code & (1 << k))
          bytes[bits / 8] = static_cast<std::uint8_t>(bytes[bits / 8] | (1 << (bits % 8)));
    }
    std::size_t length = last ? (bits + 7) / 8 : static_cast<std::size_t>(width);
    out.insert(out.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
    group.clear();
  };
  // What the reader does: its width and next free code.
  int width = 9;
  int widthMax = 511;
  int readerNext = 257;
  bool clearPending = false;
  bool first = true;
  auto emit = [&](int code) {
    if (clearPending) {
      flushGroup(false);
      width = 9;
      widthMax = 511;
      clearPending = false;
    } else if (readerNext > widthMax) {
      flushGroup(false);
      ++width;
      widthMax = width == maxBits ? ceiling : (1 << width) - 1;
    }
    group.push_back({code, width});
    if (group.size() == 8)
      flushGroup(false);
    if (first) {
      first = false;
    } else if (code == 256) {
      readerNext = 256;
      clearPending = true;
    } else if (readerNext < ceiling) {
      ++readerNext;
    }
  };
  if (data.empty())
    return out;
  std::map<std::pair<int, std::uint8_t>, int> table;
  int next = 257;
  std::size_t emitted = 0;
  int w = data[0];
  for (std::size_t i = 1; i < data.size(); ++i) {
    std::uint8_t c = data[i];
    auto it = table.find({w, c});
    if (it != table.end()) {
      w = it->second;
      continue;
    }
    emit(w);
    ++emitted;
    if (clearAfter > 0 && emitted % clearAfter == 0) {
      emit(256);
      table.clear();
      next = 257;
    } else if (next < ceiling) {
      table[{w, c}] = next++;
    }
    w = c;
  }
  emit(w);
  flushGroup(true);
  return out;
}

Bytes crunch(const Bytes &data) {
  Bytes out{12};
  Bytes codes = lzw(runLength(data), 12);
  out.insert(out.end(), codes.begin(), codes.end());
  return out;
}

Bytes squash(const Bytes &data, std::size_t clearAfter = 0) {
  return lzw(data, 13, clearAfter);
}

// --- Sample data ------------------------------------------------------------

Bytes textData() {
  return bytesOf("Budget notes for the spring\rRent      1200\rPower      140\r"
                 "Total     1340\r\rSee the notes of last year for the rest.\r");
}

Bytes runData() {
  Bytes d = bytesOf("AB");
  d.insert(d.end(), 300, 'C');
  d.insert(d.end(), 4, 0x90);
  d.insert(d.end(), 40, 0);
  d.push_back('D');
  return d;
}

// Bytes over a small alphabet, in a fixed pseudo-random order: the LZW table
// fills up and the codes reach every width.
Bytes mixedData(std::size_t size, unsigned alphabet) {
  Bytes d;
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    d.push_back(static_cast<std::uint8_t>('a' + (x >> 16) % alphabet));
  }
  return d;
}

EntrySpec entry(std::string name, std::uint8_t method, const Bytes &data, const Bytes &packed,
                std::string macType = "TEXT") {
  return EntrySpec{.name = std::move(name),
                   .method = method,
                   .packed = packed,
                   .unpackedLength = static_cast<std::int32_t>(data.size()),
                   .crc = crc16(data),
                   .macType = std::move(macType)};
}

Bytes packedFor(std::uint8_t method, const Bytes &data) {
  switch (method) {
  case 3:
    return runLength(data);
  case 4:
    return squeeze(data);
  case 8:
    return crunch(data);
  case 9:
    return squash(data);
  default:
    return data;
  }
}

struct Seed {
  std::string name;
  Bytes archive;
  std::string password; // upper case, as the program keeps it
};

std::vector<Seed> makeSeeds() {
  std::vector<Seed> seeds;
  auto add = [&seeds](std::string name, Bytes archive, std::string password = "") {
    seeds.push_back(Seed{std::move(name), std::move(archive), std::move(password)});
  };
  const Bytes text = textData();
  const Bytes runs = runData();

  // One archive per method, in each kind of header.
  const std::pair<std::uint8_t, const char *> methods[] = {
      {2, "stored"}, {3, "packed"}, {4, "squeezed"}, {8, "crunched"}, {9, "squashed"}};
  for (auto [method, label] : methods) {
    for (const Bytes *data : {&text, &runs}) {
      std::string suffix = data == &text ? "-text" : "-runs";
      Bytes packed = packedFor(method, *data);
      add(std::string("plain-") + label + suffix,
          ArchiveBuilder().plain(entry("DATA.TXT", method, *data, packed)).end().bytes());
      add(std::string("mac-") + label + suffix,
          ArchiveBuilder().mac(entry("Budget Notes", method, *data, packed)).end().bytes());
    }
  }
  // Method 1, the old stored entry with its short plain header.
  add("plain-oldstored", ArchiveBuilder()
                             .plain(EntrySpec{.name = "OLD.TXT", .method = 1, .packed = text})
                             .end()
                             .bytes());
  add("mac-oldstored",
      ArchiveBuilder().mac(EntrySpec{.name = "Old", .method = 1, .packed = text}).end().bytes());

  // Every method in one archive, with a TEXT file and a plain entry after a
  // Mac one: the tables and the run-length byte carry across entries.
  {
    ArchiveBuilder b;
    b.mac(entry("Notes", 2, text, text));
    b.plain(entry("RUNS.DAT", 3, runs, runLength(runs)));
    b.mac(entry("Squeezed", 4, text, squeeze(text), "TEXT"));
    b.plain(entry("CRUNCH.DAT", 8, runs, crunch(runs)));
    b.mac(entry("Squashed", 9, text, squash(text), "BINA"));
    b.plain(entry("AGAIN.TXT", 9, runs, squash(runs)));
    add("every-method", b.end().bytes());
  }
  // Old and unknown methods between good entries.
  {
    ArchiveBuilder b;
    b.stored("FIRST.TXT", text);
    for (std::uint8_t m : {std::uint8_t{5}, std::uint8_t{6}, std::uint8_t{7}})
      b.plain(EntrySpec{.name = "OLDCRUN.ARC", .method = m, .packed = runs});
    b.plain(EntrySpec{.name = "UNKNOWN.X", .method = 10, .packed = runs});
    b.mac(EntrySpec{.name = "Unknown", .method = 200, .packed = text, .macType = "APPL"});
    b.stored("LAST.TXT", text);
    add("old-and-unknown", b.end().bytes());
  }
  // The LZW code widths: a squashed entry that reaches 13 bits, one with
  // clear codes, a crunched one that reaches 12 bits.
  {
    Bytes wide = mixedData(12000, 16);
    add("squashed-wide",
        ArchiveBuilder().plain(entry("WIDE.DAT", 9, wide, squash(wide))).end().bytes());
    Bytes cleared = mixedData(2500, 6);
    add("squashed-clear", ArchiveBuilder()
                              .plain(entry("CLEAR.DAT", 9, cleared, squash(cleared, 300)))
                              .plain(entry("CLEAR2.DAT", 9, cleared, squash(cleared, 100)))
                              .end()
                              .bytes());
    // More output than the decoder's window holds, then strings made at the
    // very start, long gone from the window.
    Bytes runs300k(300000, 'X');
    for (const char *tail : {"Y", "XX", "Y", "XXX", "YX"})
      runs300k.insert(runs300k.end(), tail, tail + std::char_traits<char>::length(tail));
    add("squashed-window", ArchiveBuilder()
                               .plain(entry("LONG.DAT", 9, runs300k, squash(runs300k)))
                               .plain(entry("AFTER.DAT", 9, text, squash(text)))
                               .end()
                               .bytes());
    Bytes crunchy = mixedData(6000, 12);
    add("crunched-wide",
        ArchiveBuilder().plain(entry("WIDE.DAT", 8, crunchy, crunch(crunchy))).end().bytes());
  }
  // Passwords: every method garbled.
  for (auto [method, label] : methods) {
    Bytes packed = packedFor(method, text);
    for (std::string password : {"PW", "SECRET"})
      add(std::string("garbled-") + label + "-" + password,
          ArchiveBuilder()
              .mac(entry("Locked", method, text, garble(packed, password)))
              .plain(entry("LOCKED.TXT", method, text, garble(packed, password)))
              .end()
              .bytes(),
          password);
  }
  // A MacBinary prefix, junk before and between entries, no end header.
  add("prefix-128", ArchiveBuilder().raw(128, 0x41).stored("A.TXT", text).end().bytes());
  add("prefix-127", ArchiveBuilder().raw(127, 0).stored("A.TXT", text).end().bytes());
  add("junk-between", ArchiveBuilder()
                          .stored("A.TXT", text)
                          .raw(bytesOf("junk\x1a\x1b\x05more"))
                          .plain(entry("B.DAT", 3, runs, runLength(runs)))
                          .raw(200, 0x1b)
                          .stored("C.TXT", text)
                          .bytes());
  add("no-end", ArchiveBuilder().stored("A.TXT", text).bytes());
  add("not-an-archive", bytesOf("This is no archive at all, only a line of text.\n"));
  add("empty", {});
  add("marker-only", {0x1a});
  add("end-only", {0x1a, 0x00});
  // Damaged entries.
  {
    Bytes cut = ArchiveBuilder().stored("CUT.TXT", text).bytes();
    cut.resize(cut.size() - 20);
    add("cut-stored", cut);
    Bytes header = ArchiveBuilder().mac(entry("Cut", 2, text, text)).bytes();
    header.resize(50);
    add("cut-header", header);
    add("long-length",
        ArchiveBuilder()
            .plain(EntrySpec{.name = "LONG.DAT", .method = 3, .packed = runs, .packedLength = -1})
            .end()
            .bytes());
    Bytes badTree = squeeze(text);
    badTree[2] = 0x01; // a child index beyond the nodes
    add("bad-tree",
        ArchiveBuilder().stored("OK.TXT", text).plain(entry("TREE.DAT", 4, text, badTree)).bytes());
    Bytes wrongBits = crunch(text);
    wrongBits[0] = 13;
    add("crunched-13", ArchiveBuilder().plain(entry("BITS.DAT", 8, text, wrongBits)).end().bytes());
    add("bad-crc", ArchiveBuilder()
                       .plain(EntrySpec{.name = "CRC.TXT", .packed = text, .crc = 0x1234})
                       .end()
                       .bytes());
    Bytes lzwJunk;
    for (int i = 0; i < 64; ++i)
      lzwJunk.push_back(static_cast<std::uint8_t>(0xFF - i));
    add("squashed-junk", ArchiveBuilder()
                             .plain(entry("J1.DAT", 9, text, lzwJunk))
                             .plain(entry("J2.DAT", 8, text, Bytes{12, 0xFF, 0xFF, 0xFF, 0x7F}))
                             .end()
                             .bytes());
  }
  // Names: empty (standard output), with directory parts, the archive's own,
  // each after a good entry.
  int k = 0;
  for (const char *name : {"", "../x", "/tmp/abs", "a/b", "a\\b", "c:x", ".", "..", "A.ARC"})
    add("name-" + std::to_string(k++), ArchiveBuilder()
                                           .stored("FIRST.TXT", text)
                                           .stored(name, bytesOf("bytes of a named entry\n"))
                                           .end()
                                           .bytes());
  add("mac-long-name",
      ArchiveBuilder()
          .mac(EntrySpec{
              .name = "A Macintosh name of 32 characters", .packed = text, .macType = "text"})
          .end()
          .bytes());
  return seeds;
}

void writeFile(const std::filesystem::path &path, const Bytes &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The input layouts of the targets.
Bytes withPassword(const Seed &s) {
  Bytes out{static_cast<std::uint8_t>(s.password.size())};
  out.insert(out.end(), s.password.begin(), s.password.end());
  out.insert(out.end(), s.archive.begin(), s.archive.end());
  return out;
}

Bytes withSpecs(const Seed &s, const std::string &spec1, const std::string &spec2,
                std::uint8_t memory) {
  Bytes out{static_cast<std::uint8_t>(spec1.size() | (spec2.size() << 4)), memory};
  out.insert(out.end(), spec1.begin(), spec1.end());
  out.insert(out.end(), spec2.begin(), spec2.end());
  out.insert(out.end(), s.archive.begin(), s.archive.end());
  return out;
}

// Inputs of lzw_tails_fuzz, in its own layout: flags, the methods, three
// split points, then the data (see fuzz/lzw_tails_fuzz.cpp).
Bytes lzwTailsInput(std::uint8_t flags, std::uint8_t methods, std::uint8_t split,
                    const std::vector<Bytes> &parts) {
  Bytes out{flags, methods, split, split, split};
  for (const Bytes &p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Codes as the target reads them in its code mode: two bytes each, low first.
Bytes codeBytes(const std::vector<int> &codes) {
  Bytes out;
  for (int c : codes) {
    out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return out;
}

std::vector<Bytes> lzwTailsSeeds() {
  const Bytes text = textData();
  const Bytes mixed = squash(mixedData(9000, 40), 1500);
  std::vector<int> chain = {65};
  for (int c = 257; c <= 1200; ++c)
    chain.push_back(c);
  std::vector<int> wide;
  for (int k = 0; k < 4000; ++k)
    wide.push_back('a' + k % 26);
  wide.insert(wide.end(), {8000, 5000, 256, 'x', 257, 300, 256, 256, 'y'});
  const Bytes chainCodes = codeBytes(chain);
  // The split byte that ends the first part at its own end.
  auto splitAfter = [](const Bytes &first, std::size_t total) {
    return static_cast<std::uint8_t>((first.size() * 256 + total - 1) / total);
  };
  const Bytes stale = codeBytes({300, 257, 258, 66, 1000, 1001});
  // Enough codes without a clear to fill the table at 13 bits.
  const Bytes full = squash(mixedData(17500, 40));
  return {
      lzwTailsInput(0x00, 0, 0, {full}),
      lzwTailsInput(0x00, 0, 0, {squash(text)}),
      lzwTailsInput(0x40 | 3 << 3, 1, 0, {crunch(text)}),
      lzwTailsInput(0x07 << 3, 0, 0, {mixed}),
      lzwTailsInput(0x01 | 6 << 3, 2, splitAfter(mixed, mixed.size() + 40),
                    {mixed, Bytes(40, 0x5A)}),
      lzwTailsInput(0x05, 0, splitAfter(chainCodes, chainCodes.size() + stale.size()),
                    {chainCodes, stale}),
      lzwTailsInput(0x04 | 2 << 3, 1, 0, {codeBytes(wide)}),
  };
}

// Inputs of differential_fuzz, in its own layout (see
// fuzz/differential_fuzz.cpp): the methods by their index in its table, the
// flags, the third entry's byte, the split points, the interface byte, the
// password, then the packed data of the entries one after another.
Bytes differentialInput(std::uint8_t methods, std::uint8_t flags, std::uint8_t third,
                        std::uint8_t how, const std::string &password,
                        const std::vector<Bytes> &parts) {
  std::size_t total = 0;
  for (const Bytes &p : parts)
    total += p.size();
  // The split byte that ends a part nearest its own end.
  auto split = [](std::size_t before, std::size_t rest) {
    return static_cast<std::uint8_t>(
        rest == 0 ? 0 : std::min<std::size_t>(255, (before * 256 + rest - 1) / rest));
  };
  const std::size_t first = parts.empty() ? 0 : parts[0].size();
  const std::size_t second = parts.size() > 1 ? parts[1].size() : 0;
  Bytes out{methods,
            static_cast<std::uint8_t>(flags | password.size()),
            third,
            split(first, total),
            split(second, total - first),
            how};
  out.insert(out.end(), password.begin(), password.end());
  for (const Bytes &p : parts) {
    const Bytes stored = password.empty() ? p : garble(p, password);
    out.insert(out.end(), stored.begin(), stored.end());
  }
  return out;
}

std::vector<Bytes> differentialSeeds() {
  const Bytes text = textData();
  const Bytes runs = runData();
  const Bytes mixed = mixedData(3000, 20);
  // The table's indices of methods 2, 3, 4, 8 and 9.
  const std::uint8_t index[5] = {0, 1, 2, 3, 4};
  const std::uint8_t method[5] = {2, 3, 4, 8, 9};
  std::vector<Bytes> seeds;
  int k = 0;
  for (int a = 0; a < 5; ++a)
    for (int b = 0; b < 5; ++b, ++k) {
      // CRCs that match; in turn Macintosh TEXT headers, no linefeeds, a
      // third entry; the interface through memory or callbacks of every
      // piece size, spans of every scale.
      std::uint8_t flags = 0x80;
      if (k % 2 == 1)
        flags |= 0x10;
      if (k % 3 == 2)
        flags |= 0x08;
      std::vector<Bytes> parts = {packedFor(method[a], text),
                                  packedFor(method[b], k % 2 ? runs : mixed)};
      if (k % 4 == 3) {
        flags |= 0x20;
        parts.push_back(packedFor(method[(a + b) % 5], text));
      }
      const auto how = static_cast<std::uint8_t>(k * 37);
      seeds.push_back(differentialInput(static_cast<std::uint8_t>(index[a] | index[b] << 4), flags,
                                        index[(a + b) % 5], how, k % 5 == 4 ? "PW" : "", parts));
    }
  // Old and unknown methods, old stored, a last entry that reaches past the
  // end, damaged trees and code streams.
  Bytes badTree = squeeze(text);
  badTree[2] = 0x01;
  seeds.push_back(differentialInput(12 | 13 << 4, 0xA0, 14, 0x03, "", {runs, text, text}));
  seeds.push_back(differentialInput(4 | 0 << 4, 0xC0, 0x30, 0x41, "", {squash(text), text}));
  seeds.push_back(differentialInput(2 | 3 << 4, 0xC0, 0x80, 0x05, "", {badTree, crunch(runs)}));
  seeds.push_back(differentialInput(3 | 4 << 4, 0x00, 0x10, 0xE9, "SECRET",
                                    {crunch(mixed), squash(mixed, 200)}));
  return seeds;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const char *targets[] = {"raw", "list_fuzz", "extract_fuzz", "extract_password_fuzz",
                           "extract_specs_fuzz"};
  for (const char *t : targets)
    std::filesystem::create_directories(dir / t);
  const std::pair<const char *, const char *> specs[] = {
      {"*", ""}, {"*.TXT", "R*"}, {"DATA.TXT", "Budget Notes"}, {"A:", "*.DA:"}};
  for (const Seed &s : makeSeeds()) {
    writeFile(dir / "raw" / s.name, s.archive);
    writeFile(dir / "list_fuzz" / s.name, s.archive);
    writeFile(dir / "extract_fuzz" / s.name, s.archive);
    writeFile(dir / "extract_password_fuzz" / s.name, withPassword(s));
    std::uint8_t memory = 0;
    int k = 0;
    for (auto [spec1, spec2] : specs) {
      writeFile(dir / "extract_specs_fuzz" / (s.name + "-" + std::to_string(k++)),
                withSpecs(s, spec1, spec2, memory));
      memory = memory == 0 ? 1 : static_cast<std::uint8_t>(memory * 7 + 3);
    }
  }
  std::filesystem::create_directories(dir / "differential_fuzz");
  int d = 0;
  for (const Bytes &input : differentialSeeds())
    writeFile(dir / "differential_fuzz" / ("differential-" + std::to_string(d++)), input);
  std::filesystem::create_directories(dir / "lzw_tails_fuzz");
  int k = 0;
  for (const Bytes &input : lzwTailsSeeds())
    writeFile(dir / "lzw_tails_fuzz" / ("lzw-tails-" + std::to_string(k++)), input);
  return 0;
}
