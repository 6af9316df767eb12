#include <string>

#include "commands/commands.h"
#include "shell/shell.h"

namespace pellory {

namespace {

constexpr std::string_view kMonthNames = "JanFebMarAprMayJunJulAugSepOctNovDec";
constexpr std::string_view kHexDigits = "0123456789ABCDEF";
constexpr std::size_t kCurrentNameLimit = 32;
constexpr std::size_t kListedNameLimit = 31;

// The value's text with blanks in front up to `width`; a wider text whole.
void appendRight(std::string &line, std::string_view text, std::size_t width) {
  if (text.size() < width)
    line.append(width - text.size(), ' ');
  line.append(text);
}

void appendRight(std::string &line, std::int64_t value, std::size_t width) {
  appendRight(line, std::to_string(value), width);
}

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

std::string macTypeText(const std::uint8_t *type) {
  std::string text(4, ' ');
  for (int i = 0; i < 4; ++i)
    if (type[i] >= 32)
      text[static_cast<std::size_t>(i)] = static_cast<char>(type[i]);
  return text;
}

std::string hexByte(std::uint8_t value) {
  return {kHexDigits[(value >> 4) & 15], kHexDigits[value & 15]};
}

std::string hexWord(std::uint16_t value) {
  return hexByte(static_cast<std::uint8_t>(value >> 8)) + hexByte(static_cast<std::uint8_t>(value));
}

void Commands::listEntryLine(const EntryRecord &record) {
  std::string line;
  line.reserve(96);
  std::string name = entryName(record).substr(0, kListedNameLimit);
  line += name;
  line.append(name.size() < 13 ? 13 - name.size() : 1, ' ');
  if (record.plainArcFlag() == 1)
    appendRight(line, "ibm", 5);
  else
    appendRight(line, macTypeText(record.macType()), 5);
  appendRight(line, record.unpackedLength(), 9);
  line += "  ";
  line += stowageName(archive_.entryMethod);
  appendRight(line, record.packedLength(), 9);
  if (record.unpackedLength() != 0)
    appendRight(line, saving(record.packedLength(), record.unpackedLength()), 5);
  else
    line += "     ";
  line += "   ";

  const unsigned date = record.dosDate();
  const unsigned time = record.dosTime();
  appendRight(line, date & 31, 2);
  const int month = static_cast<int>((date >> 5) & 15);
  int start = 3 * month - 2; // counted from 1
  if (start < 1)
    start = 1;
  std::string_view letters;
  if (start <= static_cast<int>(kMonthNames.size()))
    letters = kMonthNames.substr(static_cast<std::size_t>(start - 1), 3);
  appendRight(line, letters, 4);
  appendRight(line, ((date >> 9) + 80) % 100, 3);
  const unsigned hour = time >> 11;
  appendRight(line, hour <= 12 ? hour : hour - 12, 4);
  const unsigned minute = (time >> 5) & 63;
  if (minute < 10) {
    line += ":0";
    line += static_cast<char>('0' + minute);
  } else {
    line += ':';
    appendRight(line, minute, 2);
  }
  line += hour <= 12 ? 'a' : 'p';
  appendRight(line, hexWord(record.crc()), 7);
  shell_.printLine(line);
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
    currentName = entryName(record).substr(0, kCurrentNameLimit);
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
  std::string line = "Total ";
  appendRight(line, entryCount, 6);
  line += "      ";
  appendRight(line, totalLength, 9);
  line += "  ";
  if (totalLength > 0) {
    appendRight(line, totalPacked, 17);
    appendRight(line, saving(totalPacked, totalLength), 5);
    line += "%  ";
  }
  shell_.printLine(line);
}

} // namespace pellory
