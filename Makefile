# Thin wrapper over CMake: `make example` builds csect and runs the bundled
# example, `make check` builds and runs every test (release build and a build
# with AddressSanitizer and UndefinedBehaviorSanitizer).

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD := build/release
SANITIZE := build/sanitize
EXAMPLE := build/example

.PHONY: all example check test-release test-sanitize bench clean

all: $(BUILD)/csect

$(BUILD)/Makefile:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DCSECT_WERROR=ON

$(BUILD)/csect: $(BUILD)/Makefile FORCE
	cmake --build $(BUILD) -j $(JOBS)

example: $(BUILD)/csect
	mkdir -p $(EXAMPLE)
	$(BUILD)/csect-make-model -o $(EXAMPLE)/model.txt
	cd $(EXAMPLE) && ../release/csect < ../../examples/control.txt
	@echo "csect wrote $(EXAMPLE)/csect.rtv ($$(wc -l < $(EXAMPLE)/csect.rtv) lines) and $(EXAMPLE)/AA.xy ($$(wc -l < $(EXAMPLE)/AA.xy) lines)"

test-release: $(BUILD)/csect
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

$(SANITIZE)/Makefile:
	cmake -S . -B $(SANITIZE) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCSECT_WERROR=ON -DCSECT_SANITIZE=ON

test-sanitize: $(SANITIZE)/Makefile FORCE
	cmake --build $(SANITIZE) -j $(JOBS)
	ctest --test-dir $(SANITIZE) --output-on-failure -j $(JOBS)

check: test-release test-sanitize

# Google Benchmark of the stages, then the whole process under callgrind.
bench: $(BUILD)/csect
	cmake --build $(BUILD) -j $(JOBS) --target csect_bench
	$(BUILD)/csect_bench
	bench/whole_run.sh $(BUILD)

clean:
	rm -rf build

FORCE:
