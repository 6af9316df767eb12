// libFuzzer target: the extraction with a password, "pellory xGpassword A.ARC"
// (the input layout is in fuzz_harness.h).
#include "fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pellory::fuzzing::runAndCheck(pellory::fuzzing::commandFor("extract_password_fuzz", data, size));
  return 0;
}
