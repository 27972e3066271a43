// The draggable box of the overlays.
#include "transformations/overlays/box_overlay.h"

#include <algorithm>

#include "controls/marker_drawing.h"
#include "foundation/numeric_kernels.h"
#include "foundation/utilities.h"

void draw_xor_box(HDC dc, POINT p0, POINT p1, const ui_font *font)
{
    const POINT box[4] = {p0, {p1.x, p0.y}, p1, {p0.x, p1.y}};
    MoveToEx(dc, box[3].x, box[3].y, nullptr);
    for (const POINT &c : box)
        LineTo(dc, c.x, c.y);
    for (const POINT &c : box)
        draw_marker(dc, c.x, c.y, 1, font);
    draw_marker(dc, (p0.x + p1.x) / 2, (p0.y + p1.y) / 2, 2, font);
}

int find_box_drag_mode(int x, int y, POINT a, POINT b, int r, LPCWSTR *cursor)
{
    const POINT ab{b.x, a.y}, ba{a.x, b.y};
    const struct
    {
        bool hit;
        LPCWSTR cursor;
    } tests[] = {
        {is_point_near(x, y, a.x, a.y, r), IDC_SIZENESW},
        {is_point_near(x, y, ab.x, ab.y, r), IDC_SIZENWSE},
        {is_point_near(x, y, b.x, b.y, r), IDC_SIZENESW},
        {is_point_near(x, y, ba.x, ba.y, r), IDC_SIZENWSE},
        {is_point_near_segment(x, y, a.x, a.y, ba.x, ba.y, r), IDC_SIZEWE},
        {is_point_near_segment(x, y, ba.x, ba.y, b.x, b.y, r), IDC_SIZENS},
        {is_point_near_segment(x, y, b.x, b.y, ab.x, ab.y, r), IDC_SIZEWE},
        {is_point_near_segment(x, y, ab.x, ab.y, a.x, a.y, r), IDC_SIZENS},
        {is_point_in_rect(x, y, std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)),
         IDC_SIZEALL},
    };
    for (int mode = 0; mode < 9; mode++)
        if (tests[mode].hit)
        {
            if (cursor)
                *cursor = tests[mode].cursor;
            return mode;
        }
    return -1;
}

void apply_box_drag(int mode, int x, int y, int px, int py, POINT q0, POINT q1, POINT *p0, POINT *p1)
{
    switch (mode)
    {
    case 0: *p0 = {x, y}; break;
    case 1: p1->x = x, p0->y = y; break;
    case 2: *p1 = {x, y}; break;
    case 3: p0->x = x, p1->y = y; break;
    case 4: p0->x = x; break;
    case 5: p1->y = y; break;
    case 6: p1->x = x; break;
    case 7: p0->y = y; break;
    case 8:
        *p0 = {q0.x + x - px, q0.y + y - py};
        *p1 = {q1.x + x - px, q1.y + y - py};
        break;
    default: break;
    }
}
