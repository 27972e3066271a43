/*
 * Draws bilevel, 8-bit gray and 24-bit RGB pixel buffers unscaled onto a Windows device context.
 * Each type's routine returns quietly on null, another type or an empty size, then fills a DIB
 * header, plus a palette below 24 bits, and hands it to a shared row loop that sets the height for
 * each run. Centred drawing picks the routine by type; XOR drawing renders gray off screen first,
 * then combines it with the destination.
 */
#include "image/buffer_drawing.h"

#include <cstring>

namespace
{

// Laid out like a BITMAPINFO with room for 256 palette entries, so that its address can be cast to
// one.
struct gray_dib_info
{
    BITMAPINFOHEADER header;
    RGBQUAD colors[256];
};

// Rows are bottom-up; each run of rows that follow each other in memory goes out in one call.
void draw_buffer_rows(HDC dc, const pixel_buffer *buffer, int x, int y, BITMAPINFO *info)
{
    const int h = buffer->height;
    int start = 0;
    while (start < h)
    {
        int end = start + 1;
        // GDI is given no stride: it takes rows as width times bit depth rounded up to 4 bytes, so
        // row_bytes must match that within a run.
        while (end < h && buffer->rows[end] == buffer->rows[end - 1] + buffer->row_bytes)
            end++;
        const int lines = end - start;
        // The run's top line on screen is row end - 1.
        info->bmiHeader.biHeight = lines;
        // With h = 10 and runs 0..3 and 4..9, the first lands at y + 6 and the second at y.
        SetDIBitsToDevice(dc, x, y + (h - end), (DWORD)buffer->width, (DWORD)lines, 0, 0, 0, (UINT)lines,
                          buffer->rows[start], info, DIB_RGB_COLORS);
        start = end;
    }
}

} // namespace

void draw_gray8_buffer(HDC dc, const pixel_buffer *buffer, int x, int y)
{
    if (!buffer || buffer->type != pixel_type_gray8 || buffer->width <= 0 || buffer->height <= 0)
        return;
    gray_dib_info info;
    std::memset(&info, 0, sizeof info);
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = buffer->width;
    info.header.biPlanes = 1;
    info.header.biBitCount = 8;
    info.header.biCompression = BI_RGB;
    info.header.biClrUsed = 256;
    for (int i = 0; i < 256; i++)
        info.colors[i] = RGBQUAD{(BYTE)i, (BYTE)i, (BYTE)i, 0};
    draw_buffer_rows(dc, buffer, x, y, (BITMAPINFO *)&info);
}

void draw_rgb24_buffer(HDC dc, const pixel_buffer *buffer, int x, int y)
{
    if (!buffer || buffer->type != pixel_type_rgb24 || buffer->width <= 0 || buffer->height <= 0)
        return;
    BITMAPINFO info;
    std::memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = buffer->width;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    draw_buffer_rows(dc, buffer, x, y, &info);
}

void draw_bilevel_buffer(HDC dc, const pixel_buffer *buffer, int x, int y)
{
    if (!buffer || buffer->type != pixel_type_bilevel || buffer->width <= 0 || buffer->height <= 0)
        return;
    struct
    {
        BITMAPINFOHEADER header;
        RGBQUAD colors[2];
    } info;
    std::memset(&info, 0, sizeof info);
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = buffer->width;
    info.header.biPlanes = 1;
    info.header.biBitCount = 1;
    info.header.biCompression = BI_RGB;
    info.header.biClrUsed = 2;
    // Entry 0 stays black from the memset, so set bits show white.
    info.colors[1] = RGBQUAD{255, 255, 255, 0};
    draw_buffer_rows(dc, buffer, x, y, (BITMAPINFO *)&info);
}

void draw_pixel_buffer_centered(HDC dc, const pixel_buffer *buffer, int x, int y, int box_width, int box_height)
{
    if (!buffer)
        return;
    // An image larger than the box gives a negative offset and overhangs both sides: width 110 in
    // a box of 100 shifts x by -5.
    x += (box_width - buffer->width) / 2;
    y += (box_height - buffer->height) / 2;
    switch (buffer->type)
    {
    case pixel_type_bilevel: draw_bilevel_buffer(dc, buffer, x, y); break;
    case pixel_type_gray8: draw_gray8_buffer(dc, buffer, x, y); break;
    case pixel_type_rgb24: draw_rgb24_buffer(dc, buffer, x, y); break;
    default: break;
    }
}

void xor_image(HDC dc, int x, int y, const pixel_buffer *buffer)
{
    if (!buffer || buffer->type != pixel_type_gray8 || buffer->width < 1 || buffer->height < 1)
        return;
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, buffer->width, buffer->height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    draw_gray8_buffer(memory, buffer, 0, 0);
    BitBlt(dc, x, y, buffer->width, buffer->height, memory, 0, 0, SRCINVERT);
    // The bitmap has to leave the DC before it can be deleted.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
}
