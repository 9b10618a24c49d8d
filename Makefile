# make run   builds the libraries, oplrun and gpssim and runs the navigator on the built-in simulated receiver,
#            its screen a web page whose address it prints first (make run PORT=/dev/ttyUSB0 uses a real
#            receiver, PROTOCOL=nmea an NMEA one, PORT=GPSD:: the one gpsd serves; MAP=folder another map,
#            MAP=sheet.tif or MAP=scan.map a raster that mapimport imports first)
# make       builds everything, the tests and benchmarks too, in build/
# make test  builds the plain (Release), sanitized and fuzzing configurations in build-test/ and runs every test
#
# Each installs the Debian packages it needs first (apt-get; root or password-less sudo). make test builds in
# folders of its own and never changes build/, whose configuration is the user's.

BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
TEST_DIR   ?= build-test
JOBS       ?= $(shell nproc)
FUZZ_SECONDS ?= 20
CMAKE_FLAGS ?=
PROTOCOL   ?=
PORT       ?=
MAP        ?=

TEST_PLAIN := $(TEST_DIR)/plain
TEST_ASAN  := $(TEST_DIR)/asan
TEST_FUZZ  := $(TEST_DIR)/fuzz

# What building and running the libraries, oplrun and gpssim needs (the time zones are read by MACHSTAT, the
# HTTP library serves oplrun's live view).
RUN_PACKAGES := cmake ninja-build g++ make binutils pkg-config \
                libcairo2-dev libfontconfig-dev libfreetype-dev fonts-liberation2 tzdata libcpp-httplib-dev
# What building the tests and benchmarks needs besides.
TEST_BUILD_PACKAGES := libgtest-dev libgmock-dev libbenchmark-dev libproj-dev
# What mapimport needs (it is built where GDAL is found; make build and make test build it).
MAP_PACKAGES := libgdal-dev libpng-dev
# What running the tests needs besides: the fuzzing compiler (its sanitizer runtimes are added by
# cmake/clang-runtime-package.sh, for the clang installed here), the peers and the tools the tests compare with,
# and the browser the live view is tested in.
TEST_PACKAGES := clang proj-bin gdal-bin gpsbabel gpsd gpsd-clients locales procps util-linux attr \
                 chromium chromium-driver python3-selenium

# A MAP that is neither a map folder nor a map definition file is a raster for mapimport, which needs GDAL.
MAP_IMPORT = $(if $(MAP),$(shell [ -d '$(MAP)' ] || \
  [ "$$(head -c 29 '$(MAP)' 2>/dev/null)" = "Trailmark Map Definition File" ] || echo yes))

# Warnings are errors in make test (our CI), not in a user's build.
TEST_FLAGS := -DTRAILMARK_WERROR=ON

# A build/ configured without tests (as make run makes it) needs no test packages.
BUILD_TESTS_OFF = $(shell grep -qs '^BUILD_TESTING:BOOL=OFF' $(BUILD)/CMakeCache.txt && echo yes)

.PHONY: all deps deps-run deps-build deps-test build build-asan build-fuzz run test test-plain test-asan \
        test-fuzz bench format clean

all: build

deps-run:
	@cmake/ensure-packages.sh $(RUN_PACKAGES) $(if $(MAP_IMPORT),$(MAP_PACKAGES))

deps-build:
	@cmake/ensure-packages.sh $(RUN_PACKAGES) $(MAP_PACKAGES) $(if $(BUILD_TESTS_OFF),,$(TEST_BUILD_PACKAGES))

deps-test:
	@cmake/ensure-packages.sh $(RUN_PACKAGES) $(MAP_PACKAGES) $(TEST_BUILD_PACKAGES) $(TEST_PACKAGES)
	@cmake/ensure-packages.sh $$(cmake/clang-runtime-package.sh)

# Everything any target needs.
deps: deps-test

# ---- the user's builds

$(BUILD)/build.ninja: | deps-build
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: deps-build $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

$(ASAN_BUILD)/build.ninja: | deps-test
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTRAILMARK_SANITIZE=ON $(CMAKE_FLAGS)

build-asan: deps-test $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

$(FUZZ_BUILD)/build.ninja: | deps-test
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTRAILMARK_FUZZ=ON -DTRAILMARK_BENCH=OFF $(CMAKE_FLAGS)

build-fuzz: deps-test $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers

# Only what running needs (the `runtime` target): a build/ that make run makes has no tests, one made before
# keeps its tests but make run builds none of them. A map to import adds mapimport (configured again, so that
# the GDAL just installed is found).
run: deps-run
	@[ -f $(BUILD)/build.ninja ] || \
	  cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF $(CMAKE_FLAGS)
	$(if $(MAP_IMPORT),cmake -S . -B $(BUILD) >/dev/null)
	cmake --build $(BUILD) -j $(JOBS) --target runtime$(if $(MAP_IMPORT), mapimport)
	examples/demo/run-demo.sh $(BUILD) $(if $(PROTOCOL),--protocol $(PROTOCOL)) $(if $(PORT),--port $(PORT)) \
	  $(if $(MAP),--map '$(MAP)')

bench: build
	@for b in $(BUILD)/bin/bench_*; do echo "== $$b"; $$b; done

# ---- make test, in its own folders

test: test-plain test-asan test-fuzz
	@echo "make test: plain, sanitized and fuzzing runs passed"

# Each configuration is configured again with the test flags on every run (a re-run of CMake that changes
# nothing rebuilds nothing).
test-plain: deps-test
	cmake -S . -B $(TEST_PLAIN) -G Ninja -DCMAKE_BUILD_TYPE=Release $(TEST_FLAGS) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(TEST_PLAIN) -j $(JOBS)
	ctest --test-dir $(TEST_PLAIN) --output-on-failure -j $(JOBS)

test-asan: deps-test
	cmake -S . -B $(TEST_ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTRAILMARK_SANITIZE=ON $(TEST_FLAGS) \
	  $(CMAKE_FLAGS) >/dev/null
	cmake --build $(TEST_ASAN) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(TEST_ASAN) --output-on-failure -j $(JOBS)

test-fuzz: deps-test
	CC=clang CXX=clang++ cmake -S . -B $(TEST_FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTRAILMARK_FUZZ=ON -DTRAILMARK_BENCH=OFF $(TEST_FLAGS) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(TEST_FUZZ) -j $(JOBS) --target fuzzers
	cmake/run-fuzzers.sh $(TEST_FUZZ)/bin fuzz/corpus $(FUZZ_SECONDS)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(TEST_DIR)
