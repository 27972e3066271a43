// Turns an image pane's zoomed bitmap into the monitor-coloured copy the pane paints: the
// cached colour transform (with soft proofing and the gamut alarm), the clipping display,
// the mask overlay and the monitor curves.
#pragma once

#include <cstdint>

#include "lcms2.h"

struct pixel_buffer;

// The transform and the two profiles cached in one display record.
struct display_transform_cache
{
    cmsHTRANSFORM transform;
    cmsHPROFILE input_profile;
    cmsHPROFILE monitor_profile;
};

// Deletes the transform and closes both profiles; the record is then empty.
void free_display_transform_cache(display_transform_cache *cache);

// Makes the drawn copy complete: allocates it (RGB24, the zoomed bitmap's size) and renders
// the whole bitmap when it is empty; an existing drawn copy is left as it is.  image_output
// is the image's own pixels (type and profile); without pixels both bitmaps are freed.
void update_display_buffer(const pixel_buffer *image_output, pixel_buffer *zoomed, pixel_buffer *drawn,
                           const pixel_buffer *mask, display_transform_cache *cache);

// Fills columns x0..x1 and rows y0..y1 (inclusive, row 0 at the bottom) of the drawn copy
// from the zoomed bitmap (gray8 or RGB24) on the worker threads.  mask is the overlay's
// gray8 bitmap of the zoomed size, or null / type 0 for none.
void render_display_buffer_rect(const pixel_buffer *image_output, pixel_buffer *zoomed, pixel_buffer *drawn,
                                const pixel_buffer *mask, display_transform_cache *cache, int32_t x0, int32_t y0,
                                int32_t x1, int32_t y1);

// Replaces the colour by the highlight or shadow colour when the clipping display says so;
// true when it did.
bool get_clipping_display_color(int *r, int *g, int *b);

// The proofing switches.  Each change drops the cached transforms through color_refresh_hook.
void enable_proofing();
void disable_proofing();
void enable_gamut_alarm();
void disable_gamut_alarm();
bool is_proofing_enabled();
bool is_gamut_alarm_enabled();
