# The front door: make run, make test.  Everything else is CMake's.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
CMAKE_FLAGS ?=

.PHONY: all deps deps-clang build test run clean install test-sanitize test-generic fuzz bench

all: build

# What a fresh machine lacks: cmake, a C++20 compiler, make, GoogleTest,
# pkg-config and libpng with zlib (the PNG codec's).
DEPS_PACKAGES = cmake g++ make libgtest-dev pkg-config libpng-dev zlib1g-dev
deps:
	@missing=""; \
	command -v cmake >/dev/null 2>&1 || missing="$$missing cmake"; \
	command -v make >/dev/null 2>&1 || missing="$$missing make"; \
	{ command -v c++ >/dev/null 2>&1 && echo 'int main(){ auto x = [] consteval { return 1; }; return x() - 1; }' \
	    | c++ -std=c++20 -x c++ -o /dev/null - >/dev/null 2>&1; } || missing="$$missing g++"; \
	[ -f /usr/include/gtest/gtest.h ] || missing="$$missing libgtest-dev"; \
	command -v pkg-config >/dev/null 2>&1 || missing="$$missing pkg-config"; \
	[ -f /usr/include/png.h ] || missing="$$missing libpng-dev"; \
	[ -f /usr/include/zlib.h ] || missing="$$missing zlib1g-dev"; \
	if [ -z "$$missing" ]; then exit 0; fi; \
	if [ "$$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then \
	  echo "installing:$$missing"; \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $(DEPS_PACKAGES) >/dev/null; \
	else \
	  echo "missing:$$missing"; \
	  echo "run: sudo apt-get install -y $(DEPS_PACKAGES)"; exit 1; \
	fi

# The sanitizer and fuzz builds also need clang with its sanitizer and
# libFuzzer run-times.
CLANG_PACKAGES = clang libclang-rt-dev
deps-clang: deps
	@if echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
	    | clang++ -fsanitize=fuzzer,address,undefined -x c++ -o /dev/null - >/dev/null 2>&1; then exit 0; fi; \
	if [ "$$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then \
	  echo "installing: $(CLANG_PACKAGES)"; \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $(CLANG_PACKAGES) >/dev/null; \
	else \
	  echo "missing: clang with its sanitizer run-times"; \
	  echo "run: sudo apt-get install -y $(CLANG_PACKAGES)"; exit 1; \
	fi

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS) >/dev/null

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target picvert

test: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

run: build
	@sh examples/run.sh $(BUILD)/picvert

install: build
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	cmake --install $(BUILD)

# The whole suite again, built by clang with ASan and UBSan.
test-sanitize: deps-clang
	CC=clang CXX=clang++ cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DPICVERT_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build build-sanitize -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build-sanitize -j $(JOBS) --output-on-failure

# The whole suite again, the host layer built as on a POSIX host without
# Linux's own calls (as macOS builds it).
test-generic: deps
	cmake -S . -B build-generic -DCMAKE_BUILD_TYPE=Release -DPICVERT_GENERIC_HOST=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build build-generic -j $(JOBS)
	ctest --test-dir build-generic -j $(JOBS) --output-on-failure

# Every fuzz target for FUZZ_SECONDS each.
FUZZ_SECONDS ?= 20
fuzz: deps-clang
	FUZZ_CMAKE_FLAGS="$(CMAKE_FLAGS)" sh fuzz/run.sh $(FUZZ_SECONDS)

bench: build
	sh bench/run.sh $(BUILD)/picvert
	sh bench/bench_to.sh $(BUILD)/picvert

clean:
	rm -rf $(BUILD) build-sanitize build-generic build-fuzz
