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

# The tests whose outcome hangs on whether the kernel says whose a process is (a pidfd's credentials,
# Linux 6.13 and later): `make test` runs them a second time as on an older kernel.
OLDER_KERNEL_TESTS := ^(ProcessHandleTest|InstanceLockTest|SingleInstanceTest)\.

# The suite runs in full, then OLDER_KERNEL_TESTS again under zentrova_older_kernel (testing/syscalls),
# whose system-call filter answers as a kernel before Linux 6.13 does (where the pattern matches no
# test, the run fails); a C++ file that drifts from .clang-format then fails the target too. After a
# failed run, what the failed tests said is repeated at its end (ctest keeps a run's list of failed
# tests through a later run without any, so the full run's goes before the second).
test: build-asan build-release-app
	@status=0; ctest --preset asan -j $(JOBS) || { status=$$?; scripts/print-failed-tests build/asan; }; \
	rm -f build/asan/Testing/Temporary/LastTestsFailed.log; \
	build/asan/testing/zentrova_older_kernel ctest --preset asan -j $(JOBS) --no-tests=error \
	    -R '$(OLDER_KERNEL_TESTS)' || \
	    { status=1; scripts/print-failed-tests build/asan "as on a kernel before Linux 6.13"; }; \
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
