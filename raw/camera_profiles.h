// The camera and lens profiles Raw Develop uses, chosen from the image's metadata, and the
// conversion from a camera's ICC profile to the working space.
#pragma once

#include <cstdint>

#include "image/pixel_buffer.h"

// The camera's Make and Model (tags 271 and 272, else the ExifTool listing), sanitised for file
// names; true when either is missing.
bool get_camera_names(const pixel_buffer *buffer, char16_t *make, char16_t *model);
// enable 0 empties the path, 1 sets it to "Camera Profiles/<Make> <Model>.icc" in the settings
// folder when that file exists (else empty), other values leave it alone.  path holds path_buffer_size.
void choose_camera_profile(const pixel_buffer *buffer, int32_t enable, char16_t *path);
// The same for the lens profile found in the lens database for the camera and lens.
void choose_lens_profile(const pixel_buffer *buffer, int32_t enable, char16_t *path);
// From the camera profile to the working space; a profile of the wrong colour model is
// replaced by the built-in of the image's kind.  True on failure (reported).
bool convert_from_camera_profile(const pixel_buffer *source, pixel_buffer *destination, const char16_t *path);
