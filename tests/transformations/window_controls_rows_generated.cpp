// The controls of the gradients, Layout, Paste and the charts.
#include "tests/transformations/window_controls_rows.h"

const control_rows generated_rows = {
    .controls = {},
    .complete = {},
};
