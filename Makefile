# Thin over CMake and CTest. Every target first installs the Debian packages it
# needs when they are missing, so a fresh machine needs nothing else. Each
# configuration is a preset of CMakePresets.json with its own tree below
# build/: build/host, build/release, build/windows, build/sanitize, build/fuzz,
# build/bench; the packages land in build/packages.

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

HOST_PACKAGES    := cmake g++ ninja-build pkg-config python3 libgtest-dev libgmock-dev libbenchmark-dev \
                    libcli11-dev nlohmann-json3-dev qt6-base-dev xvfb xauth openbox wmctrl xdotool help2man appstream bash-completion
WINDOWS_PACKAGES := cmake ninja-build mingw-w64 nlohmann-json3-dev g++-mingw-w64-x86-64-posix googletest wine wine64 \
                    xvfb xauth openbox locales icoutils imagemagick
PACKAGE_PACKAGES := dpkg-dev lintian zip unzip file binutils
CHECK_PACKAGES   := clang clang-tidy cppcheck libclang-rt-14-dev python3
SHOT_PACKAGES    := xvfb openbox xdotool x11-utils wmctrl imagemagick

.PHONY: all deps build release run test test-host test-windows test-package bench bench-gui bench-qvx fuzz \
        bench-find fuzz-short lint check-sanitize windows package screenshot install uninstall clean

all: build

deps:
	@tools/install-deps $(HOST_PACKAGES)

$(HOSTBUILD)/CMakeCache.txt:
	@tools/install-deps $(HOST_PACKAGES)
	cmake --preset host $(CMAKE_ARGS)

build: deps $(HOSTBUILD)/CMakeCache.txt
	cmake --build --preset host -j $(JOBS)

# The Linux release: stripped on install, hardened, without the tests. It is
# configured for the prefix it goes to (the window finds its settings folder by
# the bin folder it was built for): PREFIX for make install, /usr for the .deb.
RELEASE_PREFIX := $(PREFIX)
install: RELEASE_PREFIX := $(PREFIX)
package: RELEASE_PREFIX := /usr

release: deps
	cmake --preset release -DCMAKE_INSTALL_PREFIX="$(RELEASE_PREFIX)" $(CMAKE_ARGS)
	cmake --build --preset release -j $(JOBS)

# Opens the window (on a first run with a generated demo terminal folder).
run: build
	tools/run $(HOSTBUILD)

# Every test: the host build's, the Windows program's under Wine, then a short
# run of each fuzz target.
test: test-host test-windows test-package fuzz-short

test-host: build
	ctest --preset host -j $(JOBS) --timeout 120

windows:
	@tools/install-deps $(WINDOWS_PACKAGES)
	cmake --preset windows $(CMAKE_ARGS)
	cmake --build --preset windows -j $(JOBS)

test-windows: windows build  # the host build's qvx writes beside qvx.exe in one test
	tools/test-windows $(WINBUILD)

# The .deb and the .tar.gz of the Linux release, checked by lintian, and the
# Windows programs' zip, all in build/packages.
package: release windows
	@tools/install-deps $(PACKAGE_PACKAGES)
	tools/package $(RELBUILD) $(WINBUILD) $(PACKAGES)

# The packaged programs run from their unpacked trees: the .deb's on Linux, the zip's under Wine.
test-package: package
	tools/test-package $(PACKAGES) $(WINBUILD) $(RELBUILD)

bench: deps
	cmake --preset bench $(CMAKE_ARGS)
	cmake --build --preset bench -j $(JOBS)
	$(BENCHBUILD)/bench/symfile_bench
	$(BENCHBUILD)/bin/peer_race $(BENCHBUILD)/bin

# The window's start-up against an empty window (tools/bench-gui), then the
# Windows program's under Wine where tools/bench-gui-wine is there.
bench-gui: deps
	cmake -S . -B $(BUILD)/bench-gui -G Ninja -DCMAKE_BUILD_TYPE=Release -DQVX_BENCH=ON -DQVX_TESTS=OFF
	cmake --build $(BUILD)/bench-gui -j $(JOBS)
	tools/bench-gui $(BUILD)/bench-gui
	@if [ -x tools/bench-gui-wine ]; then BUILD=$(BUILD) JOBS=$(JOBS) tools/bench-gui-wine; fi

# qvx list against a printf list printer, whole processes side by side.
bench-qvx:
	@tools/install-deps $(HOST_PACKAGES) python3
	JOBS=$(JOBS) tools/bench-qvx $(BUILD)

# qvx find against find(1) over the same tree, whole processes side by side.
bench-find:
	@tools/install-deps $(HOST_PACKAGES) python3
	JOBS=$(JOBS) tools/bench-find $(BUILD)

$(FUZZBUILD)/CMakeCache.txt:
	@tools/install-deps $(HOST_PACKAGES) $(CHECK_PACKAGES)
	cmake --preset fuzz $(CMAKE_ARGS)

fuzz: $(FUZZBUILD)/CMakeCache.txt
	cmake --build --preset fuzz -j $(JOBS)
	tools/fuzz $(FUZZBUILD) $${FUZZ_SECONDS:-300}

fuzz-short: $(FUZZBUILD)/CMakeCache.txt
	cmake --build --preset fuzz -j $(JOBS)
	tools/fuzz $(FUZZBUILD) $${FUZZ_SECONDS:-20}

check-sanitize:
	@tools/install-deps $(HOST_PACKAGES) $(CHECK_PACKAGES)
	cmake --preset sanitize $(CMAKE_ARGS)
	cmake --build --preset sanitize -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --preset sanitize -j $(JOBS) --timeout 300

lint: build
	@tools/install-deps $(CHECK_PACKAGES)
	tools/lint $(HOSTBUILD)

screenshot: build windows
	@tools/install-deps $(SHOT_PACKAGES)
	tools/screenshot-linux $(HOSTBUILD)
	tools/screenshot-wine $(HOSTBUILD) $(WINBUILD)

# A stripped release into $(DESTDIR)$(PREFIX), whatever prefix an earlier
# install used; uninstall removes the files the last install wrote.
install: release
	DESTDIR="$(DESTDIR)" tools/install $(RELBUILD) "$(PREFIX)"

uninstall:
	tools/uninstall $(RELBUILD)/installed-files.txt

clean:
	rm -rf $(BUILD)
