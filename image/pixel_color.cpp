/*
 * Keeps one table of colour management hooks, null until they are filled in, and forwards each
 * query to its own entry. Each wrapper tests just the hook it calls, so a partly filled table
 * works too.
 */
#include "image/pixel_color.h"

pixel_color_hooks pixel_color = {};

bool is_pixel_color_managed()
{
    return pixel_color.is_managed && pixel_color.is_managed();
}

profile_view get_working_profile(bool rgb)
{
    return pixel_color.working_profile ? pixel_color.working_profile(rgb) : profile_view{nullptr, 0};
}

profile_view get_default_profile(bool rgb)
{
    return pixel_color.default_profile ? pixel_color.default_profile(rgb) : profile_view{nullptr, 0};
}

bool are_thumbnails_color_managed()
{
    return pixel_color.thumbnails_managed && pixel_color.thumbnails_managed();
}

bool convert_thumbnail_to_monitor(pixel_buffer *buffer, bool managed)
{
    return pixel_color.convert_thumbnail_to_monitor && pixel_color.convert_thumbnail_to_monitor(buffer, managed);
}
