# The everyday commands: `make run`, `make check` (the plain suite, seconds),
# `make test` (everything CI runs) and `make package` (the Debian package).
BUILD      := build
ASAN_BUILD := build-asan
FUZZ_BUILD := build-fuzz
DEB_BUILD  := build-deb
NOQT_BUILD := build-noqt
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
FUZZ_TARGETS := engine_fuzzer engine_block_fuzzer default_name_fuzzer chooser_fuzzer parallel_fuzzer properties_fuzzer
# Seconds each fuzz target runs in `make test` and in `make fuzz`.
FUZZ_TEST_SECONDS ?= 60
FUZZ_SECONDS ?= 600
# The rooms that are standard C++ and build without Qt.
NOQT_TARGETS := varnel_engine varnel_destination varnel_commands varnel_chooser varnel_cli_core varnel-cli

CTEST := QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

.PHONY: all run check test deps build build-asan test-normal test-asan clean
.PHONY: build-fuzz test-fuzz fuzz build-noqt build-deb test-deb package test-package

all: build

deps:
	@tools/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNEL_WERROR=ON $(CMAKE_ARGS)

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNEL_SANITIZE=ON -DVARNEL_BENCH=OFF -DVARNEL_WERROR=ON $(CMAKE_ARGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

run: build
	@tools/run-desktop $(BUILD)

# The plain suite only: no sanitizers, no fuzzing, no package.
check: build
	cd $(BUILD) && $(CTEST)

# Everything, one step after the other whatever -j says, so that the output
# ends with the plain suite's summary.
test: deps
	$(MAKE) --no-print-directory test-fuzz
	$(MAKE) --no-print-directory build-noqt
	$(MAKE) --no-print-directory test-package
	$(MAKE) --no-print-directory test-asan
	$(MAKE) --no-print-directory test-normal

test-normal: check

test-asan: build-asan
	cd $(ASAN_BUILD) && \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tools/lsan.supp \
	  $(CTEST)

# engine/, destination/, commands/ and cli/ are standard C++: they build with Qt nowhere
# on the include path.
$(NOQT_BUILD)/build.ninja:
	cmake -S . -B $(NOQT_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNEL_GUI=OFF -DBUILD_TESTING=OFF -DVARNEL_BENCH=OFF -DVARNEL_WERROR=ON $(CMAKE_ARGS)

build-noqt: deps $(NOQT_BUILD)/build.ninja
	cmake --build $(NOQT_BUILD) -j $(JOBS) --target $(NOQT_TARGETS)
	@if grep -qi qt6 $(NOQT_BUILD)/compile_commands.json; then echo "Qt is on the include path of $(NOQT_BUILD)" >&2; exit 1; fi

# The packager's build: Debian's flags (hardening, -O2 -g), the build type
# None, warnings not errors, as a distribution builds it. Each compile and
# link keeps what it warned (tools/keep-warnings), and `make test` builds
# and runs its tests and fails on any warning kept (tools/check-warnings).
$(DEB_BUILD)/build.ninja:
	CXXFLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	LDFLAGS="$$(dpkg-buildflags --get LDFLAGS)" \
	  cmake -S . -B $(DEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=None -DVARNEL_BENCH=OFF -DVARNEL_WERROR=OFF \
	    -DCMAKE_CXX_COMPILER_LAUNCHER=$(CURDIR)/tools/keep-warnings \
	    -DCMAKE_CXX_LINKER_LAUNCHER=$(CURDIR)/tools/keep-warnings \
	    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
	    -DVARNEL_PACKAGE_DIR=$(CURDIR)/$(BUILD) $(CMAKE_ARGS)

build-deb: deps $(DEB_BUILD)/build.ninja
	cmake --build $(DEB_BUILD) -j $(JOBS)

test-deb: build-deb
	tools/check-warnings $(DEB_BUILD)
	cd $(DEB_BUILD) && $(CTEST)

# build/varnel-cli_VERSION_ARCH.deb (the command line, no Qt) and
# build/varnel_VERSION_ARCH.deb (the desktop program) from the packager's
# build: only what goes into the packages is built (varnel_package), no
# tests.
package: deps $(DEB_BUILD)/build.ninja
	cmake --build $(DEB_BUILD) -j $(JOBS) --target varnel_package
	rm -f $(BUILD)/varnel_*.deb $(BUILD)/varnel-cli_*.deb
	cd $(DEB_BUILD) && cpack
	@ls $(BUILD)/varnel-cli_*.deb $(BUILD)/varnel_*.deb

# The packages installed into temporary roots and checked there.
test-package: test-deb package
	tools/check-package $(BUILD)/varnel-cli_*.deb $(BUILD)/varnel_*.deb $(DEB_BUILD)

# The fuzz targets: clang, libFuzzer and the sanitizers.
$(FUZZ_BUILD)/build.ninja:
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNEL_FUZZ=ON -DVARNEL_SANITIZE=ON -DVARNEL_GUI=OFF -DVARNEL_BENCH=OFF -DVARNEL_WERROR=ON $(CMAKE_ARGS)

build-fuzz: deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZ_TARGETS)

test-fuzz: build-fuzz
	fuzz/run-fuzzers $(FUZZ_BUILD) $(FUZZ_TEST_SECONDS) $(FUZZ_TARGETS)

fuzz: build-fuzz
	fuzz/run-fuzzers $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(DEB_BUILD) $(NOQT_BUILD)
