// The 4-connected scanline walk of the flood fills: over a gray 8-bit map whose pixels are
// open (may join) or not, every open pixel connected to the seed becomes filled.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "foundation/numeric_kernels.h"
#include "image/pixel_buffer.h"

constexpr uint8_t flood_open = 1;
constexpr uint8_t flood_filled = 255;
// Only in a map tested as the walk goes: not yet tested (a cleared map), and tested shut.
constexpr uint8_t flood_untested = 0;
constexpr uint8_t flood_shut = 2;

// Pushes the column and row of every run of flood_open pixels of n[left..right], at the run's
// first pixel there; eight pixels a step, as most of a large region's time goes here.
inline bool push_open_runs(const uint8_t *n, int32_t row, int32_t left, int32_t right)
{
    constexpr uint64_t ones = 0x0101010101010101ull, lows = 0x7f7f7f7f7f7f7f7full;
    uint64_t before = 0; // 0x80 in byte 0 when the pixel before the step is open
    int32_t c = left;
    for (; c + 8 <= right + 1; c += 8)
    {
        uint64_t word;
        std::memcpy(&word, n + c, 8);
        const uint64_t v = word ^ ones * flood_open;
        const uint64_t open = ~(((v & lows) + lows) | v | lows); // 0x80 in each open byte
        uint64_t starts = open & ~((open << 8) | before);
        before = open >> 56;
        for (; starts; starts &= starts - 1)
            if (push_int(c + (__builtin_ctzll(starts) >> 3)) || push_int(row))
                return true;
    }
    for (bool was_open = before != 0; c <= right; c++)
    {
        const bool is = n[c] == flood_open;
        if (is && !was_open && (push_int(c) || push_int(row)))
            return true;
        was_open = is;
    }
    return false;
}

// The walk with row_at(y) giving the map's row y (called before each use of a row, so it may
// prepare the row on first use), is_open(map row, x, y) telling whether a pixel not yet filled
// may join, and settle(map row, y, from, to) leaving every pixel of from..to filled, open or
// not open (flood_open or another value).  Both may write pixels' states into the row as they
// decide.
template<typename RowAt, typename IsOpen, typename Settle>
bool walk_flood_spans_with(pixel_buffer *map, int32_t sx, int32_t sy, int32_t *x0, int32_t *x1, int32_t *y0,
                           int32_t *y1, RowAt row_at, IsOpen is_open, Settle settle)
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
        uint8_t *m = row_at(row);
        if (m[col] == flood_filled || !is_open(m, col, row))
            continue;
        int32_t left = col, right = col;
        while (left > 0 && is_open(m, left - 1, row))
            left--;
        while (right < w - 1 && is_open(m, right + 1, row))
            right++;
        std::memset(m + left, flood_filled, size_t(right - left + 1));
        *x0 = std::min(*x0, left), *x1 = std::max(*x1, right), *y0 = std::min(*y0, row), *y1 = std::max(*y1, row);
        // One entry per run of open pixels in the rows below and above.
        for (int32_t ny : {row - 1, row + 1})
        {
            if (ny < 0 || ny >= h)
                continue;
            uint8_t *n = row_at(ny);
            settle(n, ny, left, right);
            failed = failed || push_open_runs(n, ny, left, right);
        }
    }
    free_int_stack();
    return failed;
}

// The filled pixels' bounding box in *x0..*x1, *y0..*y1 (the seed alone when it is not open).
// True when memory runs out (the map is then partly filled).
bool walk_flood_spans(pixel_buffer *map, int32_t sx, int32_t sy, int32_t *x0, int32_t *x1, int32_t *y0,
                      int32_t *y1);
