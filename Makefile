# The two commands of the README: `make demo` and `make test`. Both install what is missing first.
BUILD   := build
# The demo's own build: the viewer and the simulated gateway alone, without the tests.
DEMO_BUILD := $(BUILD)/demo
JOBS    ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all bootstrap build test test-fast test-asan test-tsan test-fuzz test-clang demo install package clean

all: build

bootstrap:
	@scripts/bootstrap

build: bootstrap
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# Every test: the plain build, then the suite again under ASan+UBSan, the concurrency tests
# under TSan, the non-GUI suite built with Clang, and a bounded fuzzing run of the wire decoder.
test: build
	$(MAKE) --no-print-directory test-fast test-asan test-tsan test-clang test-fuzz

test-fast:
	ctest --test-dir $(BUILD) --output-on-failure --timeout 900

test-asan:
	cmake -S . -B $(BUILD)/asan -DQUELMIR_SANITIZE=address $(CMAKE_FLAGS)
	cmake --build $(BUILD)/asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$(CURDIR)/cmake/ubsan-suppressions.txt \
	  ctest --test-dir $(BUILD)/asan --output-on-failure --timeout 900 -LE 'page|node|nosan'

test-tsan:
	cmake -S . -B $(BUILD)/tsan -DQUELMIR_SANITIZE=thread -DQUELMIR_BUILD_GUI=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD)/tsan -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --test-dir $(BUILD)/tsan --output-on-failure --timeout 900 -L tsan

# The library, the simulator, the headless core and their tests built with Clang as well: a
# second compiler's warnings, and no code that leans on one compiler's reading of the language.
CLANG_CXX ?= clang++-19
test-clang:
	cmake -S . -B $(BUILD)/clang -DCMAKE_CXX_COMPILER=$(CLANG_CXX) -DQUELMIR_BUILD_GUI=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD)/clang -j $(JOBS)
	ctest --test-dir $(BUILD)/clang --output-on-failure --timeout 900 -LE 'page|node'

test-fuzz:
	@scripts/fuzz $(BUILD)/fuzz

# Only what the window needs: the demo profile's packages, and the two executables.
demo:
	@scripts/bootstrap demo
	cmake -S . -B $(DEMO_BUILD) -DQUELMIR_BUILD_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(DEMO_BUILD) -j $(JOBS) --target quelmir quelmir-sim
	@scripts/demo $(DEMO_BUILD)

install: build
	cmake --install $(BUILD)

# The Debian package, $(BUILD)/orderstack_<version>_<arch>.deb, with stripped executables.
package: build
	cmake --build $(BUILD) --target package

clean:
	rm -rf $(BUILD)
