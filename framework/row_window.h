// A window of padded row copies around one centre row, for neighbourhood filters that work
// row by row: copy n + dy holds source row (centre + dy), position x + n + dx holds source
// column x + dx, with the edge rows and columns repeated beyond the border, so the filter
// needs no bounds tests.
#pragma once

#include <cstdint>

struct pixel_buffer;

struct row_window
{
    const pixel_buffer *buffer;
    int32_t n;        // half-height and side padding; the window holds 2n + 1 rows
    int32_t next_row; // centre row of the next fill
    int32_t row_size; // bytes of one copy: (width + 2n) x sample bytes
    uint8_t **rows;   // 2n + 1 copies, or null while the window is empty
};

// Marks the window empty, so that free_row_window does nothing.
void reset_row_window(row_window *window);
// Allocates the copies for a band starting at first_row.  True on failure (out of memory,
// a float or unknown pixel type, a negative n, or a copy too large); the window is then
// empty.  Bilevel pixels become one byte each, 0 or 255.
bool init_row_window(const pixel_buffer *buffer, int32_t first_row, int32_t n, row_window *window);
// Fills the copies for the next centre row (rows beyond the top repeat the top row) and
// returns the 2n + 1 row pointers, lowest row first.
uint8_t **advance_row_window(row_window *window);
void free_row_window(row_window *window);
