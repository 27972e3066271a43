// Whether an image of that type and size can be made, asked before allocating it.
#pragma once

#include <cstdint>

// True when not, with why in error_text (image_text_size characters; null: none): "Output image
// is too large (%d x %d)" past what every reader takes (max_image_pixels) or what the
// arithmetic holds, or the memory it needs against what the system has.
bool refuse_image_size(char16_t *error_text, uint32_t type, int64_t width, int64_t height);
