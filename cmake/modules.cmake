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
