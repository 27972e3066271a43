// File New's open entry, which the frame's File > New command calls without an image.
#pragma once

#include <cstdint>

struct image;

// Without arguments a new top-level image and its window; with them img re-edited.  0 when the
// window was made.
uint8_t open_file_new(image *img, int count, char16_t **args);
