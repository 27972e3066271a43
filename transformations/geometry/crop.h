// Crop's settings, its cropping rectangle and its processing, shared by the run entry, the Crop
// window and the mouse work on the image panes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "display/composition_guides.h"
#include "framework/amount_settings.h"
#include "framework/run_entry.h"

struct image;
struct pixel_buffer;

constexpr int crop_grid_name_size = 256;
constexpr int crop_proportion_count = 23;
constexpr size_t crop_line_size = 4096;

struct crop_settings
{
    // The rectangle: centre, width and height as fractions of (width - 1) and (height - 1), y
    // from the bottom row; turned about its centre by angle degrees (clockwise on the screen).
    double cx, cy, w, h;
    double angle;
    int32_t proportions; // 0 Arbitrary, 1 Preserve Original, 2 Custom, 3..22 fixed
    int32_t orientation; // 0 portrait, 1 landscape
    int32_t units;       // readouts: 0 pixels, 1 in, 2 cm, 3 mm
    int32_t grid;        // composition_guide_type
    int32_t n;
    char16_t grid_name[crop_grid_name_size];
    int32_t mask_transparency; // 0 none .. 4 opaque
    int32_t mask_color;        // 0 red, 1 green, 2 blue, 3 white
    double propwidth, propheight;
    double custom_width[4], custom_height[4];
    int32_t batch_reset_crop_rect;
    line_display shown; // written at the end of the keys
    int32_t resize;
    int32_t resample;          // 1 the pixels are resampled, 0 only the resolution changes
    double resamplesize;       // in resampleunits
    int32_t resampledimension; // 0 wide, 1 tall, 2 short side, 3 long side
    int32_t resampleunits;     // 0 pixels, 1 in, 2 cm, 3 mm
    double resampledpi;
    int32_t resamplemethod; // resample_method
};

// The crop in input pixels, inclusive, after the minimum-size rule.
struct crop_pixel_rect
{
    int32_t xmin, ymin, xmax, ymax;
};

struct crop_state;

// What the parser tells a window about the guide it switched off; null without a window.
struct crop_state_hooks
{
    void (*guide_switched_off)(crop_state *state, bool name_forgotten);
};

// The settings record of a Crop run and window.
struct crop_state
{
    amount_settings amount; // the framework's head: Crop has no amount
    crop_settings settings;
    int32_t width, height; // of the working input
    crop_pixel_rect rect;  // written by process_crop
    composition_guide guide;
    crop_state_hooks hooks;
    void *owner; // the window's record, for the hooks
};

// Fit modes: a corner (0..3) or the move (8) fit generally; an edge lets its dimension lead.
constexpr int crop_fit_left = 4;
constexpr int crop_fit_top = 5;
constexpr int crop_fit_right = 6;
constexpr int crop_fit_bottom = 7;
constexpr int crop_fit_general = 8;

void set_crop_defaults(crop_settings *s);
// Missing keys keep their fields; never fails.  The version is not checked.
void parse_crop_keys(int count, const char16_t *const *tokens, crop_state *state);
// The keys after the version: the input's size nx and ny first, display and auto_preview last;
// settings a crop_state.
int write_crop_keys(const void *settings, char16_t *out, size_t size);

// Moves an unrotated rectangle inside the image, cut to it when larger; true when it changed.
bool clamp_crop_rect(crop_state *state);
// The rectangle to propwidth : propheight (in pixels) about its centre by the mode, then clamped;
// nothing with Arbitrary proportions.
void fit_crop_rect_to_proportions(crop_state *state, int mode);
// The whole image, or the largest centred rectangle of the proportions.
void set_crop_rect_to_proportions(crop_state *state);
// While a batch runs with batch_reset_crop_rect, the rectangle starts over unrotated.
void reset_crop_rect_for_batch(crop_state *state);

// (dx, dy), relative to the centre (xc, yc), turned by angle degrees: clockwise on the screen
// for a positive angle.
void turn_crop_point(double angle, double xc, double yc, double dx, double dy, double *x, double *y);
// The corners of a rectangle of half sizes hw and hh about (xc, yc) turned by angle degrees:
// left-bottom, left-top, right-top, right-bottom.
void get_turned_corners(double angle, double xc, double yc, double hw, double hh, double x[4], double y[4]);
// The pixel rectangle before clamping and the minimum size: left, right, bottom and top.
void get_crop_pixel_bounds(const crop_settings *s, int32_t width, int32_t height, int32_t *x0, int32_t *x1, int32_t *y0,
                           int32_t *y1);
void compute_crop_pixel_rect(const crop_settings *s, int32_t width, int32_t height, crop_pixel_rect *r);
// The resize of a cropped buffer by the settings; true on failure.
bool resize_cropped_image(const pixel_buffer *cropped, pixel_buffer *output, const crop_settings *s);
// The crop of in into out; the final output (OK, Apply, replays) is resized when resize is on,
// a preview never.  Non-zero on failure, with the reason in error_text when the type is refused.
uint8_t process_crop(crop_state *state, const pixel_buffer *in, pixel_buffer *out, bool final, char16_t *error_text);
