# Thin over CMake and CTest. Every target first installs the Debian packages it
# needs when they are missing, so a fresh machine needs nothing else.

BUILD     ?= build
WINBUILD  ?= $(BUILD)/windows
FUZZBUILD ?= $(BUILD)/fuzz-clang
SANBUILD  ?= $(BUILD)/sanitize
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")
CMAKE_ARGS ?=

HOST_PACKAGES    := cmake g++ ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
                    libcli11-dev nlohmann-json3-dev qt6-base-dev xvfb xauth openbox
WINDOWS_PACKAGES := mingw-w64 nlohmann-json3-dev g++-mingw-w64-x86-64-posix googletest wine wine64 xvfb xauth openbox locales \
                    icoutils imagemagick
CHECK_PACKAGES   := clang clang-tidy cppcheck libclang-rt-14-dev python3
SHOT_PACKAGES    := xvfb openbox xdotool x11-utils wmctrl imagemagick

.PHONY: all deps build run test test-host test-windows bench bench-qvx fuzz fuzz-short lint check-sanitize windows \
        screenshot install clean

all: build

deps:
	@tools/install-deps $(HOST_PACKAGES)

$(BUILD)/CMakeCache.txt:
	@tools/install-deps $(HOST_PACKAGES)
	cmake -S . -B $(BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# Opens the window (on a first run with a generated demo terminal folder).
run: build
	tools/run $(BUILD)

# Every test: the host build's, the Windows program's under Wine, then a short
# run of each fuzz target.
test: test-host test-windows fuzz-short

test-host: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 120

windows:
	@tools/install-deps $(WINDOWS_PACKAGES)
	cmake -S . -B $(WINBUILD) -G "$(GENERATOR)" -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=Release
	cmake --build $(WINBUILD) -j $(JOBS)

test-windows: windows
	tools/test-windows $(WINBUILD)

bench: deps
	cmake -S . -B $(BUILD)/bench-release -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Release -DQVX_BENCH=ON \
	  -DQVX_WINDOW=OFF -DQVX_TESTS=OFF
	cmake --build $(BUILD)/bench-release -j $(JOBS)
	$(BUILD)/bench-release/bench/symfile_bench

# qvx list against a printf list printer, whole processes side by side.
bench-qvx:
	@tools/install-deps $(HOST_PACKAGES) python3
	JOBS=$(JOBS) tools/bench-qvx $(BUILD)

$(FUZZBUILD)/CMakeCache.txt:
	@tools/install-deps $(HOST_PACKAGES) $(CHECK_PACKAGES)
	CXX=clang++ cmake -S . -B $(FUZZBUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVX_FUZZ=ON \
	  -DQVX_TESTS=OFF -DQVX_WINDOW=OFF

fuzz: $(FUZZBUILD)/CMakeCache.txt
	cmake --build $(FUZZBUILD) -j $(JOBS)
	tools/fuzz $(FUZZBUILD) $${FUZZ_SECONDS:-300}

fuzz-short: $(FUZZBUILD)/CMakeCache.txt
	cmake --build $(FUZZBUILD) -j $(JOBS)
	tools/fuzz $(FUZZBUILD) $${FUZZ_SECONDS:-20}

check-sanitize:
	@tools/install-deps $(HOST_PACKAGES) $(CHECK_PACKAGES)
	CXX=clang++ cmake -S . -B $(SANBUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Debug -DQVX_SANITIZE=ON
	cmake --build $(SANBUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(SANBUILD) --output-on-failure -j $(JOBS) --timeout 300

lint: build
	@tools/install-deps $(CHECK_PACKAGES)
	tools/lint $(BUILD)

screenshot: build windows
	@tools/install-deps $(SHOT_PACKAGES)
	tools/screenshot-linux $(BUILD)
	tools/screenshot-wine $(BUILD) $(WINBUILD)

install: build
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD)
