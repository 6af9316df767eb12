// Every input the fuzzers ever reported, kept in fuzz/regressions/, run again
// in memory on the platform the fuzzers use: the same caps on what an entry
// may write, so a long expansion stays as cheap as it was there and the
// failed writes beyond the cap take the same path. A file's name begins with
// the target that found it ("extract_password_fuzz-..."), which says how its
// bytes are laid out; a name without a known target is taken as a bare
// archive and run through the listing and the extraction.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../../fuzz/fuzz_harness.h"
#include "support/archive_builder.h"
#include "support/source_files.h"

namespace pellory::testing {
namespace {

const std::filesystem::path kRegressions = sourcePath("fuzz/regressions");

struct Target {
  const char *name;
  fuzzing::FuzzCommand (*layout)(const std::uint8_t *, std::size_t);
};
const Target kTargets[] = {
    {"list_fuzz", fuzzing::listCommand},
    {"extract_password_fuzz", fuzzing::extractPasswordCommand},
    {"extract_specs_fuzz", fuzzing::extractSpecsCommand},
    {"extract_fuzz", fuzzing::extractCommand},
};

// The targets an input of this name is run through.
std::vector<Target> targetsFor(const std::string &name) {
  for (const Target &t : kTargets)
    if (name.rfind(std::string(t.name) + "-", 0) == 0)
      return {t};
  return {kTargets[0], kTargets[3]};
}

std::vector<std::filesystem::path> regressionFiles() {
  std::vector<std::filesystem::path> paths;
  if (std::filesystem::is_directory(kRegressions))
    for (const auto &e : std::filesystem::directory_iterator(kRegressions))
      if (e.is_regular_file() && e.path().filename().string()[0] != '.')
        paths.push_back(e.path());
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST(FuzzRegressions, EveryKeptInputEndsWellAndWritesOnlyHere) {
  const auto paths = regressionFiles();
  ASSERT_FALSE(paths.empty()) << "no inputs in " << kRegressions;
  for (const auto &path : paths) {
    const std::string name = path.filename().string();
    const Bytes input = readFile(path);
    for (const Target &target : targetsFor(name)) {
      SCOPED_TRACE(name + " through " + target.name);
      const auto command = target.layout(input.data(), input.size());
      const auto result = fuzzing::runChecked(command);
      EXPECT_EQ(result.failure, "") << result.output;
    }
  }
}

} // namespace
} // namespace pellory::testing
