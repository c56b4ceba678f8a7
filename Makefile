# The two ways in: `make demo` shows the agent against the simulator,
# `make test` builds everything under the sanitizers and runs every test.
PRESET ?= dev
BUILD_DIR := build/$(PRESET)
DURATION ?= 60

.PHONY: test demo deps configure build fuzz-smoke bench clean

test: build
	ctest --preset $(PRESET) -j2

demo: build
	@if [ -x scripts/demo.sh ]; then scripts/demo.sh $(BUILD_DIR) $(DURATION); \
	else echo "demo: will run gardsim and kepagent --headless in a private network namespace (arrives with the agent core)"; fi

deps:
	@scripts/install-deps.sh

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then cmake --preset $(PRESET); fi

build: configure
	cmake --build --preset $(PRESET)

fuzz-smoke: deps
	@if [ ! -f build/fuzz/build.ninja ]; then cmake --preset fuzz; fi
	cmake --build --preset fuzz
	scripts/fuzz-smoke.sh build/fuzz

bench: deps
	@if [ ! -f build/bench/build.ninja ]; then cmake --preset bench; fi
	cmake --build --preset bench
	@for b in build/bench/bin/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf build
