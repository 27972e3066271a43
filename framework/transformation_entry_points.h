// The run_<command> and open_<command> entries the transformation table points to, declared
// once here and each defined in its transformation's own file.  Their forms are
// transformation_run_entry and transformation_open_entry.
#pragma once

#include <cstdint>

struct image;

uint8_t run_paste(image *input, image *output, int count, char16_t **tokens);
uint8_t open_paste(image *img, int count, char16_t **tokens);
