// The Bypass node: a pass-through image after the current one, optionally taking over the
// auxiliary inputs that referred to the bypassed image.
#pragma once

#include <cstdint>

#include "image/image_record.h"

uint8_t open_bypass(image *img, int argc, char16_t **argv);
uint8_t run_bypass(image *input, image *output, int argc, char16_t **argv);

struct input_reference_count
{
    image *target;
    int count;
    image *holder; // the last image found holding such an input
};

struct input_redirect
{
    image *target;
    image *replacement;
};

bool count_inputs_referring_to(image *img, void *record);
bool redirect_inputs(image *img, void *record);
