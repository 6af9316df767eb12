/* libpellory: reads the archives made by Ombrix, the Macintosh archiver.
 *
 * An Ombrix archive is an ARC archive whose entries may carry a Macintosh
 * header (the Mac file name and four-character type) in front of a plain ARC
 * header. The library walks an archive's entries in order and hands out each
 * entry's decoded bytes: stored, packed (run-length), squeezed (Huffman),
 * crunched (12-bit LZW) and squashed (13-bit LZW) data, unGarbled with a
 * password, checked against the entry's CRC-16, with a linefeed added after
 * every carriage return of a Macintosh TEXT file when asked.
 *
 *   pellory_archive *a = pellory_archive_new();
 *   pellory_entry *e;
 *   char buf[65536];
 *   long long n;
 *   int status;
 *   if (pellory_open_filename(a, "OLD.ARC") == PELLORY_OK)
 *     while ((status = pellory_next_entry(a, &e)) == PELLORY_OK ||
 *            status == PELLORY_WARN) {
 *       ... pellory_entry_name(e) ...
 *       while ((n = pellory_read_data(a, buf, sizeof buf)) > 0)
 *         ... n bytes at buf ...
 *       ... n is 0, or a status: PELLORY_WARN for a failed CRC ...
 *     }
 *   pellory_archive_free(a);
 *
 * Nothing here prints, reads standard input unasked, exits or keeps global
 * state. Each pellory_archive is used by one thread at a time; separate
 * archives may be used at once from any threads.
 */
#ifndef PELLORY_H
#define PELLORY_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__) || defined(__clang__)
#define PELLORY_API __attribute__((visibility("default")))
#else
#define PELLORY_API
#endif

/* Status codes. A count of bytes is 0 or more; every status but PELLORY_OK
 * and PELLORY_EOF is below 0. */
#define PELLORY_OK 0
#define PELLORY_EOF 1        /* no further entry */
#define PELLORY_WARN (-20)   /* the call did its work, with a problem to report */
#define PELLORY_FAILED (-25) /* this entry cannot be read; the next ones may */
#define PELLORY_FATAL (-30)  /* the archive cannot be read on */

typedef struct pellory_archive pellory_archive;
typedef struct pellory_entry pellory_entry;

/* The library's version, "1.1a". */
PELLORY_API const char *pellory_version(void);

/* A new archive object; NULL only when memory runs out. */
PELLORY_API pellory_archive *pellory_archive_new(void);
/* Closes what the archive opened and frees it. NULL is allowed. */
PELLORY_API void pellory_archive_free(pellory_archive *archive);

/* Settings, made before an open; each returns PELLORY_OK (PELLORY_FAILED
 * once an archive is open). */

/* The password to unGarble with: its bytes as given; NULL or "" for none.
 * (The pellory command upper-cases its password before it hands it on.) */
PELLORY_API int pellory_set_password(pellory_archive *archive, const char *password);
/* Whether a linefeed is added after every carriage return of an entry of
 * Macintosh type TEXT: on (1) by default, off with 0. */
PELLORY_API int pellory_set_linefeeds(pellory_archive *archive, int add);
/* The size of each read of the archive, 1 to 1048576 bytes (PELLORY_FAILED
 * outside them); 32767 by default. */
PELLORY_API int pellory_set_read_size(pellory_archive *archive, size_t size);
/* The name that the error "NAME is not an archive" gives; empty by default,
 * and the path itself for pellory_open_filename. */
PELLORY_API int pellory_set_archive_name(pellory_archive *archive, const char *name);

/* Opening. Each returns PELLORY_OK, or PELLORY_FATAL with the error string
 * (and pellory_errno) set. An archive is opened once: a second open returns
 * PELLORY_FAILED, "The archive is open already.", and changes nothing. */

/* Opens exactly the file of that name for reading. A name that cannot be
 * opened as a file to read, a folder included, gives "Can't open archive
 * file." and the open's errno (EISDIR for a folder). */
PELLORY_API int pellory_open_filename(pellory_archive *archive, const char *path);
/* Reads from the descriptor, which may be a pipe; moves it forward with
 * lseek where it can. It never seeks back and never closes the descriptor.
 * Nothing is read at the open. */
PELLORY_API int pellory_open_fd(pellory_archive *archive, int fd);
/* Reads the archive from memory; the bytes must stay valid until the free. */
PELLORY_API int pellory_open_memory(pellory_archive *archive, const void *data, size_t size);
/* Reads through a callback: it returns a count from 1 to size, 0 at the end
 * of the data, or a value below 0 for a failed read. It is never asked for
 * 0 bytes. Nothing is read at the open. */
PELLORY_API int pellory_open_callback(pellory_archive *archive,
                                      long long (*read)(void *user, void *buffer, size_t size),
                                      void *user);
/* The same, with a second callback that moves the archive forward by
 * `count` bytes (1 or more) without reading them: it returns `count`, a
 * value from 0 to count - 1 when it moved that far and the rest is to be
 * read and dropped, or a value below 0 for a failed move. NULL for skip is
 * pellory_open_callback. */
PELLORY_API int pellory_open_callbacks(pellory_archive *archive,
                                       long long (*read)(void *user, void *buffer, size_t size),
                                       long long (*skip)(void *user, long long count), void *user);

/* Entries. pellory_next_entry moves on to the next entry and returns:
 *   PELLORY_OK     with *entry describing it, valid until the next call of
 *                  pellory_next_entry or the free;
 *   PELLORY_WARN   the same, when the search for the entry's header passed
 *                  over bytes: "An archive entry has a bad header.", and
 *                  pellory_skipped_bytes tells how many;
 *   PELLORY_EOF    at the end-of-archive header or the end of the data, and
 *                  again at every later call;
 *   PELLORY_FATAL  "Invalid header in archive", "NAME is not an archive" or
 *                  "Can't read archive file.";
 *   PELLORY_FAILED "No archive is open." before an open.
 * The entry before is passed over first: by its packed length when none of
 * its data were read, to the end of its packed data when they were read in
 * part, and not at all when they were read to their end. */
PELLORY_API int pellory_next_entry(pellory_archive *archive, pellory_entry **entry);
/* The bytes that the last pellory_next_entry passed over and that a listing
 * reports, or -1 when it reports none (a header stood where the archive
 * was, the data had ended already, or exactly 128 bytes, a MacBinary
 * header, stood before the first header). */
PELLORY_API long long pellory_skipped_bytes(const pellory_archive *archive);

/* The entry's fields, as its header holds them (a plain ARC header is
 * converted into the Macintosh layout). */
/* The name: its bytes up to the first NUL, at most 79, NUL-terminated. */
PELLORY_API const char *pellory_entry_name(const pellory_entry *entry);
/* The name's length in bytes, 0 to 79: strlen of pellory_entry_name. */
PELLORY_API size_t pellory_entry_name_length(const pellory_entry *entry);
/* The Macintosh file type, 4 bytes (four zero bytes for a plain entry). */
PELLORY_API const unsigned char *pellory_entry_mac_type(const pellory_entry *entry);
/* The plain-ARC flag byte, 0 to 255: 1 for a plain ARC header (the listing
 * shows "ibm"), whatever the archive stored for a Macintosh header. */
PELLORY_API int pellory_entry_plain_arc_flag(const pellory_entry *entry);
/* The whole 86-byte record of the entry in the Macintosh header layout,
 * the bytes that are carried but not interpreted included. Numbers in it
 * are little-endian: lengths signed 32-bit, the words unsigned 16-bit. */
PELLORY_API const unsigned char *pellory_entry_record(const pellory_entry *entry);
#define PELLORY_RECORD_SIZE 86
#define PELLORY_RECORD_FILE_NAME 0        /* 32 bytes, NUL-terminated */
#define PELLORY_RECORD_MAC_TYPE 32        /* 4 bytes */
#define PELLORY_RECORD_PLAIN_ARC_FLAG 56  /* 1 byte */
#define PELLORY_RECORD_ARC_HEADER 57      /* the embedded plain header, 29 bytes */
#define PELLORY_RECORD_PACKED_LENGTH 72   /* 4 bytes */
#define PELLORY_RECORD_DOS_DATE 76        /* 2 bytes */
#define PELLORY_RECORD_DOS_TIME 78        /* 2 bytes */
#define PELLORY_RECORD_CRC 80             /* 2 bytes */
#define PELLORY_RECORD_UNPACKED_LENGTH 82 /* 4 bytes */
/* The packing method, 0 to 255, with 1 (old stored) read as 2 (stored):
 * 2 stored, 3 packed, 4 squeezed, 5 to 7 old crunched (not decoded),
 * 8 crunched, 9 squashed, 10 and above unknown (not decoded). */
PELLORY_API int pellory_entry_method(const pellory_entry *entry);
/* The packed and unpacked lengths: signed 32-bit values as stored. */
PELLORY_API long long pellory_entry_packed_length(const pellory_entry *entry);
PELLORY_API long long pellory_entry_unpacked_length(const pellory_entry *entry);
/* The MS-DOS date and time words, and the CRC-16 of the unpacked data. */
PELLORY_API unsigned pellory_entry_dos_date(const pellory_entry *entry);
PELLORY_API unsigned pellory_entry_dos_time(const pellory_entry *entry);
PELLORY_API unsigned pellory_entry_crc(const pellory_entry *entry);
/* The date and time words as seconds since the epoch, read as local time
 * in the TZ in force at the call, by the rule that dates extracted files. */
PELLORY_API long long pellory_entry_mtime(const pellory_entry *entry);

/* The current entry's decoded bytes, in order, with the linefeeds added as
 * set. Returns a count from 1 to size; 0 at the end of the data when the
 * CRC matches; PELLORY_WARN ("File fails CRC check") once the data have
 * ended when it does not; PELLORY_FAILED for a method that is not decoded
 * ("Old packing method. Use Ombrix to convert", "Unknown packing method."),
 * whose packed data are passed over; PELLORY_FATAL for an invalid squeeze
 * tree, a crunched entry that does not begin with 12, or a failed read.
 * A size of 0 returns 0 and reads nothing; a NULL buffer for a size above 0
 * is PELLORY_FAILED, "No buffer to read into.". Once a call has returned 0,
 * PELLORY_WARN or PELLORY_FAILED for an entry, later calls return 0; so do
 * calls with no current entry. */
PELLORY_API long long pellory_read_data(pellory_archive *archive, void *buffer, size_t size);

/* The text of the last PELLORY_WARN, PELLORY_FAILED or PELLORY_FATAL; it
 * stays until the next one. */
PELLORY_API const char *pellory_error_string(const pellory_archive *archive);
/* The system's error number of a failed open or read; 0 when no system
 * call failed. */
PELLORY_API int pellory_errno(const pellory_archive *archive);

#ifdef __cplusplus
}
#endif

#endif /* PELLORY_H */
