// LZW code sequences and their packing, for tests that build crunched and
// squashed streams code by code: valid ones from data, damaged ones by hand
// or by mutation.
//
//   Bytes squashed = packCodes({65, 66, 257, 259}, 13);  // ABABABA
//   Bytes crunched = crunchCodes(lzwCodes(runLengthEncode(data), 12));
#pragma once

#include <cstddef>
#include <vector>

#include "support/archive_builder.h"

namespace pellory::testing {

// The LZW codes of `data` with entries from 257 up to 2^maxBits - 1; a clear
// code after every `clearEvery` codes when that is not 0.
std::vector<int> lzwCodes(const Bytes &data, int maxBits, std::size_t clearEvery = 0);

// Packs any code sequence as the decoder reads it: the width follows the
// decoder's nextFreeCode (a clear is the 256 that the decoder takes for one),
// groups of `width` bytes hold 8 codes, a group is padded out when the width
// grows and after a clear, and the last group has only the bytes its codes
// need. Codes are cut to the width in force.
Bytes packCodes(const std::vector<int> &codes, int widthLimit);

// The packed data of a crunched entry: the byte 12, then the codes at 12 bits.
Bytes crunchCodes(const std::vector<int> &codes);

// 65, then every code from `first` to `last`: each the string about to be
// made, so the strings grow by one byte a code (A A, A A A, ...).
std::vector<int> kwkwkChain(int first, int last);

// `count` literal codes a to z over and over, then `tail`.
std::vector<int> literalsThen(std::size_t count, std::vector<int> tail);

} // namespace pellory::testing
