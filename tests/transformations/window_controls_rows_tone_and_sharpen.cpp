// The controls of Hue Saturation, Brightness Curve, Raw Develop and Advanced Sharpen.
#include "tests/transformations/window_controls_rows.h"

const control_rows tone_and_sharpen_rows = {
    .controls = {},
    .complete = {},
};
