// Histogram bitmaps shown on device contexts, and the antialiased curve drawing over them.
#include "controls/curve_painting.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "image/buffer_drawing.h"
#include "image/pixel_buffer.h"

namespace
{

int rect_width(const RECT *r)
{
    return r->right - r->left;
}

int rect_height(const RECT *r)
{
    return r->bottom - r->top;
}

// Shows a freshly built bitmap and frees it; a failed build draws nothing.
void show_bitmap(HDC dc, const RECT *rect, pixel_buffer *bitmap, bool failed)
{
    // The bitmap goes to the rectangle's top-left corner unscaled, so the builders must be given
    // the rectangle's own width and height.
    if (!failed)
        draw_rgb24_buffer(dc, bitmap, rect->left, rect->top);
    // This runs after a failed build too, which is why the callers start from a zeroed
    // pixel_buffer.
    free_pixel_buffer(bitmap);
}

// Success never clears an earlier failure, so after a series of calls the record still tells that
// one of them failed, and which status came last.
void keep_status(gdip_graphics *g, GpStatus status)
{
    if (status != Ok)
        g->status = status;
}

// Level 255 lands on rect->right itself, not one pixel before it. With left 10 and right 110,
// level 51 gives 10 + 51 * 100 / 255 = 30. The conversion to double keeps fractions of a pixel,
// which the antialiased drawing can show.
double level_x(const RECT *rect, int level)
{
    return rect->left + double(level) * (rect->right - rect->left) / 255;
}

// Client y grows downward, so the level is subtracted from the bottom edge: with top 100 and
// bottom 200, level 51 gives 200 - 20 = 180.
double level_y(const RECT *rect, int level)
{
    return rect->bottom - double(level) * (rect->bottom - rect->top) / 255;
}

void curve_painting_fill_polygon(gdip_graphics *g, const GpPointF *points, int count, ARGB color)
{
    GpSolidFill *brush = nullptr;
    keep_status(g, GdipCreateSolidFill(color, &brush));
    // A brush that could not be made leaves the pointer null; the failure is already recorded, and
    // only this shape is lost.
    if (!brush)
        return;
    keep_status(g, GdipFillPolygon(g->graphics, brush, points, count, FillModeAlternate));
    GdipDeleteBrush(brush);
}

} // namespace

gdip_graphics *create_gdip_graphics(HDC dc)
{
    // Zeroed memory starts status at Ok and graphics at null, which the test after
    // GdipCreateFromHDC relies on.
    gdip_graphics *g = (gdip_graphics *)std::calloc(1, sizeof(gdip_graphics));
    if (!g)
        return nullptr;
    g->dc = dc;
    // GDI+ must already be started on this process, or the call fails and the caller gets null.
    if (GdipCreateFromHDC(dc, &g->graphics) != Ok || !g->graphics)
    {
        std::free(g);
        return nullptr;
    }
    // With pixel units the coordinates taken from a RECT need no conversion. A failure here or in
    // the next call is only recorded, and the object is still returned.
    keep_status(g, GdipSetPageUnit(g->graphics, UnitPixel));
    keep_status(g, GdipSetSmoothingMode(g->graphics, SmoothingModeAntiAlias));
    return g;
}

// Accepts null, so a caller can pass on a failed create. The DC stays the caller's and must
// outlive this call, because the graphics object still refers to it.
void delete_gdip_graphics(gdip_graphics *g)
{
    if (!g)
        return;
    GdipDeleteGraphics(g->graphics);
    std::free(g);
}

void paint_histogram(HDC dc, const RECT *rect, const histogram_bins *bins, double gamma, int smoothing, bool flip,
                     int bar_kind, int grid_divisions)
{
    pixel_buffer bitmap{};
    const bool failed = build_histogram_bitmap(&bitmap, rect_width(rect), rect_height(rect), bins, gamma, smoothing,
                                               flip, bar_kind, grid_divisions);
    show_bitmap(dc, rect, &bitmap, failed);
}

void paint_rgb_histograms(HDC dc, const RECT *rect, const histogram_bins *red, const histogram_bins *green,
                          const histogram_bins *blue, double gamma, int smoothing, bool flip, int grid_divisions)
{
    pixel_buffer bitmap{};
    const bool failed = build_rgb_histograms_bitmap(&bitmap, rect_width(rect), rect_height(rect), red, green, blue,
                                                    gamma, smoothing, flip, grid_divisions);
    show_bitmap(dc, rect, &bitmap, failed);
}

// The three split histograms differ only in the kind handed to the bitmap builder, so a change to
// how they are built or shown belongs here.
static void paint_split_histogram_bars(HDC dc, const RECT *rect, const color_histogram_row *rows, double gamma,
                                       int smoothing, bool flip, int grid_divisions, int kind)
{
    pixel_buffer bitmap{};
    const bool failed = build_split_histogram_bitmap(&bitmap, rect_width(rect), rect_height(rect), rows, gamma,
                                                     smoothing, flip, grid_divisions, kind);
    show_bitmap(dc, rect, &bitmap, failed);
}

void paint_hue_histogram(HDC dc, const RECT *rect, const color_histogram_row *rows, double gamma, int smoothing,
                         bool flip, int grid_divisions)
{
    paint_split_histogram_bars(dc, rect, rows, gamma, smoothing, flip, grid_divisions, split_hue);
}

void paint_brightness_histogram_by_hue(HDC dc, const RECT *rect, const color_histogram_row *rows, double gamma,
                                       int smoothing, bool flip, int grid_divisions)
{
    paint_split_histogram_bars(dc, rect, rows, gamma, smoothing, flip, grid_divisions, split_brightness_by_hue);
}

void paint_saturation_histogram_by_hue(HDC dc, const RECT *rect, const color_histogram_row *rows, double gamma,
                                       int smoothing, bool flip, int grid_divisions)
{
    paint_split_histogram_bars(dc, rect, rows, gamma, smoothing, flip, grid_divisions, split_saturation_by_hue);
}

void draw_empty_grid(HDC dc, const RECT *rect, int grid_divisions)
{
    pixel_buffer bitmap{};
    const bool failed = build_empty_grid_bitmap(&bitmap, rect_width(rect), rect_height(rect), grid_divisions);
    show_bitmap(dc, rect, &bitmap, failed);
}

// The ramp is copied straight to the DC and bypasses the graphics object, so a failed build leaves
// g->status unchanged.
void draw_gradient_bar(gdip_graphics *g, const RECT *rect, int kind, bool horizontal)
{
    pixel_buffer bitmap{};
    const bool failed = build_gradient_bar_bitmap(&bitmap, rect_width(rect), rect_height(rect), kind, horizontal);
    show_bitmap(g->dc, rect, &bitmap, failed);
}

void fill_gdip_rect(gdip_graphics *g, const RECT *rect, int a, int r, int gr, int b)
{
    GpSolidFill *brush = nullptr;
    keep_status(g, GdipCreateSolidFill(make_argb(a, r, gr, b), &brush));
    if (!brush)
        return;
    keep_status(g, GdipFillRectangleI(g->graphics, brush, rect->left, rect->top, rect_width(rect), rect_height(rect)));
    GdipDeleteBrush(brush);
}

// The base lies below the tip because y grows downward. Size 9 with the tip at (50, 100) puts the
// base at y 106, from x 47 to 53.
void fill_gdip_triangle(gdip_graphics *g, double x, double y, double size, int a, int r, int gr, int b)
{
    const GpPointF points[3] = {{(REAL)x, (REAL)y},
                                {(REAL)(x - size / 3), (REAL)(y + 2 * size / 3)},
                                {(REAL)(x + size / 3), (REAL)(y + 2 * size / 3)}};
    curve_painting_fill_polygon(g, points, 3, make_argb(a, r, gr, b));
}

// lut must hold 256 entries. Neighbouring levels are joined by straight segments, so a sudden jump
// in the LUT appears as a steep stroke and not as a gap.
void draw_lut_curve(gdip_graphics *g, const RECT *rect, const uint8_t *lut, int a, int r, int gr, int b,
                    double pen_width)
{
    GpPointF points[256];
    for (int k = 0; k < 256; ++k)
        points[k] = {(REAL)level_x(rect, k), (REAL)level_y(rect, lut[k])};
    GpPen *pen = nullptr;
    keep_status(g, GdipCreatePen1(make_argb(a, r, gr, b), (REAL)pen_width, UnitPixel, &pen));
    if (!pen)
        return;
    keep_status(g, GdipDrawLines(g->graphics, pen, points, 256));
    GdipDeletePen(pen);
}

void draw_curve_points(gdip_graphics *g, const RECT *rect, int count, const int32_t *x, const int32_t *y, int current,
                       double radius, ARGB fill, ARGB pen_color, double pen_width)
{
    GpSolidFill *brush = nullptr;
    GpPen *pen = nullptr;
    keep_status(g, GdipCreateSolidFill(fill, &brush));
    keep_status(g, GdipCreatePen1(pen_color, (REAL)pen_width, UnitPixel, &pen));
    // Both tools are needed to draw a handle, so if either is missing no points appear. The one
    // that was made is still deleted below.
    if (brush && pen)
    {
        const REAL d = (REAL)(2 * radius);
        for (int i = 0; i < count; ++i)
        {
            // GDI+ takes the corner of the bounding box, not the centre: a point at (30, 180) with
            // radius 4 gets an 8 by 8 box at (26, 176). An index of -1 in current matches no
            // point, so all handles are then circles.
            const REAL left = (REAL)(level_x(rect, x[i]) - radius), top = (REAL)(level_y(rect, y[i]) - radius);
            if (i == current)
            {
                // The outline follows the fill, so the fill cannot cover the inner half of the
                // stroke.
                keep_status(g, GdipFillRectangle(g->graphics, brush, left, top, d, d));
                keep_status(g, GdipDrawRectangle(g->graphics, pen, left, top, d, d));
            }
            else
            {
                keep_status(g, GdipFillEllipse(g->graphics, brush, left, top, d, d));
                keep_status(g, GdipDrawEllipse(g->graphics, pen, left, top, d, d));
            }
        }
    }
    if (brush)
        GdipDeleteBrush(brush);
    if (pen)
        GdipDeletePen(pen);
}

void draw_point_markers(gdip_graphics *g, const RECT *rect, double left_x, double bottom_y, double size, int count,
                        const int32_t *x, const int32_t *y, ARGB color)
{
    // Length and base of the triangles are equal: size 9 gives 6. They extend from left_x to the
    // left and from bottom_y downward, so the caller must leave that much room there.
    const double s = 2 * size / 3;
    for (int i = 0; i < count; ++i)
    {
        const double py = level_y(rect, y[i]), px = level_x(rect, x[i]);
        const GpPointF right[3] = {{(REAL)left_x, (REAL)py},
                                   {(REAL)(left_x - s), (REAL)(py - s / 2)},
                                   {(REAL)(left_x - s), (REAL)(py + s / 2)}};
        curve_painting_fill_polygon(g, right, 3, color);
        const GpPointF up[3] = {{(REAL)px, (REAL)bottom_y},
                                {(REAL)(px - s / 2), (REAL)(bottom_y + s)},
                                {(REAL)(px + s / 2), (REAL)(bottom_y + s)}};
        curve_painting_fill_polygon(g, up, 3, color);
    }
}

void draw_mapping_markers(gdip_graphics *g, const RECT *rect, double input_y, double output_y, double size, int count,
                          const int32_t *x, const int32_t *y, ARGB color, double pen_width)
{
    const double s = 2 * size / 3;
    GpPen *pen = nullptr;
    keep_status(g, GdipCreatePen1(color, (REAL)pen_width, UnitPixel, &pen));
    for (int i = 0; i < count; ++i)
    {
        // Input and output share one horizontal level axis here, so the point's y also goes
        // through level_x. With left 10 and right 110, a point mapping 51 to 204 has its input
        // marker at x 30 and its output marker at x 90.
        const double ix = level_x(rect, x[i]), ox = level_x(rect, y[i]);
        const GpPointF up[3] = {{(REAL)ix, (REAL)input_y},
                                {(REAL)(ix - s / 2), (REAL)(input_y + s)},
                                {(REAL)(ix + s / 2), (REAL)(input_y + s)}};
        curve_painting_fill_polygon(g, up, 3, color);
        // This triangle's base lies above its tip, so the connecting line runs from base to base
        // and leaves both tips free.
        const GpPointF down[3] = {{(REAL)ox, (REAL)output_y},
                                  {(REAL)(ox - s / 2), (REAL)(output_y - s)},
                                  {(REAL)(ox + s / 2), (REAL)(output_y - s)}};
        curve_painting_fill_polygon(g, down, 3, color);
        // The triangles make their own brushes, so without a pen only the connecting lines are
        // missing.
        if (pen)
            keep_status(g,
                        GdipDrawLine(g->graphics, pen, (REAL)ix, (REAL)(input_y + s), (REAL)ox, (REAL)(output_y - s)));
    }
    if (pen)
        GdipDeletePen(pen);
}

// Splits each line at the height of its relative count: the strong colour runs from the bottom up
// to it, the dull one from there to the top. With rgb set, relative must hold three values in red,
// green, blue order and level is ignored; otherwise it holds one.
void draw_probe_levels(gdip_graphics *g, const RECT *rect, bool rgb, double gamma, int level, int red, int green,
                       int blue, int alpha, const double *relative)
{
    struct line
    {
        int level;
        ARGB below, above;
    };
    line lines[3];
    int n = 0;
    if (rgb)
    {
        lines[n++] = {red, make_argb(alpha, 255, 0, 0), make_argb(alpha, 128, 96, 96)};
        lines[n++] = {green, make_argb(alpha, 0, 255, 0), make_argb(alpha, 96, 128, 96)};
        lines[n++] = {blue, make_argb(alpha, 0, 0, 255), make_argb(alpha, 96, 96, 128)};
    }
    else
        lines[n++] = {level, make_argb(alpha, 255, 0, 0), make_argb(alpha, 128, 128, 128)};
    GpPen *pen = nullptr;
    // One pen serves all the lines and is recoloured before each stroke, so the colour given here
    // is only a start.
    keep_status(g, GdipCreatePen1(lines[0].below, 1, UnitPixel, &pen));
    if (!pen)
        return;
    for (int i = 0; i < n; ++i)
    {
        const double x = rect->left + double(rect->right - rect->left) * lines[i].level / 255;
        // Without relative counts the height is 0, and the whole line takes the dull colour.
        double c = std::clamp(relative ? relative[i] : 0.0, 0.0, 1.0);
        // Raising to 1 / gamma lifts small counts: 0.25 with gamma 2 becomes 0.5, which ends the
        // strong part halfway up the rectangle.
        if (gamma != 1 && c > 0)
            c = std::pow(c, 1 / gamma);
        const double top = rect->bottom - (rect->bottom - rect->top) * c;
        GdipSetPenColor(pen, lines[i].below);
        keep_status(g, GdipDrawLine(g->graphics, pen, (REAL)x, (REAL)rect->bottom, (REAL)x, (REAL)top));
        GdipSetPenColor(pen, lines[i].above);
        keep_status(g, GdipDrawLine(g->graphics, pen, (REAL)x, (REAL)top, (REAL)x, (REAL)rect->top));
    }
    GdipDeletePen(pen);
}
