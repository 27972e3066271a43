# Cheaper full builds (CI builds everything from nothing on small machines): unity sources for
# the libraries and precompiled headers for every target.  Both are options, off by default, so
# that a developer's build keeps every file compiling on its own.
#
# Applied after every target exists, to the targets of this folder, so that adding a library or
# a test program needs no edit here.
get_property(lumora_targets DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)

set(lumora_libraries "")
set(lumora_programs "")
foreach(target ${lumora_targets})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "STATIC_LIBRARY" AND NOT target MATCHES "^lumora_(test_support|fuzz_replay)$")
    list(APPEND lumora_libraries ${target})
  elseif(type STREQUAL "EXECUTABLE")
    list(APPEND lumora_programs ${target})
  endif()
endforeach()

# Test files with a file-local name (helper, fixture, constant) that another file of their program
# also defines: they compile alone, so that no call meets a neighbour's overload.
set(lumora_test_one_by_one
    color/profile_check_test.cpp controls/colorline_test.cpp controls/curve_file_test.cpp
    controls/curve_record_test.cpp controls/file_chore_dialogs_test.cpp controls/filter_table_test.cpp
    controls/float_curve_test.cpp controls/huesat_test.cpp controls/integer_field_test.cpp
    controls/text_settings_test.cpp controls/threshold_slider_test.cpp desktop/color_looks_desktop_test.cpp
    desktop/composite_window_desktop_test.cpp desktop/export_paste_desktop_test.cpp
    desktop/layout_menus_desktop_test.cpp desktop/lookup_curves_windows_test.cpp
    desktop/mask_tools_desktop_test.cpp desktop/mask_window_road_test.cpp desktop/program_start_test.cpp
    desktop/retouch_tools_desktop_test.cpp desktop/saturation_road_test.cpp
    desktop/transformation_window_desktop_test.cpp files/clipboard_images_test.cpp files/png_test.cpp
    files/wic_heif_webp_test.cpp foundation/format_text_test.cpp image/resample_test.cpp
    masks/mask_late_engines_test.cpp platform/dialog_test.cpp platform/gdi_drawing_test.cpp
    platform/graphics_test.cpp platform/menu_test.cpp scripts/script_replay_test.cpp
    transformations/color_channels/hue_saturation_window_test.cpp
    transformations/color_channels/reduce_colors_test.cpp transformations/overlays/text_window_test.cpp
    transformations/tone/autorange_test.cpp transformations/tone/brightness_curve_test.cpp
    transformations/tone/brightness_test.cpp transformations/tone/equalize_test.cpp
    transformations/tone/gamma_adjust_test.cpp transformations/tone/high_contrast_test.cpp
    transformations/tone/hotspot_test.cpp transformations/tone/levels_and_color_test.cpp
    transformations/tone/light_falloff_test.cpp transformations/tone/three_zone_test.cpp
    transformations/transformation_window_test.cpp)

if(LUMORA_UNITY)
  set_target_properties(${lumora_libraries} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${LUMORA_UNITY_BATCH})
  # The transformations' and the controls' files name their internal helpers alike (settings
  # records, row loops, paint and press handlers): joined, a call could take a neighbour's
  # overload.  The `unity_names` test keeps every file-local name of those libraries unique.
  if(LUMORA_TESTS AND NOT LUMORA_FUZZ)
    add_test(NAME unity_names COMMAND python3 ${PROJECT_SOURCE_DIR}/cmake/check_unity_names.py ${PROJECT_SOURCE_DIR}
                                      transformations controls)
  endif()
  # Most of a test object's cost is loading the tests' precompiled header (about 7 CPU-s of the
  # 9-14 s an object took), so test sources compile eight to an object too.  A file joined to
  # others is not the main file, so GCC would take its fixtures for types a header leaks.
  foreach(target ${lumora_programs})
    if(target MATCHES "^test_")
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
      endif()
    endif()
  endforeach()
  list(TRANSFORM lumora_test_one_by_one PREPEND ${PROJECT_SOURCE_DIR}/tests/)
  set_source_files_properties(${lumora_test_one_by_one} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endif()

if(LUMORA_PCH AND NOT LUMORA_FUZZ)
  # The headers nearly every library source reads.  Each precompiled header is built once, by
  # a small target of its own, and reused by every target with the same flags.
  set(lumora_common_headers
      <algorithm> <atomic> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <memory> <mutex>
      <string> <string_view> <thread> <vector>
      # Named from the include path, not by absolute path: the compiler cache then sees the same
      # header text in every checkout, and no checkout's header is taken for another's.
      <platform/win/win.h> <platform/unicode.h>)
  add_library(lumora_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  target_link_libraries(lumora_pch PRIVATE lumora_flags lumora_codegen lumora_deps)
  target_precompile_headers(lumora_pch PRIVATE ${lumora_common_headers})
  foreach(target ${lumora_libraries})
    target_precompile_headers(${target} REUSE_FROM lumora_pch)
  endforeach()

  if(TARGET lumora_test_support)
    # The tests' own: the libraries' headers and GoogleTest.
    target_precompile_headers(lumora_test_support PRIVATE ${lumora_common_headers} <filesystem> <functional>
                              <gtest/gtest.h> <gmock/gmock.h>)
    foreach(target ${lumora_programs})
      get_target_property(links ${target} LINK_LIBRARIES)
      if("lumora_test_support" IN_LIST links)
        target_precompile_headers(${target} REUSE_FROM lumora_test_support)
      endif()
    endforeach()
  endif()
endif()
