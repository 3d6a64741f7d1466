# The two commands of the README: `make demo` and `make test`.
BUILD ?= build
TSAN_BUILD ?= build-tsan
MINGW_BUILD ?= build-mingw
JOBS ?= $(shell nproc)

.PHONY: setup build demo test clean

setup:
	bash scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j$(JOBS)

demo: build
	bash scripts/demo.sh $(BUILD)

test: build
	JOBS=$(JOBS) bash scripts/windows-compile-check.sh $(MINGW_BUILD)
	bash scripts/tsan-tests.sh $(TSAN_BUILD)
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

clean:
	rm -rf $(BUILD) $(TSAN_BUILD) $(MINGW_BUILD)
