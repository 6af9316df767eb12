// Encoders of the packing methods, written for the tests from the archive
// format alone and kept wholly apart from the program's decoders: packed
// (run-length), squeezed (Huffman over the run-length data), crunched and
// squashed (LZW code streams as Unix compress writes them). Plus a
// deterministic generator of sample data.
//
//   Bytes data = sampleData("text", 4000, 7);
//   ArchiveBuilder().plain(EntrySpec{.name = "A.TXT", .method = 9,
//                                    .packed = squashEncode(data), .crc = crc16(data)});
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/archive_builder.h"
#include "support/lzw_code_streams.h"

namespace pellory::testing {

class Rng;

// Run-length encoding with the repeat marker 90h: a run of n >= 3 equal bytes
// becomes the byte, 90h and n (at most 255 to a pair); a literal 90h becomes
// 90h 00h, and a run of 90h bytes a row of 90h 00h pairs.
Bytes runLengthEncode(const Bytes &data);

// The shape of the tree squeezeEncode writes: the Huffman tree of the
// symbols' frequencies, or one that halves the symbols used (in order of
// their values) at every node, whose codes are all of one length, or of two
// lengths next to each other.
enum class SqueezeTree { Huffman, Balanced };

// The squeezed layout of already run-length encoded data: the node count
// (high byte first), the nodes numbered breadth first from the root, node 0
// (two child words each, high byte first; a node index, or a leaf
// -(symbol + 1), 256 being the end of the data), then the code of every
// symbol and of the end, each byte filled from its least significant bit up.
Bytes squeezeEncode(const Bytes &rleData, SqueezeTree shape = SqueezeTree::Huffman);
// One word of a squeeze tree (the node count or a child): the 16 bits of
// `value`, high byte first.
void putSqueezeWord(Bytes &out, int value);

// The code stream of compress in block mode (no 3-byte header): the codes
// of lzwCodes, least significant bit first, 9 bits wide growing to maxBits
// (9 to 16), written in groups of width bytes (8 codes) with the group padded
// out when the width grows and after a clear (support/lzw_code_streams.h).
Bytes lzwEncode(const Bytes &data, int maxBits, LzwClear clear = LzwClear::OnRatioDrop);

// Whole packed data of an entry, by method.
Bytes packEncode(const Bytes &data);   // method 3
Bytes squeezeEntry(const Bytes &data); // method 4: squeezeEncode(runLengthEncode(data))
Bytes crunchEncode(const Bytes &data); // method 8: 12, then lzwEncode(runLengthEncode(data), 12)
Bytes squashEncode(const Bytes &data); // method 9: lzwEncode(data, 13)
// The packed data of an entry of `method` holding `data`: one of the four
// above for methods 3, 4, 8 and 9, the data themselves for any other method.
Bytes packFor(std::uint8_t method, const Bytes &data);

// Deterministic sample data of `size` bytes: "random" (uniform bytes),
// "text" (words and lines ending in carriage returns), "runs" (runs of many
// lengths, many of them of 90h bytes) or "mixed" (short pieces of the other
// three in turn). The same arguments give the same bytes on every machine.
Bytes sampleData(std::string_view kind, std::size_t size, std::uint32_t seed);
// Sample data of a kind, and from a seed, that `rng` picks.
Bytes sampleData(Rng &rng, std::size_t size);

} // namespace pellory::testing
