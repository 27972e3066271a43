/*
 * Runs the shared scanline walk over a map whose open pixels are already marked, so settling has
 * nothing to do.
 */
#include "masks/flood_walk.h"

bool walk_flood_spans(pixel_buffer *map, int32_t sx, int32_t sy, int32_t *x0, int32_t *x1, int32_t *y0, int32_t *y1)
{
    return walk_flood_spans_with(
        map, sx, sy, x0, x1, y0, y1, [map](int32_t y) { return map->rows[y]; },
        [](const uint8_t *m, int32_t x, int32_t) { return m[x] == flood_open; },
        [](const uint8_t *, int32_t, int32_t, int32_t) {});
}
