#include "masks/flood_walk.h"

#include <algorithm>
#include <cstring>

#include "foundation/numeric_kernels.h"

bool walk_flood_spans(pixel_buffer *map, int32_t sx, int32_t sy, int32_t *x0, int32_t *x1, int32_t *y0, int32_t *y1)
{
    // Horizontal spans from the program's int stack: each entry a column and a row.
    const int32_t w = map->width, h = map->height;
    *x0 = *x1 = sx, *y0 = *y1 = sy;
    bool failed = init_int_stack() || push_int(sx) || push_int(sy);
    while (!failed && !is_int_stack_empty())
    {
        int32_t row = 0, col = 0;
        if (pop_int(&row) || pop_int(&col))
            break;
        uint8_t *m = map->rows[row];
        if (m[col] != flood_open)
            continue;
        int32_t left = col, right = col;
        while (left > 0 && m[left - 1] == flood_open)
            left--;
        while (right < w - 1 && m[right + 1] == flood_open)
            right++;
        std::memset(m + left, flood_filled, size_t(right - left + 1));
        *x0 = std::min(*x0, left), *x1 = std::max(*x1, right), *y0 = std::min(*y0, row), *y1 = std::max(*y1, row);
        // One entry per run of open pixels in the rows below and above.
        for (int32_t ny : {row - 1, row + 1})
        {
            if (ny < 0 || ny >= h)
                continue;
            const uint8_t *n = map->rows[ny];
            for (int32_t c = left; c <= right && !failed; c++)
                if (n[c] == flood_open && (c == left || n[c - 1] != flood_open))
                    failed = push_int(c) || push_int(ny);
        }
    }
    free_int_stack();
    return failed;
}
