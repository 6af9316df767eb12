/*
 * Opens the archive, feeds its bytes to the library and turns the library's failures into messages
 * for the user. openArchive works on the library archive made by allocateTables; it reads the
 * first block itself, then registers readArchive and skipArchive, through which the library draws
 * its input. readNextEntry comes to readUnusualEntry only for a status other than OK. The reads
 * keep up readError_ and archiveBytesRead_, from which fatalFromArchive builds its reasons.
 */
#include "commands/commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

namespace pellory {

namespace {

// The archive's reads: (largest free block - 512) / 2 bytes, 1 to 32767.
std::size_t archiveReadSize(std::int32_t freeBlock) {
  // A free block of 10512 bytes gives 5000. A block of 513 or less still gives 1, so the buffer is
  // never empty, and one of 66048 gives 32768, cut to 32767.
  return static_cast<std::size_t>(std::clamp<std::int32_t>((freeBlock - 512) / 2, 1, 32767));
}

constexpr const char *kCantOpen = "Can't open archive file.";
// fatalFromArchive also compares the library's message with this text, so the two must stay the
// same.
constexpr const char *kCantRead = "Can't read archive file.";

std::string rightAligned(long long value, std::size_t width) {
  std::string text = std::to_string(value);
  if (text.size() < width)
    text.insert(0, width - text.size(), ' ');
  return text;
}

} // namespace

Commands::Commands(Platform &platform, Reporter &reporter, const CommandLine &commandLine,
                   const RunOptions &options, std::string &archiveName)
    : platform_(platform), reporter_(reporter), commandLine_(commandLine), options_(options),
      archiveName_(archiveName), extractFile_(platform, reporter),
      outputIsTerminal_(platform.outputIsTerminal()) {}

Commands::~Commands() {
  closeArchive();
}

void Commands::allocateTables() {
  archive_.reset(pellory_archive_new());
  if (!archive_)
    throw std::bad_alloc();
}

void Commands::openArchive() {
  startSpecs();
  std::string &name = archiveName_;
  // No archive comes from a user's typing: the run would only wait.
  if (name.empty() && platform_.inputIsTerminal())
    reporter_.fatalError(kCantOpen, "refusing to read an archive from a terminal");
  archiveHandle_ = platform_.openForReading(name);
  int error = platform_.lastError();
  // BACKUP is tried again as BACKUP.ARC. A dot anywhere counts, so ../BACKUP gets no second try.
  if (archiveHandle_ == Platform::kNoHandle && name.find('.') == std::string::npos) {
    // name refers to the caller's string, so later messages show the extended name.
    name += ".ARC";
    archiveHandle_ = platform_.openForReading(name);
    // The name with ".ARC" is told only when it exists: else the name typed.
    if (archiveHandle_ == Platform::kNoHandle && platform_.lastError() == ENOENT)
      name.resize(name.size() - 4);
    else
      error = platform_.lastError();
  }
  if (archiveHandle_ == Platform::kNoHandle)
    reporter_.fatalError(kCantOpen, withReason(archiveShown(), std::strerror(error)));
  const std::size_t readSize = archiveReadSize(platform_.largestFreeBlock());
  firstRead_ = std::make_unique_for_overwrite<std::uint8_t[]>(readSize);
  const long got = platform_.readBytes(archiveHandle_, firstRead_.get(), readSize);
  if (got < 0)
    reporter_.fatalError(kCantRead,
                         withReason(archiveShown(), std::strerror(platform_.lastError())));
  firstReadPos_ = 0;
  firstReadEnd_ = static_cast<std::size_t>(got);
  archiveBytesRead_ = firstReadEnd_;
  pellory_archive *const archive = archive_.get();
  pellory_set_password(archive, options_.password.c_str());
  pellory_set_linefeeds(archive, options_.linefeedsWanted ? 1 : 0);
  pellory_set_read_size(archive, readSize);
  pellory_set_archive_name(archive, name.c_str());
  if (pellory_open_callbacks(archive, readArchive, skipArchive, this) != PELLORY_OK)
    fatalFromArchive();
}

void Commands::closeArchive() {
  if (archiveHandle_ != Platform::kNoHandle)
    platform_.close(archiveHandle_);
  // Marks the archive closed, so that the destructor's call after a finished command does not
  // close the handle a second time.
  archiveHandle_ = Platform::kNoHandle;
}

long long Commands::readArchive(void *self, void *buffer, std::size_t size) {
  auto &commands = *static_cast<Commands *>(self);
  // A request smaller than what remains leaves the rest for the next call. An empty archive gives
  // 0, the end of the data, at the first call.
  if (commands.firstRead_) {
    // The bytes of the read made at the open, then the archive's own.
    const std::size_t n = std::min(size, commands.firstReadEnd_ - commands.firstReadPos_);
    std::memcpy(buffer, commands.firstRead_.get() + commands.firstReadPos_, n);
    commands.firstReadPos_ += n;
    if (commands.firstReadPos_ == commands.firstReadEnd_)
      commands.firstRead_.reset();
    return static_cast<long long>(n);
  }
  const long n = commands.platform_.readBytes(commands.archiveHandle_,
                                              static_cast<std::uint8_t *>(buffer), size);
  // The error number is saved here because later platform calls may replace it before
  // fatalFromArchive asks.
  if (n < 0)
    commands.readError_ = commands.platform_.lastError();
  else
    commands.archiveBytesRead_ += static_cast<std::uint64_t>(n);
  return n;
}

// The handle already stands behind the first read's bytes, so moving it while they wait would pass
// over the wrong ones. Returning 0 makes the caller read them instead.
long long Commands::skipArchive(void *self, long long count) {
  auto &commands = *static_cast<Commands *>(self);
  if (commands.firstRead_)
    return 0; // the bytes of the first read are read and dropped
  return commands.platform_.skipForward(commands.archiveHandle_, static_cast<std::uint64_t>(count));
}

// Anything but an entry found where the last one ended: the bad-header line
// for the bytes passed over, and the end or a fatal error.
bool Commands::readUnusualEntry(int status) {
  // A negative count means there is nothing to report. The line goes out before the status is
  // looked at, so it also precedes a fatal error.
  if (const long long skipped = pellory_skipped_bytes(archive_.get()); skipped >= 0)
    reporter_.report("An archive entry has a bad header. " + rightAligned(skipped, 8) +
                     " bytes skipped.");
  if (status == PELLORY_FATAL)
    fatalFromArchive();
  return status != PELLORY_EOF;
}

// The library's fatal messages are fixed texts; each has a plainer reason.
void Commands::fatalFromArchive() {
  // The messages are told apart by their exact text, so one worded differently falls to the last
  // branch, where the message is its own reason.
  const std::string_view message = pellory_error_string(archive_.get());
  const std::string entry(currentName_);
  std::string reason;
  if (message == kCantRead)
    reason = std::strerror(readError_ != 0 ? readError_ : pellory_errno(archive_.get()));
  else if (message == "Invalid header in archive")
    reason = "header cut off";
  else if (message.ends_with(" is not an archive"))
    reason =
        "not an archive (no entry header found in " + std::to_string(archiveBytesRead_) + " bytes)";
  else if (message == "File has an invalid decode tree")
    reason = "damaged squeeze tree in entry " + entry;
  else if (message == "File crunched with wrong number of bits")
    reason = "crunched entry " + entry + " does not begin with 12";
  else
    reason = message;
  reporter_.fatalError(message, withReason(archiveShown(), reason));
}

void Commands::endRun() {
  // Only extraction raises crcFailures_, so a listing never gives the hint.
  if (crcFailures_ == 0 || !options_.password.empty())
    return;
  const std::string count =
      crcFailures_ == 1 ? "1 entry" : std::to_string(crcFailures_) + " entries";
  reporter_.explain(count + " failed the CRC check; an archive made with a password needs it "
                            "(xGPASSWORD)");
}

void Commands::printLine(std::string_view text) {
  platform_.printText(text);
  platform_.printText("\n");
}

} // namespace pellory
