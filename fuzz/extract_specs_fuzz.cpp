// libFuzzer target: the extraction of chosen entries, "pellory x A.ARC SPEC1
// SPEC2", on small file buffers too. Input layout: one byte whose low four
// bits are the length of SPEC1 and whose high four bits that of SPEC2; one
// byte b choosing the free memory (0: plenty, both buffers of 32767 bytes;
// otherwise 512 + 3 b bytes: an archive buffer of at most 382 bytes, extract
// buffers of 1 byte, and files capped at kSmallBufferFileCap); the two
// specs; then the archive.
#include "fuzz_harness.h"

namespace pellory::fuzzing {

FuzzCommand extractSpecsCommand(const std::uint8_t *data, std::size_t size) {
  FuzzCommand run;
  std::size_t at = std::min<std::size_t>(size, 2);
  std::size_t first = size > 0 ? data[0] & 15u : 0;
  std::size_t second = size > 0 ? data[0] >> 4 : 0;
  if (size > 1 && data[1] != 0) {
    run.freeBlock = 512 + 3 * data[1];
    run.fileCap = kSmallBufferFileCap;
  }
  first = std::min(first, size - at);
  std::string spec1 = argumentText(data + at, first);
  at += first;
  second = std::min(second, size - at);
  std::string spec2 = argumentText(data + at, second);
  at += second;
  run.args = {"x", kArchiveName, spec1, spec2};
  run.archive = data + at;
  run.size = size - at;
  return run;
}

} // namespace pellory::fuzzing

PELLORY_FUZZ_COMMAND_LINE_TARGET(extractSpecsCommand)
