// A small transformation for the tests of the common window: it adds its strength to every
// sample of a gray 8-bit image.  It is not in the table; its file is all a transformation needs.
#pragma once

#include "transformations/transformation_window.h"

extern const transformation_steps add_level_steps;
extern const transformation_window_steps add_level_window;
// Calls of its process routine since the last reset.
extern int add_level_process_count;
constexpr int add_level_slider_id = 200;
constexpr int add_level_label_id = 201;

uint8_t run_add_level(image *input, image *output, int count, char16_t **args);
uint8_t open_add_level(image *img, int count, char16_t **args);
