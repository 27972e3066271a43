/*
 * Draws small overlays and separators with plain GDI calls on a device context that the caller
 * owns. Marker and text sizes come from the ui_font, so they follow the interface scale. The
 * functions keep no state between calls and put back the pens, brushes and fonts they select,
 * though the current pen position is left moved.
 */
#include "controls/marker_drawing.h"

#include <algorithm>
#include <string>

void draw_marker(HDC dc, int x, int y, int shape, const ui_font *font)
{
    if (shape < 0 || shape > 7 || !font)
        return;
    const int m = font->small_spacing;
    // Integer division rounds down: a small spacing of 3 gives 4.
    const int d = 3 * m / 2;
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    switch (shape)
    {
    // GDI leaves out the right and bottom edges of the box, so the + 1 centres the shape: m = 4
    // covers x - 4 to x + 4.
    case 0: Ellipse(dc, x - m, y - m, x + m + 1, y + m + 1); break;
    case 1: Rectangle(dc, x - m, y - m, x + m + 1, y + m + 1); break;
    case 2:
        MoveToEx(dc, x, y - 2 * m, nullptr);
        // LineTo omits its end point, hence the + 1 to make both arms equally long.
        LineTo(dc, x, y + 2 * m + 1);
        MoveToEx(dc, x - 2 * m, y, nullptr);
        LineTo(dc, x + 2 * m + 1, y);
        break;
    case 3:
    {
        // Polyline does not close the figure, so the first point is repeated; the Polygon of shape
        // 7 closes itself.
        POINT p[5] = {{x, y - m}, {x + m, y}, {x, y + m}, {x - m, y}, {x, y - m}};
        Polyline(dc, p, 5);
        break;
    }
    case 4:
    case 5:
    {
        HBRUSH grey = CreateSolidBrush(RGB(0x80, 0x80, 0x80));
        SelectObject(dc, grey);
        if (shape == 4)
            Ellipse(dc, x - d, y - d, x + d + 1, y + d + 1);
        else
            Rectangle(dc, x - d, y - d, x + d + 1, y + d + 1);
        // The grey brush must be out of the context before it is deleted.
        SelectObject(dc, GetStockObject(NULL_BRUSH));
        DeleteObject(grey);
        break;
    }
    case 6: Ellipse(dc, x - 2 * m, y - 2 * m, x + 2 * m + 1, y + 2 * m + 1); break;
    case 7:
    {
        POINT p[4] = {{x, y - d}, {x + d, y}, {x, y + d}, {x - d, y}};
        SelectObject(dc, GetStockObject(WHITE_BRUSH));
        HGDIOBJ old_pen = SelectObject(dc, GetStockObject(WHITE_PEN));
        Polygon(dc, p, 4);
        SelectObject(dc, old_pen);
        break;
    }
    default: break;
    }
    SelectObject(dc, old_brush);
}

// Draws grey text on black in memory and XORs it onto dc. Black changes nothing, while 0x80 flips
// the top bit of each colour channel: 0x30 becomes 0xB0, and a second call at the same place turns
// it back. The window serves only for measuring.
void xor_text(HWND window, HDC dc, int x, int y, const char16_t *text, const ui_font *font)
{
    if (!text || !font)
        return;
    // Width and height are capped at the size of the bitmap below; longer text is cut off.
    const int width = std::min(256, get_text_width(text, window, font));
    const int height = std::min(256, font->line_height);
    if (width <= 0 || height <= 0)
        return;
    HDC memory = CreateCompatibleDC(dc);
    // Made to match dc, because a new memory context holds a monochrome bitmap and would lose the
    // grey.
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 256, 256);
    HGDIOBJ old_bitmap = SelectObject(memory, bitmap);
    RECT area{0, 0, width, height};
    FillRect(memory, &area, (HBRUSH)GetStockObject(BLACK_BRUSH));
    HGDIOBJ old_font = SelectObject(memory, font->font);
    SetBkMode(memory, TRANSPARENT);
    SetTextColor(memory, RGB(0x80, 0x80, 0x80));
    TextOutW(memory, 0, 0, text, (int)std::char_traits<char16_t>::length(text));
    BitBlt(dc, x, y, width, height, memory, 0, 0, SRCINVERT);
    SelectObject(memory, old_font);
    SelectObject(memory, old_bitmap);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

void draw_line(HDC dc, int x0, int y0, int x1, int y1)
{
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
}

// Draws two one-pixel lines per entry of tops: a top of 10 gives the dark line at 10 and the light
// one at 11, or the reverse with light_first. The pixel at x1 is not drawn.
void draw_etched_lines(HDC dc, int x0, int x1, const int32_t *tops, int count, bool light_first)
{
    HPEN dark = CreatePen(PS_SOLID, 1, RGB(64, 64, 64)), light = CreatePen(PS_SOLID, 1, RGB(192, 192, 192));
    HGDIOBJ old = SelectObject(dc, dark);
    for (int i = 0; i < count; i++)
    {
        SelectObject(dc, light_first ? light : dark);
        MoveToEx(dc, x0, tops[i], nullptr);
        LineTo(dc, x1, tops[i]);
        SelectObject(dc, light_first ? dark : light);
        MoveToEx(dc, x0, tops[i] + 1, nullptr);
        LineTo(dc, x1, tops[i] + 1);
    }
    // Neither pen may still be selected when it is deleted.
    SelectObject(dc, old);
    DeleteObject(dark);
    DeleteObject(light);
}
