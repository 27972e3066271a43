/*
 * Works out which part of an image a zoomed view shows, then builds the display copy for it.
 * plan_compare_view turns an image size, a space and a zoom into a plan and corrects the caller's
 * zoom and position in place. make_compare_display needs that plan together with the corrected
 * zoom, because the visible rectangle was computed from it.
 */
#include "transformations/compositing/compare_view.h"

#include <cmath>

#include "foundation/pixel_math.h"
#include "image/area_average.h"
#include "image/pixel_convert.h"
#include "image/resample.h"

namespace
{

int32_t clamp_position(int32_t p, int32_t max)
{
    return p < 0 ? 0 : p > max ? max : p;
}

// Far enough for any view: a pixel at 256 screen pixels, or the whole image in one pixel.
constexpr double compare_zoom_limit = 256;

} // namespace

void plan_compare_view(int32_t f, int32_t g, int32_t w, int32_t h, double *zoom, int32_t *pos_x, int32_t *pos_y,
                       bool reset, double rel_x, double rel_y, compare_view_plan *plan)
{
    *plan = {};
    if (f < 1 || g < 1 || w < 1 || h < 1)
    {
        *pos_x = *pos_y = 0;
        return;
    }
    double z = *zoom;
    int64_t u, v;
    if (!(z > 0) || !std::isfinite(z))
    {
        // Fit, never enlarging.
        const int64_t t = int64_t(w) * g / f;
        if (t <= h)
            u = w, v = t;
        else
            u = int64_t(f) * h / g, v = h;
        if (f < u && g < v)
            u = f, v = g;
        u = u < 1 ? 1 : u;
        v = v < 1 ? 1 : v;
        z = double(u) / f;
    }
    else
    {
        if (z > compare_zoom_limit)
            z = compare_zoom_limit;
        // A zoom that would shrink both sides below one pixel is raised until the longer side is
        // exactly one.
        if (z * f < 1 && z * g < 1)
            z = 1.0 / (f > g ? f : g);
        u = round_to_int(f * z);
        v = round_to_int(g * z);
        u = u < 1 ? 1 : u;
        v = v < 1 ? 1 : v;
    }
    *zoom = z;
    if (u <= w && v <= h)
    {
        *pos_x = *pos_y = 0;
        plan->whole = 1;
        plan->shown_width = int32_t(u);
        plan->shown_height = int32_t(v);
        plan->x1 = f - 1;
        plan->y1 = g - 1;
        return;
    }
    // At zoom 2 a space 800 wide covers 400 image pixels, so an image 1000 wide can scroll by 600.
    const int32_t max_x = f - round_to_int(w / z), max_y = g - round_to_int(h / z);
    plan->max_x = max_x > 0 ? max_x : 0;
    plan->max_y = max_y > 0 ? max_y : 0;
    if (reset)
    {
        *pos_x = round_to_int(plan->max_x * rel_x);
        *pos_y = round_to_int(plan->max_y * rel_y);
    }
    *pos_x = clamp_position(*pos_x, plan->max_x);
    *pos_y = clamp_position(*pos_y, plan->max_y);
    plan->shown_width = int32_t(u < w ? u : w);
    plan->shown_height = int32_t(v < h ? v : h);
    // As many image pixels as the shown size holds, so that 1:1 is one pixel for one.
    const int32_t x1 = *pos_x + round_to_int(plan->shown_width / z) - 1,
                  y1 = *pos_y + round_to_int(plan->shown_height / z) - 1;
    plan->x0 = *pos_x;
    plan->y0 = *pos_y;
    // Rounding can give no pixel at all: 100 / 256 rounds to 0. The range therefore keeps at least
    // one column and stops at the last one.
    plan->x1 = x1 < *pos_x ? *pos_x : x1 < f - 1 ? x1 : f - 1;
    plan->y1 = y1 < *pos_y ? *pos_y : y1 < g - 1 ? y1 : g - 1;
}

bool make_compare_display(const pixel_buffer *image, const compare_view_plan *plan, double zoom,
                          pixel_buffer *display)
{
    // Emptied first, so that the early return reports success with an empty display.
    free_pixel_buffer(display);
    if (!has_pixels(image) || plan->shown_width < 1 || plan->shown_height < 1)
        return true;
    bool failed;
    if (plan->whole && can_area_average(image->type) && int64_t(plan->shown_width) * 2 <= image->width &&
        int64_t(plan->shown_height) * 2 <= image->height)
        failed = area_average_image(image, display, plan->shown_width, plan->shown_height);
    else if (plan->whole)
        failed = resample_image(image, display, plan->shown_width, plan->shown_height, image->resolution,
                                resample_bicubic, -1, false);
    else
    {
        // The plan counts rows from the top; the buffer's rows run from the bottom.
        pixel_buffer cut{};
        // The flip swaps the ends: with height 100, plan rows 10 to 29 become buffer rows 70 to
        // 89.
        failed = extract_rect8(image, nullptr, plan->x0, image->height - 1 - plan->y1, plan->x1,
                               image->height - 1 - plan->y0, &cut, nullptr) ||
                 resample_image(&cut, display, plan->shown_width, plan->shown_height, 0,
                                zoom >= 1 ? resample_nearest : resample_bicubic, -1, false);
        free_pixel_buffer(&cut);
    }
    if (failed)
        free_pixel_buffer(display);
    return failed;
}

double compare_curtain_at(int x, int left, int width)
{
    // Without a width there is nothing to divide by, so the curtain stands in the middle.
    if (width < 1)
        return 0.5;
    const int held = x < left ? left : x > left + width ? left + width : x;
    return double(held - left) / width;
}
