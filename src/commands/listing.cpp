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

// One line of the table, built in place. The pieces are a few characters
// each: plain loops over a local pointer beat library calls (and a stored
// character can then not be taken to change the line's length).
class TableLine {
public:
  void text(std::string_view t) {
    char *p = end_;
    for (char c : t)
      *p++ = c;
    end_ = p;
  }
  void blanks(std::size_t n) {
    char *p = end_;
    for (std::size_t i = 0; i < n; ++i)
      *p++ = ' ';
    end_ = p;
  }
  // The text with blanks in front up to `width`; a wider text whole.
  void right(std::string_view t, std::size_t width) {
    if (t.size() < width)
      blanks(width - t.size());
    text(t);
  }
  void right(std::int64_t value, std::size_t width) {
    char digits[24];
    char *const last = digits + sizeof digits;
    char *first = last;
    std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    do {
      *--first = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
      *--first = '-';
    right(std::string_view(first, static_cast<std::size_t>(last - first)), width);
  }
  char *room(std::size_t n) {
    char *at = end_;
    end_ += n;
    return at;
  }
  std::string_view view() const { return {buffer_, static_cast<std::size_t>(end_ - buffer_)}; }

private:
  char buffer_[256];
  char *end_ = buffer_;
};

std::string_view stowageName(std::uint8_t method) {
  switch (method) {
  case OldStored:
  case Stored:
    return "   --   ";
  case Packed:
    return " Packed ";
  case Squeezed:
    return "Squeezed";
  case OldCrunched5:
  case OldCrunched6:
  case OldCrunched7:
    return "crunched";
  case Crunched:
    return "Crunched";
  case Squashed:
    return "Squashed";
  default:
    return "Unknown!";
  }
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

void Commands::listEntryLine(const EntryRecord &record) {
  TableLine line;
  std::string_view name = currentName;
  if (name.size() > kListedNameLimit)
    name = name.substr(0, kListedNameLimit);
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
  line.text(stowageName(archive_.entryMethod));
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
  shell_.printLine(line.view());
}

void Commands::listArchive() {
  archive_.openArchive();
  std::int64_t entryCount = 0;
  std::int64_t totalLength = 0;
  std::int64_t totalPacked = 0;
  shell_.printLine("Name          Kind  Length   Stowage   ArcSize   %    Date       Time    CRC");
  shell_.printLine("------------  ----  -------  --------  -------  ----  ---------  ------  ----");
  EntryRecord record;
  while (archive_.readEntryHeader(record)) {
    currentName.assign(entryName(record).substr(0, kCurrentNameLimit));
    if (isSelected(currentName)) {
      listEntryLine(record);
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
  shell_.printLine(line.view());
}

} // namespace pellory
