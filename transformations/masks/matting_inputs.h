// The image select controls through which Split and Split Mask take their trimap, White and
// Black images as the image's extra inputs.
#pragma once

#include <cstdint>

#include "platform/win/win_types.h"

struct transformation_window;

struct matting_input
{
    int32_t id; // the select control, and the extra input it sets: id - first id
    const char16_t *label;
    const char16_t *caption; // of the input
    bool trimap;             // only 8-bit gray images of the input's size
};

// Makes the select controls one under the other; returns their height and widens *width.
int create_matting_inputs(transformation_window *w, int x, int y, int *width, const matting_input *inputs, int count);
// Each control shows its input.
void show_matting_inputs(transformation_window *w, const matting_input *inputs, int count);
// A choice in one of the controls becomes its input; true when an input changed.
bool take_matting_input_message(transformation_window *w, UINT message, WPARAM wparam, const matting_input *inputs,
                                int count);
// The inputs' captions.
void caption_matting_inputs(transformation_window *w, const matting_input *inputs, int count);
