# Thin wrapper over CMake: `make example` builds csect (without the tests)
# and runs the bundled example, `make check` builds and runs every test
# (release build and a build with AddressSanitizer and
# UndefinedBehaviorSanitizer) and checks the Debian package; `make install PREFIX=DIR` installs, `make deb` makes the package;
# `make programs` builds only the programs, without GoogleTest.

SHELL := /bin/bash
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD := build/release
SANITIZE := build/sanitize
EXAMPLE := build/example
PREFIX ?= /usr/local
PACKAGE := $(BUILD)/package
PACKAGE_CHECK := build/package-check
PROGRAMS := build/programs
# Each step of `make check` leaves a line here, "passed|WHAT" or
# "skipped|WHAT (why)", for the summary that ends it.
CHECK_STATUS := build/check-status
check_status = mkdir -p $(CHECK_STATUS) && printf '%s\n' "$(2)" > $(CHECK_STATUS)/$(1)

FUZZ := build/fuzz
FUZZ_TARGETS := grid_field free_reader model import_text resampler classic_header plot_readers
FUZZ_SECONDS ?= 60
# Longest input each target makes: a model of up to 6 layers (21.5 kB each)
# for fuzz_model, whose seeds hold 1 to 3 layers; small netCDF files, header
# and data, for fuzz_classic_header.
FUZZ_MAX_LEN_grid_field := 65536
FUZZ_MAX_LEN_free_reader := 65536
FUZZ_MAX_LEN_model := 131072
# A text model held whole in a pipe's buffer, so that both ways in are compared.
FUZZ_MAX_LEN_import_text := 65535
FUZZ_MAX_LEN_resampler := 65536
FUZZ_MAX_LEN_classic_header := 16384
FUZZ_MAX_LEN_plot_readers := 65536

# (web and test-web: the explorer page, at the end of this file)
.PHONY: all programs example picture check test-release test-sanitize test-nehalem test-no-avx2 install deb check-deb bench fuzz fuzz-smoke clean

all: $(BUILD)/csect

$(BUILD)/Makefile:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DCSECT_WERROR=ON

$(BUILD)/csect: $(BUILD)/Makefile FORCE
	cmake --build $(BUILD) -j $(JOBS)

# The programs alone (csect, csect-plot, csect-make-model, and csect-import
# and csect-compare where netCDF-C is found; csect brings its netCDF companion csect-netcdf),
# in their own build directory, without the tests and so without GoogleTest.
programs:
	cmake -S . -B $(PROGRAMS) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	targets="csect csect-plot csect-make-model"; \
	if grep -q '^NETCDF_FOUND:INTERNAL=1' $(PROGRAMS)/CMakeCache.txt; then targets="$$targets csect-import csect-compare"; fi; \
	cmake --build $(PROGRAMS) -j $(JOBS) --target $$targets && echo "make programs: built $$targets in $(PROGRAMS)"

# The example needs only csect and csect-make-model: they are built in the
# programs' build directory, without the tests and so without GoogleTest.
example:
	cmake -S . -B $(PROGRAMS) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build $(PROGRAMS) -j $(JOBS) --target csect csect-make-model
	mkdir -p $(EXAMPLE)
	$(PROGRAMS)/csect-make-model -o $(EXAMPLE)/model.txt
	cd $(EXAMPLE) && ../programs/csect < ../../examples/control.txt
	@echo "csect wrote $(EXAMPLE)/csect.rtv ($$(wc -l < $(EXAMPLE)/csect.rtv) lines) and $(EXAMPLE)/AA.xy ($$(wc -l < $(EXAMPLE)/AA.xy) lines)"

# The README's pictures: csect-plot on two sections of a 50-layer example
# model, sampled bilinearly: across the slab, zoomed to the upper mantle with
# the model at 600 km on the map (perturbations against the model's layer
# means, coastlines), and across the plume through the whole mantle (with a
# few illustrative events); each as SVG and PNG.
PICTURE := $(EXAMPLE)/picture
picture: $(BUILD)/csect
	mkdir -p $(PICTURE)/slab $(PICTURE)/plume docs
	$(BUILD)/csect-make-model --layers 50 -o $(PICTURE)/model.txt
	cd $(PICTURE) && ../../release/csect --interp bilinear --output-dir slab model.txt 38 110 38 150
	for out in slab.svg slab.png; do \
	  (cd $(PICTURE) && ../../release/csect-plot --section slab/csect.rtv --track slab/AA.xy \
	    --model model.txt --label "Vs" --endpoints 38 110 38 150 --depth-range 0 1000 --map-depth 600 \
	    -o ../../../docs/$$out) || exit 1; \
	done
	cd $(PICTURE) && ../../release/csect --interp bilinear --output-dir plume model.txt 20 180 20 230
	for out in plume.svg plume.png; do \
	  (cd $(PICTURE) && ../../release/csect-plot --section plume/csect.rtv --track plume/AA.xy \
	    --model model.txt --label "Vs" --endpoints 20 180 20 230 --events ../../../examples/hawaii_events.txt \
	    --events-width 300 -o ../../../docs/$$out) || exit 1; \
	done
	@echo "csect-plot wrote docs/slab.svg, docs/slab.png, docs/plume.svg and docs/plume.png"

test-release: $(BUILD)/csect
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	@$(call check_status,test-release,passed|release tests)

$(SANITIZE)/Makefile:
	cmake -S . -B $(SANITIZE) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCSECT_WERROR=ON -DCSECT_SANITIZE=ON

test-sanitize: $(SANITIZE)/Makefile FORCE
	cmake --build $(SANITIZE) -j $(JOBS)
	ctest --test-dir $(SANITIZE) --output-on-failure -j $(JOBS)
	@$(call check_status,test-sanitize,passed|sanitizer tests)

CHECK_STEPS := test-release check-deb test-sanitize test-nehalem test-no-avx2 fuzz-smoke check-web
# Ends with one line: what passed, and what was skipped for want of a tool.
check:
	@rm -rf $(CHECK_STATUS)
	$(MAKE) $(CHECK_STEPS)
	@passed=; skipped=; \
	for step in $(CHECK_STEPS); do \
	  IFS='|' read -r result what < $(CHECK_STATUS)/$$step || { echo "make check: $$step left no result" >&2; exit 1; }; \
	  if [ "$$result" = passed ]; then passed="$${passed:+$$passed, }$$what"; else skipped="$${skipped:+$$skipped, }$$what"; fi; \
	done; \
	echo "make check: passed: $$passed$${skipped:+; skipped: $$skipped}"

# The end-to-end suite again with csect on a processor without AVX2
# (qemu-user's Nehalem), so that the SSE4.1 grid-line kernel runs end to end.
test-no-avx2: $(BUILD)/csect
	@if command -v qemu-x86_64 >/dev/null; then \
	  CSECT_E2E_WRAPPER="qemu-x86_64 -cpu Nehalem" $(BUILD)/tests/csect_e2e --gtest_brief=1 && \
	  $(call check_status,test-no-avx2,passed|no-AVX2 e2e); \
	else \
	  echo "test-no-avx2: qemu-x86_64 not found (Debian qemu-user); skipped"; \
	  $(call check_status,test-no-avx2,skipped|no-AVX2 e2e (no qemu-x86_64)); \
	fi

# The programs, man pages and data under PREFIX (DESTDIR is honoured too).
install: $(BUILD)/csect
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package, $(PACKAGE)/csect_VERSION_ARCH.deb; its dependencies
# come from dpkg-shlibdeps (dpkg-dev).
deb: $(BUILD)/csect
	rm -f $(PACKAGE)/*.deb
	cpack --config $(BUILD)/CPackConfig.cmake -B $(PACKAGE)

# The package built under umask 000 (its modes must not follow the builder's
# umask), unpacked into a scratch folder, each program's --version and the
# example run from there, and lintian where installed.
check-deb: $(BUILD)/csect
	rm -rf $(PACKAGE_CHECK)
	umask 000 && cpack --config $(BUILD)/CPackConfig.cmake -B $(PACKAGE_CHECK)/package
	tests/check_package.sh $(PACKAGE_CHECK)/package/*.deb $(PACKAGE_CHECK)/unpacked
	@if command -v lintian >/dev/null; then \
	  $(call check_status,check-deb,passed|package (umask 000; lintian clean)); \
	else \
	  $(call check_status,check-deb,passed|package (umask 000; lintian not installed)); \
	fi

# The unit tests on processors without AVX2 (qemu-user's Nehalem, which has
# SSE4.1, and its plain qemu64, which leaves the SWAR kernel), so that each
# kernel is the one chosen somewhere; skipped without qemu.
test-nehalem: $(BUILD)/csect
	@if command -v qemu-x86_64 >/dev/null; then \
	  qemu-x86_64 -cpu Nehalem $(BUILD)/tests/csect_tests --gtest_brief=1 && \
	  qemu-x86_64 -cpu qemu64 $(BUILD)/tests/csect_tests --gtest_brief=1 && \
	  $(call check_status,test-nehalem,passed|qemu Nehalem/qemu64); \
	else \
	  echo "test-nehalem: qemu-x86_64 not found (Debian qemu-user); skipped"; \
	  $(call check_status,test-nehalem,skipped|qemu Nehalem/qemu64 (no qemu-x86_64)); \
	fi

# Google Benchmark of the stages, then the whole process under callgrind.
bench: $(BUILD)/csect
	cmake --build $(BUILD) -j $(JOBS) --target csect_bench
	$(BUILD)/csect_bench
	bench/whole_run.sh $(BUILD)
	bench/plot_run.sh $(BUILD)
	bench/slice_run.sh $(BUILD)
	cmake --build $(BUILD) -j $(JOBS) --target import_bench && $(BUILD)/import_bench && bench/import_run.sh $(BUILD)
	if [ -x $(BUILD)/csect-compare ]; then bench/compare_run.sh $(BUILD) && bench/batch_run.sh $(BUILD); fi

# libFuzzer targets, each for FUZZ_SECONDS (all at once). New inputs go to
# build/fuzz/corpus/NAME; the seeds in fuzz/corpus/NAME are only read.
$(FUZZ)/Makefile:
	cmake -S . -B $(FUZZ) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCSECT_FUZZ=ON -DBUILD_TESTING=OFF -DCSECT_WERROR=ON

fuzz-build: $(FUZZ)/Makefile FORCE
	env -u MAKEFLAGS cmake --build $(FUZZ) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))

fuzz-run-%: fuzz-build
	mkdir -p $(FUZZ)/corpus/$* $(FUZZ)/artifacts
	$(FUZZ)/fuzz_$* -max_total_time=$(FUZZ_SECONDS) -max_len=$(FUZZ_MAX_LEN_$*) -timeout=10 -rss_limit_mb=4096 \
	  -artifact_prefix=$(FUZZ)/artifacts/$*- -print_final_stats=1 $(FUZZ)/corpus/$* fuzz/corpus/$* \
	  2>&1 | grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|Done|==[0-9]+==|SUMMARY|.*property failed)' ; \
	  test $${PIPESTATUS[0]} -eq 0

fuzz:
	$(MAKE) -j 3 $(addprefix fuzz-run-,$(FUZZ_TARGETS))

# A short, bounded fuzz run for CI, where clang's fuzzer runtime is present.
fuzz-smoke:
	@if echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, long) { return 0; }' | \
	    clang++ -x c++ -fsanitize=fuzzer -o /dev/null - 2>/dev/null; then \
	  $(MAKE) fuzz FUZZ_SECONDS=20 && \
	  $(call check_status,fuzz-smoke,passed|fuzz smoke); \
	else \
	  echo "fuzz-smoke: clang++ with libFuzzer not found; skipped"; \
	  $(call check_status,fuzz-smoke,skipped|fuzz smoke (no clang++ with libFuzzer)); \
	fi

clean:
	rm -rf build

FORCE:

# --- the explorer page (web/) ---------------------------------------------------
# make web: build/web/csect-explorer.html, one self-contained page, with
# Debian's emscripten (and build/web/csect.js, the same module for node).
# make test-web: the module under node's test runner and the page in headless
# Chromium (puppeteer-core from web/package-lock.json), against the native
# programs; it leaves the page's screenshot in build/web/explorer.png
# (make web-screenshot puts it in docs/explorer.png).
WEB_BUILD := build/web-cmake
WEB_JOBS := $(shell j=$(JOBS); [ $$j -gt 4 ] && j=4; echo $$j)
# Debian's emscripten finds node-acorn only there.
WEB_ENV := NODE_PATH=/usr/share/nodejs
.PHONY: web test-web check-web web-screenshot bench-web

$(WEB_BUILD)/Makefile: web/node_modules/.package-lock.json
	$(WEB_ENV) emcmake cmake -S web -B $(WEB_BUILD) -DCSECT_WERROR=ON \
	  "-DCMAKE_CROSSCOMPILING_EMULATOR=/usr/bin/node;--no-experimental-fetch"

web: $(WEB_BUILD)/Makefile web/node_modules/.package-lock.json FORCE
	$(WEB_ENV) cmake --build $(WEB_BUILD) -j $(WEB_JOBS)
	@echo "the page: build/web/csect-explorer.html ($$(stat -c %s build/web/csect-explorer.html) bytes)"

web/node_modules/.package-lock.json: web/package-lock.json
	cd web && npm ci --no-audit --no-fund

test-web: web $(BUILD)/csect web/node_modules/.package-lock.json
	cd web && CSECT_NATIVE_DIR=$(CURDIR)/$(BUILD) CSECT_WEB_DIR=$(CURDIR)/build/web node --test test/*.test.mjs

# The explorer's tests as a step of make check; skipped where the machine has
# no emscripten, Chromium or node (make test-web itself insists).
check-web:
	@if command -v em++ >/dev/null && command -v chromium >/dev/null && command -v node >/dev/null; then \
	  $(MAKE) test-web && $(call check_status,check-web,passed|explorer (node and Chromium)); \
	else \
	  echo "check-web: em++, chromium or node not found; skipped"; \
	  $(call check_status,check-web,skipped|explorer (no em++, chromium or node)); \
	fi

# The page's speed on netCDF models in headless Chromium (printed, not asserted).
bench-web: web web/node_modules/.package-lock.json
	cd web && CSECT_WEB_DIR=$(CURDIR)/build/web node bench/page_bench.mjs

web-screenshot: web $(BUILD)/csect web/node_modules/.package-lock.json
	cd web && CSECT_NATIVE_DIR=$(CURDIR)/$(BUILD) CSECT_WEB_DIR=$(CURDIR)/build/web \
	  CSECT_SCREENSHOT=$(CURDIR)/docs/explorer.png node --test test/page.test.mjs
