# make run   builds everything and runs the demo on the built-in simulated receiver
#            (make run PORT=/dev/ttyUSB0 uses a real receiver, PROTOCOL=nmea an NMEA one)
# make test  builds the plain (Release), sanitized and fuzzing configurations and runs every test
#
# Both install the Debian packages they need first (apt-get; root or password-less sudo).

BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS       ?= $(shell nproc)
FUZZ_SECONDS ?= 20
CMAKE_FLAGS ?=
PROTOCOL   ?= garmin
PORT       ?=

# The sanitizer runtimes of clang are added by cmake/clang-runtime-package.sh, for the clang installed here.
PACKAGES := cmake ninja-build g++ make binutils pkg-config clang \
            libgtest-dev libgmock-dev libbenchmark-dev \
            libcairo2-dev libfontconfig-dev libfreetype-dev fonts-liberation2 \
            libproj-dev proj-bin gpsbabel gpsd gpsd-clients \
            locales tzdata procps util-linux attr \
            libcpp-httplib-dev chromium chromium-driver python3-selenium

# Warnings are errors in make test (our CI), not in a user's build.
TEST_FLAGS := -DTRAILMARK_WERROR=ON

.PHONY: all deps build build-asan build-fuzz run test test-plain test-asan test-fuzz bench format clean \
        configure-test configure-test-asan configure-test-fuzz

all: build

deps:
	@cmake/ensure-packages.sh $(PACKAGES)
	@cmake/ensure-packages.sh $$(cmake/clang-runtime-package.sh)

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

$(ASAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTRAILMARK_SANITIZE=ON $(CMAKE_FLAGS)

build-asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

$(FUZZ_BUILD)/build.ninja: | deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTRAILMARK_FUZZ=ON -DTRAILMARK_BENCH=OFF $(CMAKE_FLAGS)

build-fuzz: deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers

run: build
	@echo "Extension libraries:"
	@$(BUILD)/bin/oplrun --list-libraries
	@echo
	examples/demo/run-demo.sh $(BUILD) --protocol $(PROTOCOL) $(if $(PORT),--port $(PORT))

test: test-plain test-asan test-fuzz
	@echo "make test: plain, sanitized and fuzzing runs passed"

# make test sets its flags on whatever configuration the build directories already have (a reconfiguration
# that changes nothing rebuilds nothing).
configure-test: deps $(BUILD)/build.ninja
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(TEST_FLAGS) $(CMAKE_FLAGS) >/dev/null

configure-test-asan: deps $(ASAN_BUILD)/build.ninja
	cmake -S . -B $(ASAN_BUILD) $(TEST_FLAGS) $(CMAKE_FLAGS) >/dev/null

configure-test-fuzz: deps $(FUZZ_BUILD)/build.ninja
	cmake -S . -B $(FUZZ_BUILD) $(TEST_FLAGS) $(CMAKE_FLAGS) >/dev/null

test-plain: configure-test
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: configure-test-asan
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

test-fuzz: configure-test-fuzz
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	cmake/run-fuzzers.sh $(FUZZ_BUILD)/bin fuzz/corpus $(FUZZ_SECONDS)

bench: build
	@for b in $(BUILD)/bin/bench_*; do echo "== $$b"; $$b; done

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
