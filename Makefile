# The two set-up commands: `make run` and `make test`; `make format` lays out our C++ files.
SHELL := /bin/bash
JOBS ?= $(shell nproc)

FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 1

.PHONY: run test format fuzz deps build-release build-release-app build-asan build-fuzz clean

deps:
	@scripts/install-deps

build-release: deps
	@scripts/check-disk-space build/release 5
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

build-asan: deps
	@scripts/check-disk-space build/asan 11
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)

# `make run LOCAL_RELAY=1` runs against the local relay stand-in on loopback (scripts/run-local).
run: build-release
	@LOCAL_RELAY="$(LOCAL_RELAY)" scripts/run-local

# The application as `make run` builds it, for the tests that walk the optimised binary users run.
build-release-app: deps
	@scripts/check-disk-space build/release 5
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS) --target zentrova

# The suite runs in full; a C++ file that drifts from .clang-format then fails the target too. After a
# failed run, what the failed tests said is repeated at its end.
test: build-asan build-release-app
	@status=0; ctest --preset asan -j $(JOBS) || { status=$$?; scripts/print-failed-tests build/asan; }; \
	scripts/check-format || status=1; exit $$status

format: deps
	@scripts/check-format --fix

# The fuzz targets under clang's libFuzzer (build/fuzz), each run for FUZZ_SECONDS; see scripts/run-fuzz.
build-fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)

fuzz: build-fuzz
	@FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_JOBS=$(FUZZ_JOBS) scripts/run-fuzz

clean:
	rm -rf build
