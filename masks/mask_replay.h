// Replaying an operation list: every record recomputed from the initial mask onward by its
// kind's engine, and the rebuilding of a mask slot's pixels from its text without a window.
#pragma once

#include "image/gradient_rows.h"
#include "masks/mask_state.h"

// Recomputes every record, then copies the last record's result into the working mask.
void replay_mask_operations(mask_window_state *state);
// Recomputes one record from the one before it (none for the head).
void replay_mask_operation(mask_operation *previous, mask_operation *op, mask_window_state *state);
// The buffer a base mask image offers: what -1 its effective output, -99 its transparency, n
// its mask slot n.  Null for none; *illegal when the slot number is out of range.
const pixel_buffer *get_base_mask_buffer(image *img, int32_t what, bool *illegal);
// Allocates the mask at the base size and depth and fills it with the initial mask: the base
// mask image's buffer, or the solid base level.
void build_initial_mask(mask_window_state *state, pixel_buffer *mask);

// destination := source joined with the stored mask by the state's combine mode.  Reports and
// returns true, writing nothing, when no mask is stored or it has another size.
bool combine_stored_mask(mask_window_state *state, const pixel_buffer *source, pixel_buffer *destination);

// The pixels of the owner's mask slot from its mask text, over the effective image of the
// base source (input index -1) or over the owner's auxiliary input.  Always false.
bool rebuild_mask_from_settings(image *base_source, image *owner, int slot_index, int input_index);

// The engine of one kind during a replay: source is the mask before the operation, destination
// the operation's result (already a copy of the source).  The record's settings have been
// loaded into the state.  Kinds without an engine keep the copy.
typedef void (*mask_replay_engine)(mask_window_state *state, const mask_operation *op, const pixel_buffer *source,
                                   pixel_buffer *destination);
extern mask_replay_engine mask_replay_table[mask_operation_kind_count];

// The recorded operation's parameters back into the tool settings its panel shows (kinds
// without tool settings change nothing); a hue difference is computed again into the working
// mask, since its panel draws the result's histogram.
void load_operation_tool_settings(int32_t kind, const mask_operation *op, mask_window_state *state);

// What the mask engines take from the subsystems above them; the shell fills it at start-up.
// A missing member leaves the destination a copy of the source.
struct mask_engine_hooks
{
    // The rank filter (rank in 1/1024 of the window) into a new 8-bit buffer; true on failure.
    bool (*rank_filter)(const pixel_buffer *source, pixel_buffer *destination, int32_t rx, int32_t ry, int32_t rank,
                        bool show_progress, bool cancellable);
    // The gradients' gray Fill over an input's size, made a row at a time (points as fractions
    // of width - 1 and height - 1); null on failure, else freed by its release.
    gradient_rows *(*linear_gradient_rows)(const pixel_buffer *input, double x0, double y0, double x1, double y1,
                                           const colorline_record *line, int32_t is16bit);
    gradient_rows *(*oval_gradient_rows)(const pixel_buffer *input, double x0, double y0, double x1, double y1,
                                         double angle, double roundness, int32_t shape, const colorline_record *line,
                                         int32_t is16bit);
};
extern mask_engine_hooks mask_engines;

// Points the image layer's rebuilding of mask slots here.
void install_mask_slot_hooks();
