# Set-up and entry points for a fresh Debian machine (run as root).
BUILD ?= build
# The sanitizer build: clang with AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets.
# The sanitizer builds keep line tables only, which is all a sanitizer's report needs for its stack
# traces (file and line), and compile about a tenth faster than with full debugging information.
SAN_BUILD ?= build-asan
# An optimised GCC build of the library and the command, so that no build type stops on a warning.
RELEASE_BUILD ?= build-release
# ThreadSanitizer (clang): just the test that flashes several scanners from threads of one process.
TSAN_BUILD ?= build-tsan
# Warnings stop the project's own builds (make test, CI) but not a user's `make demo` on a newer compiler.
WERROR ?= OFF
# How long `make fuzz` runs each fuzz target.
FUZZ_SECONDS ?= 300
# What the library and the command are built from: the compiler and build tools, zlib, CLI11 (the
# command's options), nlohmann-json (the JSON lines; header-only), libsodium (signatures, hashes), and
# SQLite and libpq (the flash record), all linked.
# `make demo` installs only these.
DEMO_DEBS := cmake g++ ninja-build make zlib1g-dev libcli11-dev nlohmann-json3-dev libsodium-dev libsqlite3-dev \
	libpq-dev
# The tests: GoogleTest, the tools the file-format tests compare against, clang for the sanitizer and
# fuzz builds, minisign, umockdev for the recorded sessions, and a PostgreSQL server that the tests
# start for themselves.
# ccache keeps what every build compiled, so that a second run (or CI's clone of the same tree) compiles
# only what changed.
DEBS := $(DEMO_DEBS) libgtest-dev libgmock-dev srecord binutils gzip clang libclang-rt-14-dev minisign \
	umockdev postgresql ccache
# The desktop controls (gui/) need Qt; Liberation Sans stands in for Arial, with the same metrics.
# Without them the rest still builds and tests.
GUI_DEBS := qt6-base-dev fonts-liberation
# The installed component: the man page, the Debian packages (CPack), pkg-config and Python for the
# examples and the tests of an installed tree.
INSTALL_DEBS := help2man dpkg-dev file pkgconf python3

# The Windows build: MinGW-w64 cross compiler and zlib, GoogleTest's sources, Wine to test under; widl
# (mingw-w64-tools) and Wine's system IDL files (libwine-dev) for the ActiveX controls' type library; an
# X server, xdotool, xwd and ImageMagick for the window's keyboard test and its screenshot; NSIS for the
# installer.
WIN_DEBS := g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine64 mingw-w64-tools libwine-dev \
	bc python3 dpkg-dev xvfb xdotool x11-apps imagemagick nsis
# Debian's source packages of what the Windows build compiles itself (MinGW builds of them are not packaged).
WIN_SOURCE_PACKAGES := libsodium
# The source entry for the archive the machine already uses, added once when apt knows none.
DEB_SRC_LIST := /etc/apt/sources.list.d/vantor-deb-src.sources
# SQLite's amalgamation for the Windows build is made from Debian's source package: tclsh, xz.
WIN_DEBS += tcl xz-utils
SQLITE_AMALGAMATION = $(abspath $(WIN_BUILD))/sqlite-amalgamation
WIN_BUILD ?= build-win

# The GCC builds keep line tables and function names (-g1): enough for a backtrace, a sanitizer's report
# or a debugger's "where", and a third cheaper to compile than full debugging information.
LINE_TABLES = "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"

# Installs those of the given Debian packages that are missing (one apt-get run, none when all are there).
define install-missing
missing=""; for p in $(1); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
if [ -n "$$missing" ]; then \
  echo "installing:$$missing"; \
  export DEBIAN_FRONTEND=noninteractive; \
  apt-get update -qq && apt-get install -y -qq --no-install-recommends $$missing; \
fi
endef

.PHONY: deps demo-deps build test release-build tsan sanitize-build sanitize sanitize-test fuzz demo bench package clean windows-deps \
	windows windows-test

# `make test` times each phase into this file and prints the table at the end (tests/phase-time.sh).
PHASE_LOG = $(BUILD)/make-test-phases.txt
PHASE = tests/phase-time.sh run $(PHASE_LOG)

deps:
	@$(call install-missing,$(DEBS))
	@$(call install-missing,$(INSTALL_DEBS))
	@$(call install-missing,$(GUI_DEBS)) || echo "could not install some of $(GUI_DEBS): the desktop controls are left out"

# Windows: cross-built here with MinGW-w64 (cmake/mingw-w64.cmake), tested under Wine.
windows-deps:
	@$(call install-missing,$(WIN_DEBS))
	@mkdir -p $(WIN_BUILD)/sources
	@for p in $(WIN_SOURCE_PACKAGES); do \
	  ls -d $(WIN_BUILD)/sources/$$p-*/ >/dev/null 2>&1 && continue; \
	  if ! grep -rqs '^Types:.*deb-src\|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then \
	    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s %s-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
	      "$$(. /etc/os-release; echo $$VERSION_CODENAME)" "$$(. /etc/os-release; echo $$VERSION_CODENAME)" > $(DEB_SRC_LIST); \
	    apt-get update -qq; \
	  fi; \
	  (cd $(WIN_BUILD)/sources && apt-get source -qq $$p >/dev/null 2>&1) || \
	    (apt-get update -qq && cd $(WIN_BUILD)/sources && apt-get source -qq $$p >/dev/null); \
	  ls -d $(WIN_BUILD)/sources/$$p-*/ >/dev/null || { echo "could not fetch the $$p source package"; exit 1; }; \
	done
	@cmake/sqlite-amalgamation.sh $(SQLITE_AMALGAMATION)

# vantor-<version>-win64.zip in $(WIN_BUILD), with the test programs for Wine.
windows: windows-deps
	cmake -S . -B $(WIN_BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  $(LINE_TABLES) \
	  -DVANTOR_SQLITE_AMALGAMATION=$(SQLITE_AMALGAMATION) \
	  -DVANTOR_WERROR=$(WERROR) -DVANTOR_LINUX_VANTOR=$(abspath $(BUILD))/vantor >/dev/null
	cmake --build $(WIN_BUILD) -j2

# The Windows build under Wine; the flash through a COM port talks to the Linux build's simulator.
windows-test: build windows
	ctest --test-dir $(WIN_BUILD) --output-on-failure --timeout 900 || { tests/ctest-failures.sh $(WIN_BUILD); exit 1; }

demo-deps:
	@$(call install-missing,$(DEMO_DEBS))

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOR_WERROR=$(WERROR) -DVANTOR_TESTS=ON \
	  $(LINE_TABLES) >/dev/null
	cmake --build $(BUILD) -j2

# Every build and suite, each phase timed; the table of the phases' times comes last (also when a
# phase fails, after that phase). The suites mostly wait on serial lines in real time, so the builds
# that later phases need run beside them, one after another, at the lowest priority: they take the
# processor time the tests leave and cannot make a real-time test miss its deadline. ThreadSanitizer's
# run comes last, alone.
BG = tests/phase-time.sh start $(PHASE_LOG)
WAIT = tests/phase-time.sh wait $(PHASE_LOG)
test:
	@tests/phase-time.sh begin $(PHASE_LOG)
	@$(PHASE) deps $(MAKE) --no-print-directory deps windows-deps
	@$(PHASE) build $(MAKE) --no-print-directory build WERROR=ON
	@$(BG) "sanitizer build" $(MAKE) --no-print-directory sanitize-build
	@$(BG) "windows build" --after "sanitizer build" $(MAKE) --no-print-directory windows WERROR=ON
	@$(BG) "release build" --after "windows build" $(MAKE) --no-print-directory release-build
	@$(PHASE) "Linux tests" tests/run-suite.sh $(BUILD)
	@$(WAIT) "sanitizer build"
	@$(PHASE) "sanitizer tests" $(MAKE) --no-print-directory sanitize-test
	@$(WAIT) "windows build"
	@$(PHASE) "windows tests" sh -c 'ctest --test-dir $(WIN_BUILD) --output-on-failure --timeout 900 || \
	  { tests/ctest-failures.sh $(WIN_BUILD); exit 1; }'
	@$(WAIT) "release build"
	@$(PHASE) tsan $(MAKE) --no-print-directory tsan
	@tests/phase-time.sh table $(PHASE_LOG)

release-build: deps
	cmake -S . -B $(RELEASE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++ -DVANTOR_WERROR=ON \
	  -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON >/dev/null
	cmake --build $(RELEASE_BUILD) -j2 --target vantor vantor_cli

tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" -DVANTOR_TSAN=ON -DVANTOR_WERROR=ON -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON >/dev/null
	cmake --build $(TSAN_BUILD) -j2 --target test_threads
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" $(TSAN_BUILD)/test_threads

sanitize-build: deps
	cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" -DVANTOR_SANITIZE=ON -DVANTOR_FUZZ=ON -DVANTOR_WERROR=ON \
	  -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON >/dev/null
	cmake --build $(SAN_BUILD) -j2

# The whole suite once more under the sanitizers, and every fuzz target for a few seconds.
sanitize: sanitize-build
	$(MAKE) --no-print-directory sanitize-test

sanitize-test:
	UBSAN_OPTIONS=print_stacktrace=1 tests/run-suite.sh $(SAN_BUILD)

fuzz: sanitize-build
	fuzz/run.sh $(SAN_BUILD) $(FUZZ_SECONDS)

# Only what the demo needs: the packages of the library and the command, and the command alone
# (no test programs, no GoogleTest, no Qt, no servers, no Windows build). A build folder that `make
# build` or `make test` configured keeps its configuration.
# A first build leaves out the debugging information, a fifth of the compiler's time; `make build`
# puts it back.
demo: demo-deps
	@[ -f $(BUILD)/CMakeCache.txt ] || \
	  cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOR_WERROR=$(WERROR) -DVANTOR_TESTS=OFF \
	    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" >/dev/null
	cmake --build $(BUILD) -j2 --target vantor_cli
	$(BUILD)/vantor demo

# Benchmarks against the line rate and against independent tools; prints ratios, never fails on
# speed. VANTOR_BENCH_KIB=64 shrinks the flashed image for a quick look.
bench: build
	cmake --build $(BUILD) --target bench

# The Debian packages in $(BUILD): vantor, vantor-dev and (where Qt is) vantor-gui.
package: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(RELEASE_BUILD) $(TSAN_BUILD) $(WIN_BUILD)
