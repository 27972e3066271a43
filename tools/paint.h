// Paint: a solid colour painted with the brush in one of sixteen modes.
#pragma once

#include <cstdint>

#include "tools/brush_engine.h"

// The "Mode:" list.
enum paint_mode : int32_t
{
    paint_mode_copy = 0,
    paint_mode_lighten = 1,
    paint_mode_darken = 2,
    paint_mode_hsv_hue = 3,
    paint_mode_hsl_hue = 4,
    paint_mode_hsv_hue_saturation = 5,
    paint_mode_hsl_hue_saturation = 6,
    paint_mode_soft_light = 7,
    paint_mode_hard_light = 8,
    paint_mode_color_burn = 9,
    paint_mode_color_dodge = 10,
    paint_mode_linear_light = 11,
    paint_mode_vivid_light = 12,
    paint_mode_pin_light = 13,
    paint_mode_add = 14,
    paint_mode_subtract = 15,
};

extern const brush_tool_kind paint_tool_kind;
uint8_t run_paint(image *input, image *output, int count, char16_t **tokens);
