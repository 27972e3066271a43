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
