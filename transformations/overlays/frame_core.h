// Picture frames: the settings of the Frame transformation, its working record, the layout of
// its layers (wall, frame, outer mat, inner mat, image border, image) in inches and output pixels,
// and the rendering steps that draw them.  Lengths are stored in inches whatever the units shown.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/amount_settings.h"
#include "image/color_models.h"
#include "image/pixel_buffer.h"

struct image;

constexpr int32_t frame_texture_count = 10;
constexpr int32_t frame_field_count = 22;
constexpr size_t frame_line_size = 2048;

struct mat_settings
{
    double left, right, top, bottom;
    int32_t opening; // 0 rectangular, 1 oval
    int32_t texture; // 0 smooth, 1..10 the texture files
    int32_t bevel;   // 0 45 degrees, 1 60 degrees, 2 90 degrees
    int32_t color[3];
    int32_t bevel_color[3];
    double thickness;
    int32_t borders; // 0 equal, 1 unequal bottom, 2 unequal
    int32_t bevel_color_mode;
    double scale;
};

struct frame_settings
{
    amount_settings amount; // unused: the frame has no amount
    int32_t current_tab, show_rulers;
    double target_width, target_height, odpi, snap;
    int32_t size_method, units;
    double cx0, cy0, cx1, cy1;
    int32_t equal_border_widths, show_inner_mat, show_outer_mat, show_frame, show_wall;
    double image_border_left, image_border_right, image_border_top, image_border_bottom;
    int32_t image_border_color[3];
    mat_settings inner, outer;
    int32_t frame_style;
    double frame_width, frame_inner_depth, frame_outer_depth;
    int32_t frame_color[3];
    int32_t frame_tile;
    double frame_scale, wall_width;
    int32_t wall_color[3];
    int32_t light_color_temp, light_brightness, display;
};

// A rectangle in the pixels of a rendering, rows from the bottom: columns left..right-1, rows
// bottom..top-1.
struct frame_rect
{
    int32_t left, top, right, bottom;
};

// The working record of one run or window.
struct frame_state
{
    frame_settings *settings;
    const pixel_buffer *input; // the pixels framed (the effective input)
    image *img;                // the output image, for its extra inputs and error text; may be null
    pixel_buffer *output;      // the full-size target

    uint8_t full_size;
    double image_width, image_height, outer_width, outer_height;
    double inner_bevel_width, outer_bevel_width;
    int32_t image_width_px, image_height_px, output_width_px, output_height_px;
    int32_t preview_width_px, preview_height_px;
    // The extra inputs as connected (null when none); the renderer reads their converted copies.
    const pixel_buffer *aux[3];

    pixel_buffer working_input, inner_mat_image, outer_mat_image, frame_image;
    pixel_buffer preview_output, scaled_image, inner_mat_source, outer_mat_source;
    pixel_buffer frame_source, frame_source_cw, frame_source_180, frame_source_ccw;
    pixel_buffer inner_oval_mask, outer_oval_mask;
    pixel_buffer textures[frame_texture_count];
    // Where failures of a run are described; the renderer writes "Illegal input image type".
    char16_t error_text[256];
};

// ---- settings ----

void set_frame_defaults(frame_settings *s);
// The command line; returns its length.
int format_frame_settings(const frame_settings *s, char16_t *out, size_t size);
// Reads the keys over the settings; a missing or malformed value leaves its field.  Always false.
bool parse_frame_settings(int count, const char16_t *const *tokens, frame_settings *s);
// The 13 values behind "inner" or "outer"; true when the key is missing or a value is malformed
// (the values before it are kept).
bool parse_mat_settings_arg(int count, const char16_t *const *tokens, const char16_t *key, mat_settings *m);
// The window's 22 length fields in their order (target width, height, resolution, snap, inner
// left, right, top, bottom, thickness, border left, outer left, right, top, bottom, thickness,
// border right, top, bottom, frame width, inside and outside thickness, wall width); false when
// all read, true after the message of the first bad one.
bool read_frame_fields(frame_settings *s, const char16_t *const texts[frame_field_count]);
// A length shown in the settings' units (the resolution is always "%2f").
int format_frame_length(const frame_settings *s, double inches, char16_t *out, size_t size);
// Applies the three width rules by copying the left widths.
void apply_frame_width_rules(frame_settings *s);
double slider_to_scale_factor(int32_t value);
int32_t scale_factor_to_slider(double factor);

// ---- geometry ----

bool compute_frame_layout(const frame_settings *s, frame_state *st);
void get_output_rect(const frame_settings *s, const frame_state *st, frame_rect *r);
void get_frame_outer_rect(const frame_settings *s, const frame_state *st, frame_rect *r, int32_t *inner_depth,
                          int32_t *outer_depth);
void get_frame_opening_rect(const frame_settings *s, const frame_state *st, frame_rect *r, int32_t *bevel,
                            int32_t *thickness);
void get_outer_mat_opening_rect(const frame_settings *s, const frame_state *st, frame_rect *r, int32_t *bevel,
                                int32_t *thickness);
void get_inner_mat_opening_rect(const frame_settings *s, const frame_state *st, frame_rect *r);
void get_image_rect(const frame_settings *s, const frame_state *st, frame_rect *r);
// The crop as input pixels: corners x0, y0, x1, y1 (unordered).
void get_frame_crop_pixels(const frame_settings *s, int32_t width, int32_t height, int32_t corners[4]);
// Reshapes the crop to the image area's aspect for size methods 3 to 5; handle is the dragged
// handle (0..7) or 8 for a move or a reset.
void fit_crop_to_image_aspect(int32_t handle, frame_settings *s, frame_state *st);
// One axis of a dragged crop brought into 0..last, keeping its span where it can.
void apply_crop_span_rule(int32_t *p, int32_t *q, int32_t last);
// The crop after a drag step of the handle (0..8) left its corners at these input pixels, which
// may lie outside the input: each axis brought in by the span rule, then fitted to the image
// area's aspect.
void set_dragged_frame_crop(int32_t handle, int32_t x0, int32_t y0, int32_t x1, int32_t y1, frame_settings *s,
                            frame_state *st);
// The preview size that fits a room of width x height pixels; drops the rendering caches.
void fit_frame_preview(frame_state *st, int32_t room_width, int32_t room_height);
void free_frame_caches(frame_state *st);
void free_frame_buffers(frame_state *st);

// ---- inputs and textures ----

// The input and the extra inputs converted, the textures loaded in order up to the first that
// fails (true then).  With only_used set just the textures the mats select are read, so that a
// replay does not ask for files it does not need.
bool load_frame_inputs(frame_state *st, bool warnings, bool only_used = false);
// With warnings, a mat or frame image in another profile than the working one is reported: all
// three, or only input warn_for (the one just chosen).
void reload_frame_aux_inputs(frame_state *st, bool warnings, int warn_for = -1);
bool load_texture_file(pixel_buffer *buffer, const char16_t *name);
extern const char16_t *const frame_texture_names[frame_texture_count + 1];

// ---- rendering ----

// 0 on success, 1 on failure or cancel.
uint8_t process_frame(frame_state *st, bool full_size);
// The buffer the steps draw into.
pixel_buffer *frame_target(frame_state *st);
uint8_t place_frame_image(const frame_settings *s, frame_state *st);
uint8_t fill_image_border(const frame_settings *s, frame_state *st);
uint8_t draw_mat(const frame_settings *s, frame_state *st, int mat);
uint8_t prepare_mat_source(const frame_settings *s, frame_state *st, int mat);
uint8_t cut_oval_opening(const frame_settings *s, frame_state *st, int mat);
int get_ellipse_outside_coverage(int32_t column, int32_t row, int32_t left, int32_t bottom, int32_t width,
                                 int32_t height, int n);
uint8_t draw_mat_bevel(const frame_settings *s, frame_state *st, int mat);
uint8_t draw_frame_moulding(const frame_settings *s, frame_state *st);
uint8_t draw_wall(const frame_settings *s, frame_state *st);
uint8_t apply_frame_lighting(const frame_settings *s, frame_state *st);
// Fills four arrays of n + 10 entries (flat where a style leaves them).
void build_frame_profiles(int32_t style, int32_t n, uint8_t *left, uint8_t *right, uint8_t *top, uint8_t *bottom);
int shade_round_profile(double p, double c, double k, double r);
uint8_t prepare_frame_source(const frame_settings *s, frame_state *st);
// src (gray or RGB 8-bit) resampled to w x h as RGB 8-bit, a gray source tinted by color (red,
// green, blue); Bilinear for the full output, Nearest Neighbor for the preview.
bool frame_scale_tinted(const pixel_buffer *src, int32_t w, int32_t h, const int32_t color[3], bool full,
                        pixel_buffer *dst);
// The size of src laid at its physical size times scale in the current rendering.
bool frame_physical_size(const pixel_buffer *src, const frame_state *st, double scale, int32_t *w, int32_t *h,
                         frame_state *error_to);
// Shading of a base colour by a profile value (128 keeps it); inline for the moulding's rows.
inline void shade_frame_pixel(int v, int *r, int *g, int *b)
{
    if (v == 128)
        return;
    const int s = std::max({*r, *g, *b});
    const int u = v >= 128 ? 255 - ((255 - v) * (255 - s)) / 128 : (v * s) / 128;
    const int l = u - (u - s) / 2;
    rescale_rgb_level(r, g, b, s, l);
    *r = std::clamp(*r, 0, 255), *g = std::clamp(*g, 0, 255), *b = std::clamp(*b, 0, 255);
}

// ---- framer's sheet ----

// The sheet's lines below the print of the output, in the settings' units.
std::vector<std::u16string> frame_cutting_sheet_lines(const frame_settings *s, const frame_state *st);
// Asks for a printer and prints the sheet, rendering the full output first.
void print_frame_sheet(frame_state *st);
