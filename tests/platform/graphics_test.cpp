// Antialiased drawing on device contexts: coverage at shape edges, exact interiors, pens,
// translucency, ramps, fill rules, clipping and monochrome bitmaps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "platform/backend/headless.h"
#include "platform/win/win.h"
#include "platform/win/win_graphics.h"

namespace
{
// The tests draw through the graphics object and read the result back with GetPixel on the DC
// beneath it, so both work on the same bitmap.
struct canvas
{
    HDC screen = nullptr;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    GpGraphics *g = nullptr;

    // With mono set the bitmap has one bit per pixel, otherwise the screen's format. The
    // background is filled with plain GDI before the graphics object exists.
    canvas(int w, int h, COLORREF background = RGB(255, 255, 255), bool mono = false)
    {
        screen = GetDC(nullptr);
        dc = CreateCompatibleDC(screen);
        bitmap = mono ? CreateBitmap(w, h, 1, 1, nullptr) : CreateCompatibleBitmap(screen, w, h);
        old = SelectObject(dc, bitmap);
        HBRUSH b = CreateSolidBrush(background);
        RECT r{0, 0, w, h};
        FillRect(dc, &r, b);
        DeleteObject(b);
        // These are EXPECT checks because the ASSERT macros return from the function, which a
        // constructor does not allow.
        EXPECT_EQ(GdipCreateFromHDC(dc, &g), Ok);
        EXPECT_EQ(GdipSetPageUnit(g, UnitPixel), Ok);
        EXPECT_EQ(GdipSetSmoothingMode(g, SmoothingModeAntiAlias), Ok);
    }
    // Undoes the constructor in reverse: the graphics object goes while its DC still exists, and
    // the bitmap is deselected before it is deleted.
    ~canvas()
    {
        GdipDeleteGraphics(g);
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        ReleaseDC(nullptr, screen);
    }
    COLORREF at(int x, int y) const { return GetPixel(dc, x, y); }
};

// Both bounds are exclusive, so (0, 255) accepts a blended pixel but neither pure black nor pure
// white.
bool is_grey_between(COLORREF c, int low, int high)
{
    return GetRValue(c) == GetGValue(c) && GetGValue(c) == GetBValue(c) && GetRValue(c) > low && GetRValue(c) < high;
}
} // namespace

TEST(graphics, filled_circle_has_an_exact_interior_and_partly_covered_edge)
{
    canvas c(40, 40);
    GpSolidFill *brush;
    ASSERT_EQ(GdipCreateSolidFill(0xFF000000, &brush), Ok);
    // Centre (20, 20), radius 10.
    ASSERT_EQ(GdipFillEllipse(c.g, brush, 10, 10, 20, 20), Ok);
    // Samples a cross through the centre, up to 7 of the 10 pixels of radius, where full coverage
    // must give the brush colour without rounding loss.
    for (int d = -7; d <= 7; d++)
    {
        EXPECT_EQ(c.at(20 + d, 20), RGB(0, 0, 0));
        EXPECT_EQ(c.at(20, 20 + d), RGB(0, 0, 0));
    }
    // Pixel (27, 27) is about 9.9 from the centre: on the edge, partly covered.
    EXPECT_TRUE(is_grey_between(c.at(27, 27), 0, 255)) << std::hex << c.at(27, 27);
    // This pixel is 11 from the centre and (28, 28) about 11.3, so both are clear of the edge.
    EXPECT_EQ(c.at(31, 20), RGB(255, 255, 255));
    EXPECT_EQ(c.at(28, 28), RGB(255, 255, 255));
    EXPECT_EQ(c.at(0, 0), RGB(255, 255, 255));

    // Without smoothing the same circle has no grey pixels at all.
    canvas a(40, 40);
    ASSERT_EQ(GdipSetSmoothingMode(a.g, SmoothingModeNone), Ok);
    ASSERT_EQ(GdipFillEllipse(a.g, brush, 10, 10, 20, 20), Ok);
    int black = 0;
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 40; x++)
        {
            COLORREF p = a.at(x, y);
            // ASSERT ends the test at the first blended pixel instead of reporting hundreds.
            ASSERT_TRUE(p == RGB(0, 0, 0) || p == RGB(255, 255, 255)) << x << "," << y;
            black += p == 0;
        }
    // The area is about 314 pixels; the margin allows for how edge pixels are rounded in or out.
    EXPECT_NEAR(black, M_PI * 100, 25);
    GdipDeleteBrush(brush);
}

TEST(graphics, pens_cover_whole_rows_at_integer_coordinates_and_blend_by_alpha)
{
    canvas c(30, 30);
    GpPen *pen;
    ASSERT_EQ(GdipCreatePen1(0xFFFF0000, 1, UnitPixel, &pen), Ok);
    // Integer coordinates lie on pixel centres, so a 1-pixel pen at y = 5 spans 4.5 to 5.5,
    // exactly row 5, and nothing bleeds into rows 4 and 6.
    ASSERT_EQ(GdipDrawLineI(c.g, pen, 2, 5, 20, 5), Ok);
    EXPECT_EQ(c.at(10, 5), RGB(255, 0, 0));
    EXPECT_EQ(c.at(10, 4), RGB(255, 255, 255));
    EXPECT_EQ(c.at(10, 6), RGB(255, 255, 255));

    // A 3-pixel pen covers rows 9..11; butt ends stop at the end points.
    ASSERT_EQ(GdipSetPenWidth(pen, 3), Ok);
    ASSERT_EQ(GdipSetPenColor(pen, 0xFF0000FF), Ok);
    // The pen spans 8.5 to 11.5, again whole rows.
    ASSERT_EQ(GdipDrawLine(c.g, pen, 4, 10, 20, 10), Ok);
    for (int y = 9; y <= 11; y++)
        EXPECT_EQ(c.at(12, y), RGB(0, 0, 255)) << y;
    EXPECT_EQ(c.at(12, 8), RGB(255, 255, 255));
    EXPECT_EQ(c.at(12, 12), RGB(255, 255, 255));
    EXPECT_EQ(c.at(2, 10), RGB(255, 255, 255));

    // Half-transparent black over white gives mid grey.
    ASSERT_EQ(GdipSetPenWidth(pen, 1), Ok);
    // Alpha is the top byte: 0x80 is 128 of 255, so white falls to about 127, inside the range of
    // 120 to 135 checked below.
    ASSERT_EQ(GdipSetPenColor(pen, 0x80000000), Ok);
    GpPoint zigzag[] = {{2, 20}, {10, 20}, {10, 26}};
    ASSERT_EQ(GdipDrawLinesI(c.g, pen, zigzag, 3), Ok);
    // Both samples lie away from the corner at (10, 20), one on each segment.
    EXPECT_TRUE(is_grey_between(c.at(5, 20), 120, 135)) << std::hex << c.at(5, 20);
    EXPECT_TRUE(is_grey_between(c.at(10, 24), 120, 135)) << std::hex << c.at(10, 24);
    // A fully transparent pen draws nothing.
    ASSERT_EQ(GdipSetPenColor(pen, 0x00000000), Ok);
    ASSERT_EQ(GdipDrawLineI(c.g, pen, 0, 28, 29, 28), Ok);
    EXPECT_EQ(c.at(15, 28), RGB(255, 255, 255));
    GdipDeletePen(pen);
}

TEST(graphics, rectangles_triangles_and_fill_rules)
{
    canvas c(60, 40);
    GpSolidFill *brush;
    ASSERT_EQ(GdipCreateSolidFill(0xFF00FF00, &brush), Ok);
    // Integer corners sit on pixel centres: inside columns are exact, the border half covered.
    ASSERT_EQ(GdipFillRectangleI(c.g, brush, 2, 2, 6, 4), Ok);
    EXPECT_EQ(c.at(3, 3), RGB(0, 255, 0));
    EXPECT_EQ(c.at(7, 5), RGB(0, 255, 0)) << "the corners are half covered, inner pixels exact";
    // Row 2 spans 1.5 to 2.5 and the shape starts at 2, so half of it is covered. Green is 255 in
    // both brush and background; red drops from 255 to about 128 and shows the coverage.
    COLORREF edge = c.at(5, 2);
    EXPECT_EQ(GetGValue(edge), 255);
    EXPECT_GT(GetRValue(edge), 100);
    EXPECT_LT(GetRValue(edge), 155);
    EXPECT_EQ(c.at(5, 0), RGB(255, 255, 255));

    // An upward triangle as the histogram markers draw it.
    ASSERT_EQ(GdipSetSolidFillColor(brush, 0xFF000000), Ok);
    GpPointF tri[] = {{20, 5}, {14, 17}, {26, 17}};
    ASSERT_EQ(GdipFillPolygon2(c.g, brush, tri, 3), Ok);
    EXPECT_EQ(c.at(20, 14), RGB(0, 0, 0));
    // At y = 8 the triangle reaches only 1.5 to each side of x = 20, so column 14 is well outside.
    EXPECT_EQ(c.at(14, 8), RGB(255, 255, 255));

    // A five-pointed star: its centre is a hole with the alternate rule, filled with winding.
    GpPointF star[5];
    for (int i = 0; i < 5; i++)
    {
        // Starts at the top, as y grows downwards, and turns 144 degrees each time, so every step
        // skips a corner and the edges cross.
        double a = -M_PI / 2 + i * 4 * M_PI / 5;
        star[i] = GpPointF{(REAL)(45 + 12 * std::cos(a)), (REAL)(20 + 12 * std::sin(a))};
    }
    // The alternate fill has to come first: the winding fill paints the centre, and the hole could
    // not be seen after it.
    ASSERT_EQ(GdipFillPolygon(c.g, brush, star, 5, FillModeAlternate), Ok);
    EXPECT_EQ(c.at(45, 20), RGB(255, 255, 255));
    ASSERT_EQ(GdipFillPolygon(c.g, brush, star, 5, FillModeWinding), Ok);
    EXPECT_EQ(c.at(45, 20), RGB(0, 0, 0));
    GdipDeleteBrush(brush);
}

TEST(graphics, linear_ramp_runs_between_its_points)
{
    canvas c(300, 4);
    GpLineGradient *ramp;
    // A width of 255 makes the ramp climb one grey level per pixel, so the expected value at
    // column x is x itself.
    GpRectF box{0, 0, 255, 4};
    ASSERT_EQ(
        GdipCreateLineBrushFromRect(&box, 0xFF000000, 0xFFFFFFFF, LinearGradientModeHorizontal, WrapModeTile, &ramp),
        Ok);
    ASSERT_EQ(GdipFillRectangleI(c.g, ramp, 0, 0, 300, 4), Ok);
    for (int x : {1, 64, 128, 200, 254})
    {
        COLORREF p = c.at(x, 2);
        EXPECT_EQ(GetRValue(p), GetBValue(p));
        EXPECT_NEAR(GetRValue(p), x, 2) << x;
    }
    // Tiled beyond the far end: it starts again from black.
    EXPECT_LT(GetRValue(c.at(260, 2)), 10);
    GdipDeleteBrush(ramp);

    // Clamped: beyond its ends the ramp keeps its end colours.
    GpPoint p1{10, 0}, p2{110, 0};
    ASSERT_EQ(GdipCreateLineBrushI(&p1, &p2, 0xFFFF0000, 0xFF0000FF, WrapModeClamp, &ramp), Ok);
    // Opaque colours over the whole canvas, so nothing of the first ramp is left in the pixels
    // read below.
    ASSERT_EQ(GdipFillRectangleI(c.g, ramp, 0, 0, 300, 4), Ok);
    EXPECT_EQ(c.at(3, 2), RGB(255, 0, 0));
    EXPECT_EQ(c.at(200, 2), RGB(0, 0, 255));
    // Halfway from 10 to 110, so red and blue are each about half of 255.
    COLORREF mid = c.at(60, 2);
    EXPECT_NEAR(GetRValue(mid), 128, 4);
    EXPECT_NEAR(GetBValue(mid), 128, 4);
    GdipDeleteBrush(ramp);
}

TEST(graphics, drawing_stays_inside_the_clip_and_follows_the_dc_origin)
{
    canvas c(40, 40);
    // The clip is set on the DC after the graphics object was made, so drawing has to follow the
    // DC's current state and not a copy from creation.
    IntersectClipRect(c.dc, 10, 10, 30, 30);
    GpSolidFill *brush;
    ASSERT_EQ(GdipCreateSolidFill(0xFF0000FF, &brush), Ok);
    // A circle of radius 40 round (20, 20). The corners of the clip are only about 14 away, so the
    // whole clip box is fully covered and any limit seen comes from the clip.
    ASSERT_EQ(GdipFillEllipseI(c.g, brush, -20, -20, 80, 80), Ok);
    // The clip is lifted before reading, because GetPixel returns CLR_INVALID outside it.
    SelectClipRgn(c.dc, nullptr);
    EXPECT_EQ(c.at(10, 10), RGB(0, 0, 255));
    EXPECT_EQ(c.at(29, 29), RGB(0, 0, 255));
    EXPECT_EQ(c.at(9, 20), RGB(255, 255, 255));
    EXPECT_EQ(c.at(30, 20), RGB(255, 255, 255));
    EXPECT_EQ(c.at(20, 30), RGB(255, 255, 255));
    GdipDeleteBrush(brush);

    // A child window's DC: its (0, 0) is the child's client corner on the parent's surface.
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"graphics test";
    // The class brush supplies the white that the pixels outside the child are compared with.
    wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    RegisterClassW(&wc);
    HWND top = CreateWindowExW(0, u"graphics test", u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                               nullptr, nullptr);
    HWND child = CreateWindowExW(0, u"graphics test", u"", WS_CHILD | WS_VISIBLE, 30, 40, 20, 20, top, nullptr, nullptr,
                                 nullptr);
    // Gets the pending paint of the parent done before the drawing starts.
    UpdateWindow(top);
    HDC dc = GetDC(child);
    GpGraphics *g;
    ASSERT_EQ(GdipCreateFromHDC(dc, &g), Ok);
    GpPen *pen;
    ASSERT_EQ(GdipCreatePen1(0xFF00FF00, 1, UnitPixel, &pen), Ok);
    // Drawn across the whole parent; only the child's 20 x 20 shows it.
    ASSERT_EQ(GdipDrawLineI(g, pen, -50, 5, 150, 5), Ok);
    EXPECT_EQ(headless_get_pixel(top, 40, 45), RGB(0, 255, 0));
    EXPECT_EQ(headless_get_pixel(top, 25, 45), RGB(255, 255, 255));
    EXPECT_EQ(headless_get_pixel(top, 55, 45), RGB(255, 255, 255));
    GdipDeletePen(pen);
    GdipDeleteGraphics(g);
    ReleaseDC(child, dc);
    // Destroys the child along with its parent.
    DestroyWindow(top);
}

TEST(graphics, monochrome_bitmaps_get_only_black_and_white)
{
    canvas c(30, 30, RGB(255, 255, 255), true);
    GpSolidFill *brush;
    // A dark grey that one bit per pixel cannot hold; it has to come out as black.
    ASSERT_EQ(GdipCreateSolidFill(0xFF202020, &brush), Ok);
    ASSERT_EQ(GdipFillEllipseI(c.g, brush, 3, 3, 24, 24), Ok);
    int black = 0;
    for (int y = 0; y < 30; y++)
        for (int x = 0; x < 30; x++)
        {
            COLORREF p = c.at(x, y);
            ASSERT_TRUE(p == 0 || p == RGB(255, 255, 255)) << x << "," << y;
            black += p == 0;
        }
    // A circle of radius 12 has an area of about 452, so this shows that the inside is filled and
    // not just the outline.
    EXPECT_GT(black, 300);
    GdipDeleteBrush(brush);
}

TEST(graphics, bad_arguments_are_refused)
{
    canvas c(10, 10);
    GpPen *pen;
    GpSolidFill *brush;
    ASSERT_EQ(GdipCreatePen1(0xFF000000, 1, UnitPixel, &pen), Ok);
    ASSERT_EQ(GdipCreateSolidFill(0xFF000000, &brush), Ok);
    GpPointF one[] = {{1, 1}};
    GpPointF two[] = {{1, 1}, {5, 5}};
    GpPointF bad[] = {{1, 1}, {NAN, 5}, {3, 3}};
    // Output slots for the creation calls that are expected to fail; nothing reads or deletes
    // them.
    GpPen *no_pen;
    GpLineGradient *no_ramp;
    // The calls run while the table is being built, in the order listed; the loop afterwards only
    // compares the stored results.
    struct
    {
        const char *what;
        GpStatus status;
    } cases[] = {
        {"no graphics", GdipDrawLine(nullptr, pen, 0, 0, 1, 1)},
        {"no pen", GdipDrawLine(c.g, nullptr, 0, 0, 1, 1)},
        {"one point", GdipDrawLines(c.g, pen, one, 1)},
        {"two-point polygon", GdipFillPolygon2(c.g, brush, two, 2)},
        {"not a number", GdipFillPolygon2(c.g, brush, bad, 3)},
        {"huge", GdipFillRectangle(c.g, brush, 0, 0, 1e30f, 5)},
        {"fill rule", GdipFillPolygon(c.g, brush, bad, 3, 7)},
        {"negative width", GdipCreatePen1(0, -1, UnitPixel, &no_pen)},
        {"page unit", GdipSetPageUnit(c.g, UnitWorld)},
        {"same ramp ends", GdipCreateLineBrush(&two[0], &two[0], 0, 0, WrapModeTile, &no_ramp)},
    };
    for (const auto &k : cases)
        EXPECT_EQ(k.status, InvalidParameter) << k.what;
    // An empty ellipse is no error and draws nothing.
    EXPECT_EQ(GdipFillEllipse(c.g, brush, 2, 2, 0, 5), Ok);
    // This pixel is on the zero-width ellipse's line, within its height of 2 to 7, where a stray
    // sliver would show.
    EXPECT_EQ(c.at(2, 4), RGB(255, 255, 255));

    // A graphics object whose DC is gone reports a state error instead of drawing.
    HDC dc = CreateCompatibleDC(nullptr);
    GpGraphics *g;
    ASSERT_EQ(GdipCreateFromHDC(dc, &g), Ok);
    DeleteDC(dc);
    // The graphics object outlives its DC here, and it is still deleted in the normal way
    // afterwards.
    EXPECT_EQ(GdipDrawLine(g, pen, 0, 0, 1, 1), WrongState);
    GdipDeleteGraphics(g);
    GdipDeletePen(pen);
    GdipDeleteBrush(brush);
}
