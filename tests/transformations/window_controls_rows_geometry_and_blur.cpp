// The controls of Crop, Resize, Warp, Export, Spin Blur, Zoom Blur, Glow and Print.
#include "tests/transformations/window_controls_rows.h"

const control_rows geometry_and_blur_rows = {
    .controls = {},
    .complete = {},
};
