# Thin over CMake and CTest. Every target first installs the Debian packages it
# needs when they are missing, so a fresh machine needs nothing else. Each
# configuration is a preset of CMakePresets.json with its own tree below
# build/: build/host, build/release, build/windows, build/sanitize, build/fuzz,
# build/bench; the packages land in build/packages. `make help` lists the
# targets: each has a line "## NAME  WHAT IT DOES" above it.

BUILD     := build
HOSTBUILD := $(BUILD)/host
RELBUILD  := $(BUILD)/release
WINBUILD  := $(BUILD)/windows
FUZZBUILD := $(BUILD)/fuzz
SANBUILD  := $(BUILD)/sanitize
BENCHBUILD := $(BUILD)/bench
PACKAGES  := $(BUILD)/packages
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=
PREFIX    ?= /usr/local
DESTDIR   ?=
SHOT_DIR  ?= docs
GENERATOR ?= Ninja

HOST_PACKAGES    := cmake g++ ninja-build pkg-config python3 libgtest-dev libgmock-dev libbenchmark-dev \
                    nlohmann-json3-dev qt6-base-dev xvfb xauth openbox wmctrl xdotool appstream desktop-file-utils \
                    bash-completion zsh fish man-db groff-base
WINDOWS_PACKAGES := cmake ninja-build mingw-w64 nlohmann-json3-dev g++-mingw-w64-x86-64-posix googletest wine wine64 \
                    xvfb xauth openbox locales icoutils imagemagick
PACKAGE_PACKAGES := dpkg-dev lintian zip unzip file binutils
CHECK_PACKAGES   := clang clang-tidy cppcheck libclang-rt-14-dev python3
SHOT_PACKAGES    := xvfb openbox xdotool x11-utils wmctrl imagemagick

.PHONY: all help deps build release run test test-host test-windows test-package bench bench-gui bench-qvx \
        bench-find fuzz fuzz-short lint check-sanitize windows package screenshot install uninstall clean

## all             the same as build
all: build

## help            this list
help:
	@echo "make TARGET, where TARGET is one of:"
	@sed -n 's/^## /  /p' $(MAKEFILE_LIST)

## deps            install the Debian packages the host build needs

deps:
	@tools/install-deps $(HOST_PACKAGES)

$(HOSTBUILD)/CMakeCache.txt:
	@tools/install-deps $(HOST_PACKAGES)
	cmake --preset host $(CMAKE_ARGS)

## build           build/host: quorvex, qvx and the tests
build: deps $(HOSTBUILD)/CMakeCache.txt
	cmake --build --preset host -j $(JOBS)

# The Linux release: stripped on install, hardened, without the tests. It is
# configured for the prefix it goes to (the window finds its settings folder by
# the bin folder it was built for): PREFIX for make install, /usr for the .deb.
RELEASE_PREFIX := $(PREFIX)
install: RELEASE_PREFIX := $(PREFIX)
package: RELEASE_PREFIX := /usr

## release         build/release: the hardened Linux release, without tests
release: deps
	cmake --preset release -DCMAKE_INSTALL_PREFIX="$(RELEASE_PREFIX)" $(CMAKE_ARGS)
	cmake --build --preset release -j $(JOBS)

# Opens the window (on a first run with a generated demo terminal folder).
## run             build and open the window (a demo terminal on a first run)
run: build
	tools/run $(HOSTBUILD)

# Every test: the host build's, the Windows program's under Wine, then a short
# run of each fuzz target.
## test            every test: host, Windows under Wine, the packages, short fuzzing
test: test-host test-windows test-package fuzz-short

## test-host       the host build's tests
test-host: build
	ctest --preset host -j $(JOBS) --timeout 120

## windows         cross-build Quorvex.exe and qvx.exe (build/windows)
windows:
	@tools/install-deps $(WINDOWS_PACKAGES)
	cmake --preset windows $(CMAKE_ARGS)
	cmake --build --preset windows -j $(JOBS)

## test-windows    the Windows build's tests under Wine
test-windows: windows build  # the host build's qvx writes beside qvx.exe in one test
	tools/test-windows $(WINBUILD)

# The .deb and the .tar.gz of the Linux release, checked by lintian, and the
# Windows programs' zip, all in build/packages.
## package         the .deb, the tarball, the Windows zip and SHA256SUMS in build/packages
package: release windows
	@tools/install-deps $(PACKAGE_PACKAGES)
	tools/package $(RELBUILD) $(WINBUILD) $(PACKAGES)

# The packaged programs run from their unpacked trees: the .deb's on Linux, the zip's under Wine.
## test-package    the packages run from their unpacked trees; packed again, the same bytes
test-package: package
	tools/test-package $(PACKAGES) $(WINBUILD) $(RELBUILD)
	tools/test-reproducible $(PACKAGES) $(RELBUILD) $(WINBUILD)

# BENCH_SHORT=1 runs every benchmark briefly (a few rounds a side): a check
# that they still run, not a measurement.
ifeq ($(BENCH_SHORT),1)
BENCH_ENV   := PEER_ROUNDS=3 BENCH_RUNS=3 ROUNDS=3
BENCH_ROUNDS := 3
BENCH_FLAGS := --benchmark_min_time=0.01
else
BENCH_ENV   :=
BENCH_ROUNDS :=
BENCH_FLAGS :=
endif

## bench           the load and save against raw I/O and peers (BENCH_SHORT=1: a short run)
bench: deps
	cmake --preset bench $(CMAKE_ARGS)
	cmake --build --preset bench -j $(JOBS)
	$(BENCHBUILD)/bench/symfile_bench $(BENCH_FLAGS)
	$(BENCH_ENV) $(BENCHBUILD)/bin/peer_race $(BENCHBUILD)/bin

# The window's start-up against an empty window (tools/bench-gui), then the
# Windows program's under Wine where tools/bench-gui-wine is there.
## bench-gui       the windows' start-up against an empty window (Qt, and Wine)
bench-gui: deps
	cmake -S . -B $(BUILD)/bench-gui -G Ninja -DCMAKE_BUILD_TYPE=Release -DQVX_BENCH=ON -DQVX_TESTS=OFF
	cmake --build $(BUILD)/bench-gui -j $(JOBS)
	$(BENCH_ENV) tools/bench-gui $(BUILD)/bench-gui
	@if [ -x tools/bench-gui-wine ]; then $(BENCH_ENV) BUILD=$(BUILD) JOBS=$(JOBS) tools/bench-gui-wine; fi

# qvx list against a printf list printer, whole processes side by side.
## bench-qvx       qvx list against a printf printer; many assignments to one name
bench-qvx:
	@tools/install-deps $(HOST_PACKAGES) python3
	$(BENCH_ENV) JOBS=$(JOBS) tools/bench-qvx $(BUILD) $(BENCH_ROUNDS)

# qvx find against find(1) over the same tree, whole processes side by side.
## bench-find      qvx find against find -iname over the same tree
bench-find:
	@tools/install-deps $(HOST_PACKAGES) python3
	$(BENCH_ENV) JOBS=$(JOBS) tools/bench-find $(BUILD) $(BENCH_ROUNDS)

$(FUZZBUILD)/CMakeCache.txt:
	@tools/install-deps $(HOST_PACKAGES) $(CHECK_PACKAGES)
	cmake --preset fuzz $(CMAKE_ARGS)

## fuzz            each libFuzzer target for FUZZ_SECONDS (300) seconds
fuzz: $(FUZZBUILD)/CMakeCache.txt
	cmake --build --preset fuzz -j $(JOBS)
	tools/fuzz $(FUZZBUILD) $${FUZZ_SECONDS:-300}

## fuzz-short      each libFuzzer target for 20 seconds
fuzz-short: $(FUZZBUILD)/CMakeCache.txt
	cmake --build --preset fuzz -j $(JOBS)
	tools/fuzz $(FUZZBUILD) $${FUZZ_SECONDS:-20}

## check-sanitize  the tests under AddressSanitizer and UndefinedBehaviorSanitizer
check-sanitize:
	@tools/install-deps $(HOST_PACKAGES) $(CHECK_PACKAGES)
	cmake --preset sanitize $(CMAKE_ARGS)
	cmake --build --preset sanitize -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --preset sanitize -j $(JOBS) --timeout 300

## lint            clang-tidy and cppcheck over every source
lint: build
	@tools/install-deps $(CHECK_PACKAGES)
	tools/lint $(HOSTBUILD)

## screenshot      retake both screenshots into SHOT_DIR (docs)
screenshot: build windows
	@tools/install-deps $(SHOT_PACKAGES)
	tools/screenshot-linux $(HOSTBUILD) $(abspath $(SHOT_DIR))/quorvex-linux.png
	tools/screenshot-wine $(HOSTBUILD) $(WINBUILD) $(abspath $(SHOT_DIR))/quorvex-wine.png

# A stripped release into $(DESTDIR)$(PREFIX), whatever prefix an earlier
# install used; uninstall removes the files the last install wrote.
## install         the stripped release into DESTDIR/PREFIX (/usr/local)
install: release
	DESTDIR="$(DESTDIR)" tools/install $(RELBUILD) "$(PREFIX)"

## uninstall       remove what the last install wrote
uninstall:
	tools/uninstall $(RELBUILD)/installed-files.txt

## clean           remove build/
clean:
	rm -rf $(BUILD)
