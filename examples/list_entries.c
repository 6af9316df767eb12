/* list_entries: lists an Ombrix archive through libpellory.
 *
 *   list_entries [-t] ARCHIVE      (ARCHIVE "-": standard input)
 *
 * One line for each entry: its name, Macintosh type ("ibm" for a plain ARC
 * entry), packing method, unpacked and packed lengths, date and time (the
 * entry's MS-DOS date and time words, as stored) and CRC-16. With -t every
 * entry's data are read as well, and the line ends in the verdict: "ok",
 * "CRC failed" or "not decoded".
 *
 * Build it against the installed library:
 *
 *   cc -o list_entries list_entries.c $(pkg-config --cflags --libs pellory)
 *
 * Exit status: 0, 1 when a warning was given, 2 when the archive could not
 * be read to its end.
 */
#include <stdio.h>
#include <string.h>

#include <pellory.h>

static const char *method_name(int method) {
  switch (method) {
  case 2:
    return "stored";
  case 3:
    return "packed";
  case 4:
    return "squeezed";
  case 5:
  case 6:
  case 7:
    return "old crunch";
  case 8:
    return "crunched";
  case 9:
    return "squashed";
  default:
    return "unknown";
  }
}

/* Bytes that would drive a terminal are shown as '?'. */
static void print_text(const unsigned char *text, size_t size, int width) {
  size_t i;
  for (i = 0; i < size && text[i] != '\0'; ++i)
    putchar(text[i] < 32 || text[i] == 127 ? '?' : text[i]);
  for (; (int)i < width; ++i)
    putchar(' ');
}

/* Reads the current entry's data to their end and gives the verdict. */
static int test_entry(pellory_archive *archive, const char **verdict) {
  static unsigned char buffer[65536];
  long long n;
  while ((n = pellory_read_data(archive, buffer, sizeof buffer)) > 0)
    continue;
  if (n == 0)
    *verdict = "ok";
  else if (n == PELLORY_WARN)
    *verdict = "CRC failed";
  else if (n == PELLORY_FAILED)
    *verdict = "not decoded";
  return (int)n;
}

int main(int argc, char **argv) {
  pellory_archive *archive;
  pellory_entry *entry;
  const char *path;
  int test = 0, status, exit_status = 0;
  long entries = 0;

  if (argc == 3 && strcmp(argv[1], "-t") == 0)
    test = 1;
  if (argc != 2 + test) {
    fprintf(stderr, "usage: list_entries [-t] ARCHIVE\n");
    return 2;
  }
  path = argv[1 + test];

  archive = pellory_archive_new();
  if (archive == NULL) {
    fprintf(stderr, "list_entries: out of memory\n");
    return 2;
  }
  if (strcmp(path, "-") == 0)
    status = pellory_open_fd(archive, 0);
  else
    status = pellory_open_filename(archive, path);

  if (status == PELLORY_OK)
    printf("%-32s Type Method       Length   Packed Date       Time     CRC\n", "Name");
  while (status == PELLORY_OK) {
    unsigned date, time;
    const char *verdict = "";
    status = pellory_next_entry(archive, &entry);
    if (status == PELLORY_WARN) {
      /* Bytes were passed over in front of this entry's header. */
      printf("warning: %s (%lld bytes passed over)\n", pellory_error_string(archive),
             pellory_skipped_bytes(archive));
      exit_status = 1;
    } else if (status != PELLORY_OK) {
      break; /* PELLORY_EOF, or PELLORY_FATAL */
    }
    ++entries;
    if (test) {
      status = test_entry(archive, &verdict);
      if (status == PELLORY_WARN || status == PELLORY_FAILED)
        exit_status = 1;
      else if (status == PELLORY_FATAL)
        break;
    }
    status = PELLORY_OK;

    print_text((const unsigned char *)pellory_entry_name(entry), 79, 32);
    putchar(' ');
    if (pellory_entry_plain_arc_flag(entry) == 1)
      print_text((const unsigned char *)"ibm", 3, 4);
    else
      print_text(pellory_entry_mac_type(entry), 4, 4);
    date = pellory_entry_dos_date(entry);
    time = pellory_entry_dos_time(entry);
    printf(" %-10s %8lld %8lld %04u-%02u-%02u %02u:%02u:%02u %04X%s%s\n",
           method_name(pellory_entry_method(entry)), pellory_entry_unpacked_length(entry),
           pellory_entry_packed_length(entry), (date >> 9) + 1980, (date >> 5) & 15, date & 31,
           time >> 11, (time >> 5) & 63, (time & 31) * 2, pellory_entry_crc(entry),
           *verdict != '\0' ? " " : "", verdict);
  }

  if (status == PELLORY_EOF) {
    printf("%ld entries\n", entries);
  } else {
    /* PELLORY_FATAL: only the error functions and the free may follow. */
    int error = pellory_errno(archive);
    if (error != 0)
      fprintf(stderr, "list_entries: %s: %s (%s)\n", path, pellory_error_string(archive),
              strerror(error));
    else
      fprintf(stderr, "list_entries: %s: %s\n", path, pellory_error_string(archive));
    exit_status = 2;
  }
  pellory_archive_free(archive);
  return exit_status;
}
