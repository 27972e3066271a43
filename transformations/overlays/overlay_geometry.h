// Geometry shared by the overlays and the brush tools' sliders.
#pragma once

#include <cstdint>

// The slider position 0..10008 of v on the logarithmic scale of curvature c up to max.
int32_t map_value_to_log_slider(double v, double max, double c);
