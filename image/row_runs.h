// Runs of rows that follow each other in memory in two buffers, so that a byte kernel takes each
// run in one call: one head and tail per run instead of per row, and long vector stretches.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/pixel_buffer.h"

// Calls f(source bytes, destination bytes, byte count) for rows first..last.  Rows merge only
// where each row's used bytes fill its stride, so padding is never touched.
template<typename F>
void for_each_row_run(const pixel_buffer *source, const pixel_buffer *destination, int32_t first, int32_t last,
                      size_t used_bytes, F f)
{
    const bool mergeable = used_bytes == size_t(source->row_bytes) && used_bytes == size_t(destination->row_bytes);
    for (int32_t y = first; y <= last;)
    {
        int32_t end = y;
        if (mergeable)
            while (end < last && source->rows[end + 1] == source->rows[end] + used_bytes &&
                   destination->rows[end + 1] == destination->rows[end] + used_bytes)
                end++;
        f(source->rows[y], destination->rows[y], used_bytes * size_t(end - y + 1));
        y = end + 1;
    }
}
