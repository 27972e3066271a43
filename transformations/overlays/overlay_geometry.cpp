#include "transformations/overlays/overlay_geometry.h"

#include "masks/mask_brush.h"

int32_t map_value_to_log_slider(double v, double max, double c)
{
    return map_brush_value_to_slider(v, max, c);
}
