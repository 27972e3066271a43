# The list of described transformations: every TRANSFORMATION_DESCRIPTOR line of the files under
# transformations/, found when the build is configured.  The table reads the list, so each
# transformation's object is linked from the static library and adding one edits no other file.
file(GLOB_RECURSE lumora_transformation_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/transformations/*.cpp)
set(lumora_transformation_list "")
foreach(file ${lumora_transformation_files})
  # A file that gains a descriptor configures the build again.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(STRINGS ${file} lines REGEX "^TRANSFORMATION_DESCRIPTOR\\([A-Za-z0-9_]+\\)")
  foreach(line ${lines})
    string(REGEX REPLACE "^TRANSFORMATION_DESCRIPTOR\\(([A-Za-z0-9_]+)\\).*" "\\1" command "${line}")
    string(APPEND lumora_transformation_list "TRANSFORMATION(${command})\n")
  endforeach()
endforeach()
set(lumora_generated_dir ${CMAKE_BINARY_DIR}/generated)
set(lumora_transformation_list_file ${lumora_generated_dir}/transformation_list.inc)
# Written only when it changes, so that a reconfiguration rebuilds nothing.
if(EXISTS ${lumora_transformation_list_file})
  file(READ ${lumora_transformation_list_file} old_list)
else()
  set(old_list "-")
endif()
if(NOT old_list STREQUAL lumora_transformation_list)
  file(WRITE ${lumora_transformation_list_file} "${lumora_transformation_list}")
endif()
