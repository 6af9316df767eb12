#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <type_traits>

#include "commands/commands.h"
#include "platform/dos_date_time.h"

namespace pellory {

// What a line shows of an entry, taken from its record (the layout pellory.h
// gives): every field at once, as a listing of many entries reads them.
struct ListedEntry {
  explicit ListedEntry(const pellory_entry *entry)
      : record(pellory_entry_record(entry)), method(pellory_entry_method(entry)),
        packed(signed32(record + PELLORY_RECORD_PACKED_LENGTH)),
        unpacked(signed32(record + PELLORY_RECORD_UNPACKED_LENGTH)) {}
  static std::int32_t signed32(const unsigned char *p) {
    return static_cast<std::int32_t>(std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                     std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
  }
  std::uint16_t word(int at) const {
    return static_cast<std::uint16_t>(record[at] | record[at + 1] << 8);
  }
  const unsigned char *const record;
  const int method;
  const std::int64_t packed;
  const std::int64_t unpacked;
};

namespace {

constexpr std::string_view kMonthNames = "JanFebMarAprMayJunJulAugSepOctNovDec";
constexpr std::string_view kHexDigits = "0123456789ABCDEF";
constexpr std::size_t kListedNameLimit = 31;
// "00" to "99", two characters each.
constexpr char kDigitPairs[] = "00010203040506070809"
                               "10111213141516171819"
                               "20212223242526272829"
                               "30313233343536373839"
                               "40414243444546474849"
                               "50515253545556575859"
                               "60616263646566676869"
                               "70717273747576777879"
                               "80818283848586878889"
                               "90919293949596979899";
// 10 to the power of n.
constexpr auto kPowersOfTen = [] {
  std::array<std::int64_t, 19> powers{};
  powers[0] = 1;
  for (std::size_t n = 1; n < powers.size(); ++n)
    powers[n] = powers[n - 1] * 10;
  return powers;
}();

// Writes the digits of `value` so that the last one lands just before
// `end`; returns where the first one went.
template <typename Unsigned> char *putDigitsBefore(char *end, Unsigned value) {
  while (value >= 100) {
    const auto pair = static_cast<std::size_t>(value % 100) * 2;
    value /= 100;
    end -= 2;
    end[0] = kDigitPairs[pair];
    end[1] = kDigitPairs[pair + 1];
  }
  if (value >= 10) {
    end -= 2;
    end[0] = kDigitPairs[value * 2];
    end[1] = kDigitPairs[value * 2 + 1];
  } else {
    *--end = static_cast<char>('0' + value);
  }
  return end;
}

std::uint64_t magnitude(std::int64_t value) {
  return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

// How many characters the decimal number takes, its "-" included.
std::size_t decimalLength(std::int64_t value) {
  std::size_t length = value < 0 ? 2 : 1;
  for (std::uint64_t v = magnitude(value); v >= 10; v /= 10)
    ++length;
  return length;
}

// A line of the table is laid out from left to right on a line of blanks,
// each field written at the next free column, which the writer returns. A
// field of width w takes the next w columns, its value right-aligned in
// them; a number wider than its field is written whole and moves the rest
// of the line right. The line is made in place, in the room standard output
// holds for it, and printed with its newline.
//
// The widest line, a 31-character name and every number at its widest, is
// 110 characters with its newline.
constexpr std::size_t kLineRoom = 128;

struct Line {
  explicit Line(Platform &platform) : platform_(platform), text(platform.reserveText(kLineRoom)) {
    std::memset(text, ' ', kLineRoom);
  }
  void print(char *end) {
    *end = '\n';
    platform_.printReserved(static_cast<std::size_t>(end + 1 - text));
  }
  Platform &platform_;
  char *const text;
};

// The name at the front of the line, followed by blanks to the Kind column.
// The name is the record's first bytes (the name as the listing shows it is
// at most 31 bytes, and the record has 86), so 32 bytes can be taken from
// the record whatever the name's length; the blanks then go over those
// behind it.
constexpr std::size_t kNameCopy = 32;
char *putName(char *line, const unsigned char *record, std::size_t length, bool masked) {
  std::memcpy(line, record + PELLORY_RECORD_FILE_NAME, kNameCopy);
  std::memset(line + length, ' ', kNameCopy);
  if (masked)
    for (std::size_t i = 0; i < length; ++i)
      line[i] = maskedChar(line[i]);
  return line + (length < 13 ? 13 : length + 1);
}

char *putText(char *at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// A decimal number, with a "-" when negative, right-aligned in `width`
// columns; a number wider than that is written whole.
char *putAnyNumber(char *at, std::int64_t value, std::size_t width) {
  char *const end = at + std::max(width, decimalLength(value));
  char *first = putDigitsBefore(end, magnitude(value));
  if (value < 0)
    first[-1] = '-';
  return end;
}

// The same; the usual number, not negative and narrower than its field (at
// most 18 columns), is written straight into it.
template <typename Signed> inline char *putNumber(char *at, Signed value, std::size_t width) {
  if (value < 0 || value >= kPowersOfTen[width]) [[unlikely]]
    return putAnyNumber(at, value, width);
  putDigitsBefore(at + width, static_cast<std::make_unsigned_t<Signed>>(value));
  return at + width;
}

// The Stowage column by method byte; 10 stands for every byte above 9.
constexpr char kStowageNames[11][9] = {"Unknown!", "   --   ", "   --   ", " Packed ",
                                       "Squeezed", "crunched", "crunched", "crunched",
                                       "Crunched", "Squashed", "Unknown!"};

std::string_view stowageName(int method) {
  return {kStowageNames[method >= 0 && method <= 9 ? method : 10], 8};
}

// 100 - P x 100 div U, the saving rounded up to a whole percent. 64-bit, so
// nothing wraps however large the lengths.
std::int64_t saving(std::int64_t packed, std::int64_t unpacked) {
  return 100 - (packed * 100) / unpacked;
}

// The Kind column: "ibm" for a plain ARC entry, else the Mac type with each
// byte below 32 shown as a blank.
constexpr std::size_t kKindColumns = 5;
void putKind(char *out, const ListedEntry &entry) {
  if (entry.record[PELLORY_RECORD_PLAIN_ARC_FLAG] == 1) {
    std::memcpy(out + 2, "ibm", 3);
    return;
  }
  const unsigned char *type = entry.record + PELLORY_RECORD_MAC_TYPE;
  for (int i = 0; i < 4; ++i)
    out[1 + i] = type[i] < 32 ? ' ' : static_cast<char>(type[i]);
}

// 0 to 99 right-aligned in two columns: " 0" to "99".
constexpr auto kRightPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t v = 0; v < 100; ++v) {
    pairs[2 * v] = v < 10 ? ' ' : static_cast<char>('0' + v / 10);
    pairs[2 * v + 1] = static_cast<char>('0' + v % 10);
  }
  return pairs;
}();

void putRightPair(char *out, unsigned v) {
  out[0] = kRightPairs[2 * v];
  out[1] = kRightPairs[2 * v + 1];
}

// 00h to FFh, two hex digits each.
constexpr auto kHexPairs = [] {
  std::array<char, 512> pairs{};
  for (std::size_t v = 0; v < 256; ++v) {
    pairs[2 * v] = kHexDigits[v >> 4];
    pairs[2 * v + 1] = kHexDigits[v & 15];
  }
  return pairs;
}();

void putHexByte(char *out, unsigned value) {
  std::memcpy(out, kHexPairs.data() + 2 * value, 2);
}

// From the blanks in front of the Date column to the end of the CRC:
// "   dd Mmm yy hh:mma   CRC". The date and time fields the words can hold
// all fit their columns (a day of 0 to 31, an hour of 0 to 31 shown as 0 to
// 19), so these columns never move against each other.
constexpr std::size_t kDateToCrcColumns = 27;
void putDateTimeAndCrc(char *out, DosDateTime when, std::uint16_t crc) {
  putRightPair(out + 3, when.day());
  // Month 1 to 12 by name; 0 shows January, 13 to 15 nothing.
  const unsigned month = when.month();
  if (month <= 12)
    std::memcpy(out + 6, kMonthNames.data() + 3 * (month == 0 ? 0 : month - 1), 3);
  putRightPair(out + 10, (when.year() - 1900) % 100);
  const unsigned hour = when.hour();
  putRightPair(out + 14, hour <= 12 ? hour : hour - 12);
  out[16] = ':';
  out[17] = kDigitPairs[when.minute() * 2];
  out[18] = kDigitPairs[when.minute() * 2 + 1];
  out[19] = hour <= 12 ? 'a' : 'p';
  putHexByte(out + 23, crc >> 8);
  putHexByte(out + 25, crc & 0xFF);
}

} // namespace

void Commands::listEntryLine(const ListedEntry &entry) {
  Line line(platform_);
  char *at =
      putName(line.text, entry.record,
              std::min(pellory_entry_name_length(entry_), kListedNameLimit), outputIsTerminal_);
  putKind(at, entry);
  at = putNumber(at + kKindColumns, entry.unpacked, 9);
  at = putText(at + 2, stowageName(entry.method));
  at = putNumber(at, entry.packed, 9);
  // An entry of length 0 has no saving: its five columns stay blank.
  if (entry.unpacked != 0)
    at = putNumber(at, saving(entry.packed, entry.unpacked), 5);
  else
    at += 5;
  putDateTimeAndCrc(at, {entry.word(PELLORY_RECORD_DOS_DATE), entry.word(PELLORY_RECORD_DOS_TIME)},
                    entry.word(PELLORY_RECORD_CRC));
  line.print(at + kDateToCrcColumns);
}

// Flattened, the line of each entry written in the loop: a listing of small
// entries costs a few tens of nanoseconds an entry, calls counting.
[[gnu::flatten]] void Commands::listArchive() {
  std::int64_t entryCount = 0;
  std::int64_t totalLength = 0;
  std::int64_t totalPacked = 0;
  openArchive();
  printLine("Name          Kind  Length   Stowage   ArcSize   %    Date       Time    CRC");
  printLine("------------  ----  -------  --------  -------  ----  ---------  ------  ----");
  while (readNextEntry()) {
    if (isSelected()) {
      const ListedEntry entry(entry_);
      listEntryLine(entry);
      ++entryCount;
      totalLength += entry.unpacked;
      totalPacked += entry.packed;
    }
  }
  closeArchive(); // before the footer
  printLine("------------        -------            -------  ----");
  Line line(platform_);
  char *at = putText(line.text, "Total ");
  at = putNumber(at, entryCount, 6) + 6;
  at = putNumber(at, totalLength, 9) + 2;
  if (totalLength > 0) {
    at = putNumber(at, totalPacked, 17);
    at = putNumber(at, saving(totalPacked, totalLength), 5);
    at = putText(at, "%  ");
  }
  line.print(at);
  reportUnmatchedSpecs();
}

} // namespace pellory
