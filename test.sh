#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: warnings are errors, and the tests run under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
export LUMORA_CMAKE_FLAGS="-DLUMORA_WERROR=ON ${LUMORA_CMAKE_FLAGS:-}"
./setup.sh asan build/asan
cmake --build build/asan
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
jobs=$(nproc)
ctest --test-dir build/asan --output-on-failure -j "$jobs"
