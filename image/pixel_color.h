#pragma once
// What the pixel conversions need of colour management: the switch, the working profiles,
// the built-in default profiles and the monitor conversion of thumbnails.  Colour management
// sits above the image model, so these calls go through hooks the shell installs; without
// them the conversions are unmanaged and thumbnails stay as drawn.

#include <cstdint>

struct pixel_buffer;

struct profile_view
{
    const uint8_t *bytes; // null when none
    int32_t size;
};

struct pixel_color_hooks
{
    bool (*is_managed)();
    profile_view (*working_profile)(bool rgb);
    profile_view (*default_profile)(bool rgb);
    bool (*thumbnails_managed)();
    bool (*convert_thumbnail_to_monitor)(pixel_buffer *buffer, bool managed);
};

extern pixel_color_hooks pixel_color;

bool is_pixel_color_managed();
// Working RGB (rgb set) or gray profile; bytes null when none is set (or no hook).
profile_view get_working_profile(bool rgb);
// The built-in "sRGB IEC61966-2.1" (rgb set) or "Gray Gamma 2.2" profile; bytes null without
// the hook.
profile_view get_default_profile(bool rgb);
// Whether thumbnails go through the monitor transform.
bool are_thumbnails_color_managed();
// The buffer in place as 24-bit RGB in monitor colours; managed selects the colour transform.
// True on failure; without the hook the buffer is left as it is.
bool convert_thumbnail_to_monitor(pixel_buffer *buffer, bool managed);
