// The controls of Color Balance, Monocolor, Combine Channels, Conditional Curve, Create Profile, Defringe, Match Reference and Selective Correction.
#include "tests/transformations/window_controls_rows.h"

const control_rows color_rows = {
    .controls = {},
    .complete = {},
};
