// The least a listing can cost: bench_listing_floor ARCHIVE
//
// Prints the same table as `pellory l` for an archive of plain ARC headers
// and nothing else (the whole-process benchmark's listing archive), doing only
// the work no listing can skip: it reads the archive in 32 KiB reads, takes
// each header at its place with no checks at all (no search, no Macintosh
// headers, no file specs, no masking, no damaged data), formats each line at
// fixed columns from digit tables, and writes 64 KiB blocks. What Pellory
// costs beyond this floor is the cost of its checks and its generality; what
// the floor costs beyond `cat` is out of reach of any listing.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t kReadSize = 32768;
constexpr std::size_t kOutSize = 65536;
constexpr std::size_t kHeader = 29; // marker, method, name[13], packed, date, time, crc, length

struct Output {
  char bytes[kOutSize];
  std::size_t used = 0;
  void flush() {
    for (std::size_t at = 0; at < used;) {
      const ssize_t n = write(1, bytes + at, used - at);
      if (n <= 0)
        return;
      at += static_cast<std::size_t>(n);
    }
    used = 0;
  }
  char *room(std::size_t n) {
    if (kOutSize - used < n)
      flush();
    return bytes + used;
  }
};

constexpr char kPairs[] = "00010203040506070809101112131415161718192021222324"
                          "25262728293031323334353637383940414243444546474849"
                          "50515253545556575859606162636465666768697071727374"
                          "75767778798081828384858687888990919293949596979899";
constexpr char kHex[] = "0123456789ABCDEF";
constexpr char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
constexpr char kStowage[11][9] = {"Unknown!", "   --   ", "   --   ", " Packed ",
                                  "Squeezed", "crunched", "crunched", "crunched",
                                  "Crunched", "Squashed", "Unknown!"};

// `value` right-aligned so that its last digit lands just before `end`.
void putNumber(char *end, std::uint64_t value) {
  while (value >= 100) {
    end -= 2;
    std::memcpy(end, kPairs + 2 * (value % 100), 2);
    value /= 100;
  }
  if (value >= 10)
    std::memcpy(end - 2, kPairs + 2 * value, 2);
  else
    end[-1] = static_cast<char>('0' + value);
}

std::uint32_t get32(const std::uint8_t *p) {
  return p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
unsigned get16(const std::uint8_t *p) {
  return p[0] | unsigned{p[1]} << 8;
}

// A line's worth of blanks, set 16 bytes a store: a plain memset of this
// size may become a string instruction, slow for short lengths.
using Block = char __attribute__((vector_size(16)));
void blank(char *line) {
  const Block blanks = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                        ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  for (int i = 0; i < 8; ++i)
    std::memcpy(line + 16 * i, &blanks, 16);
}

void putLine(Output &out, const std::uint8_t *h) {
  char *line = out.room(128);
  blank(line);
  std::size_t n = 0;
  while (n < 13 && h[2 + n] != 0)
    ++n;
  std::memcpy(line, h + 2, n);
  char *at = line + (n < 13 ? 13 : n + 1);
  std::memcpy(at + 2, "ibm", 3);
  const std::uint32_t packed = get32(h + 15);
  const std::uint32_t length = get32(h + 25);
  putNumber(at + 14, length);
  std::memcpy(at + 16, kStowage[h[1] <= 9 ? h[1] : 10], 8);
  putNumber(at + 33, packed);
  if (length != 0)
    putNumber(at + 38, 100 - std::uint64_t{packed} * 100 / length);
  char *d = at + 38;
  const unsigned date = get16(h + 19);
  const unsigned time = get16(h + 21);
  const unsigned day = date & 31, month = (date >> 5) & 15, year = (1980 + (date >> 9)) % 100;
  const unsigned hour = time >> 11, minute = (time >> 5) & 63;
  d[3] = day < 10 ? ' ' : kPairs[2 * day];
  d[4] = kPairs[2 * day + 1];
  if (month <= 12)
    std::memcpy(d + 6, kMonths + 3 * (month == 0 ? 0 : month - 1), 3);
  std::memcpy(d + 10, kPairs + 2 * year, 2);
  const unsigned h12 = hour <= 12 ? hour : hour - 12;
  d[14] = h12 < 10 ? ' ' : kPairs[2 * h12];
  d[15] = kPairs[2 * h12 + 1];
  d[16] = ':';
  std::memcpy(d + 17, kPairs + 2 * minute, 2);
  d[19] = hour <= 12 ? 'a' : 'p';
  const unsigned crc = get16(h + 23);
  d[23] = kHex[crc >> 12];
  d[24] = kHex[(crc >> 8) & 15];
  d[25] = kHex[(crc >> 4) & 15];
  d[26] = kHex[crc & 15];
  d[27] = '\n';
  out.used += static_cast<std::size_t>(d + 28 - line);
}

void putText(Output &out, const char *text) {
  const std::size_t n = std::strlen(text);
  std::memcpy(out.room(n), text, n);
  out.used += n;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fputs("usage: bench_listing_floor ARCHIVE\n", stderr);
    return 2;
  }
  const int fd = open(argv[1], O_RDONLY);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  static Output out;
  static std::uint8_t buffer[kReadSize];
  std::size_t have = 0, at = 0;
  bool atEnd = false;
  std::uint64_t skip = 0, count = 0, total = 0, totalPacked = 0;
  putText(out, "Pellory:   Extract Ombrix'ed files on IBM/MS-DOS machines, Vers.1.1a\n"
               "       :   Lists and extracts Macintosh ARC archives on this machine.\n\n"
               "Name          Kind  Length   Stowage   ArcSize   %    Date       Time    CRC\n"
               "------------  ----  -------  --------  -------  ----  ---------  ------  ----\n");
  for (;;) {
    if (have - at < kHeader && !atEnd) {
      std::memmove(buffer, buffer + at, have - at);
      have -= at;
      at = 0;
      const ssize_t n = read(fd, buffer + have, kReadSize - have);
      atEnd = n <= 0;
      have += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    if (skip > 0) {
      const std::size_t n = have - at < skip ? have - at : static_cast<std::size_t>(skip);
      at += n;
      skip -= n;
      if (skip > 0 && !atEnd)
        continue;
    }
    if (have - at < kHeader) {
      if (atEnd)
        break;
      continue;
    }
    const std::uint8_t *h = buffer + at;
    if (h[1] == 0)
      break;
    putLine(out, h);
    ++count;
    total += get32(h + 25);
    totalPacked += get32(h + 15);
    skip = get32(h + 15);
    at += kHeader;
  }
  close(fd);
  char footer[160];
  if (total > 0)
    std::snprintf(footer, sizeof footer, "Total %6llu%15llu%19llu%5llu%%  \n",
                  static_cast<unsigned long long>(count), static_cast<unsigned long long>(total),
                  static_cast<unsigned long long>(totalPacked),
                  static_cast<unsigned long long>(100 - totalPacked * 100 / total));
  else
    std::snprintf(footer, sizeof footer, "Total %6llu%15llu  \n",
                  static_cast<unsigned long long>(count), static_cast<unsigned long long>(total));
  putText(out, "------------        -------            -------  ----\n");
  putText(out, footer);
  out.flush();
  return 0;
}
