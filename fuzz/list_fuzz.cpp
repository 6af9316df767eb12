// libFuzzer target: the listing, "pellory l A.ARC", of arbitrary bytes.
#include "fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pellory::fuzzing::runAndCheck(pellory::fuzzing::commandFor("list_fuzz", data, size));
  return 0;
}
