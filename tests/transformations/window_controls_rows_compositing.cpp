// The controls of Add Texture, Blend, Composite, Difference, Expand, Split, Split Mask, Drop Shadow and Frame.
#include "tests/transformations/window_controls_rows.h"

const control_rows compositing_rows = {
    .controls = {},
    .complete = {},
};
