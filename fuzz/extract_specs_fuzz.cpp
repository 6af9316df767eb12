// libFuzzer target: the extraction of chosen entries, "pellory x A.ARC SPEC1
// SPEC2", on small file buffers too (the input layout is in fuzz_harness.h).
#include "fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pellory::fuzzing::runAndCheck(pellory::fuzzing::commandFor("extract_specs_fuzz", data, size));
  return 0;
}
