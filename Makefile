# make run  — install what is missing, build, start Tovik Felba
# make test — install what is missing, build, run every test (also under ASan+UBSan)
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
CMAKE_FLAGS ?=
ifneq ($(CI),)
CMAKE_FLAGS += -DTOVIK_WERROR=ON
endif

.PHONY: all run test build build-asan bootstrap web test-cpp test-asan test-web test-e2e bench clean check-layers

all: build

bootstrap:
	@scripts/bootstrap

web: bootstrap
	@if [ -f web/package.json ]; then cd web && npm run --silent build; fi

# The program as make run starts it; the tests and benchmarks of this tree are
# built on demand (test-cpp, bench), since make test runs the C++ tests in the
# sanitizer build.
build: bootstrap web
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target tovikfelba

build-asan: bootstrap web
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOVIK_SANITIZE=ON -DTOVIK_BUILD_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

# The browser transport; visible windows open in chromium app windows when a display is there.
# On a desktop (DISPLAY or WAYLAND_DISPLAY set) the windows are the program's own; else the pages open in Chromium.
run: build
	@if [ -n "$${DISPLAY:-}$${WAYLAND_DISPLAY:-}" ]; then $(BUILD)/src/tovikfelba --transport=desktop $(ARGS); \
	else scripts/run-pages $(BUILD)/src/tovikfelba $(ARGS); fi

# The C++ tests in the release build (make test runs them under the sanitizers instead).
test-cpp: build
	@cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: build-asan
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The page tests need no C++ build: they run first and give their verdict in seconds.
test-web: bootstrap
	@if [ -f web/package.json ]; then cd web && npm test --silent; fi

# The pages in Chromium against the built program.
test-e2e: build
	TOVIK_EXE=$(abspath $(BUILD))/src/tovikfelba node --test --test-concurrency=1 tests/e2e/*.test.mjs

# Every include in src/ points down the layer order (no build needed).
check-layers:
	@scripts/check-layers

test: check-layers test-web test-asan test-e2e

bench: build
	@cmake --build $(BUILD) -j $(JOBS)
	@for b in $(BUILD)/bench/*_bench; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
