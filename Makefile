# The two set-up commands: `make run` and `make test`; `make format` lays out our C++ files.
SHELL := /bin/bash
JOBS ?= $(shell nproc)

.PHONY: run test format deps build-release build-asan clean

deps:
	@scripts/install-deps

build-release: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

build-asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)

run: build-release
	@scripts/run-local

# The suite runs in full; a C++ file that drifts from .clang-format then fails the target too.
test: build-asan
	@status=0; ctest --preset asan -j $(JOBS) || status=$$?; scripts/check-format || status=1; exit $$status

format: deps
	@scripts/check-format --fix

clean:
	rm -rf build
