// The mask brush: the slider map of brush values, the dab stepper along a stroke segment, the
// pen pressure, the brush tip and the painting of dabs into a mask, live and in replay.
#pragma once

#include <cstdint>

#include "foundation/tablet.h"
#include "masks/mask_state.h"

// Slider positions 0..10008 against brush values 0..maximum on an exponential scale of
// curvature c.
double map_slider_to_brush_value(int32_t position, double maximum, double c);
int32_t map_brush_value_to_slider(double value, double maximum, double c);

// Dab positions from (x0, y0) to (x1, y1) every step pixels along the longer extent; the start
// itself is not yielded.  x0 = y0 = -1 yields the one dab (x1, y1).  One segment at a time, on
// the interface thread.
void begin_stroke_segment(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t step);
bool next_stroke_dab(int32_t *x, int32_t *y);
// Keeps of the dabs still to come only those inside [x_lo, x_hi] x [y_lo, y_hi]: a settings line
// may hold a point millions of pixels away, whose dabs outside the image would only cost time.
// *before and *after count the dabs dropped before the first and after the last kept one.
void clip_stroke_segment(int32_t x_lo, int32_t y_lo, int32_t x_hi, int32_t y_hi, int64_t *before, int64_t *after);

// The brush tip from the state's radius, transparency and softness into brush_preview.
void build_brush_profile(mask_window_state *state);

// Starts a stroke at (x, y): the sampled colour of "Similar Pixels (Fixed)".
void begin_mask_stroke(double x, double y, mask_window_state *state);
// Applies the pressure (-1: none) and, while drag_mode is set, paints the dabs from the brush
// position to (x, y) into the target.  force paints even a short move; with outline the slot
// and the panes follow the painted rectangle.
void paint_mask_dabs(pixel_buffer *target, double x, double y, double pressure, bool force, mask_window_state *state,
                     bool outline);

void replay_paint(mask_window_state *state, const mask_operation *op, const pixel_buffer *source,
                  pixel_buffer *destination);
