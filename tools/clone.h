// Clone: copies the pixels around a source point, in the own input or another image, to the
// places the brush goes over.
#pragma once

#include <cstdint>

#include "tools/brush_engine.h"

// The "Cursors:" list: how the source point moves with the brush.
enum clone_link : int32_t
{
    clone_link_linked = 0,
    clone_link_repeat = 1,
    clone_link_one_to_one = 2,
    clone_link_fixed = 3,
};

extern const brush_tool_kind clone_tool_kind;
uint8_t run_clone(image *input, image *output, int count, char16_t **tokens);

// True for a line whose first two tokens are "clone" and "0": it numbers its sources without
// the custom brush slot.
bool is_clone_version0_line(const char16_t *text);

// The source buffer a stroke of the engine reads: an extra input's pixels, or the own input
// (the layer as it is painted with Recycle, else the layer as the stroke began); null when the
// source cannot be painted from.
const pixel_buffer *get_clone_source_buffer(brush_engine *e);

// OK and Apply: empties the source slots (1 and up) that no stroke names, closes the gaps in
// order with their captions, and renumbers the strokes' sources; true when a slot was dropped.
bool drop_unused_clone_sources(brush_engine *e);

// Cancel after a source pick nothing painted from: empties the last source slot when the image
// has one and no stroke names it; true when it was emptied.
bool empty_unused_last_clone_source(brush_engine *e);
