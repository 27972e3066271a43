#pragma once
// What the pixel conversions need of colour management: the switch, the working profiles,
// the built-in default profiles and the monitor conversion of thumbnails.

#include <cstdint>

struct pixel_buffer;

struct profile_view
{
    const uint8_t *bytes; // null when none
    int32_t size;
};

bool is_pixel_color_managed();
// Working RGB (rgb set) or gray profile; bytes null when none is set.
profile_view get_working_profile(bool rgb);
// The built-in "sRGB IEC61966-2.1" (rgb set) or "Gray Gamma 2.2" profile.
profile_view get_default_profile(bool rgb);
// Whether thumbnails go through the monitor transform.
bool are_thumbnails_color_managed();
// The buffer in place as 24-bit RGB in monitor colours; managed selects the colour transform.
bool convert_thumbnail_to_monitor(pixel_buffer *buffer, bool managed);
