// The first mask engines: curve mask and brightness curve, flood fill, hue difference, and the
// hue-saturation engines, with their replay entries.  Each reads the base image and a source
// mask and writes a destination mask of the source's type and size.
#pragma once

#include <cstdint>

#include "masks/mask_state.h"

// Curve mask: a channel of every base pixel through the curve, joined by mode.  True when
// cancelled.  A channel outside 0..9 reads as luminance.
bool create_curve_mask(const pixel_buffer *base, uint32_t base_type, const pixel_buffer *source,
                       pixel_buffer *destination, const curve_record *curve, int32_t mode, int32_t channel);
// Every sample of the mask through the curve.  Always false.
bool apply_curve_to_mask(const pixel_buffer *source, pixel_buffer *destination, const curve_record *curve);
// The level the curve mask reads from an 8-bit colour for its channel (0 luminance .. 9 HSL hue).
int get_curve_mask_level8(int r, int g, int b, int channel);

// Flood fill from a seed (-1: none) within the threshold of the seed's colour, or of colours
// sampled toward a second point.  Always false.
bool create_flood_fill_mask(double x, double y, double x1, double y1, double threshold, const pixel_buffer *source,
                            pixel_buffer *destination, int32_t mode, mask_window_state *state);
// The 2^24-bit set of colours within the threshold of the sampled ones (bit R + 256 G + 65536 B).
bool build_flood_color_set(const pixel_buffer *base, double x, double y, double x1, double y1, double threshold,
                           mask_window_state *state);
void add_color_sphere(int r, int g, int b, double threshold, uint8_t *colors);
void flood_fill_mask(double x, double y, const pixel_buffer *base, const pixel_buffer *source,
                     pixel_buffer *destination, int32_t mode, const uint8_t *colors);

// Hue difference: every pixel projected on the difference of two fully saturated hues.  Fills
// the settings' histogram.  True when cancelled.
bool create_hue_difference_mask(const pixel_buffer *base, uint32_t base_type, const pixel_buffer *source,
                                pixel_buffer *destination, hue_difference_settings *settings, int32_t mode);

// The 16-bit twin of get_range_weight: 65535 inside the inner limits, ramps to the outer ones.
uint16_t get_range_weight16(int v, int outer_low, int outer_high, int inner_low, int inner_high);
// Hue and saturation through the huesat evaluator, limited by a brightness range.  True when
// cancelled or when the evaluator cannot be made.
bool create_huesat_mask(const pixel_buffer *source, pixel_buffer *destination, uint32_t base_type,
                        const huesat_points *points, const pixel_buffer *base, int32_t mode);
// Every pixel weighted by its hue-saturation wheel cell.  Always false.
bool create_hs_histogram_mask(const pixel_buffer *source, pixel_buffer *destination, const pixel_buffer *base,
                              int32_t mode, const mask_window_state *state);
// destination := combine rule(source, new mask) sample by sample; true on a type mismatch or
// when memory runs out.
bool combine_masks_by_mode(const pixel_buffer *source, const pixel_buffer *new_mask, int32_t mode,
                           pixel_buffer *destination);

// Replay entries.
void replay_curve_mask(mask_window_state *state, const mask_operation *op, const pixel_buffer *source,
                       pixel_buffer *destination);
void replay_brightness_curve(mask_window_state *state, const mask_operation *op, const pixel_buffer *source,
                             pixel_buffer *destination);
void replay_flood_fill(mask_window_state *state, const mask_operation *op, const pixel_buffer *source,
                       pixel_buffer *destination);
void replay_hue_difference(mask_window_state *state, const mask_operation *op, const pixel_buffer *source,
                           pixel_buffer *destination);
void replay_huesat_mask(mask_window_state *state, const mask_operation *op, const pixel_buffer *source,
                        pixel_buffer *destination);
void replay_hs_histogram_mask(mask_window_state *state, const mask_operation *op, const pixel_buffer *source,
                              pixel_buffer *destination);

// ---- the later engines ------------------------------------------------------------------------

// Feather: grows (width > 0) or shrinks the bright parts with a soft edge of |width| pixels;
// style 0 Linear, 1 Step, 2 Cosine; corners 0 Round, 1 Square.  The destination is allocated
// like the source.  True when memory runs out or on a cancel, which leaves a copy of the source.
bool feather_mask(const pixel_buffer *source, pixel_buffer *destination, int32_t width, int32_t style,
                  int32_t corners);
bool build_feather_kernel(pixel_buffer *kernel, int32_t r, bool shrink, int32_t style, int32_t corners);
// The centred slider's position 0..10008 of a feather width -1000..1000.
int32_t feather_width_to_slider(int32_t width);

// Gradients of the renderers joined by mode.  Equal end points write nothing and succeed.
// True when the render or the joining failed or was cancelled; the destination then holds the
// mask before.
bool mask_linear_gradient(double x0, double y0, double x1, double y1, const colorline_record *line,
                          const pixel_buffer *source, pixel_buffer *destination, int32_t mode,
                          const mask_window_state *state);
bool mask_oval_gradient(double x0, double y0, double x1, double y1, double angle, double roundness, int32_t shape,
                        const colorline_record *line, const pixel_buffer *source, pixel_buffer *destination,
                        int32_t mode, const mask_window_state *state);
// The rank filter of the mask (radius 0 filters with 1; fraction 1 is the median) into a new
// destination.  True on failure.
bool median_filter_mask(double radius, double fraction, const pixel_buffer *source, pixel_buffer *destination);

// Colour range: three feathered ranges (limits on 0..1024) in HSV (0), HSL (1) or RGB (2).
bool mask_color_range(const pixel_buffer *source, pixel_buffer *destination, uint32_t base_type, int32_t colorspace,
                      const int32_t limits[12], const pixel_buffer *base, int32_t mode);
// One pixel as 8-bit R, G, B at the rounded, clamped position; other types write nothing.
void sample_pixel_rgb8(const pixel_buffer *buffer, double x, double y, int32_t *r, int32_t *g, int32_t *b);
// 255 within t of the colour (sum of channel distances), ramping to 0 at 2t.
int get_color_match_weight(const pixel_buffer *buffer, int32_t x, int32_t y, int r, int g, int b, int t);

// Separate: entries 0-7 the white row, 8-15 the black row; entries 0 and 8 always count.
bool mask_separate(const pixel_buffer *base, const pixel_buffer *source, pixel_buffer *destination,
                   const int32_t flags[16], const int32_t colors[16][3], int32_t mode);
void find_nearest_separate_colors(int r, int g, int b, const int32_t *flags, const int32_t (*colors)[3],
                                  const int32_t **white, const int32_t **black);
void find_nearest_separate_lumas(int v, const int32_t *flags, const int32_t (*colors)[3], int *white, int *black);
// 0 between the two colours in every channel, 1 nearer white, 2 nearer black (ties), 3 equal.
int classify_separate_color(const int p[3], const int w[3], const int b[3]);

// Texture: 0 Max Difference, 1 Average Difference, 2 Difference from Average over a (2 size +
// 3)^2 neighbourhood, through the state's threshold ramp.
bool mask_texture(const pixel_buffer *base, const pixel_buffer *source, pixel_buffer *destination, int32_t method,
                  int32_t size, int32_t mode, const mask_window_state *state);
int get_texture_statistic(const pixel_buffer *base, int32_t column, int32_t row, int32_t method, int32_t size);
void build_texture_ramps(int32_t lo, int32_t hi, uint8_t ramp8[256], uint16_t ramp16[256]);
void texture_histogram_steps(int32_t width, int32_t height, int32_t *row_step, int32_t *column_step);
void compute_texture_histogram(const pixel_buffer *base, int32_t method, int32_t size, histogram_bins *bins);

// Pinholes: boxes of (2s + 1)^2 that stand out by more than a from their ring take the ring's
// mean (which: 0 white, 1 black, 2 both).  The result is the single in-place scan's at any
// thread count.  True when memory runs out or on a cancel, with the destination untouched.
bool remove_mask_pinholes(int32_t s, int32_t a, int32_t which, const pixel_buffer *source, pixel_buffer *destination);
// 0 all n bytes 0, 1 all 255, 2 otherwise.
int classify_mask_row(const uint8_t *row, int32_t n);

// Sample match over the state's touch points into a new destination of the mask type.
bool mask_sample_match(const pixel_buffer *base, const pixel_buffer *source, pixel_buffer *destination,
                       const mask_window_state *state);
int get_local_contrast(const pixel_buffer *buffer, int32_t column, int32_t row, int32_t k);
void build_touch_table(const int32_t histogram[256], uint8_t table[256], double percent);
int get_touch_falloff(double x, double y, double cx, double cy, double softness, double outer);
int apply_touch_points8(int a, int l, int hue, int sat, int texture, int32_t x, int32_t y,
                        const sample_match_settings *touch, const uint8_t (*tables)[4][256]);
int apply_touch_points16(int a, int l, int hue, int sat, int texture, int32_t x, int32_t y,
                         const sample_match_settings *touch, const uint8_t (*tables)[4][256]);

void replay_feather(mask_window_state *state, const mask_operation *op, const pixel_buffer *source,
                    pixel_buffer *destination);
void replay_color_range(mask_window_state *state, const mask_operation *op, const pixel_buffer *source,
                        pixel_buffer *destination);
void replay_separate(mask_window_state *state, const mask_operation *op, const pixel_buffer *source,
                     pixel_buffer *destination);
void replay_texture(mask_window_state *state, const mask_operation *op, const pixel_buffer *source,
                    pixel_buffer *destination);
void replay_linear_gradient(mask_window_state *state, const mask_operation *op, const pixel_buffer *source,
                            pixel_buffer *destination);
void replay_oval_gradient(mask_window_state *state, const mask_operation *op, const pixel_buffer *source,
                          pixel_buffer *destination);
void replay_pinholes(mask_window_state *state, const mask_operation *op, const pixel_buffer *source,
                     pixel_buffer *destination);
void replay_median(mask_window_state *state, const mask_operation *op, const pixel_buffer *source,
                   pixel_buffer *destination);
void replay_sample_match(mask_window_state *state, const mask_operation *op, const pixel_buffer *source,
                         pixel_buffer *destination);
