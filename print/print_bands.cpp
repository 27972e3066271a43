#include "print/print_bands.h"

#include <cstdint>
#include <cstring>

bool draw_rgb24_bands(HDC dc, const pixel_buffer *buffer, int x, int y, int width, int height,
                      bool pixel_for_pixel)
{
    if (!has_pixels(buffer) || buffer->type != pixel_type_rgb24)
        return false;
    // The DIB is as wide as the image: its padded row length then equals the buffer's row bytes.
    // A width taken from the row bytes would add a black column at widths of 3 mod 4.
    BITMAPINFO info;
    std::memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = buffer->width;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    if (!pixel_for_pixel)
        SetStretchBltMode(dc, COLORONCOLOR);
    const int64_t buffer_height = buffer->height;
    int start = 0;
    while (start < buffer->height)
    {
        int end = start + 1;
        while (end < buffer->height && buffer->rows[end] == buffer->rows[end - 1] + buffer->row_bytes)
            end++;
        const int lines = end - start;
        info.bmiHeader.biHeight = lines;
        info.bmiHeader.biSizeImage = DWORD(int64_t(buffer->row_bytes) * lines);
        if (pixel_for_pixel)
        {
            SetDIBitsToDevice(dc, x, y + buffer->height - end, DWORD(buffer->width), DWORD(lines), 0, 0, 0,
                              UINT(lines), buffer->rows[start], &info, DIB_RGB_COLORS);
        }
        else
        {
            // Each band gets the slice of the destination its rows map to (64-bit products).
            int64_t top = y + int64_t(height) - int64_t(height) * end / buffer_height;
            if (top < y)
                top = y;
            const int64_t slice = y + int64_t(height) - int64_t(height) * start / buffer_height - top;
            if (slice > 0)
                StretchDIBits(dc, x, int(top), width, int(slice), 0, 0, buffer->width, lines, buffer->rows[start],
                              &info, DIB_RGB_COLORS, SRCCOPY);
        }
        start = end;
    }
    return false;
}
