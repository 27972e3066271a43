#include "color/pixel_color_support.h"

#include "color/builtin_profiles.h"
#include "color/color_convert.h"
#include "color/color_settings.h"
#include "image/pixel_buffer.h"

bool is_color_management_on()
{
    return color_settings.enabled != 0;
}

profile_view get_working_profile_bytes(bool rgb)
{
    const profile_slot &slot = rgb ? color_settings.wcsprofile : color_settings.gray_wcsprofile;
    if (!slot.bytes || slot.size <= 0)
        return {nullptr, 0};
    return {slot.bytes, slot.size};
}

profile_view get_builtin_profile_bytes(bool rgb)
{
    profile_bytes p = rgb ? get_builtin_srgb_profile() : get_builtin_gray_profile();
    return {p.bytes, p.size};
}

bool are_thumbnails_managed()
{
    return color_settings.cm_thumbnails != 0;
}

bool convert_thumbnail_colors(pixel_buffer *buffer, bool managed)
{
    // Unmanaged thumbnails run the same conversion with colour management off for its
    // duration (on the user-interface thread, like every reader of the switch).
    int32_t enabled = color_settings.enabled;
    if (!managed)
        color_settings.enabled = 0;
    bool failed = convert_to_monitor_space(buffer);
    color_settings.enabled = enabled;
    return failed;
}
