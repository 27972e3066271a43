# The Frame's ten mat textures, drawn by ImageMagick at build time into "Textures" beside the
# program (and the test programs, which run from the same folder) and installed beside it.
set(lumora_texture_names Bainbridge Canvas Cotton Cowhide "Heavy Silk" Linen "Rustic Linen" Silk Suede Wood)
find_program(LUMORA_CONVERT convert)
set(lumora_texture_dir ${CMAKE_BINARY_DIR}/Textures)
set(lumora_texture_files)
if(LUMORA_CONVERT)
  foreach(name IN LISTS lumora_texture_names)
    set(file "${lumora_texture_dir}/${name}.tif")
    add_custom_command(OUTPUT "${file}"
      COMMAND ${CMAKE_COMMAND} -E make_directory ${lumora_texture_dir}
      COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/make_texture.sh "${name}" "${file}"
      DEPENDS ${PROJECT_SOURCE_DIR}/cmake/make_texture.sh
      VERBATIM)
    list(APPEND lumora_texture_files "${file}")
  endforeach()
else()
  message(WARNING "ImageMagick's convert was not found: the Frame's textures are not made")
endif()
add_custom_target(lumora_textures ALL DEPENDS ${lumora_texture_files})
add_dependencies(lumora lumora_textures)
foreach(program test_transformations test_desktop)
  if(TARGET ${program})
    add_dependencies(${program} lumora_textures)
  endif()
endforeach()
install(FILES ${lumora_texture_files} DESTINATION bin/Textures)
