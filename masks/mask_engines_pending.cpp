// Replay entries of engines still to come.
#include "masks/mask_engines.h"

// Gives six replay entries empty bodies: a call returns at once, leaving the state and the
// destination exactly as they were. The parameters are unnamed because nothing reads them, and no
// result tells the caller.
void replay_curve_mask(mask_window_state *, const mask_operation *, const pixel_buffer *, pixel_buffer *) {}
void replay_brightness_curve(mask_window_state *, const mask_operation *, const pixel_buffer *, pixel_buffer *) {}
void replay_flood_fill(mask_window_state *, const mask_operation *, const pixel_buffer *, pixel_buffer *) {}
void replay_hue_difference(mask_window_state *, const mask_operation *, const pixel_buffer *, pixel_buffer *) {}
void replay_huesat_mask(mask_window_state *, const mask_operation *, const pixel_buffer *, pixel_buffer *) {}
void replay_hs_histogram_mask(mask_window_state *, const mask_operation *, const pixel_buffer *, pixel_buffer *) {}
