# Everyday commands. Each one installs what it needs first (Debian packages,
# through tools/install-deps.sh) and builds with the CMake presets.
EXAMPLE := examples/EXAMPLE.ARC
DEMO_DIR := build/demo
FUZZ_SECONDS ?= 60

.PHONY: all program demo deps build test asan test-asan test-tsan fuzz bench format clean

all: program

# The program alone (the release preset, in build/release): no tests, fuzz
# targets or benchmarks, and nothing to install but make, CMake, Ninja and a
# C++ compiler.
program:
	@./tools/install-deps.sh program
	@cmake --preset release >/dev/null
	@cmake --build --preset release

# The first run: build the program, list the bundled example archive, extract
# it into a scratch directory and show what came out.
demo: program
	./build/release/pellory l $(EXAMPLE)
	@rm -rf $(DEMO_DIR) && mkdir -p $(DEMO_DIR)
	cd $(DEMO_DIR) && ../release/pellory x ../../$(EXAMPLE)
	@echo; echo "Files in $(DEMO_DIR):"; ls -l --time-style=long-iso $(DEMO_DIR)

# Everything a developer needs: tools, test libraries, clang and its fuzzer
# runtime, the package tools.
deps:
	@./tools/install-deps.sh

# The program and the tests (the default preset, warnings as errors).
build: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default

# Builds the fuzz targets (left out, with a note, where clang has no fuzzer
# runtime), then builds and runs every test; a short report
# (tools/run-tests.sh).
test: deps
	@./tools/run-tests.sh --build fuzz fuzzers
	@./tools/run-tests.sh default

asan: deps
	@cmake --preset sanitize >/dev/null
	@cmake --build --preset sanitize

test-asan: deps
	@./tools/run-tests.sh sanitize

# The library's tests that run archives in several threads, and pipes fed
# by a thread, under ThreadSanitizer (the tsan preset, in build/tsan).
test-tsan: deps
	@./tools/run-tests.sh tsan

# Coverage-guided fuzzing of every target for FUZZ_SECONDS (tools/fuzz.sh).
fuzz: deps
	tools/fuzz.sh $(FUZZ_SECONDS)

# Whole-process benchmarks against compress, cp, cat and tar, then the
# micro-benchmarks (bench/README.md).
bench: deps
	bench/run.sh

format:
	clang-format -i $$(git ls-files '*.c' '*.cpp' '*.h')

clean:
	rm -rf build
