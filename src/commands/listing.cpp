#include <array>
#include <cstring>
#include <string>

#include "commands/commands.h"
#include "shell/shell.h"

namespace pellory {

namespace {

constexpr std::string_view kMonthNames = "JanFebMarAprMayJunJulAugSepOctNovDec";
constexpr std::string_view kHexDigits = "0123456789ABCDEF";
constexpr std::size_t kCurrentNameLimit = 32;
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

// Writes the digits of `value` so that the last one lands just before
// `end`; returns where the first one went.
char *putDigitsBefore(char *end, std::uint64_t value) {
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

// A signed number whose last digit lands just before `end`.
void putNumberBefore(char *end, std::int64_t value) {
  const std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  char *first = putDigitsBefore(end, magnitude);
  if (value < 0)
    first[-1] = '-';
}

std::size_t digitCount(std::uint64_t v) {
  std::size_t n = 1;
  while (v >= 10000) {
    v /= 10000;
    n += 4;
  }
  if (v >= 100) {
    v /= 100;
    n += 2;
  }
  return n + (v >= 10 ? 1 : 0);
}

// One line of the table, built in place on a line of blanks: a blank field
// is a move of the end, a text a copy, a number written straight into its
// columns. A line ends with its newline and goes out in one transfer.
class TableLine {
public:
  TableLine() { std::memset(buffer_, ' ', sizeof buffer_); }

  void text(std::string_view t) {
    std::memcpy(end_, t.data(), t.size());
    end_ += t.size();
  }
  void blanks(std::size_t n) { end_ += n; }
  // The text with blanks in front up to `width`; a wider text whole.
  void right(std::string_view t, std::size_t width) {
    if (t.size() < width)
      blanks(width - t.size());
    text(t);
  }
  // The decimal number with blanks in front up to `width`; a wider one whole.
  void right(std::int64_t value, std::size_t width) {
    const std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    const std::size_t length = (value < 0 ? 1 : 0) + digitCount(magnitude);
    end_ += length < width ? width - length : 0;
    end_ += length;
    putNumberBefore(end_, value);
  }
  char *room(std::size_t n) {
    char *at = end_;
    end_ += n;
    return at;
  }
  // The line with its newline.
  std::string_view ended() {
    *end_ = '\n';
    return {buffer_, static_cast<std::size_t>(end_ + 1 - buffer_)};
  }

private:
  // The widest line: a 31-character name and every number at its widest
  // (20 digits and a sign) is well under this.
  char buffer_[256];
  char *end_ = buffer_;
};

// The Stowage column by method byte; 10 stands for every byte above 9.
constexpr char kStowageNames[11][9] = {"Unknown!", "   --   ", "   --   ", " Packed ",
                                       "Squeezed", "crunched", "crunched", "crunched",
                                       "Crunched", "Squashed", "Unknown!"};

std::string_view stowageName(std::uint8_t method) {
  return {kStowageNames[method <= 9 ? method : 10], 8};
}

// 100 - P x 100 div U, the saving rounded up to a whole percent. 64-bit, so
// nothing wraps however large the lengths.
std::int64_t saving(std::int64_t packed, std::int64_t unpacked) {
  return 100 - (packed * 100) / unpacked;
}

} // namespace

namespace {

void putMacType(char *out, const std::uint8_t *type) {
  for (int i = 0; i < 4; ++i)
    out[i] = type[i] < 32 ? ' ' : static_cast<char>(type[i]);
}

void putHexByte(char *out, std::uint8_t value) {
  out[0] = kHexDigits[(value >> 4) & 15];
  out[1] = kHexDigits[value & 15];
}

void putHexWord(char *out, std::uint16_t value) {
  putHexByte(out, static_cast<std::uint8_t>(value >> 8));
  putHexByte(out + 2, static_cast<std::uint8_t>(value));
}

} // namespace

std::string macTypeText(const std::uint8_t *type) {
  std::string text(4, ' ');
  putMacType(text.data(), type);
  return text;
}

std::string hexByte(std::uint8_t value) {
  std::string text(2, '0');
  putHexByte(text.data(), value);
  return text;
}

std::string hexWord(std::uint16_t value) {
  std::string text(4, '0');
  putHexWord(text.data(), value);
  return text;
}

namespace {

// The line built field by field: right for every record, whatever the width
// of its numbers.
std::string_view buildTableLine(TableLine &line, std::string_view name, const EntryRecord &record,
                                std::uint8_t method) {
  line.text(name);
  line.blanks(name.size() < 13 ? 13 - name.size() : 1);
  if (record.plainArcFlag() == 1) {
    line.right("ibm", 5);
  } else {
    line.blanks(1);
    putMacType(line.room(4), record.macType());
  }
  line.right(record.unpackedLength(), 9);
  line.blanks(2);
  line.text(stowageName(method));
  line.right(record.packedLength(), 9);
  if (record.unpackedLength() != 0)
    line.right(saving(record.packedLength(), record.unpackedLength()), 5);
  else
    line.blanks(5);
  line.blanks(3);

  const unsigned date = record.dosDate();
  const unsigned time = record.dosTime();
  line.right(date & 31, 2);
  const int month = static_cast<int>((date >> 5) & 15);
  int start = 3 * month - 2; // counted from 1
  if (start < 1)
    start = 1;
  std::string_view letters = "";
  if (start <= static_cast<int>(kMonthNames.size()))
    letters = kMonthNames.substr(static_cast<std::size_t>(start - 1), 3);
  line.right(letters, 4);
  line.right(((date >> 9) + 80) % 100, 3);
  const unsigned hour = time >> 11;
  line.right(hour <= 12 ? hour : hour - 12, 4);
  const unsigned minute = (time >> 5) & 63;
  if (minute < 10) {
    line.text(":0");
    line.right(minute, 1);
  } else {
    line.text(":");
    line.right(minute, 2);
  }
  line.text(hour <= 12 ? "a" : "p");
  line.blanks(3);
  putHexWord(line.room(4), record.crc());
  return line.ended();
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

// The columns from the Kind column to the end of the CRC.
constexpr std::size_t kFieldColumns = 65;

} // namespace

// Almost every line has lengths that fit their columns; such a line is laid
// out at fixed columns after the name, each field written in place on a line
// of blanks. A line with a negative or wider length, or a wider saving, is
// built field by field.
void Commands::listEntryLine(const CurrentEntry &entry) {
  const EntryRecord &record = entry.record;
  std::string_view name = shownName();
  if (name.size() > kListedNameLimit)
    name = name.substr(0, kListedNameLimit);
  const std::int32_t unpacked = record.unpackedLength();
  const std::int32_t packed = record.packedLength();
  std::int64_t percent = 0;
  if (unpacked != 0)
    percent = saving(packed, unpacked);
  if (unpacked < 0 || unpacked > 999999999 || packed < 0 || packed > 999999999 || percent < -9999 ||
      percent > 99999) {
    TableLine line;
    shell_.printEndedLine(buildTableLine(line, name, record, entry.entryMethod));
    return;
  }

  // The name, blanks up to column 13 (at least one), then the fields from f.
  char out[kListedNameLimit + 1 + kFieldColumns + 1];
  std::memset(out, ' ', sizeof out);
  std::memcpy(out, name.data(), name.size());
  char *const f = out + (name.size() < 13 ? 13 : name.size() + 1);
  if (record.plainArcFlag() == 1)
    std::memcpy(f + 2, "ibm", 3);
  else
    putMacType(f + 1, record.macType());
  putDigitsBefore(f + 14, static_cast<std::uint32_t>(unpacked));
  std::memcpy(f + 16, stowageName(entry.entryMethod).data(), 8);
  putDigitsBefore(f + 33, static_cast<std::uint32_t>(packed));
  if (unpacked != 0)
    putNumberBefore(f + 38, percent);

  const unsigned date = record.dosDate();
  const unsigned time = record.dosTime();
  putRightPair(f + 41, date & 31);
  const unsigned month = (date >> 5) & 15;
  if (month <= 12)
    std::memcpy(f + 44, kMonthNames.data() + 3 * (month == 0 ? 0 : month - 1), 3);
  putRightPair(f + 48, ((date >> 9) + 80) % 100);
  const unsigned hour = time >> 11;
  putRightPair(f + 52, hour <= 12 ? hour : hour - 12);
  const unsigned minute = (time >> 5) & 63;
  f[54] = ':';
  f[55] = kDigitPairs[minute * 2];
  f[56] = kDigitPairs[minute * 2 + 1];
  f[57] = hour <= 12 ? 'a' : 'p';
  putHexWord(f + 61, record.crc());
  f[kFieldColumns] = '\n';
  shell_.printEndedLine({out, static_cast<std::size_t>(f + kFieldColumns + 1 - out)});
}

void Commands::listArchive() {
  archive_.openArchive();
  std::int64_t entryCount = 0;
  std::int64_t totalLength = 0;
  std::int64_t totalPacked = 0;
  shell_.printLine("Name          Kind  Length   Stowage   ArcSize   %    Date       Time    CRC");
  shell_.printLine("------------  ----  -------  --------  -------  ----  ---------  ------  ----");
  const EntryRecord &record = entry_.record;
  while (archive_.readEntryHeader(entry_)) {
    entry_.currentName.assign(entryName(record).substr(0, kCurrentNameLimit));
    if (isSelected(entry_.currentName)) {
      listEntryLine(entry_);
      ++entryCount;
      totalLength += record.unpackedLength();
      totalPacked += record.packedLength();
    }
    archive_.skipArchiveBytes(record.packedLength());
  }
  archive_.closeArchive();
  shell_.printLine("------------        -------            -------  ----");
  TableLine line;
  line.text("Total ");
  line.right(entryCount, 6);
  line.blanks(6);
  line.right(totalLength, 9);
  line.blanks(2);
  if (totalLength > 0) {
    line.right(totalPacked, 17);
    line.right(saving(totalPacked, totalLength), 5);
    line.text("%  ");
  }
  shell_.printEndedLine(line.ended());
}

} // namespace pellory
