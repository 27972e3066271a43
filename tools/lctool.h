// The Levels and Color Tool: a tone and colour correction painted by hand.  Strokes paint a
// mask; the mask weights one global adjustment (levels, midtones, contrast or a curve, colour
// balance from a Remove to an Add colour, saturation) against the input.
#pragma once

#include <cstdint>

#include "controls/curve_record.h"
#include "display/histogram.h"
#include "tools/brush_engine.h"

struct image;
struct levels_and_color_settings;

extern const brush_tool_kind lctool_tool_kind;

// The adjustment of an engine of the tool (made on first use).
levels_and_color_settings *get_lctool_adjustment(brush_engine *e);
// The automatic input limits of the working input through the balance of the Add and Remove
// colours, in the colour space: the first level from each end where the running count exceeds
// total / 10000.  set_output also makes them the output low and high.
void compute_lctool_auto_range(brush_engine *e, bool set_output, int32_t *low, int32_t *high);
// What the window shows beside the adjustment.
struct lctool_display
{
    int32_t overlay = 2;       // the mask overlay: 0 none, 1..4 75 % transparent .. opaque, 5 mask only
    int32_t overlay_color = 0; // 0 red, 1 green, 2 blue, 3 white
    int32_t mask_histogram = 0;
    uint8_t live = 0; // set by the window: only there is the overlay drawn
};
lctool_display *get_lctool_display(brush_engine *e);
// The reference colour of "Apply To" (8-bit R, G, B), or null before the tool's data exists.
int32_t *get_lctool_reference(brush_engine *e);
// What the curve control shows: the level histogram and the value- or lightness-by-hue table.
struct lctool_histograms
{
    histogram_bins bins;
    color_histogram_row rows[256];
};
// Made on first use; null when memory runs out.
lctool_histograms *get_lctool_histograms(brush_engine *e);
// The adjustment changed, the strokes did not: the painted rows are rendered again from the
// mask, on worker threads, and blended by the amount.  True on failure.
bool refresh_lctool_adjustment(brush_engine *e);
// The stroke mask (gray 8-bit, the input's size), or null before the first processing.
const pixel_buffer *get_lctool_mask(brush_engine *e);

uint8_t run_lctool(image *input, image *output, int count, char16_t **tokens);
