/*
 * Answers file and stream calls from byte vectors and strings in memory. An open handle holds a
 * name, a position and a direction, and the bytes are looked up in `files` by that name at each
 * transfer, so two handles on one name share contents but not positions. Failing calls set
 * lastError_ before they return.
 */
#include "platform/memory_platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pellory {

MemoryPlatform::Open *MemoryPlatform::find(Handle handle) {
  auto it = open_.find(handle);
  return it == open_.end() ? nullptr : &it->second;
}

Platform::Handle MemoryPlatform::openForReading(std::string_view name) {
  if (name.empty())
    return kStandardInput;
  auto it = files.find(std::string(name));
  if (it == files.end()) {
    lastError_ = ENOENT;
    return kNoHandle;
  }
  Handle h = nextHandle_++;
  open_[h] = Open{std::string(name), 0, false};
  return h;
}

Platform::Handle MemoryPlatform::createForWriting(std::string_view name, Handle keep) {
  if (name.empty())
    return kStandardOutput;
  // Names are compared as exact text, and before the file is emptied, so the bytes being read
  // survive a refusal.
  if (const Open *o = find(keep); o != nullptr && o->name == name) {
    lastError_ = kIsKept;
    return kNoHandle;
  }
  File &f = files[std::string(name)];
  f = File{};
  Handle h = nextHandle_++;
  open_[h] = Open{std::string(name), 0, true};
  return h;
}

long MemoryPlatform::readBytes(Handle handle, std::uint8_t *dest, std::size_t count) {
  const std::vector<std::uint8_t> *source = nullptr;
  std::size_t *position = nullptr;
  if (handle == kStandardInput) {
    source = &standardInput;
    position = &stdinPosition_;
  } else if (Open *o = find(handle); o && !o->writing) {
    source = &files[o->name].bytes;
    position = &o->position;
  } else {
    lastError_ = EBADF;
    return -1;
  }
  // A read of zero bytes passes even here, so only a request for data meets the error.
  if (*position >= readErrorAt && count > 0) {
    lastError_ = EIO;
    return -1;
  }
  // A skip may have left the position past the end, where a plain subtraction would wrap.
  std::size_t left = *position < source->size() ? source->size() - *position : 0;
  // With 10 bytes, readErrorAt 6, position 4 and count 8 this is min(8, 6, 2) = 2; the next read
  // starts at 6 and fails.
  std::size_t n = std::min({count, left, readErrorAt - *position});
  if (n > 0)
    std::memcpy(dest, source->data() + *position, n);
  *position += n;
  readSizes.push_back(n);
  return static_cast<long>(n);
}

void MemoryPlatform::printText(std::string_view text) {
  if (standardOutputBroken)
    outputFailed_ = outputFailed_ || !text.empty();
  else
    output.append(text);
}

long MemoryPlatform::writeBytes(Handle handle, const std::uint8_t *src, std::size_t count) {
  writeSizes.push_back(count);
  if (handle == kStandardOutput) {
    if (standardOutputBroken) {
      outputFailed_ = outputFailed_ || count > 0;
      lastError_ = EPIPE;
      return count > 0 ? -1 : 0;
    }
    output.append(reinterpret_cast<const char *>(src), count);
    return static_cast<long>(count);
  }
  Open *o = find(handle);
  if (o == nullptr || !o->writing) {
    lastError_ = EBADF;
    return -1;
  }
  auto &bytes = files[o->name].bytes;
  // With a limit of 10 and 8 bytes held, a write of 5 stores 2 and returns 2 with ENOSPC set; the
  // next one stores nothing and returns -1.
  std::size_t room = bytes.size() < writeLimit ? writeLimit - bytes.size() : 0;
  std::size_t n = std::min(count, room);
  bytes.insert(bytes.end(), src, src + n);
  if (n < count)
    lastError_ = ENOSPC;
  return n == 0 && count > 0 ? -1 : static_cast<long>(n);
}

long long MemoryPlatform::skipForward(Handle handle, std::uint64_t count) {
  if (handle == kStandardInput) {
    if (standardInputIsPipe)
      return 0;
    stdinPosition_ += static_cast<std::size_t>(count);
    return static_cast<long long>(count);
  }
  Open *o = find(handle);
  if (o == nullptr || o->writing) {
    lastError_ = EBADF;
    return -1;
  }
  // Not clamped to the file's size: a later read there yields 0 bytes.
  o->position += static_cast<std::size_t>(count);
  return static_cast<long long>(count);
}

void MemoryPlatform::close(Handle handle) {
  open_.erase(handle);
}

void MemoryPlatform::setFileTime(Handle handle, DosDateTime when) {
  Open *o = find(handle);
  // The standard streams have no entry in open_, so they end here.
  if (o == nullptr)
    return;
  File &f = files[o->name];
  f.dosDate = when.dosDate;
  f.dosTime = when.dosTime;
  f.dated = true;
}

} // namespace pellory
