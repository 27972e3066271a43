// Colour management as the pixel conversions of image/ see it, through pixel_color_hooks.
#pragma once

#include "image/pixel_color.h"

bool is_color_management_on();
profile_view get_working_profile_bytes(bool rgb);
profile_view get_builtin_profile_bytes(bool rgb);
bool are_thumbnails_managed();
bool convert_thumbnail_colors(pixel_buffer *buffer, bool managed);
