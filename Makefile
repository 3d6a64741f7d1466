# The two commands of the README: `make demo` and `make test`; `make check`
# (the Linux build and its suite) and `make package` (the Windows zip and
# installer, x64 and x86) for daily work.
BUILD ?= build
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
# How long make test fuzzes the seed corpus.
FUZZ_SECONDS ?= 60
WIN_BUILD ?= build-win
WIN32_BUILD ?= build-win32
JOBS ?= $(shell nproc)

.PHONY: setup build demo check package test clean

setup:
	bash scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j$(JOBS)

demo: build
	bash scripts/demo.sh $(BUILD)

check: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

package:
	JOBS=$(JOBS) bash scripts/package.sh $(WIN_BUILD) $(WIN32_BUILD)

test: check
	bash scripts/tsan-tests.sh $(TSAN_BUILD)
	JOBS=$(JOBS) bash scripts/fuzz.sh $(FUZZ_SECONDS) $(FUZZ_BUILD) $(BUILD)/fixtures
	$(MAKE) package
	JOBS=$(JOBS) bash scripts/wine-tests.sh $(BUILD) $(WIN_BUILD) $(WIN32_BUILD)

clean:
	rm -rf $(BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(WIN_BUILD) $(WIN32_BUILD) build-mingw
