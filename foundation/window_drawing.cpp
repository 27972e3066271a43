/*
 * Draws borders, fills, frames and tabs with plain GDI calls and works out which of several equal
 * tabs a point falls on. The border and frame functions follow one order: create the pen, select
 * it, draw, reselect the old object, then delete.
 */
#include "foundation/window_drawing.h"

#include "foundation/pixel_math.h"
#include "foundation/theme.h"

void draw_3d_border(HDC dc, int x, int y, int width, int height, int n, int level, bool theme_mode)
{
    if (n <= 0)
        return;
    COLORREF first, second;
    if (theme_mode)
    {
        const theme_color &c = theme.depressed_button;
        int r = c.r * level / 255, g = c.g * level / 255, b = c.b * level / 255;
        first = RGB(clamp_u8(r - 32), clamp_u8(g - 32), clamp_u8(b - 32));
        second = RGB(clamp_u8(r + 32), clamp_u8(g + 32), clamp_u8(b + 32));
    }
    else
    {
        // Level 128 gives 160 and 96; level 240 gives 255, held there by the clamp, and 208.
        int a = clamp_u8(level + 32), b = clamp_u8(level - 32);
        first = RGB(a, a, a);
        second = RGB(b, b, b);
    }
    HPEN pen1 = CreatePen(PS_SOLID, 1, first);
    HPEN pen2 = CreatePen(PS_SOLID, 1, second);
    HGDIOBJ old = SelectObject(dc, pen1);
    POINT old_pos;
    MoveToEx(dc, 0, 0, &old_pos);
    for (int i = 1; i <= n; i++)
    {
        // LineTo leaves out its end pixel. The first pen therefore stops short of the top right
        // corner, which the second pen starts on, and the second stops short of the bottom left
        // corner, which the first has drawn.
        SelectObject(dc, pen1);
        MoveToEx(dc, x - i, y + height + i, nullptr);
        LineTo(dc, x - i, y - i);
        LineTo(dc, x + width + i, y - i);
        SelectObject(dc, pen2);
        MoveToEx(dc, x + width + i, y - i, nullptr);
        LineTo(dc, x + width + i, y + height + i);
        LineTo(dc, x - i, y + height + i);
    }
    MoveToEx(dc, old_pos.x, old_pos.y, nullptr);
    // A pen still selected into a device context cannot be deleted, so the old one goes back
    // first.
    SelectObject(dc, old);
    DeleteObject(pen1);
    DeleteObject(pen2);
}

void fill_rect_color(HDC dc, const RECT *rect, COLORREF color)
{
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, rect, brush);
    DeleteObject(brush);
}

void draw_frame_rect(HDC dc, const RECT *rect, int32_t fill_color, COLORREF line_color, int line_width)
{
    if (fill_color != -1)
        fill_rect_color(dc, rect, COLORREF(fill_color));
    HPEN pen = CreatePen(PS_SOLID, line_width, line_color);
    HGDIOBJ old_pen = SelectObject(dc, pen);
    // Rectangle also fills its inside with the current brush; the hollow brush keeps the fill made
    // above, or the old pixels.
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, rect->left, rect->top, rect->right, rect->bottom);
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    DeleteObject(pen);
}

void draw_hanging_tab(HDC dc, int left, int right, int top, int bottom, int slant, bool current,
                      const char16_t *name)
{
    // The outline uses the pen already selected by the caller, and the current position is left
    // moved.
    MoveToEx(dc, left, top, nullptr);
    LineTo(dc, left + slant, bottom);
    LineTo(dc, right - slant, bottom);
    LineTo(dc, right, top);
    if (!current)
        LineTo(dc, left, top);
    RECT text = {left, top, right, bottom};
    DrawTextW(dc, name, -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

int even_tab_at(const RECT &r, int count, int x, int y)
{
    if (count < 1 || x < r.left || x >= r.right || y < r.top || y >= r.bottom)
        return -1;
    const long width = r.right - r.left;
    // With r from 0 to 100 and three tabs, x = 33 gives 99 / 100 = 0, x = 34 gives 102 / 100 = 1
    // and x = 99 gives 2.
    const int tab = int((long)(x - r.left) * count / (width > 0 ? width : 1));
    return tab < count ? tab : count - 1;
}
