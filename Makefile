# Everyday commands. Each one installs what it needs first (Debian packages,
# through tools/install-deps.sh) and builds with the CMake presets.
EXAMPLE := examples/EXAMPLE.ARC
DEMO_DIR := build/demo
FUZZ_SECONDS ?= 60

.PHONY: all deps build demo test asan test-asan fuzz bench format clean

all: build

deps:
	@./tools/install-deps.sh

build: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default

# The main job: list the bundled example archive, extract it into a scratch
# directory and show what came out.
demo: build
	./build/default/pellory l $(EXAMPLE)
	@rm -rf $(DEMO_DIR) && mkdir -p $(DEMO_DIR)
	cd $(DEMO_DIR) && ../default/pellory x ../../$(EXAMPLE)
	@echo; echo "Files in $(DEMO_DIR):"; ls -l --time-style=long-iso $(DEMO_DIR)

# Builds everything and runs every test.
test: build
	@ctest --preset default

asan: deps
	@cmake --preset sanitize >/dev/null
	@cmake --build --preset sanitize

test-asan: asan
	@ctest --preset sanitize

# Coverage-guided fuzzing of every target for FUZZ_SECONDS (tools/fuzz.sh).
fuzz: deps
	tools/fuzz.sh $(FUZZ_SECONDS)

# Whole-process benchmarks against compress, cp, cat and tar, then the
# micro-benchmarks (bench/README.md).
bench: deps
	bench/run.sh

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build
