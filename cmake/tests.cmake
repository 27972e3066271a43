# Test programs, fuzz targets and benchmarks.  What the test programs share (their main and the
# helpers of tests/support/) is built once, in lumora_test_support.
# A tree that leaves some tests to another tree builds only its own: the folders of tests/ it names,
# and "fuzz" for the fuzz targets.
# An entry naming a file ("transformations/golden_lines_test.cpp") builds that folder's program
# from the files named so only.
set(LUMORA_TEST_PROGRAMS "" CACHE STRING "Test programs to build (folders of tests/, files of them, or fuzz), separated by ;  (empty: all)")
function(lumora_builds_tests name result)
  set(files "")
  foreach(entry ${LUMORA_TEST_PROGRAMS})
    if(entry MATCHES "^${name}/")
      list(APPEND files ${PROJECT_SOURCE_DIR}/tests/${entry})
    endif()
  endforeach()
  set(${result}_files "${files}" PARENT_SCOPE)
  if(NOT LUMORA_TEST_PROGRAMS OR name IN_LIST LUMORA_TEST_PROGRAMS OR files)
    set(${result} ON PARENT_SCOPE)
  else()
    set(${result} OFF PARENT_SCOPE)
  endif()
endfunction()
if(LUMORA_TESTS AND NOT LUMORA_FUZZ)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
  # No folder includes a higher layer's headers.
  add_test(NAME layers COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/check_layers.sh ${PROJECT_SOURCE_DIR})
  # Every reader of outside input listed in fuzz/README.md has a fuzz target.
  add_test(NAME fuzz_readers COMMAND python3 ${PROJECT_SOURCE_DIR}/cmake/check_fuzz_readers.py ${PROJECT_SOURCE_DIR})
  # How the benchmark table labels its rows (it builds no benchmark).
  add_test(NAME bench_table COMMAND python3 ${PROJECT_SOURCE_DIR}/bench/table_test.py)

  file(GLOB support_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/*.cpp)
  add_library(lumora_test_support STATIC ${support_sources})
  target_link_libraries(lumora_test_support PUBLIC lumora_all GTest::gtest GTest::gmock)
  # Only the tests that read checked-in files (golden files, the sources' item lists) know where
  # the sources are: a definition every test saw would make their objects differ between
  # checkouts and miss the compiler cache.
  set_source_files_properties(${PROJECT_SOURCE_DIR}/tests/scripts/script_writer_test.cpp
                              ${PROJECT_SOURCE_DIR}/tests/desktop/first_use_desktop_test.cpp PROPERTIES
                              COMPILE_DEFINITIONS LUMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # The tests' own code is checks and fixtures: optimising it would cost most of the build
  # and test nothing.  The libraries they test keep the build type's optimisation.
  target_compile_options(lumora_test_support PUBLIC -O0)
  # GoogleTest's assertions are statements that end in an else; through a precompiled header
  # they lose the system header's silence, and a bare if around one would then fail the build.
  target_compile_options(lumora_test_support PUBLIC -Wno-dangling-else)
  # Long sweeps take fewer steps in the sanitizer tree (tests/support/long_checks.h).
  if(LUMORA_SANITIZE)
    target_compile_definitions(lumora_test_support PUBLIC LUMORA_SANITIZED_TESTS)
  endif()

  set(test_environment "LUMORA_TEST_OUTPUT=${CMAKE_BINARY_DIR}/test-output")
  # One test program per folder of tests/, named after it.
  file(GLOB test_dirs LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/tests/*)
  foreach(dir ${test_dirs})
    get_filename_component(name ${dir} NAME)
    lumora_builds_tests(${name} wanted)
    if(IS_DIRECTORY ${dir} AND NOT name STREQUAL "support" AND wanted)
      file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS ${dir}/*.cpp)
      if(wanted_files AND NOT name IN_LIST LUMORA_TEST_PROGRAMS)
        foreach(f ${wanted_files})
          if(NOT f IN_LIST test_sources)
            message(FATAL_ERROR "LUMORA_TEST_PROGRAMS names ${f}, which is not a test source")
          endif()
        endforeach()
        set(test_sources ${wanted_files})
      endif()
      if(test_sources)
        add_executable(test_${name} ${test_sources})
        target_link_libraries(test_${name} PRIVATE lumora_test_support)
        # The long programs run in slices (GoogleTest's own sharding) that CTest runs side by
        # side and starts first, so that the slowest no longer sets the length of the run.
        set(shards 1)
        if(name STREQUAL "desktop")
          set(shards 8)
        elseif(name STREQUAL "transformations")
          set(shards 4)
        elseif(name MATCHES "^(controls|files|scripts|shell|masks)$")
          set(shards 2)
        endif()
        if(name MATCHES "^(desktop|shell)$")
          # Tests that start the program itself.
          add_dependencies(test_${name} lumora)
        endif()
        if(LUMORA_DISCOVER_TESTS AND NOT name STREQUAL "desktop")
          # Each test its own CTest test, named folder.suite.test, listed when CTest starts.
          gtest_discover_tests(test_${name} TEST_PREFIX "${name}." DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                               PROPERTIES TIMEOUT 600 ENVIRONMENT "${test_environment}")
        else()
          # One process per slice: a test's process costs its program's start-up (fonts,
          # interface bitmaps) again, about ten times the whole run on a small machine.  The
          # failing tests are named in the program's output.
          math(EXPR last "${shards} - 1")
          foreach(shard RANGE ${last})
            set(test_name ${name})
            if(shards GREATER 1)
              set(test_name ${name}.${shard})
            endif()
            if(name STREQUAL "desktop")
              # Each slice on a private display of its own.
              add_test(NAME ${test_name} COMMAND ${PROJECT_SOURCE_DIR}/tests/support/with_display.sh $<TARGET_FILE:test_${name}>)
            else()
              add_test(NAME ${test_name} COMMAND test_${name})
            endif()
            # A desktop slice waits on windows, which a small busy machine makes slow.
            set(limit 1200)
            if(name STREQUAL "desktop")
              set(limit 1800)
            endif()
            set_tests_properties(${test_name} PROPERTIES TIMEOUT ${limit} COST ${shards}
                                 ENVIRONMENT "${test_environment};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${shard}")
          endforeach()
        endif()
      endif()
    endif()
  endforeach()
endif()

# Fuzz targets: real libFuzzer programs under LUMORA_FUZZ (clang), otherwise replayed as ordinary
# tests: the seeds, and a fixed set of generated inputs.  The sanitizer tree built with clang links
# them as libFuzzer programs too, so that the libFuzzer build cannot stop compiling unseen.
file(GLOB fuzz_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/fuzz/fuzz_*.cpp)
lumora_builds_tests(fuzz fuzz_wanted)
if(NOT LUMORA_FUZZ AND (NOT LUMORA_TESTS OR NOT fuzz_wanted))
  set(fuzz_sources "")
endif()
set(lumora_libfuzzer OFF)
if(LUMORA_FUZZ OR (LUMORA_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
  set(lumora_libfuzzer ON)
endif()
if(fuzz_sources AND NOT LUMORA_FUZZ)
  # An object library: libFuzzer looks for its start-up hook without pulling it from an archive.
  add_library(lumora_fuzz_replay OBJECT ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
  target_link_libraries(lumora_fuzz_replay PUBLIC lumora_all lumora_codegen)
  if(lumora_libfuzzer)
    target_compile_definitions(lumora_fuzz_replay PRIVATE LUMORA_LIBFUZZER=1)
  endif()
endif()
if(LUMORA_FUZZ)
  # The libFuzzer programs alone, for a build that checks they compile: cmake --build . --target fuzz_targets
  add_custom_target(fuzz_targets)
endif()
foreach(src ${fuzz_sources})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE lumora_all lumora_codegen)
  if(lumora_libfuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  endif()
  if(LUMORA_FUZZ)
    add_dependencies(fuzz_targets ${name})
  else()
    target_link_libraries(${name} PRIVATE lumora_fuzz_replay)
    # The generated inputs, then the seeds and the inputs of mended faults, in one process.
    file(GLOB corpus CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name}/*)
    add_test(NAME ${name} COMMAND ${name} --generated ${corpus})
    set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  endif()
endforeach()

if(LUMORA_BENCH AND NOT LUMORA_FUZZ AND NOT LUMORA_SANITIZE)
  find_package(benchmark REQUIRED)
  find_path(OPENCV_INCLUDE opencv2/core.hpp PATH_SUFFIXES opencv4)
  find_library(OPENCV_CORE opencv_core)
  find_library(OPENCV_IMGPROC opencv_imgproc)
  file(GLOB bench_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/bench/bench_*.cpp)
  file(GLOB bench_support_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/bench/support/*.cpp)
  add_library(lumora_bench_support STATIC ${bench_support_sources})
  target_link_libraries(lumora_bench_support PUBLIC lumora_all lumora_codegen benchmark::benchmark)
  foreach(src ${bench_sources})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE lumora_bench_support lumora_all benchmark::benchmark benchmark::benchmark_main)
    # Reference figures from OpenCV in the same run, where its development files are installed.
    if(OPENCV_INCLUDE AND OPENCV_CORE AND OPENCV_IMGPROC)
      target_compile_definitions(${name} PRIVATE LUMORA_BENCH_OPENCV=1)
      target_include_directories(${name} SYSTEM PRIVATE ${OPENCV_INCLUDE})
      target_link_libraries(${name} PRIVATE ${OPENCV_CORE} ${OPENCV_IMGPROC})
    endif()
  endforeach()
endif()

# The raw tests compare the lens corrections with the lens database's own library.
if(TARGET test_raw)
  pkg_check_modules(LENSFUN REQUIRED IMPORTED_TARGET lensfun)
  target_link_libraries(test_raw PRIVATE PkgConfig::LENSFUN)
endif()

# The codec benchmark measures the JPEG writer beside TurboJPEG, where its header is installed.
if(TARGET bench_codecs)
  find_path(TURBOJPEG_INCLUDE turbojpeg.h)
  find_library(TURBOJPEG_LIBRARY turbojpeg)
  if(TURBOJPEG_INCLUDE AND TURBOJPEG_LIBRARY)
    target_compile_definitions(bench_codecs PRIVATE LUMORA_BENCH_TURBOJPEG=1)
    target_link_libraries(bench_codecs PRIVATE ${TURBOJPEG_LIBRARY})
  endif()
endif()
# The raw benchmark writes its DNG with the tests' writer.
if(TARGET bench_raw)
  target_sources(bench_raw PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/dng_files.cpp)
endif()
# The video benchmark's profiled picture carries the tests' wide-gamut profile.
if(TARGET bench_video)
  target_sources(bench_video PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/matrix_profiles.cpp)
endif()
# The profiles benchmark builds its profile from the tests' target fixture.
if(TARGET bench_profiles)
  target_sources(bench_profiles PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/profile_fixture.cpp)
endif()
