#!/usr/bin/env bash
# Sets up, builds and runs the test suite in two trees, neither compiling what the other covers:
#  - build/test-asan, clang with AddressSanitizer and UndefinedBehaviorSanitizer: every test, the
#    desktop slices and the fuzz targets too (a fault anywhere shows here).  The fuzz targets are
#    linked as libFuzzer programs, so the documented fuzz build (clang) keeps compiling; they
#    replay their seeds and generated inputs.
#  - build/test-release, gcc optimised as shipped (without the link-time step): the program and
#    the tests whose results optimisation can change: the image, colour, display, raw, mask and
#    tool programs (pixel kernels and their vector paths, the strip runner's threads), every
#    transformation's recorded outputs at several thread counts, and the tests of the
#    transformations whose loops the compiler vectorises or that sweep every colour.  The other
#    transformation tests check logic the sanitizer tree has run already.  It leaves the
#    benchmarks out: their compile alone would cost a sixth of a small machine's run; the include
#    check below parses them instead.
# Warnings are errors.  The trees are built from unity sources with precompiled headers, so that
# a build from nothing stays cheap on a small machine.  Each stage prints its CPU time.
# A unity source hides a file that compiles only because a neighbour includes what it uses, which
# the README's run command, compiling file by file, then fails on: beside the sanitizer tree's
# tests, cmake/check_includes.py parses each source on its own, from the compile commands of
# build/test-includes (configured without unity sources, never built).  That tree configures the
# benchmarks and the fuzz targets (and the tests' shared helpers) too, so that every file of the
# repository is parsed at least once: no other tree compiles a benchmark.
set -euo pipefail
cd "$(dirname "$0")"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
# A hit hashes every header the object read, the precompiled one too: the inode cache hashes each
# file once.
export CCACHE_INODECACHE="${CCACHE_INODECACHE:-true}"
# Each test program runs as one process (or a few slices): started once per test, the programs
# would cost about ten times as much; a failure names its tests in the program's output.
export LUMORA_CMAKE_FLAGS="-DLUMORA_WERROR=ON -DLUMORA_UNITY=ON -DLUMORA_PCH=ON -DLUMORA_DISCOVER_TESTS=OFF -DLUMORA_LINKER=lld ${LUMORA_CMAKE_FLAGS:-}"
# The folders of tests/ whose programs the optimised tree builds and runs, and the files of
# tests/transformations and tests/shell it builds those programs from (the program under a limit
# on its address space runs only without the sanitizers).
release_tests="image;color;display;raw;masks;tools;shell/address_space_test.cpp;shell/unattended_run_test.cpp"
for t in every_transformation golden_lines generated/multipoint_gradient generated/gradient blur/blur_filters \
  blur/motion_blur blur/spin_and_zoom_blur geometry/warp geometry/lens_distortion compositing/composite sharpen/emboss \
  sharpen/contour sharpen/advanced_sharpen sharpen/edge sharpen/dehalo sharpen/halftone color/saturation \
  color/channel_mixer color/combine_channels color/defringe color/extract_channel color/posterize color/swap_channels \
  color/image_conversion color/replace_channel color_channels/color_models8 color_channels/hue_saturation \
  blur/linear_blur overlays/drop_shadow tone/tone_quotients tone/value_scale_rows blur/precise_gaussian_blur \
  compositing/stereo sharpen/unsharp_mask overlays/text_outputs blur/rank_filter; do
  release_tests="$release_tests;transformations/${t}_test.cpp"
done
jobs=$(nproc)
TIMEFORMAT="test: %R s wall, %U s user, %S s sys"

CC=clang CXX=clang++ ./setup.sh asan build/test-asan
LUMORA_CMAKE_FLAGS="$LUMORA_CMAKE_FLAGS -DLUMORA_LTO=OFF -DLUMORA_BENCH=OFF -DLUMORA_TEST_PROGRAMS=$release_tests" \
  ./setup.sh release build/test-release
CC=clang CXX=clang++ LUMORA_CMAKE_FLAGS="-DLUMORA_UNITY=OFF -DLUMORA_PCH=OFF -DLUMORA_TESTS=ON -DLUMORA_TEST_PROGRAMS=fuzz -DLUMORA_BENCH=ON" \
  ./setup.sh release build/test-includes

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
echo "test: building build/test-asan"
time cmake --build build/test-asan -j "$jobs"
# The optimised tree builds while the sanitizer tree's tests run, on the processor time the desktop
# slices leave while they wait for windows; at the lowest priority, so the tests keep their pace.
# In a process group of its own, so that it can be stopped as a whole.
echo "test: building build/test-release beside the tests of build/test-asan (its log: build/test-release.log)"
setsid bash -c "TIMEFORMAT='$TIMEFORMAT'; time nice -n 19 cmake --build build/test-release -j $jobs" \
  > build/test-release.log 2>&1 &
release_build=$!
# The include check runs at the lowest priority while the tests do, at normal priority after.
touch build/test-includes/tests-running
echo "test: checking that each source compiles on its own, the benchmarks' and fuzz targets' too (its log: build/test-includes.log)"
( time python3 cmake/check_includes.py . build/test-includes "$jobs" --all --nice-while build/test-includes/tests-running ) \
  > build/test-includes.log 2>&1 &
include_check=$!
echo "test: running the tests of build/test-asan"
# Two more than the cores: the desktop slices spend most of their time waiting for windows.
asan_status=0
time ctest --test-dir build/test-asan --output-on-failure -j "$((jobs + 2))" || asan_status=$?
rm -f build/test-includes/tests-running
# What is left of the optimised build goes on at normal priority: at the lowest it would wait for
# as long as any other busy process shares the processors, which on a busy machine is for ever.
# Stopped, it keeps every object it finished.
release_status=0
if kill -0 "$release_build" 2>/dev/null; then
  kill -INT -- "-$release_build" 2>/dev/null || true
  wait "$release_build" || true
  echo "test: the rest of build/test-release at normal priority" >> build/test-release.log
  ( time cmake --build build/test-release -j "$jobs" ) >> build/test-release.log 2>&1 || release_status=$?
else
  wait "$release_build" || release_status=$?
fi
if [ "$release_status" -ne 0 ]; then
  cat build/test-release.log
  echo "test: building build/test-release failed"
  exit 1
fi
grep '^test: ' build/test-release.log
include_status=0
wait "$include_check" || include_status=$?
if [ "$include_status" -ne 0 ]; then
  cat build/test-includes.log
  echo "test: a file does not compile on its own"
  exit 1
fi
grep -E '^(includes|test): ' build/test-includes.log
[ "$asan_status" -eq 0 ] || exit "$asan_status"
echo "test: running the tests of build/test-release"
time ctest --test-dir build/test-release --output-on-failure -j "$((jobs + 2))"
