/* The bench's api line: every entry of an archive read through
 * pellory_read_data into a 64 KiB buffer, the bytes thrown away. Prints a
 * line for each entry, its name, the bytes read and the verdict, so that the
 * bench can check what was read.
 *   bench_read_data ARCHIVE
 */
#include <pellory.h>
#include <stdio.h>

int main(int argc, char **argv) {
  static unsigned char buffer[64 * 1024];
  pellory_archive *archive;
  pellory_entry *entry;
  int status;
  if (argc != 2) {
    fprintf(stderr, "usage: bench_read_data ARCHIVE\n");
    return 2;
  }
  archive = pellory_archive_new();
  if (archive == NULL || pellory_open_filename(archive, argv[1]) != PELLORY_OK) {
    fprintf(stderr, "bench_read_data: %s\n", pellory_error_string(archive));
    return 2;
  }
  while ((status = pellory_next_entry(archive, &entry)) == PELLORY_OK || status == PELLORY_WARN) {
    long long n, total = 0;
    while ((n = pellory_read_data(archive, buffer, sizeof buffer)) > 0)
      total += n;
    printf("%s %lld %s\n", pellory_entry_name(entry), total, n == 0 ? "ok" : "failed");
  }
  pellory_archive_free(archive);
  return status == PELLORY_EOF ? 0 : 2;
}
