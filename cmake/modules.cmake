# One static library per top-level folder, its sources found by glob so that a new file
# needs no edit here.  The folders are layers, lowest first (cmake/check_layers.sh fails the
# test suite on an include that goes upward): each library links the one below it, so every
# program's link line runs from the shell down to the platform layer and a call that goes
# upward past the hook records does not link.
set(LUMORA_MODULES platform foundation image framework color display files raw controls masks print profiles transformations tools scripts
    shell)

# The native print dialog's header lies apart from the rest of GTK's.
pkg_check_modules(GTK3_UNIX_PRINT REQUIRED gtk+-unix-print-3.0)
set_source_files_properties(${PROJECT_SOURCE_DIR}/platform/backend/gtk_print_dialog.cpp
                            PROPERTIES INCLUDE_DIRECTORIES "${GTK3_UNIX_PRINT_INCLUDE_DIRS}" SKIP_UNITY_BUILD_INCLUSION ON)

set(lumora_below "")
foreach(module ${LUMORA_MODULES})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${module}/*.cpp ${PROJECT_SOURCE_DIR}/${module}/*.c)
  list(FILTER sources EXCLUDE REGEX "/shell/main\\.cpp$")
  if(sources)
    add_library(lumora_${module} STATIC ${sources})
    target_link_libraries(lumora_${module} PUBLIC lumora_flags lumora_deps ${lumora_below})
    target_link_libraries(lumora_${module} PRIVATE lumora_codegen)
    set(lumora_below lumora_${module})
  endif()
endforeach()

include(cmake/transformation_list.cmake)
target_include_directories(lumora_transformations PRIVATE ${lumora_generated_dir})

add_library(lumora_all INTERFACE)
target_link_libraries(lumora_all INTERFACE ${lumora_below} lumora_flags lumora_deps)

add_executable(lumora ${PROJECT_SOURCE_DIR}/shell/main.cpp)
target_link_libraries(lumora PRIVATE lumora_all lumora_codegen)
