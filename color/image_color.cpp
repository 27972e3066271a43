/*
 * Connects the image record to the display renderer and the profile check. The render functions
 * fetch the transform cache of a display record through get_cache, which makes it on first use,
 * and pass it on with the image's output and the record's bitmaps. free_display_transforms drops
 * the caches of both records; the next render makes a new one.
 */
#include "color/image_color.h"

#include <cstdlib>

#include "color/color_management.h"
#include "color/display_render.h"
#include "color/profile_check.h"
#include "image/image_record.h"

namespace
{

display_transform_cache *get_cache(display_state *display)
{
    // Every caller goes on to fill the display's bitmaps too.
    note_display_caches(display);
    // The zeroed memory is an empty cache, as the renderer expects of a record without a
    // transform. When the allocation fails, the callers return without drawing.
    if (!display->color_transform)
        display->color_transform = std::calloc(1, sizeof(display_transform_cache));
    return static_cast<display_transform_cache *>(display->color_transform);
}

void free_cache(display_state *display)
{
    if (auto *cache = static_cast<display_transform_cache *>(display->color_transform))
    {
        // The handles inside must go first; std::free releases only the record, which came from
        // std::calloc.
        free_display_transform_cache(cache);
        std::free(cache);
    }
    display->color_transform = nullptr;
}

void free_image_display(void *owner)
{
    image *img = static_cast<image *>(owner);
    // The monitor copies go together with the transforms, because update_display_buffer keeps a
    // copy that still has pixels and would not render it again.
    free_pixel_buffer(&img->own_display.monitor_copy);
    free_pixel_buffer(&img->input_display.monitor_copy);
    free_display_transforms(img);
}

} // namespace

void update_display_bitmap(image *img, int, display_state *display)
{
    if (!img)
        return;
    display_transform_cache *cache = get_cache(display);
    if (!cache)
        return;
    update_display_buffer(&img->output, &display->display_bitmap, &display->monitor_copy, &display->mask_overlay,
                          cache);
}

void render_display_rect(image *img, int, display_state *display, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    if (!img)
        return;
    display_transform_cache *cache = get_cache(display);
    if (!cache)
        return;
    render_display_buffer_rect(&img->output, &display->display_bitmap, &display->monitor_copy, &display->mask_overlay,
                               cache, x0, y0, x1, y1);
}

bool free_display_transforms(image *img)
{
    if (img)
    {
        free_cache(&img->own_display);
        free_cache(&img->input_display);
    }
    return false;
}

outcome check_embedded_profile(image *img, bool one_of_several)
{
    const char16_t *path = img->saved_as_pathname[0] ? img->saved_as_pathname : img->default_save_as_pathname;
    profile_check_image target{&img->output, img->file_type, path, free_image_display, img};
    // Picks the overload taking a profile_check_image, so this is no recursion.
    return check_embedded_profile(&target, one_of_several);
}

bool warn_profile_mismatch(const image *img, const image *other)
{
    if (!img)
        return false;
    return warn_buffer_profile_mismatch(&img->output, img->caption, other ? &other->output : nullptr,
                                        other ? other->caption : nullptr);
}
