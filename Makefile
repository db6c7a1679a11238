# The two commands of the README: `make demo` and `make test`. Both install what is missing first.
BUILD   := build
# The demo's own build: the viewer and the simulated gateway alone, without the tests.
DEMO_BUILD := $(BUILD)/demo
JOBS    ?= $(shell nproc)
# Tests run four at a time even on two cores: most of a test's time is spent waiting on a socket,
# a timer or a browser, not computing.
TEST_JOBS ?= 4
CTEST   = ctest --output-on-failure --timeout 900 -j $(TEST_JOBS)
CMAKE_FLAGS ?=

.PHONY: all bootstrap build test test-fast test-asan test-tsan test-fuzz test-clang demo install package clean

all: build

bootstrap:
	@scripts/bootstrap

build: bootstrap
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# Every test, each stage for what it is there for:
# - test-fast: the plain build (GCC, -O2) and every test: units, the client against the simulated
#   gateway, the page in Chromium and WebKitGTK, the application's window, the package, benchmarks'
#   smoke runs and the format checks of C++ and JavaScript.
# - test-asan: ASan+UBSan over the code that handles outside input and memory: every test but the
#   page's and node's (no native code of ours) and those marked nosan (time bounds, resident
#   memory, the format checks, benchmarks' smoke runs). No benchmark is built.
# - test-tsan: TSan over the concurrency tests (label tsan); it builds only their programs.
# - test-clang: the library, the simulator, the headless core, the benchmarks and the tests built
#   with Clang, for a second compiler's warnings and no code that leans on one compiler's reading
#   of the language; every test of that build runs.
# - test-fuzz: a bounded fuzzing run of the wire decoder.
test: build
	$(MAKE) --no-print-directory test-fast test-asan test-tsan test-clang test-fuzz

test-fast:
	$(CTEST) --test-dir $(BUILD)

test-asan:
	cmake -S . -B $(BUILD)/asan -DQUELMIR_SANITIZE=address -DQUELMIR_BUILD_BENCHMARKS=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD)/asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$(CURDIR)/cmake/ubsan-suppressions.txt \
	  $(CTEST) --test-dir $(BUILD)/asan -LE 'page|node|nosan'

test-tsan:
	cmake -S . -B $(BUILD)/tsan -DQUELMIR_SANITIZE=thread -DQUELMIR_BUILD_GUI=OFF -DQUELMIR_BUILD_BENCHMARKS=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD)/tsan -j $(JOBS) --target quelmir_concurrency_tests
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  $(CTEST) --test-dir $(BUILD)/tsan -L tsan

CLANG_CXX ?= clang++-19
test-clang:
	cmake -S . -B $(BUILD)/clang -DCMAKE_CXX_COMPILER=$(CLANG_CXX) -DQUELMIR_BUILD_GUI=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD)/clang -j $(JOBS)
	$(CTEST) --test-dir $(BUILD)/clang -LE 'page|node'

test-fuzz:
	@scripts/fuzz $(BUILD)/fuzz

# Only what the window needs: the demo profile's packages, and the two executables.
demo:
	@CMAKE_FLAGS="$(CMAKE_FLAGS)" scripts/build-demo $(DEMO_BUILD) $(JOBS)
	@scripts/demo $(DEMO_BUILD)

install: build
	cmake --install $(BUILD)

# The Debian package, $(BUILD)/orderstack_<version>_<arch>.deb, with stripped executables.
package: build
	cmake --build $(BUILD) --target package

clean:
	rm -rf $(BUILD)
