// Files for the test programs: the bytes of any file, and the files of the
// source tree (the fixtures, the bundled example, the fuzzers' regressions)
// under PELLORY_SOURCE_DIR. Header-only, since it uses GoogleTest and the
// support library does not.
//
//   const Bytes squashed = fixture("squashed.lzw");
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/archive_builder.h"

#ifndef PELLORY_SOURCE_DIR
#error "PELLORY_SOURCE_DIR must name the source tree"
#endif

namespace pellory::testing {

// The bytes of a file; one that cannot be read fails the test and gives none.
inline Bytes readFile(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file of the source tree, by its path there ("examples/EXAMPLE.ARC").
inline std::filesystem::path sourcePath(const std::filesystem::path &relative) {
  return std::filesystem::path(PELLORY_SOURCE_DIR) / relative;
}
inline Bytes sourceFile(const std::filesystem::path &relative) {
  return readFile(sourcePath(relative));
}

// A file of tests/fixtures, by name.
inline Bytes fixture(const std::string &name) {
  return sourceFile(std::filesystem::path("tests") / "fixtures" / name);
}

} // namespace pellory::testing
