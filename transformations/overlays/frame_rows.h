// The Frame renderer's pixel loops: one row function spread over the strip runner's bands.
#pragma once

#include <cstdint>

#include "image/strip_runner.h"

// Calls row(y) for y = 0 .. count - 1 on all cores; true when a band stopped early.
template<typename F>
bool run_frame_rows(int32_t count, F &&row)
{
    if (count <= 0)
        return false;
    auto band = [](progress_state *progress, int32_t first, int32_t last, void *data) -> uint8_t {
        F &f = *static_cast<F *>(data);
        for (int32_t y = first; y <= last; y++)
        {
            f(y);
            if (uint8_t stop = step_progress(progress))
                return stop;
        }
        return 0;
    };
    return run_rows(get_processor_count(), band, u"Frame", 1, count, count, true, false, false, &row) != 0;
}
