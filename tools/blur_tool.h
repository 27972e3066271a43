// Blur Tool: softens the image under the brush with a small box mean, stroke by stroke.
#pragma once

#include <cstdint>

#include "tools/brush_engine.h"

extern const brush_tool_kind blur_tool_kind;
uint8_t run_blur_tool(image *input, image *output, int count, char16_t **tokens);

// The mask-weighted mean of the samples around (x, y) within reach k (the box shrinks at the
// border); 0 when the weights sum to 0.  means gets one value for gray, B, G, R for colour.
void get_box_mean(const pixel_buffer *buffer, const pixel_buffer *mask, int32_t x, int32_t y, int32_t k,
                  int32_t *means);
