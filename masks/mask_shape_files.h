// Gradient, polygon and spline files of the mask window: the shape or gradient being drawn,
// saved as fractions of the mask size so that it fits an image of any other size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/text_file.h"
#include "masks/mask_state.h"

// The file's kind is the operation kind: polygon, spline, linear or oval gradient.
bool is_mask_shape_file_kind(int32_t kind);
// The file's lines for the state's pending shape.
void make_mask_shape_file_text(int32_t kind, const mask_window_state *state, text_lines *lines);
// Reads a file's text (cut in place) into the pending shape, emptied first.  True on failure:
// a wrong first line, a malformed line, or no "end" (what was read before stays).
bool read_mask_shape_text(int32_t kind, char16_t *text, size_t length, mask_window_state *state);
// The same by name, and the writing through a temporary file renamed over the target.
bool read_mask_shape_file(const char16_t *path, int32_t kind, mask_window_state *state);
bool write_mask_shape_file(const char16_t *path, int32_t kind, const mask_window_state *state);

// The Save and Load dialogs for the current kind's file.  True on cancel or failure, and for a
// kind without files.  A loaded shape is shown as pending.
bool save_shape_file(mask_window_state *state);
bool load_shape_file(mask_window_state *state);
