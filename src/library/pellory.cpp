// The C interface: one pellory_archive holds an archive's input, its
// channel and header reader, and the unpacker of its entries; every call
// returns a status and nothing here prints, exits or lets an exception out.
#include "pellory.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "archive/archive_reader.h"
#include "archive/entry_record.h"
#include "platform/archive_input.h"
#include "platform/local_time.h"
#include "unpack/unpacker.h"

#ifndef PELLORY_VERSION
#error "PELLORY_VERSION names the version"
#endif

using namespace pellory;

// An archive holds a single one of these and refills it at each header, so the pointers the
// accessors return describe the current entry only until the next pellory_next_entry. `name` may
// point into this same object, so an entry is used in place and not copied.
struct pellory_entry {
  CurrentEntry current;
  // entryName, NUL-terminated: the record itself when its name ends before
  // 79 bytes, else `cut`.
  const char *name = "";
  // A name of 79 bytes fills 0 to 78 and leaves byte 79 for its NUL.
  char cut[80] = {};
};

// Member order matters: `unpacker` is constructed from `reader` and `password`, so both come
// before it, and `input` comes before `reader`, which is handed a reference to it at the open and
// is destroyed first.
struct pellory_archive {
  // Nothing is read at the open, so what can go wrong at one is found
  // before the input is made.
  pellory_archive() : unpacker(reader, password) {}

  // New becomes Open at a successful open, Open becomes AtEnd when no header follows, and a
  // PELLORY_FATAL failure leads to Fatal. No step leads back, so an archive object serves one
  // open.
  enum class State : std::uint8_t { New, Open, AtEnd, Fatal };
  // How far the current entry's data were read: the next entry's search
  // starts behind its packed data, wherever that is.
  enum class Data : std::uint8_t { None, NotRead, InPart, Done };

  // Gives back `status`, so a caller can record a failure and return in one statement. Text and
  // number are replaced together: a failure without a system error resets the number to 0.
  // Successful calls clear neither.
  int failWith(int status, std::string message, int error = 0) {
    errorText = std::move(message);
    errorNumber = error;
    // Only a fatal status ends the archive; after PELLORY_WARN or PELLORY_FAILED the state stays
    // and further calls run.
    if (status == PELLORY_FATAL)
      state = State::Fatal;
    return status;
  }
  // The input is stored before the reader gets its reference, and the state changes last, so an
  // allocation that fails on the way never leaves an archive marked Open.
  int open(std::unique_ptr<ArchiveInput> opened, std::string name) {
    input = std::move(opened);
    reader.openArchive(*input, readSize, std::move(name));
    state = State::Open;
    return PELLORY_OK;
  }
  int nextEntry(pellory_entry **out);
  long long readData(void *buffer, std::size_t size);

  std::string password;
  bool linefeeds = true;
  std::size_t readSize = 32767;
  // Given to the reader by the opens that have no path; pellory_open_filename passes its path
  // instead.
  std::string archiveName;

  std::unique_ptr<ArchiveInput> input;
  ArchiveReader reader;
  Unpacker unpacker;
  pellory_entry entry;

  State state = State::New;
  Data data = Data::None;
  std::string errorText;
  int errorNumber = 0;
  // -1 unless the last header search passed over bytes; 0 or more makes nextEntry warn about a bad
  // header.
  long long skipped = -1;
};

namespace {

constexpr const char *kOutOfMemory = "Out of memory";
constexpr const char *kCantOpen = "Can't open archive file.";

// The status of a call that is not to run: after a fatal error, or (for an
// open or a setting) once an archive is open.
int refused(pellory_archive *archive, bool mustBeNew) {
  if (archive == nullptr)
    return PELLORY_FATAL;
  // Returns without failWith, so the text and number of the failure that ended the archive stay
  // readable.
  if (archive->state == pellory_archive::State::Fatal)
    return PELLORY_FATAL;
  if (mustBeNew && archive->state != pellory_archive::State::New)
    return archive->failWith(PELLORY_FAILED, "The archive is open already.");
  return PELLORY_OK;
}

// Runs `call`, turning a failed allocation into PELLORY_FATAL.
template <class Call> auto guarded(pellory_archive *archive, Call call) -> decltype(call()) {
  // The failed step may have stopped halfway, so the archive becomes Fatal and is not resumed.
  try {
    return call();
  } catch (const std::bad_alloc &) {
    return archive->failWith(PELLORY_FATAL, kOutOfMemory);
  }
}

// A text setting of a new archive, copied (an empty text for NULL).
int setText(pellory_archive *archive, std::string pellory_archive::*setting, const char *text) {
  if (const int status = refused(archive, true); status != PELLORY_OK)
    return status;
  // The member pointer lets the password and the archive name share this code; the copy can
  // allocate, hence the guard.
  return guarded(archive, [&] {
    archive->*setting = text != nullptr ? text : "";
    return PELLORY_OK;
  });
}

} // namespace

// Moves past what is left of the previous entry, reads the next header into the shared `entry` and
// points `name` at its text. `*out` is written only when an entry was found.
int pellory_archive::nextEntry(pellory_entry **out) {
  if (state == State::New)
    return failWith(PELLORY_FAILED, "No archive is open.");
  // Reset before the end check, so that repeated calls at the end report -1 and not an old count.
  skipped = -1;
  if (state == State::AtEnd)
    return PELLORY_EOF;
  // Must run before the header is read, which overwrites the record holding the packed length. An
  // untouched entry is skipped whole, a partly read one by what the unpacker has left. After Done
  // nothing is skipped: the reader has to stand behind the packed data already.
  if (data == Data::NotRead)
    reader.skipArchiveBytes(entry.current.record.packedLength());
  else if (data == Data::InPart)
    reader.skipForward(unpacker.packedLeft());
  // Cleared before the header is read, so that after an end readData returns 0 and does not touch
  // a stale record.
  data = Data::None;
  const HeaderResult found = reader.readEntryHeader(entry.current);
  // Fetched for every result: bytes skipped before the end give PELLORY_EOF without a warning, but
  // pellory_skipped_bytes still tells their count.
  skipped = reader.skippedBytes();
  switch (found) {
  case HeaderResult::Fatal:
    return failWith(PELLORY_FATAL, reader.fatalMessage(),
                    reader.readFailed() ? reader.readError() : 0);
  case HeaderResult::End:
    state = State::AtEnd;
    return PELLORY_EOF;
  case HeaderResult::Entry:
    break;
  }
  const std::string_view name = entryName(entry.current);
  // A shorter name has its NUL inside the record and is used where it lies; one that fills the
  // limit has none there and needs the copy.
  if (name.size() < kNameLimit) {
    entry.name = name.data();
  } else {
    std::memcpy(entry.cut, name.data(), name.size());
    entry.cut[name.size()] = '\0';
    entry.name = entry.cut;
  }
  data = Data::NotRead;
  if (out != nullptr)
    *out = &entry;
  // The warning still delivers a usable entry: `*out` is set and its data can be read or skipped
  // as usual.
  if (skipped >= 0)
    return failWith(PELLORY_WARN, "An archive entry has a bad header.");
  return PELLORY_OK;
}

// Byte counts and statuses share the return value. The data state moves from NotRead to InPart at
// the first read and to Done at the end or at a failure of this entry alone.
long long pellory_archive::readData(void *buffer, std::size_t size) {
  // Tested before the buffer, so a null buffer with size 0 is accepted. No open archive, no entry
  // and finished data give 0 as well.
  if (size == 0 || (data != Data::NotRead && data != Data::InPart))
    return 0;
  if (buffer == nullptr)
    return failWith(PELLORY_FAILED, "No buffer to read into.");
  // The unpacker starts only here, so entries that are merely listed cost no decoding setup. Line
  // ends are converted only if the setting is on and the type is the four bytes TEXT.
  if (data == Data::NotRead) {
    const bool text = std::memcmp(entry.current.record.macType(), "TEXT", 4) == 0;
    unpacker.startEntry(entry.current, linefeeds && text);
    data = Data::InPart;
  }
  // The count must fit the return type: with 64-bit sizes, a request of 2^64 - 1 is cut to 2^63 -
  // 1.
  constexpr auto kLargest = static_cast<std::size_t>(std::numeric_limits<long long>::max());
  const UnpackResult got =
      unpacker.read({static_cast<std::uint8_t *>(buffer), size < kLargest ? size : kLargest});
  switch (got.status) {
  case UnpackStatus::Data:
    return static_cast<long long>(got.count);
  case UnpackStatus::End:
    data = Data::Done;
    return 0;
  // Done makes the warning appear once: the next read returns 0, and nextEntry can go on to the
  // following entry.
  case UnpackStatus::CrcFailed:
    data = Data::Done;
    return failWith(PELLORY_WARN, got.message);
  case UnpackStatus::NotDecoded:
    data = Data::Done;
    return failWith(PELLORY_FAILED, got.message);
  case UnpackStatus::Fatal:
    break;
  }
  return failWith(PELLORY_FATAL, got.message, reader.readFailed() ? reader.readError() : 0);
}

extern "C" {

const char *pellory_version(void) {
  return PELLORY_VERSION;
}

pellory_archive *pellory_archive_new(void) {
  try {
    return new pellory_archive;
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

void pellory_archive_free(pellory_archive *archive) {
  delete archive;
}

int pellory_set_password(pellory_archive *archive, const char *password) {
  return setText(archive, &pellory_archive::password, password);
}

int pellory_set_linefeeds(pellory_archive *archive, int add) {
  if (const int status = refused(archive, true); status != PELLORY_OK)
    return status;
  archive->linefeeds = add != 0;
  return PELLORY_OK;
}

int pellory_set_read_size(pellory_archive *archive, size_t size) {
  if (const int status = refused(archive, true); status != PELLORY_OK)
    return status;
  // 0 and 1048577 are refused, 1 and 1048576 accepted. A refused size leaves the archive New, so
  // another can be set.
  if (size < 1 || size > (std::size_t{1} << 20))
    return archive->failWith(PELLORY_FAILED, "A read size is 1 to 1048576 bytes.");
  archive->readSize = size;
  return PELLORY_OK;
}

int pellory_set_archive_name(pellory_archive *archive, const char *name) {
  return setText(archive, &pellory_archive::archiveName, name);
}

int pellory_open_filename(pellory_archive *archive, const char *path) {
  if (const int status = refused(archive, true); status != PELLORY_OK)
    return status;
  // A path that cannot be opened is fatal for the object: another attempt needs a new archive.
  return guarded(archive, [&] {
    if (path == nullptr)
      return archive->failWith(PELLORY_FATAL, kCantOpen, EINVAL);
    int error = 0;
    std::unique_ptr<FdInput> input = openFileInput(path, error);
    if (!input)
      return archive->failWith(PELLORY_FATAL, kCantOpen, error);
    return archive->open(std::move(input), path);
  });
}

int pellory_open_fd(pellory_archive *archive, int fd) {
  if (const int status = refused(archive, true); status != PELLORY_OK)
    return status;
  return guarded(archive, [&] {
    if (fd < 0)
      return archive->failWith(PELLORY_FATAL, kCantOpen, EBADF);
    // `false` leaves the descriptor to the caller, who closes it after the archive is freed.
    return archive->open(std::make_unique<FdInput>(fd, false), archive->archiveName);
  });
}

int pellory_open_memory(pellory_archive *archive, const void *data, size_t size) {
  if (const int status = refused(archive, true); status != PELLORY_OK)
    return status;
  return guarded(archive, [&] {
    // Null with size 0 is an empty archive input. The bytes are not copied, so they must outlive
    // the archive.
    if (data == nullptr && size > 0)
      return archive->failWith(PELLORY_FATAL, kCantOpen, EINVAL);
    return archive->open(std::make_unique<MemoryInput>(data, size), archive->archiveName);
  });
}

int pellory_open_callback(pellory_archive *archive,
                          long long (*read)(void *user, void *buffer, size_t size), void *user) {
  // Without a skip callback CallbackInput::skip moves 0, and the bytes are read and dropped
  // instead.
  return pellory_open_callbacks(archive, read, nullptr, user);
}

int pellory_open_callbacks(pellory_archive *archive,
                           long long (*read)(void *user, void *buffer, size_t size),
                           long long (*skip)(void *user, long long count), void *user) {
  if (const int status = refused(archive, true); status != PELLORY_OK)
    return status;
  return guarded(archive, [&] {
    if (read == nullptr)
      return archive->failWith(PELLORY_FATAL, kCantOpen, EINVAL);
    return archive->open(std::make_unique<CallbackInput>(read, skip, user), archive->archiveName);
  });
}

// Flattened for the listings of many small entries, as the header reader is.
[[gnu::flatten]] int pellory_next_entry(pellory_archive *archive, pellory_entry **entry) {
  if (const int status = refused(archive, false); status != PELLORY_OK)
    return status;
  return guarded(archive, [&] { return archive->nextEntry(entry); });
}

long long pellory_skipped_bytes(const pellory_archive *archive) {
  return archive != nullptr ? archive->skipped : -1;
}

const char *pellory_entry_name(const pellory_entry *entry) {
  return entry != nullptr ? entry->name : "";
}

size_t pellory_entry_name_length(const pellory_entry *entry) {
  return entry != nullptr ? entry->current.nameLength : 0;
}

const unsigned char *pellory_entry_mac_type(const pellory_entry *entry) {
  static const unsigned char kNone[4] = {};
  return entry != nullptr ? entry->current.record.macType() : kNone;
}

int pellory_entry_plain_arc_flag(const pellory_entry *entry) {
  return entry != nullptr ? entry->current.record.plainArcFlag() : 0;
}

const unsigned char *pellory_entry_record(const pellory_entry *entry) {
  static const unsigned char kNone[EntryRecord::kSize] = {};
  return entry != nullptr ? entry->current.record.bytes : kNone;
}

int pellory_entry_method(const pellory_entry *entry) {
  return entry != nullptr ? entry->current.entryMethod : 0;
}

long long pellory_entry_packed_length(const pellory_entry *entry) {
  return entry != nullptr ? entry->current.record.packedLength() : 0;
}

long long pellory_entry_unpacked_length(const pellory_entry *entry) {
  return entry != nullptr ? entry->current.record.unpackedLength() : 0;
}

unsigned pellory_entry_dos_date(const pellory_entry *entry) {
  return entry != nullptr ? entry->current.record.dosDate() : 0;
}

unsigned pellory_entry_dos_time(const pellory_entry *entry) {
  return entry != nullptr ? entry->current.record.dosTime() : 0;
}

unsigned pellory_entry_crc(const pellory_entry *entry) {
  return entry != nullptr ? entry->current.record.crc() : 0;
}

long long pellory_entry_mtime(const pellory_entry *entry) {
  if (entry == nullptr)
    return 0;
  // The zone in force now, not the one read at the first call.
  ::tzset();
  return static_cast<long long>(localTime(entry->current.record.dateTime()));
}

long long pellory_read_data(pellory_archive *archive, void *buffer, size_t size) {
  if (const int status = refused(archive, false); status != PELLORY_OK)
    return status;
  return guarded(archive, [&] { return archive->readData(buffer, size); });
}

// The pointer goes into the archive's own string: a later failure or the free ends its validity.
const char *pellory_error_string(const pellory_archive *archive) {
  return archive != nullptr ? archive->errorText.c_str() : "";
}

int pellory_errno(const pellory_archive *archive) {
  return archive != nullptr ? archive->errorNumber : 0;
}

} // extern "C"
