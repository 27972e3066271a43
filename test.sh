#!/usr/bin/env bash
# Sets up, builds and runs the test suite in two trees, and compiles the fuzz build:
#  - build/test-asan, AddressSanitizer and UndefinedBehaviorSanitizer: every test, the desktop
#    slices too (a fault in a window shows here);
#  - build/test-release, optimised as shipped: builds everything, the benchmarks too (they are
#    not run), and runs the test programs but the desktop one, whose windows optimisation does
#    not change while their waits cost most of a run;
#  - build/test-fuzz, clang with -DLUMORA_FUZZ=ON: the fuzz targets as libFuzzer programs,
#    compiled only (the other trees replay them), so that the documented fuzz build keeps
#    compiling with clang.
# Warnings are errors.  The gcc trees are built from unity sources with precompiled headers,
# so that a build from nothing stays cheap on a small machine.
set -euo pipefail
cd "$(dirname "$0")"
# The test programs' objects are the same in both gcc trees (only the code they test is built
# per tree): with paths taken relative to the checkout, the second tree takes them from the cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
# A hit hashes every header the object read, the 120 MB precompiled one too (2-3 s a test object):
# the inode cache hashes each file once.
export CCACHE_INODECACHE="${CCACHE_INODECACHE:-true}"
# Each test program runs as one process: started once per test, the programs would cost about ten
# times as much; a failure names its tests in the program's output.
export LUMORA_CMAKE_FLAGS="-DLUMORA_WERROR=ON -DLUMORA_UNITY=ON -DLUMORA_PCH=ON -DLUMORA_DISCOVER_TESTS=OFF ${LUMORA_CMAKE_FLAGS:-}"
jobs=$(nproc)
./setup.sh asan build/test-asan
LUMORA_CMAKE_FLAGS="$LUMORA_CMAKE_FLAGS -DLUMORA_LTO=OFF -DLUMORA_DESKTOP_TESTS=OFF" ./setup.sh release build/test-release

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
for tree in build/test-asan build/test-release; do
  echo "test: building $tree"
  cmake --build "$tree" -j "$jobs"
  echo "test: running the tests of $tree"
  # Two more than the cores: the desktop slices spend most of their time waiting for windows.
  ctest --test-dir "$tree" --output-on-failure -j "$((jobs + 2))"
done

# Unoptimised: the point is that it compiles and links, not speed.
echo "test: compiling the fuzz build with clang"
CC=clang CXX=clang++ cmake -S . -B build/test-fuzz -G Ninja -DCMAKE_BUILD_TYPE= -DLUMORA_FUZZ=ON \
  -DLUMORA_WERROR=ON -DLUMORA_UNITY=ON -DLUMORA_BENCH=OFF
cmake --build build/test-fuzz -j "$jobs" --target fuzz_targets
