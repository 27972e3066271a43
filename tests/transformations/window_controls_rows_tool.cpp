// The controls of the brush tools: Blur Tool, Clone, Detail, Levels and Color Tool, Redeye, Scratch, Smudge and Speck.
#include "tests/transformations/window_controls_rows.h"

const control_rows tool_rows = {
    .controls = {},
    .complete = {},
};
