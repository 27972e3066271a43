// What Adjust uses of the selective colour correction and the sharpening filters.  Until the
// correction is built its record reads and writes its settings text, and applying it says it is
// not available (it is neutral by default, so only a line that uses it meets that).
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/pixel_buffer.h"

constexpr int selective_color_max_points = 64;

struct selective_color_point
{
    int32_t source[3]; // R, G, B
    int32_t target[3];
    double brightness;
    double weight;
};

struct selective_color_settings
{
    int32_t npts;
    int32_t current; // -1 none
    int32_t showaffected;
    int32_t nonlinear;
    int32_t colorspace;
    double r;
    selective_color_point points[selective_color_max_points];
};

// The 7 points white, red, yellow, green, cyan, blue, magenta, each its own target.
void init_selective_color_settings(selective_color_settings *s);
int format_selective_color_settings(char16_t *out, size_t size, const selective_color_settings *s);
// True when the text is not a settings text; the record is then unchanged.
bool parse_selective_color_settings(const char16_t *text, selective_color_settings *s);
// The correction at full amount from an RGB input; true on failure.
bool apply_selective_color(const pixel_buffer *input, pixel_buffer *output, const selective_color_settings *s,
                           bool final_run);
// One pass of the multipass sharpening over a whole buffer (types 2 to 5), into an output of its
// type; true on failure.
bool sharpen_single_pass(const pixel_buffer *input, pixel_buffer *output, int32_t blur_radius, int32_t blur_threshold,
                         double sharpness, double threshold_b, double threshold_w, double max_overshoot,
                         double max_undershoot, int32_t method);
// True when the record changes nothing: every target is its source with no brightness change,
// and no chosen point shows its affected area.
bool is_selective_color_neutral(const selective_color_settings *s);
