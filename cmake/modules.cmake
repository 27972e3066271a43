# One static library per top-level folder, its sources found by glob so that a new file
# needs no edit here.  The libraries call each other in both directions (the foundation's
# message routines reach the controls' message box, for one), so every program links them
# as one group.
set(LUMORA_MODULES platform foundation image framework shell controls color display files
    transformations masks scripts tools raw print profiles)

set(LUMORA_MODULE_TARGETS "")
foreach(module ${LUMORA_MODULES})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${module}/*.cpp ${PROJECT_SOURCE_DIR}/${module}/*.c)
  list(FILTER sources EXCLUDE REGEX "/shell/main\\.cpp$")
  if(sources)
    add_library(lumora_${module} STATIC ${sources})
    target_link_libraries(lumora_${module} PUBLIC lumora_flags lumora_deps)
    list(APPEND LUMORA_MODULE_TARGETS lumora_${module})
  endif()
endforeach()

list(JOIN LUMORA_MODULE_TARGETS "," lumora_group)
add_library(lumora_all INTERFACE)
target_link_libraries(lumora_all INTERFACE "$<LINK_GROUP:RESCAN,${lumora_group}>" lumora_flags lumora_deps)

add_executable(lumora ${PROJECT_SOURCE_DIR}/shell/main.cpp)
target_link_libraries(lumora PRIVATE lumora_all)

if(LUMORA_TESTS AND NOT LUMORA_FUZZ)
  enable_testing()
  find_package(GTest REQUIRED)
  # One test program per folder of tests/, named after it.
  file(GLOB test_dirs LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/tests/*)
  foreach(dir ${test_dirs})
    get_filename_component(name ${dir} NAME)
    if(IS_DIRECTORY ${dir} AND NOT name STREQUAL "support")
      file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS ${dir}/*.cpp)
      if(test_sources)
        add_executable(test_${name} ${test_sources} ${PROJECT_SOURCE_DIR}/tests/support/test_main.cpp)
        target_link_libraries(test_${name} PRIVATE lumora_all GTest::gtest GTest::gmock)
        target_compile_definitions(test_${name} PRIVATE LUMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
        if(name STREQUAL "desktop")
          add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/tests/support/with_display.sh $<TARGET_FILE:test_${name}>)
        else()
          add_test(NAME ${name} COMMAND test_${name})
        endif()
        set_tests_properties(${name} PROPERTIES TIMEOUT 1200
          ENVIRONMENT "LUMORA_TEST_OUTPUT=${CMAKE_BINARY_DIR}/test-output;LUMORA_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
      endif()
    endif()
  endforeach()
endif()

# Fuzz targets: real libFuzzer programs under LUMORA_FUZZ (clang), otherwise replayed with a
# fixed set of generated inputs as ordinary tests, so that CI runs every target.
file(GLOB fuzz_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/fuzz/fuzz_*.cpp)
foreach(src ${fuzz_sources})
  get_filename_component(name ${src} NAME_WE)
  if(LUMORA_FUZZ)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE lumora_all)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  elseif(LUMORA_TESTS)
    add_executable(${name} ${src} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    target_link_libraries(${name} PRIVATE lumora_all)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  endif()
endforeach()

if(LUMORA_BENCH AND NOT LUMORA_FUZZ AND NOT LUMORA_SANITIZE)
  find_package(benchmark REQUIRED)
  file(GLOB bench_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/bench/bench_*.cpp)
  foreach(src ${bench_sources})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE lumora_all benchmark::benchmark benchmark::benchmark_main)
  endforeach()
endif()
