// Lines, shapes, raster operations and clipping on memory and window device contexts.
#include <gtest/gtest.h>

#include <vector>

#include "platform/backend/headless.h"
#include "platform/win/win.h"
#include "tests/platform/window_fixture.h"

namespace
{
// A memory DC on a 32-bit bitmap filled with a pattern, so that XOR leaves a mark anywhere.
struct canvas
{
    HDC screen = nullptr;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    // The bitmap the new DC came with, kept so that the destructor can put it back before it
    // deletes ours.
    HGDIOBJ old = nullptr;
    int width, height;

    // With the pattern, neighbouring pixels differ: (10, 4) becomes RGB(70, 20, 42), since 10 ^ 4
    // is 14. Without it the surface is plain grey, and an untouched pixel can be compared with one
    // constant.
    canvas(int w, int h, bool pattern = true) : width(w), height(h)
    {
        screen = GetDC(nullptr);
        dc = CreateCompatibleDC(screen);
        bitmap = CreateCompatibleBitmap(screen, w, h);
        old = SelectObject(dc, bitmap);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                SetPixel(dc, x, y, pattern ? RGB(x * 7, y * 5, (x ^ y) * 3) : RGB(128, 128, 128));
    }
    // The order matters: a bitmap cannot be deleted while a DC holds it, so the old one is
    // selected first, and the screen DC goes last.
    ~canvas()
    {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        ReleaseDC(nullptr, screen);
    }
    // Reads the surface row by row, so pixel (x, y) is at index y * width + x and two snapshots
    // can be compared as whole vectors.
    std::vector<COLORREF> pixels() const
    {
        std::vector<COLORREF> out;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                out.push_back(GetPixel(dc, x, y));
        return out;
    }
};

const COLORREF grey = RGB(128, 128, 128);
} // namespace

TEST(gdi_drawing, xor_shapes_drawn_twice_leave_the_surface_unchanged)
{
    canvas c(64, 48);
    std::vector<COLORREF> before = c.pixels();
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    HPEN wide = CreatePen(PS_SOLID, 3, RGB(0, 255, 128));
    HBRUSH brush = CreateSolidBrush(RGB(40, 80, 120));
    SelectObject(c.dc, brush);
    // The mode applies to pen and brush alike. Each pixel becomes itself XOR the colour, so a
    // second identical call brings the old value back.
    SetROP2(c.dc, R2_XORPEN);
    // Crossing segments and a segment that doubles back over its own vertex.
    POINT line[] = {{2, 2}, {60, 40}, {60, 5}, {2, 44}, {30, 30}, {2, 44}};
    // The lambdas hold the canvas and the points by reference and draw with whatever pen is
    // selected; the loop selects the entry's pen before it calls them.
    struct shape
    {
        const char *name;
        HPEN pen;
        std::function<void()> draw;
    } shapes[] = {
        {"rectangle", pen, [&] { Rectangle(c.dc, 5, 6, 40, 30); }},
        {"polyline", pen, [&] { Polyline(c.dc, line, 6); }},
        {"wide polyline", wide, [&] { Polyline(c.dc, line, 6); }},
        {"line to", pen,
         [&]
         {
             // LineTo moves the current position, so each run has to set its start again;
             // otherwise the second run would begin at (0, 20) and XOR different pixels.
             MoveToEx(c.dc, 1, 47, nullptr);
             LineTo(c.dc, 63, 0);
             LineTo(c.dc, 0, 20);
         }},
        {"ellipse", wide, [&] { Ellipse(c.dc, -10, 3, 50, 60); }},
        {"polygon", pen, [&] { Polygon(c.dc, line, 5); }},
    };
    for (const shape &s : shapes)
    {
        SCOPED_TRACE(s.name);
        SelectObject(c.dc, s.pen);
        s.draw();
        // Guards the check after the second draw: a call that painted nothing would also leave the
        // surface equal to the snapshot.
        EXPECT_NE(c.pixels(), before);
        s.draw();
        EXPECT_EQ(c.pixels(), before);
    }
    // Stock objects take the place of the test's own pen and brush, because DeleteObject fails on
    // an object that is still selected.
    SelectObject(c.dc, GetStockObject(BLACK_PEN));
    SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_TRUE(DeleteObject(wide));
    EXPECT_TRUE(DeleteObject(brush));
}

TEST(gdi_drawing, lines_leave_out_their_last_point)
{
    canvas c(20, 20, false);
    MoveToEx(c.dc, 2, 3, nullptr);
    // Paints columns 2 to 11 of row 3. Column 12 stays grey until the next line starts there.
    LineTo(c.dc, 12, 3);
    EXPECT_EQ(GetPixel(c.dc, 2, 3), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, 11, 3), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, 12, 3), grey);
    // The position moved to the end; a diagonal goes one pixel per step.
    LineTo(c.dc, 17, 8);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(GetPixel(c.dc, 12 + i, 3 + i), RGB(0, 0, 0)) << i;
    EXPECT_EQ(GetPixel(c.dc, 17, 8), grey);
    // XOR: a shared vertex of a polyline is drawn once, so it shows the pen.
    SetROP2(c.dc, R2_XORPEN);
    HPEN white = (HPEN)GetStockObject(WHITE_PEN);
    SelectObject(c.dc, white);
    POINT pts[] = {{2, 10}, {8, 10}, {8, 16}};
    Polyline(c.dc, pts, 3);
    // Grey XOR white is 128 ^ 255 = 127 in each channel. Were the corner painted by both segments,
    // it would be back at 128.
    EXPECT_EQ(GetPixel(c.dc, 8, 10), RGB(127, 127, 127));
    EXPECT_EQ(GetPixel(c.dc, 8, 13), RGB(127, 127, 127));
    EXPECT_EQ(GetPixel(c.dc, 8, 16), grey);
    // A steep line keeps one pixel per row.
    SetROP2(c.dc, R2_COPYPEN);
    SelectObject(c.dc, GetStockObject(BLACK_PEN));
    MoveToEx(c.dc, 15, 10, nullptr);
    LineTo(c.dc, 17, 19);
    // Counts black pixels in columns 14 to 18, which the earlier lines do not touch in these rows.
    // The line moves 2 columns over 9 rows, so a gap or a doubled pixel shows as 0 or 2.
    int per_row[20] = {};
    for (int y = 10; y < 20; y++)
        for (int x = 14; x < 19; x++)
            per_row[y] += GetPixel(c.dc, x, y) == RGB(0, 0, 0);
    for (int y = 10; y < 19; y++)
        EXPECT_EQ(per_row[y], 1) << y;
    // Row 19 holds only the end point, which is left out.
    EXPECT_EQ(per_row[19], 0);
}

TEST(gdi_drawing, rectangle_takes_the_pen_outside_and_the_brush_inside)
{
    canvas c(20, 20, false);
    HPEN red = CreatePen(PS_SOLID, 2, RGB(255, 0, 0));
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    HGDIOBJ old_pen = SelectObject(c.dc, red);
    HGDIOBJ old_brush = SelectObject(c.dc, blue);
    // The right and bottom edges are exclusive: the figure covers columns 2 to 11 and rows 2 to 9.
    // The 2-pixel pen takes columns 2, 3, 10 and 11 and rows 2, 3, 8 and 9, which leaves columns 4
    // to 9 and rows 4 to 7 to the brush.
    Rectangle(c.dc, 2, 2, 12, 10);
    struct
    {
        int x, y;
        COLORREF color;
    } cases[] = {{2, 2, RGB(255, 0, 0)}, {3, 3, RGB(255, 0, 0)},  {4, 4, RGB(0, 0, 255)},
                 {9, 7, RGB(0, 0, 255)}, {10, 8, RGB(255, 0, 0)}, {11, 9, RGB(255, 0, 0)},
                 {12, 5, grey},          {5, 10, grey},           {1, 1, grey}};
    for (const auto &k : cases)
        EXPECT_EQ(GetPixel(c.dc, k.x, k.y), k.color) << k.x << "," << k.y;
    // Without a pen the fill stops one short on the right and bottom; a hollow brush leaves
    // the inside alone.
    SelectObject(c.dc, GetStockObject(NULL_PEN));
    // Covers 14 to 16 in both directions; with a pen it would reach 17.
    Rectangle(c.dc, 14, 14, 18, 18);
    EXPECT_EQ(GetPixel(c.dc, 14, 14), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(c.dc, 16, 16), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(c.dc, 17, 16), grey);
    EXPECT_EQ(GetPixel(c.dc, 16, 17), grey);
    SelectObject(c.dc, GetStockObject(BLACK_PEN));
    SelectObject(c.dc, GetStockObject(NULL_BRUSH));
    Rectangle(c.dc, 0, 12, 6, 18);
    EXPECT_EQ(GetPixel(c.dc, 0, 12), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, 3, 15), grey);
    // A selected object cannot be deleted.
    SelectObject(c.dc, red);
    EXPECT_FALSE(DeleteObject(red));
    // Putting the old pen and brush back frees both objects, so the deletions that follow succeed
    // where the one above was refused.
    SelectObject(c.dc, old_pen);
    SelectObject(c.dc, old_brush);
    EXPECT_TRUE(DeleteObject(red));
    EXPECT_TRUE(DeleteObject(blue));
}

TEST(gdi_drawing, ellipse_touches_its_rectangle_and_is_symmetric)
{
    canvas c(30, 20, false);
    SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
    // Covers columns 2 to 24 and rows 3 to 13. Both counts are odd, so there is a single centre
    // pixel at (13, 8).
    Ellipse(c.dc, 2, 3, 25, 14);
    EXPECT_EQ(GetPixel(c.dc, 13, 8), RGB(255, 255, 255)); // centre
    EXPECT_EQ(GetPixel(c.dc, 2, 8), RGB(0, 0, 0));        // left end
    EXPECT_EQ(GetPixel(c.dc, 24, 8), RGB(0, 0, 0));       // right end
    EXPECT_EQ(GetPixel(c.dc, 13, 3), RGB(0, 0, 0));       // top
    EXPECT_EQ(GetPixel(c.dc, 13, 13), RGB(0, 0, 0));      // bottom
    EXPECT_EQ(GetPixel(c.dc, 25, 8), grey);
    EXPECT_EQ(GetPixel(c.dc, 13, 14), grey);
    EXPECT_EQ(GetPixel(c.dc, 2, 3), grey); // corners stay out
    EXPECT_EQ(GetPixel(c.dc, 24, 13), grey);
    int outline = 0;
    for (int y = 3; y < 14; y++)
        for (int x = 2; x < 25; x++)
        {
            COLORREF p = GetPixel(c.dc, x, y);
            // The mirror of column x is 2 + 24 - x, and that of row y is 3 + 13 - y.
            EXPECT_EQ(p, GetPixel(c.dc, 26 - x, y)) << x << "," << y;
            EXPECT_EQ(p, GetPixel(c.dc, x, 16 - y)) << x << "," << y;
            outline += p == RGB(0, 0, 0);
        }
    // The outline is closed: every row inside has its two ends and nothing but white between.
    for (int y = 4; y < 13; y++)
    {
        // First and last painted column of the row. In a row with no paint both stay -1, and
        // GetPixel then returns CLR_INVALID, so the checks fail.
        int first = -1, last = -1;
        for (int x = 2; x < 25; x++)
            if (GetPixel(c.dc, x, y) != grey)
            {
                if (first < 0)
                    first = x;
                last = x;
            }
        EXPECT_EQ(GetPixel(c.dc, first, y), RGB(0, 0, 0)) << y;
        EXPECT_EQ(GetPixel(c.dc, last, y), RGB(0, 0, 0)) << y;
    }
    EXPECT_GT(outline, 40);
}

TEST(gdi_drawing, polygon_fill_modes)
{
    // A five-pointed star: its centre is outside by the alternate rule, inside by winding.
    POINT star[] = {{20, 2}, {31, 36}, {2, 15}, {38, 15}, {9, 36}};
    for (int mode : {ALTERNATE, WINDING})
    {
        canvas c(40, 40, false);
        SelectObject(c.dc, GetStockObject(NULL_PEN));
        SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
        SetPolyFillMode(c.dc, mode);
        Polygon(c.dc, star, 5);
        EXPECT_EQ(GetPixel(c.dc, 20, 20), mode == WINDING ? RGB(255, 255, 255) : grey);
        EXPECT_EQ(GetPixel(c.dc, 20, 8), RGB(255, 255, 255)); // top point
        EXPECT_EQ(GetPixel(c.dc, 5, 16), RGB(255, 255, 255)); // left point
        EXPECT_EQ(GetPixel(c.dc, 2, 30), grey);
    }
    // With a pen the outline goes round, back to the first point.
    canvas c(20, 20, false);
    // The long side runs along x + y = 19, so (10, 9) is on it, (5, 5) inside and (14, 14)
    // outside. The new DC's default black pen and white brush do the painting.
    POINT tri[] = {{2, 2}, {17, 2}, {2, 17}};
    Polygon(c.dc, tri, 3);
    EXPECT_EQ(GetPixel(c.dc, 2, 2), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, 10, 2), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, 2, 10), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, 10, 9), RGB(0, 0, 0)); // the diagonal
    EXPECT_EQ(GetPixel(c.dc, 5, 5), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(c.dc, 14, 14), grey);
}

TEST(gdi_drawing, clipping_to_rectangles_and_regions)
{
    canvas c(30, 30, false);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT all{0, 0, 30, 30};
    IntersectClipRect(c.dc, 5, 5, 15, 15);
    FillRect(c.dc, &all, red);
    EXPECT_EQ(GetPixel(c.dc, 5, 5), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, 14, 14), RGB(255, 0, 0));
    // GetPixel gives no colour outside the clip, so pixels there can be checked only once the clip
    // is removed.
    EXPECT_EQ(GetPixel(c.dc, 15, 14), CLR_INVALID); // outside the clip
    RECT box;
    EXPECT_EQ(GetClipBox(c.dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.left, 5);
    EXPECT_EQ(box.right, 15);
    // A region of two rectangles; lines are clipped too.
    HRGN a = CreateRectRgn(0, 20, 10, 30);
    HRGN b = CreateRectRgn(20, 20, 30, 30);
    // The first region is both a source and the destination. The two rectangles do not touch, so
    // the result cannot be a simple region.
    EXPECT_EQ(CombineRgn(a, a, b, RGN_OR), COMPLEXREGION);
    // This replaces the earlier clip instead of intersecting with it: that one ended at row 14 and
    // the region starts at row 20, so an intersection would be empty.
    EXPECT_EQ(SelectClipRgn(c.dc, a), COMPLEXREGION);
    MoveToEx(c.dc, 0, 25, nullptr);
    LineTo(c.dc, 30, 25);
    SelectClipRgn(c.dc, nullptr);
    EXPECT_EQ(GetPixel(c.dc, 9, 25), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, 15, 25), grey);
    EXPECT_EQ(GetPixel(c.dc, 25, 25), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, 20, 10), grey); // clip removed: readable, untouched
    EXPECT_TRUE(DeleteObject(a));
    EXPECT_TRUE(DeleteObject(b));
    EXPECT_TRUE(DeleteObject(red));
}

class gdi_window_drawing : public window_test
{
};

TEST_F(gdi_window_drawing, drawing_outside_paint_lands_in_the_client_area)
{
    HWND top = make_top(100, 100, 300, 200);
    pump();
    HDC dc = GetDC(top);
    ASSERT_NE(dc, nullptr);
    std::vector<COLORREF> before;
    // The pixels are read from the window's surface and not through the DC, which shows that the
    // drawing really arrived there.
    for (int y = 0; y < 60; y++)
        for (int x = 0; x < 60; x++)
            before.push_back(headless_get_pixel(top, x, y));
    SetROP2(dc, R2_XORPEN);
    SelectObject(dc, GetStockObject(WHITE_PEN));
    POINT pts[] = {{0, 0}, {50, 10}, {20, 55}, {0, 0}};
    Polyline(dc, pts, 4);
    // The figure ends where it began, but a line leaves out its last point, so (0, 0) is XORed
    // once per call and not cancelled.
    EXPECT_EQ(headless_get_pixel(top, 0, 0), RGB(0, 0, 0)); // white window XOR white
    Polyline(dc, pts, 4);
    std::vector<COLORREF> after;
    for (int y = 0; y < 60; y++)
        for (int x = 0; x < 60; x++)
            after.push_back(headless_get_pixel(top, x, y));
    EXPECT_EQ(after, before);
    // A child's DC is clipped to the child.
    HWND child = make_child(top, 50, 50, 40, 30);
    pump();
    HDC cdc = GetDC(child);
    SetROP2(cdc, R2_COPYPEN);
    SelectObject(cdc, GetStockObject(BLACK_BRUSH));
    // The rectangle is larger than the child on every side. The child covers columns 50 to 89 of
    // its parent, so 55 is painted, while 45 and 95 keep the window colour.
    Rectangle(cdc, -20, -20, 100, 100);
    EXPECT_EQ(headless_get_pixel(top, 55, 55), RGB(0, 0, 0));
    EXPECT_EQ(headless_get_pixel(top, 45, 55), GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(headless_get_pixel(top, 95, 55), GetSysColor(COLOR_WINDOW));
    ReleaseDC(child, cdc);
    ReleaseDC(top, dc);
}
