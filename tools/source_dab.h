// What Clone and Detail share to stamp a dab that copies from a source point: the tip's rows
// and columns that land on the image and find their source pixel, and the rows of a large
// dab spread over the worker threads.
#pragma once

#include <cstdint>
#include <type_traits>

#include "image/strip_runner.h"

// A coordinate wrapped into 0..n-1 by true modulo (n > 0).
inline int32_t wrap_source_coordinate(int32_t v, int32_t n)
{
    const int32_t m = v % n;
    return m < 0 ? m + n : m;
}

// The dab centred on (cx, cy) of a tip tw x th, its source centred on (sx, sy) in a source of
// sw x sh, on an image of width x height.  Tip rows i0..i1 and columns j0..j1 land on the
// image and, unless tiled, on the source; empty when i0 > i1 or j0 > j1.
struct source_dab
{
    int32_t left = 0, bottom = 0;         // image position of tip pixel (0, 0)
    int32_t source_left = 0, source_bottom = 0; // source position of tip pixel (0, 0), unwrapped
    int32_t i0 = 0, i1 = -1, j0 = 0, j1 = -1;
};

inline source_dab clip_source_dab(int32_t cx, int32_t cy, int32_t sx, int32_t sy, int32_t tw, int32_t th,
                                  int32_t width, int32_t height, int32_t sw, int32_t sh, bool tiled)
{
    source_dab d;
    d.left = cx - tw / 2, d.bottom = cy - th / 2;
    d.source_left = sx - tw / 2, d.source_bottom = sy - th / 2;
    d.i0 = d.bottom < 0 ? -d.bottom : 0;
    d.i1 = height - 1 - d.bottom < th - 1 ? height - 1 - d.bottom : th - 1;
    d.j0 = d.left < 0 ? -d.left : 0;
    d.j1 = width - 1 - d.left < tw - 1 ? width - 1 - d.left : tw - 1;
    if (sw <= 0 || sh <= 0)
    {
        d.i1 = d.i0 - 1;
        return d;
    }
    if (!tiled)
    {
        if (d.i0 < -d.source_bottom)
            d.i0 = -d.source_bottom;
        if (d.i1 > sh - 1 - d.source_bottom)
            d.i1 = sh - 1 - d.source_bottom;
        if (d.j0 < -d.source_left)
            d.j0 = -d.source_left;
        if (d.j1 > sw - 1 - d.source_left)
            d.j1 = sw - 1 - d.source_left;
    }
    return d;
}

// Runs f(i) for the tip rows i0..i1; a dab of many pixels spreads its rows over the worker
// threads (each row writes only its own image row).
template<typename F>
void for_source_dab_rows(const source_dab &d, F &&f)
{
    const int64_t pixels = int64_t(d.i1 - d.i0 + 1) * int64_t(d.j1 - d.j0 + 1);
    if (d.i0 > d.i1 || d.j0 > d.j1)
        return;
    if (pixels < 65536 || get_processor_count() < 2)
    {
        for (int32_t i = d.i0; i <= d.i1; i++)
            f(i);
        return;
    }
    struct band
    {
        std::remove_reference_t<F> *f;
        int32_t i0;
    } b{&f, d.i0};
    run_rows(
        get_processor_count(),
        [](progress_state *, int32_t first, int32_t last, void *data) -> uint8_t {
            auto *bd = static_cast<band *>(data);
            for (int32_t i = first; i <= last; i++)
                (*bd->f)(bd->i0 + i);
            return 0;
        },
        nullptr, 1, d.i1 - d.i0 + 1, d.i1 - d.i0 + 1, true, false, false, &b);
}
