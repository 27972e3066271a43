/*
 * Keeps 2n + 1 padded copies of neighbouring rows for a filter that moves down an image.
 * init_row_window allocates them, each advance_row_window refills them all for the next centre
 * row, and free_row_window releases them. The row pointers stay the same between fills, so a
 * caller must be finished with one window before advancing. The source buffer is only borrowed and
 * must outlive the window.
 */
#include "framework/row_window.h"

#include <cstdlib>
#include <cstring>

#include "image/pixel_buffer.h"

namespace
{

// Bytes of a whole pixel in a copy, not of one channel. The 0 for other types makes
// init_row_window refuse them.
int32_t sample_bytes(uint32_t type)
{
    switch (type)
    {
    case pixel_type_bilevel:
    case pixel_type_gray8: return 1;
    case pixel_type_rgb24: return 3;
    case pixel_type_gray16: return 2;
    case pixel_type_rgb48: return 6;
    default: return 0;
    }
}

int32_t clamp(int32_t value, int32_t low, int32_t high)
{
    return value < low ? low : value > high ? high : value;
}

// One source row into a copy: n pixels of the first pixel, the row, n of the last.
void fill_copy(uint8_t *out, const uint8_t *src, uint32_t type, int32_t width, int32_t n, int32_t size)
{
    uint8_t *body = out + (int64_t)n * size;
    if (type == pixel_type_bilevel)
    {
        // The leftmost pixel is the highest bit: x = 10 reads byte 1 with mask 0x20.
        for (int32_t x = 0; x < width; x++)
            body[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    }
    else
        memcpy(body, src, (size_t)width * size);

    const uint8_t *first = body;
    const uint8_t *last = body + (int64_t)(width - 1) * size;
    uint8_t *right = body + (int64_t)width * size;
    if (size == 1)
    {
        memset(out, *first, (size_t)n);
        memset(right, *last, (size_t)n);
        return;
    }
    for (int32_t k = 0; k < n; k++)
    {
        memcpy(out + (int64_t)k * size, first, (size_t)size);
        memcpy(right + (int64_t)k * size, last, (size_t)size);
    }
}

} // namespace

void reset_row_window(row_window *window)
{
    window->buffer = nullptr;
    window->n = 0;
    window->next_row = 0;
    window->row_size = 0;
    window->rows = nullptr;
}

bool init_row_window(const pixel_buffer *buffer, int32_t first_row, int32_t n, row_window *window)
{
    reset_row_window(window);
    int32_t size = sample_bytes(buffer->type);
    if (size == 0 || n < 0 || buffer->width <= 0 || buffer->height <= 0 || !buffer->rows)
        return true;
    // Computed in 64 bits so that the limits can be tested before narrowing. Width 100, n = 2 and
    // rgb24 give 104 x 3 = 312 bytes and 5 copies.
    int64_t row_size = ((int64_t)buffer->width + 2 * (int64_t)n) * size;
    int64_t count = 2 * (int64_t)n + 1;
    if (row_size > INT32_MAX || count > INT32_MAX || row_size * count > (int64_t)PTRDIFF_MAX / 2)
        return true;

    uint8_t **rows = (uint8_t **)malloc((size_t)count * sizeof(uint8_t *));
    uint8_t *block = (uint8_t *)malloc((size_t)(row_size * count));
    if (!rows || !block)
    {
        free(rows);
        free(block);
        return true;
    }
    // All copies share one block that free_row_window frees through rows[0], so callers must not
    // reorder the pointers.
    for (int64_t j = 0; j < count; j++)
        rows[j] = block + j * row_size;

    window->buffer = buffer;
    window->n = n;
    window->next_row = first_row;
    window->row_size = (int32_t)row_size;
    window->rows = rows;
    return false;
}

uint8_t **advance_row_window(row_window *window)
{
    const pixel_buffer *buffer = window->buffer;
    int32_t height = buffer->height;
    int32_t n = window->n;
    int32_t centre = window->next_row < height - 1 ? window->next_row : height - 1;
    window->next_row++;

    int32_t size = sample_bytes(buffer->type);
    for (int32_t j = 0; j <= 2 * n; j++)
    {
        // With n = 1 and centre 0, the sources -1, 0, 1 become 0, 0, 1.
        int32_t source = clamp(centre - n + j, 0, height - 1);
        fill_copy(window->rows[j], buffer->rows[source], buffer->type, buffer->width, n, size);
    }
    return window->rows;
}

void free_row_window(row_window *window)
{
    if (!window->rows)
        return;
    free(window->rows[0]);
    free(window->rows);
    window->rows = nullptr;
}
