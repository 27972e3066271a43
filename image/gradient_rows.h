// A gradient's gray values made a row at a time, for engines below the gradient renderers that
// join each row into their own image at once instead of holding a whole rendered one.
#pragma once

#include <cstdint>

struct gradient_rows
{
    int32_t width, height;
    bool sixteen; // samples are uint16_t, else uint8_t
    // Writes row y's width samples (rows from the bottom) with scratch of width entries; safe
    // on several threads at once.
    void (*row)(const gradient_rows *rows, int32_t y, void *out, int32_t *scratch);
    void (*release)(gradient_rows *rows);
};
