#include "commands/commands.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace pellory {

namespace {

// The archive's reads: (largest free block - 512) / 2 bytes, 1 to 32767.
std::size_t archiveReadSize(std::int32_t freeBlock) {
  return static_cast<std::size_t>(std::clamp<std::int32_t>((freeBlock - 512) / 2, 1, 32767));
}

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
  std::string &name = archiveName_;
  archiveHandle_ = platform_.openForReading(name);
  if (archiveHandle_ == Platform::kNoHandle && name.find('.') == std::string::npos) {
    name += ".ARC";
    archiveHandle_ = platform_.openForReading(name);
  }
  if (archiveHandle_ == Platform::kNoHandle)
    reporter_.fatalError("Can't open archive file.");
  const std::size_t readSize = archiveReadSize(platform_.largestFreeBlock());
  firstRead_ = std::make_unique_for_overwrite<std::uint8_t[]>(readSize);
  const long got = platform_.readBytes(archiveHandle_, firstRead_.get(), readSize);
  if (got < 0)
    reporter_.fatalError("Can't read archive file.");
  firstReadPos_ = 0;
  firstReadEnd_ = static_cast<std::size_t>(got);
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
  archiveHandle_ = Platform::kNoHandle;
}

long long Commands::readArchive(void *self, void *buffer, std::size_t size) {
  auto &commands = *static_cast<Commands *>(self);
  if (commands.firstRead_) {
    // The bytes of the read made at the open, then the archive's own.
    const std::size_t n = std::min(size, commands.firstReadEnd_ - commands.firstReadPos_);
    std::memcpy(buffer, commands.firstRead_.get() + commands.firstReadPos_, n);
    commands.firstReadPos_ += n;
    if (commands.firstReadPos_ == commands.firstReadEnd_)
      commands.firstRead_.reset();
    return static_cast<long long>(n);
  }
  return commands.platform_.readBytes(commands.archiveHandle_, static_cast<std::uint8_t *>(buffer),
                                      size);
}

long long Commands::skipArchive(void *self, long long count) {
  auto &commands = *static_cast<Commands *>(self);
  if (commands.firstRead_)
    return 0; // the bytes of the first read are read and dropped
  return commands.platform_.skipForward(commands.archiveHandle_, static_cast<std::uint64_t>(count));
}

bool Commands::readNextEntry() {
  const int status = pellory_next_entry(archive_.get(), &entry_);
  // An entry found where the last one ended passed over nothing.
  if (const long long skipped = status == PELLORY_OK ? -1 : pellory_skipped_bytes(archive_.get());
      skipped >= 0)
    reporter_.report("An archive entry has a bad header. " + rightAligned(skipped, 8) +
                     " bytes skipped.");
  if (status == PELLORY_FATAL)
    fatalFromArchive();
  if (status == PELLORY_EOF)
    return false;
  const char *const name = pellory_entry_name(entry_);
  currentName_ = {name, ::strnlen(name, kCurrentNameLimit)};
  return true;
}

void Commands::fatalFromArchive() {
  reporter_.fatalError(pellory_error_string(archive_.get()));
}

void Commands::printLine(std::string_view text) {
  platform_.printText(text);
  platform_.printText("\n");
}

} // namespace pellory
