// The fast loop of the LZW decoder: whole code groups of one width, every
// code a known string or the code about to be made from one, while the
// output block has room and the width stays. Everything else (a clear code,
// a string that must be walked, a width change, a full block, the end of the
// data) is left to the decoder's loop; nothing rarely taken is called from
// here, so the loop's values stay in registers.
//
// It starts where the code reader is about to start a group, and stops at a
// group boundary, or inside a group at its first code that is neither kind:
// then the code reader is left holding the rest of that group.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "unpack/bit_reader.h"
#include "unpack/lzw_code_reader.h"
#include "unpack/lzw_table.h"
#include "unpack/packed_source.h"

// The loop's steps must be inlined into it.
#if defined(__GNUC__) || defined(__clang__)
#define PELLORY_LZW_ALWAYS __attribute__((always_inline))
#else
#define PELLORY_LZW_ALWAYS
#endif
#define PELLORY_LZW_INLINE PELLORY_LZW_ALWAYS inline

namespace pellory {

template <unsigned W, bool Make> class LzwFastLoop {
public:
  static_assert(W >= 9 && W <= 13);
  static constexpr unsigned kMask = (1u << W) - 1;

  PELLORY_LZW_INLINE LzwFastLoop(LzwTailEntry *table, std::uint8_t *out, const LzwStrings &s)
      : t_(table), dest_(out + s.pos), nextFree_(s.nextFreeCode), previousCode_(s.previousCode),
        previousTail_(s.previousTail),
        previousFields_(LzwTailEntry::pack(s.previousLength, s.previousFront, 0, s.firstByte, 0)) {}

  // Groups until one of the stops; true when it stopped at a group boundary
  // for a full block only. makeLimit: with Make, a whole group makes its 8
  // entries below it.
  PELLORY_LZW_INLINE bool run(PackedSource &source, LzwCodeReader &reader,
                              const std::uint8_t *blockEnd, unsigned makeLimit);

  // The loop's state back into s.
  void save(LzwStrings &s, const std::uint8_t *out) const {
    s.pos = static_cast<std::size_t>(dest_ - out);
    s.nextFreeCode = nextFree_;
    s.previousCode = previousCode_;
    s.previousTail = previousTail_;
    s.previousLength = static_cast<unsigned>(previousFields_ & 0xFFFF);
    s.previousFront = static_cast<unsigned>(previousFields_ >> 16) & 0xFFFF;
    s.firstByte = static_cast<std::uint8_t>(previousFields_ >> 48);
  }

private:
  // The entry that the string delivered last and one more byte make: the
  // tail grows while it has room, else a new tail of that byte starts with
  // the whole string delivered last as its front.
  PELLORY_LZW_INLINE void extended(std::uint64_t byte, std::uint64_t &tail,
                                   std::uint64_t &fields) const {
    const auto k = static_cast<unsigned>(previousFields_ & 7);
    const std::uint64_t room = 0 - std::uint64_t{k != 0};
    tail = (previousTail_ & room) | tailByteAt(byte, k);
    fields = ((previousFields_ & (0x00FF00000000FFFFull | (0xFFFF0000ull & room))) + 1) |
             ((std::uint64_t{previousCode_} << 16) & ~room) | std::uint64_t{previousCode_} << 32 |
             byte << 56;
  }

  // One code: false when it is neither known nor the code about to be made.
  PELLORY_LZW_INLINE bool step(unsigned code) {
    std::uint64_t tail = t_[code].tail;
    std::uint64_t fields = t_[code].fields;
    if ((fields & 0xFFFF) == 0) [[unlikely]] {
      if (!Make || code != nextFree_)
        return false;
      // The code about to be made: the string delivered last and its own
      // first byte, which is the entry this code makes.
      extended((previousFields_ >> 48) & 0xFF, tail, fields);
    }
    writeKnownString(t_, dest_, tail, static_cast<unsigned>(fields & 0xFFFF),
                     static_cast<unsigned>(fields >> 16) & 0xFFFF);
    if constexpr (Make) {
      extended((fields >> 48) & 0xFF, t_[nextFree_].tail, t_[nextFree_].fields);
      ++nextFree_;
    }
    dest_ += fields & 0xFFFF;
    previousCode_ = code;
    previousTail_ = tail;
    previousFields_ = fields;
    return true;
  }

  // The group at g up to its first code of neither kind: how many of its
  // codes were taken, 8 for all.
  PELLORY_LZW_INLINE unsigned decodeGroup(const std::uint8_t *g) {
    unsigned done = 8;
    [&]<std::size_t... J>(std::index_sequence<J...>) PELLORY_LZW_ALWAYS {
      ((step(peekBitsAt(g, J * W, W)) || (done = J, false)) && ...);
    }
    (std::make_index_sequence<8>{});
    return done;
  }

  LzwTailEntry *const t_;
  std::uint8_t *dest_;
  unsigned nextFree_;
  unsigned previousCode_;
  std::uint64_t previousTail_;
  std::uint64_t previousFields_; // the fields of the entry of the string delivered last
};

template <unsigned W, bool Make>
PELLORY_LZW_INLINE bool LzwFastLoop<W, Make>::run(PackedSource &source, LzwCodeReader &reader,
                                                  const std::uint8_t *blockEnd,
                                                  unsigned makeLimit) {
  // A group is read where it was lent while 16 bytes are lent (each code's
  // 4-byte load may reach 3 bytes past the group), else it is taken into a
  // block of its own.
  std::span<const std::uint8_t> lent = source.lendPacked();
  const std::uint8_t *in = lent.data();
  std::size_t left = lent.size();
  std::uint8_t *const own = reader.codeGroup;
  for (;;) {
    if (dest_ >= blockEnd)
      break;
    if (Make && nextFree_ + 8 > makeLimit)
      break;
    if (left >= 16) [[likely]] {
      const unsigned done = decodeGroup(in);
      in += W;
      left -= W;
      if (done < 8) [[unlikely]] {
        reader.holdGroup(in - W, W, done);
        break;
      }
      continue;
    }
    source.dropPacked(static_cast<std::size_t>(in - lent.data()));
    const int got = takeCodeGroup(source, own, W);
    const unsigned done = got == W ? decodeGroup(own) : 0;
    lent = source.lendPacked();
    in = lent.data();
    left = lent.size();
    if (done < 8) {
      reader.holdGroup(own, got, done);
      break;
    }
  }
  source.dropPacked(static_cast<std::size_t>(in - lent.data()));
  return dest_ >= blockEnd && reader.bits.bitCount == 0;
}

} // namespace pellory
