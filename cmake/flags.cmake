# Compiler flags shared by every target: warnings, the include root, threads.
add_library(lumora_flags INTERFACE)
target_compile_options(lumora_flags INTERFACE -Wall -Wextra -ffp-contract=off)
# How the program's own code is compiled: optimisation and the sanitizers.  The libraries, the
# program, the benchmarks and the fuzz targets take it; the test programs do not: their own code
# is checks and fixtures, which neither optimisation nor the sanitizers would make worth the
# compile.  The code they test is compiled with it.
add_library(lumora_codegen INTERFACE)
set(CMAKE_CXX_FLAGS_RELEASE "-DNDEBUG")
set(CMAKE_C_FLAGS_RELEASE "-DNDEBUG")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-DNDEBUG")
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-DNDEBUG")
# Pixel loops want full optimisation; floating results must not depend on contraction.
target_compile_options(lumora_codegen INTERFACE $<$<CONFIG:Release>:-O3>)
if(LUMORA_SANITIZE)
  # The checked tree: half the compile time of -O2, and line tables are all a report needs.
  target_compile_options(lumora_codegen INTERFACE $<$<CONFIG:RelWithDebInfo>:-O1 -g1>)
else()
  target_compile_options(lumora_codegen INTERFACE $<$<CONFIG:RelWithDebInfo>:-O2 -g>)
endif()
if(LUMORA_WERROR)
  target_compile_options(lumora_flags INTERFACE -Werror)
endif()
# Release builds optimise across files, so helpers and kernels inline across the libraries.
# The test trees of CI may leave it off: it makes every test program a whole-program link.
option(LUMORA_LTO "Optimise Release builds across files at link time" ON)
include(CheckIPOSupported)
check_ipo_supported(RESULT lumora_ipo_supported LANGUAGES C CXX)
if(lumora_ipo_supported AND LUMORA_LTO)
  set(CMAKE_INTERPROCEDURAL_OPTIMIZATION_RELEASE ON)
  # The optimiser's warnings then come at the link, so the link takes the same warning flags.
  target_link_options(lumora_flags INTERFACE "$<$<CONFIG:Release>:-Wall;-Wextra>")
  # Across files GCC 12 takes the AVX-512 intrinsics' deliberately undefined start values for
  # uninitialised ones; each file is still checked for it when it compiles.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_link_options(lumora_flags INTERFACE "$<$<CONFIG:Release>:-Wno-maybe-uninitialized>")
  endif()
  if(LUMORA_WERROR)
    target_link_options(lumora_flags INTERFACE "$<$<CONFIG:Release>:-Werror>")
  endif()
endif()
# Every program links the sanitizers' run-time, the test programs too.
if(LUMORA_SANITIZE)
  target_compile_options(lumora_codegen INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(lumora_flags INTERFACE -fsanitize=address,undefined)
endif()
if(LUMORA_FUZZ)
  target_compile_options(lumora_codegen INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_link_options(lumora_flags INTERFACE -fsanitize=address,undefined)
endif()
# The test trees of CI link with lld, which links a test program in a third of the time; an
# optimised build across files (LUMORA_LTO) keeps the compiler's own linker.
set(LUMORA_LINKER "" CACHE STRING "Linker taken with -fuse-ld= (empty: the compiler's own)")
if(LUMORA_LINKER)
  target_link_options(lumora_flags INTERFACE -fuse-ld=${LUMORA_LINKER})
endif()
find_package(Threads REQUIRED)
target_link_libraries(lumora_flags INTERFACE Threads::Threads)
target_include_directories(lumora_flags INTERFACE ${PROJECT_SOURCE_DIR})
