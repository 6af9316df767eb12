// libFuzzer target: the extraction, "pellory x A.ARC", of arbitrary bytes.
#include "fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pellory::fuzzing::runAndCheck(pellory::fuzzing::commandFor("extract_fuzz", data, size));
  return 0;
}
