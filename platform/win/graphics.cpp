// Antialiased drawing with cairo over the device contexts' BGRA surfaces.
#include "platform/win/win_graphics.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include <cairo.h>

#include "platform/win/win_internal.h"

// Each drawing entry point checks its arguments, then puts a short-lived draw_context on the stack
// that looks up the device context again, wraps its pixels in a cairo surface and applies the
// clip. The order inside a call is fixed: open, then the source colour or brush, the pen if one is
// used, the path, and finish, which paints and marks the touched pixels. Clearing paints without a
// path to fill and calls mark_drawn itself. Nothing from cairo outlives a call; graphics objects,
// pens and brushes are plain heap records that carry settings between calls.
struct GpGraphics
{
    // Kept as a handle, not a record pointer: open looks it up on each call and returns WrongState
    // when the lookup fails.
    HDC hdc;
    int unit;
    int smoothing;
};

struct GpPen
{
    ARGB color;
    // Finite and not negative, as creation and GdipSetPenWidth both enforce; set_pen raises
    // anything below 1 to 1 when drawing.
    REAL width;
};

// One record serves both brush kinds, and the gradient flag tells which fields count: color alone
// for a solid brush, the fields after it for a gradient.
struct GpBrush
{
    bool gradient;
    ARGB color; // solid
    // gradient: logical coordinates of the two ends, their colours and the wrap mode
    double x1, y1, x2, y2;
    ARGB color1, color2;
    int wrap;
};

namespace
{
// Coordinates beyond this are refused: cairo works in 24.8 fixed point.
const double path_coordinate_limit = 1 << 22;

// The limit is 4194304, half of what 24.8 can hold, which leaves room for the DC origin and the
// pen width to be added. NaN and infinities are refused too.
bool usable(double v)
{
    return std::isfinite(v) && std::fabs(v) <= path_coordinate_limit;
}

// Only a memory DC with a 1-bit bitmap selected counts; a DC without a bitmap is treated as
// colour.
bool is_mono(const dc_record *dc)
{
    return dc->kind == dc_memory && dc->bitmap && dc->bitmap->bits_per_pixel == 1;
}

// One drawing call: a cairo context over the DC's surface, clipped and with logical pixel
// centres at integer coordinates.
struct draw_context
{
    // Borrowed from the handle table, unlike surface and cr, which this object owns and releases.
    dc_record *dc = nullptr;
    cairo_surface_t *surface = nullptr;
    cairo_t *cr = nullptr;
    // Bounding box of the visible clip in surface pixels. It starts empty because UnionRect
    // ignores an empty rectangle, so the first one added becomes the box.
    RECT clip_box{};
    bool mono = false;

    // Runs on every way out of a drawing call, including an open that stopped early, hence the
    // null checks. The pixels belong to the DC's surface record and stay.
    ~draw_context()
    {
        if (cr)
            cairo_destroy(cr);
        if (surface)
            cairo_surface_destroy(surface);
    }

    // Ok, or the status to return; *nothing is set when the clip is empty.
    GpStatus open(GpGraphics *g, bool *nothing)
    {
        *nothing = false;
        dc = get_dc(g->hdc);
        if (!dc)
            return WrongState;
        surface_record *s = dc->surface;
        // Having nothing to draw on is success, not an error.
        if (!s || s->width <= 0 || s->height <= 0)
        {
            *nothing = true;
            return Ok;
        }
        RECT bounds{0, 0, s->width, s->height};
        std::vector<RECT> rects;
        for (const RECT &c : dc->clip.rects)
        {
            // Cutting each clip rectangle to the surface keeps clip_box inside the pixel array,
            // which mark_drawn relies on when it indexes rows. A clip from 0 to 200 on a surface
            // 100 wide becomes 0 to 100.
            RECT i;
            if (IntersectRect(&i, &c, &bounds))
            {
                rects.push_back(i);
                UnionRect(&clip_box, &clip_box, &i);
            }
        }
        if (rects.empty())
        {
            *nothing = true;
            return Ok;
        }
        // Cairo draws straight into the record's pixels without a copy, so that buffer must not be
        // resized or freed while this context lives. Rows are packed, four bytes per pixel.
        surface = cairo_image_surface_create_for_data((unsigned char *)s->pixels.data(), CAIRO_FORMAT_RGB24, s->width,
                                                      s->height, s->width * 4);
        cr = cairo_create(surface);
        // cairo_create returns no null pointer, and a surface that failed passes its error on to
        // the context, so this one check covers both calls.
        if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
            return OutOfMemory;
        // The rectangles are added before the translation because they are in surface pixels.
        // Together they form one path, so the clip is their union.
        for (const RECT &r : rects)
            cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
        cairo_clip(cr);
        // The half pixel puts a one-pixel line exactly on a row: with origin 0, a line at y = 10
        // covers 10 to 11 on the surface instead of straddling two rows.
        cairo_translate(cr, dc->origin.x + 0.5, dc->origin.y + 0.5);
        mono = is_mono(dc);
        // Two smoothing modes turn antialiasing on and the others leave it off. A monochrome
        // surface has no shades for partly covered edges, so it is excluded.
        bool smooth = (g->smoothing == SmoothingModeAntiAlias || g->smoothing == SmoothingModeHighQuality) && !mono;
        cairo_set_antialias(cr, smooth ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
        return Ok;
    }

    // Source colour; false when nothing shows (fully transparent, or faint on a monochrome DC).
    bool set_color(ARGB c)
    {
        double a = (c >> 24) / 255.0;
        COLORREF rgb = RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
        if (mono)
        {
            // One bit cannot blend, so alpha is cut at half: 0x7F draws nothing, 0x80 draws fully
            // opaque.
            if ((c >> 24) < 128)
                return false;
            a = 1;
            rgb = dc_device_color(dc, rgb);
        }
        if (a <= 0)
            return false;
        cairo_set_source_rgba(cr, GetRValue(rgb) / 255.0, GetGValue(rgb) / 255.0, GetBValue(rgb) / 255.0, a);
        return true;
    }

    bool set_brush(const GpBrush *b)
    {
        // A gradient on a monochrome DC is reduced to its first colour and then follows the same
        // alpha cut as a solid brush.
        if (!b->gradient || mono)
            return set_color(b->gradient ? b->color1 : b->color);
        cairo_pattern_t *p = cairo_pattern_create_linear(b->x1, b->y1, b->x2, b->y2);
        // The loop index doubles as the stop offset: 0 is the first end, 1 the second.
        for (int i = 0; i < 2; i++)
        {
            ARGB c = i ? b->color2 : b->color1;
            cairo_pattern_add_color_stop_rgba(p, i, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                                              (c & 0xFF) / 255.0, (c >> 24) / 255.0);
        }
        // Tile repeats and clamp extends the end colours; the remaining wrap modes all become a
        // mirrored repeat.
        cairo_extend_t extend = CAIRO_EXTEND_REPEAT;
        if (b->wrap == WrapModeClamp)
            extend = CAIRO_EXTEND_PAD;
        else if (b->wrap != WrapModeTile)
            extend = CAIRO_EXTEND_REFLECT;
        cairo_pattern_set_extend(p, extend);
        cairo_set_source(cr, p);
        // The context took its own reference in cairo_set_source, so this drops only ours.
        cairo_pattern_destroy(p);
        return true;
    }

    void set_pen(const GpPen *p)
    {
        // Cairo would draw nothing for a zero width, so one pixel is the thinnest line. The matrix
        // holds only a translation, so the width is in pixels.
        cairo_set_line_width(cr, std::max<double>(1.0, p->width));
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
        // Corners sharper than about 11 degrees are bevelled instead of growing a long spike.
        cairo_set_miter_limit(cr, 10.0);
    }

    // Paints the current path and keeps the surface opaque where it went.
    GpStatus finish(bool stroke)
    {
        double x0, y0, x1, y1;
        // The extents must be read before painting, because cairo_stroke and cairo_fill discard
        // the path.
        if (stroke)
            cairo_stroke_extents(cr, &x0, &y0, &x1, &y1);
        else
            cairo_fill_extents(cr, &x0, &y0, &x1, &y1);
        // Extents come back in logical coordinates. With only a translation in force, converting
        // two corners is enough and their order is kept.
        cairo_user_to_device(cr, &x0, &y0);
        cairo_user_to_device(cr, &x1, &y1);
        if (stroke)
            cairo_stroke(cr);
        else
            cairo_fill(cr);
        cairo_surface_flush(surface);
        if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
            return GenericError;
        // Rounded outwards with a pixel to spare on each side. With origin 0, a one-pixel line
        // from (10,10) to (20,10) spans 10.5 to 20.5 by 10 to 11, giving the rectangle 9, 9, 22,
        // 12.
        RECT touched{(LONG)std::floor(x0) - 1, (LONG)std::floor(y0) - 1, (LONG)std::ceil(x1) + 1,
                     (LONG)std::ceil(y1) + 1};
        mark_drawn(touched);
        return Ok;
    }

    // Takes surface coordinates and cuts them to clip_box first. Cairo leaves the top byte of an
    // RGB24 pixel undefined, so it is set to opaque here; colours are untouched, so covering too
    // many pixels does no harm.
    void mark_drawn(RECT touched)
    {
        if (!IntersectRect(&touched, &touched, &clip_box))
            return;
        surface_record *s = dc->surface;
        for (int y = touched.top; y < touched.bottom; y++)
        {
            // The same packed row layout as the stride given to cairo; the two must change
            // together.
            uint32_t *row = s->pixels.data() + (size_t)y * s->width;
            for (int x = touched.left; x < touched.right; x++)
                row[x] |= 0xFF000000u;
        }
        // Memory DCs have no window to tell. For others the window is checked first, and it learns
        // only of the part inside the clip.
        if (dc->kind != dc_memory && is_live_window(dc->hwnd))
            notify_surface_changed(dc->hwnd, touched);
    }
};

// One bad point refuses the whole call before any pixel changes. A count of zero passes, so
// callers check the count themselves.
template<typename T>
bool points_usable(const T *points, int count)
{
    for (int i = 0; i < count; i++)
    {
        if (!usable(points[i].X) || !usable(points[i].Y))
            return false;
    }
    return true;
}

// The count must already be checked: a negative one would turn into a huge size. Floats hold
// integers exactly up to 16777216, so no coordinate that usable accepts is rounded.
template<typename T>
std::vector<GpPointF> to_float(const T *points, int count)
{
    std::vector<GpPointF> out((size_t)count);
    for (int i = 0; i < count; i++)
        out[(size_t)i] = GpPointF{(REAL)points[i].X, (REAL)points[i].Y};
    return out;
}

// Needs at least one point. Closing gives the last corner a proper join, where merely drawing back
// to the start would leave two butt ends.
void path_polyline(cairo_t *cr, const GpPointF *points, int count, bool close)
{
    cairo_new_path(cr);
    cairo_move_to(cr, points[0].X, points[0].Y);
    for (int i = 1; i < count; i++)
        cairo_line_to(cr, points[i].X, points[i].Y);
    if (close)
        cairo_close_path(cr);
}

// The ellipse in the box, as a path in unscaled coordinates so that a pen keeps its width.
void path_ellipse(cairo_t *cr, double x, double y, double w, double h)
{
    cairo_new_path(cr);
    cairo_save(cr);
    cairo_translate(cr, x + w / 2, y + h / 2);
    // Both sides must be above zero, since a zero scale puts the context in an error state;
    // callers run normalise_box first. A 40 by 20 box at (10,10) becomes a unit circle centred on
    // (30,20), scaled by 20 and 10.
    cairo_scale(cr, w / 2, h / 2);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_close_path(cr);
    // The path is not part of the saved state, so this undoes the scale and keeps the ellipse.
    cairo_restore(cr);
}

// Checks the four numbers, not their sums; for rectangles the far corners are tested again by
// points_usable.
bool box_usable(REAL x, REAL y, REAL w, REAL h)
{
    return usable(x) && usable(y) && usable(w) && usable(h);
}

// Normalises a box with a negative side; false when it is empty.
bool normalise_box(REAL *x, REAL *y, REAL *w, REAL *h)
{
    // An x of 50 with width -20 becomes x 30 with width 20: the same area, measured from its left
    // edge.
    if (*w < 0)
    {
        *x += *w;
        *w = -*w;
    }
    if (*h < 0)
    {
        *y += *h;
        *h = -*h;
    }
    return *w > 0 && *h > 0;
}

// Shared end of all straight-line strokes. Arguments are checked before the DC is opened, so a bad
// call fails the same way even when the clip is empty.
GpStatus stroke_points(GpGraphics *g, GpPen *pen, const GpPointF *points, int count, bool close)
{
    if (!g || !pen || !points || count < 2)
        return InvalidParameter;
    if (!points_usable(points, count))
        return InvalidParameter;
    draw_context d;
    bool nothing;
    GpStatus st = d.open(g, &nothing);
    // When nothing would show, st is still Ok, so a transparent pen or an empty clip reports
    // success.
    if (st != Ok || nothing || !d.set_color(pen->color))
        return st;
    d.set_pen(pen);
    path_polyline(d.cr, points, count, close);
    return d.finish(true);
}

GpStatus fill_points(GpGraphics *g, GpBrush *brush, const GpPointF *points, int count, int fill_mode)
{
    if (!g || !brush || !points || count < 3 || (fill_mode != FillModeAlternate && fill_mode != FillModeWinding))
        return InvalidParameter;
    if (!points_usable(points, count))
        return InvalidParameter;
    draw_context d;
    bool nothing;
    GpStatus st = d.open(g, &nothing);
    if (st != Ok || nothing || !d.set_brush(brush))
        return st;
    // The modes differ where an outline overlaps itself: a five-pointed star drawn in one stroke
    // has a hole in the middle with alternate and is solid with winding.
    cairo_set_fill_rule(d.cr, fill_mode == FillModeWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    path_polyline(d.cr, points, count, true);
    return d.finish(false);
}

// Copies the value to the heap; the caller owns the result and releases it with GdipDeleteBrush.
GpStatus new_brush(GpBrush **out, const GpBrush &value)
{
    if (!out)
        return InvalidParameter;
    *out = new (std::nothrow) GpBrush(value);
    return *out ? Ok : OutOfMemory;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Graphics objects

GpStatus GdipCreateFromHDC(HDC hdc, GpGraphics **graphics)
{
    if (!graphics)
        return InvalidParameter;
    *graphics = nullptr;
    // The output is already null here, so a caller that ignores the status holds no stale pointer.
    if (!get_dc(hdc))
        return InvalidParameter;
    *graphics = new (std::nothrow) GpGraphics{hdc, UnitDisplay, SmoothingModeNone};
    return *graphics ? Ok : OutOfMemory;
}

// Frees the settings only and leaves the DC alone. Nothing is pending, because each drawing call
// paints before it returns.
GpStatus GdipDeleteGraphics(GpGraphics *graphics)
{
    if (!graphics)
        return InvalidParameter;
    delete graphics;
    return Ok;
}

GpStatus GdipSetPageUnit(GpGraphics *graphics, int unit)
{
    if (!graphics)
        return InvalidParameter;
    // Drawing applies no unit scale, so only the units that mean pixels here are accepted.
    if (unit != UnitPixel && unit != UnitDisplay)
        return unit == UnitWorld ? InvalidParameter : NotImplemented;
    graphics->unit = unit;
    return Ok;
}

GpStatus GdipGetPageUnit(GpGraphics *graphics, int *unit)
{
    if (!graphics || !unit)
        return InvalidParameter;
    *unit = graphics->unit;
    return Ok;
}

GpStatus GdipSetSmoothingMode(GpGraphics *graphics, int mode)
{
    if (!graphics || mode < SmoothingModeDefault || mode > SmoothingModeAntiAlias)
        return InvalidParameter;
    graphics->smoothing = mode;
    return Ok;
}

GpStatus GdipGetSmoothingMode(GpGraphics *graphics, int *mode)
{
    if (!graphics || !mode)
        return InvalidParameter;
    *mode = graphics->smoothing;
    return Ok;
}

GpStatus GdipGraphicsClear(GpGraphics *graphics, ARGB color)
{
    if (!graphics)
        return InvalidParameter;
    draw_context d;
    bool nothing;
    GpStatus st = d.open(graphics, &nothing);
    if (st != Ok || nothing)
        return st;
    // Clearing replaces: the surface has no alpha of its own, so a translucent colour ends
    // up over black, as it would on an opaque device.
    d.set_color(color | (d.mono ? 0xFF000000u : 0));
    // Replaces pixels instead of blending. For a fully transparent colour set_color sets no
    // source, and the context's default, opaque black, is painted.
    cairo_set_operator(d.cr, CAIRO_OPERATOR_SOURCE);
    cairo_reset_clip(d.cr);
    // The clip rectangles are in surface pixels; under the half-pixel shift their edges would cut
    // through pixels.
    cairo_identity_matrix(d.cr);
    for (const RECT &c : d.dc->clip.rects)
        cairo_rectangle(d.cr, c.left, c.top, c.right - c.left, c.bottom - c.top);
    cairo_clip(d.cr);
    cairo_paint(d.cr);
    cairo_surface_flush(d.surface);
    // The box may span gaps between clip rectangles. Pixels there only get their top byte set, as
    // their colour was not painted.
    d.mark_drawn(d.clip_box);
    return Ok;
}

// ---------------------------------------------------------------------------------------------
// Pens and brushes

GpStatus GdipCreatePen1(ARGB color, REAL width, int unit, GpPen **pen)
{
    if (!pen)
        return InvalidParameter;
    *pen = nullptr;
    // The unit is checked but not stored, as all three accepted ones give a width in pixels. NaN
    // needs the isfinite test because it is not below zero.
    if (!std::isfinite(width) || width < 0 || (unit != UnitPixel && unit != UnitWorld && unit != UnitDisplay))
        return InvalidParameter;
    *pen = new (std::nothrow) GpPen{color, width};
    return *pen ? Ok : OutOfMemory;
}

GpStatus GdipDeletePen(GpPen *pen)
{
    if (!pen)
        return InvalidParameter;
    delete pen;
    return Ok;
}

// Pens are read afresh by each drawing call, so a change affects later drawing only.
GpStatus GdipSetPenColor(GpPen *pen, ARGB color)
{
    if (!pen)
        return InvalidParameter;
    pen->color = color;
    return Ok;
}

GpStatus GdipGetPenColor(GpPen *pen, ARGB *color)
{
    if (!pen || !color)
        return InvalidParameter;
    *color = pen->color;
    return Ok;
}

GpStatus GdipSetPenWidth(GpPen *pen, REAL width)
{
    if (!pen || !std::isfinite(width) || width < 0)
        return InvalidParameter;
    pen->width = width;
    return Ok;
}

GpStatus GdipGetPenWidth(GpPen *pen, REAL *width)
{
    if (!pen || !width)
        return InvalidParameter;
    *width = pen->width;
    return Ok;
}

GpStatus GdipCreateSolidFill(ARGB color, GpSolidFill **brush)
{
    // Zero initialisation leaves gradient false, which is what makes this a solid brush.
    GpBrush b{};
    b.color = color;
    return new_brush(brush, b);
}

GpStatus GdipSetSolidFillColor(GpSolidFill *brush, ARGB color)
{
    // A gradient brush takes its colours from color1 and color2, so the solid colour calls refuse
    // it.
    if (!brush || brush->gradient)
        return InvalidParameter;
    brush->color = color;
    return Ok;
}

GpStatus GdipGetSolidFillColor(GpSolidFill *brush, ARGB *color)
{
    if (!brush || brush->gradient || !color)
        return InvalidParameter;
    *color = brush->color;
    return Ok;
}

GpStatus GdipCreateLineBrush(const GpPointF *point1, const GpPointF *point2, ARGB color1, ARGB color2, int wrap_mode,
                             GpLineGradient **brush)
{
    if (brush)
        *brush = nullptr;
    if (!point1 || !point2 || wrap_mode < WrapModeTile || wrap_mode > WrapModeClamp)
        return InvalidParameter;
    // Two equal ends are refused, since a gradient of zero length has no direction.
    if (!usable(point1->X) || !usable(point1->Y) || !usable(point2->X) || !usable(point2->Y) ||
        (point1->X == point2->X && point1->Y == point2->Y))
        return InvalidParameter;
    GpBrush b{};
    b.gradient = true;
    b.x1 = point1->X;
    b.y1 = point1->Y;
    b.x2 = point2->X;
    b.y2 = point2->Y;
    b.color1 = color1;
    b.color2 = color2;
    b.wrap = wrap_mode;
    return new_brush(brush, b);
}

GpStatus GdipCreateLineBrushI(const GpPoint *point1, const GpPoint *point2, ARGB color1, ARGB color2, int wrap_mode,
                              GpLineGradient **brush)
{
    if (!point1 || !point2)
        return InvalidParameter;
    GpPointF a{(REAL)point1->X, (REAL)point1->Y}, b{(REAL)point2->X, (REAL)point2->Y};
    return GdipCreateLineBrush(&a, &b, color1, color2, wrap_mode, brush);
}

GpStatus GdipCreateLineBrushFromRect(const GpRectF *rect, ARGB color1, ARGB color2, int mode, int wrap_mode,
                                     GpLineGradient **brush)
{
    if (!rect)
        return InvalidParameter;
    const REAL x = rect->X, y = rect->Y, r = rect->X + rect->Width, b = rect->Y + rect->Height;
    GpPointF p1{x, y}, p2;
    // The mode picks two corners of the box. For 100 by 50 at (10,20), forward diagonal runs from
    // (10,20) to (110,70) and backward from (110,20) to (10,70). A box with no extent along the
    // chosen direction gives equal ends and is refused later.
    switch (mode)
    {
    case LinearGradientModeHorizontal: p2 = GpPointF{r, y}; break;
    case LinearGradientModeVertical: p2 = GpPointF{x, b}; break;
    case LinearGradientModeForwardDiagonal: p2 = GpPointF{r, b}; break;
    case LinearGradientModeBackwardDiagonal:
        p1 = GpPointF{r, y};
        p2 = GpPointF{x, b};
        break;
    default:
        // This path never reaches GdipCreateLineBrush, so it has to clear the output itself.
        if (brush)
            *brush = nullptr;
        return InvalidParameter;
    }
    return GdipCreateLineBrush(&p1, &p2, color1, color2, wrap_mode, brush);
}

GpStatus GdipDeleteBrush(GpBrush *brush)
{
    if (!brush)
        return InvalidParameter;
    delete brush;
    return Ok;
}

// ---------------------------------------------------------------------------------------------
// Shapes

GpStatus GdipDrawLine(GpGraphics *graphics, GpPen *pen, REAL x1, REAL y1, REAL x2, REAL y2)
{
    GpPointF p[2] = {{x1, y1}, {x2, y2}};
    return stroke_points(graphics, pen, p, 2, false);
}

GpStatus GdipDrawLineI(GpGraphics *graphics, GpPen *pen, INT x1, INT y1, INT x2, INT y2)
{
    return GdipDrawLine(graphics, pen, (REAL)x1, (REAL)y1, (REAL)x2, (REAL)y2);
}

GpStatus GdipDrawLines(GpGraphics *graphics, GpPen *pen, const GpPointF *points, INT count)
{
    return stroke_points(graphics, pen, points, count, false);
}

GpStatus GdipDrawLinesI(GpGraphics *graphics, GpPen *pen, const GpPoint *points, INT count)
{
    // Must come before to_float, which reads the points and sizes its vector from the count.
    if (!points || count < 2)
        return InvalidParameter;
    std::vector<GpPointF> f = to_float(points, count);
    return stroke_points(graphics, pen, f.data(), count, false);
}

GpStatus GdipDrawPolygon(GpGraphics *graphics, GpPen *pen, const GpPointF *points, INT count)
{
    return stroke_points(graphics, pen, points, count, true);
}

GpStatus GdipDrawPolygonI(GpGraphics *graphics, GpPen *pen, const GpPoint *points, INT count)
{
    if (!points || count < 2)
        return InvalidParameter;
    std::vector<GpPointF> f = to_float(points, count);
    return stroke_points(graphics, pen, f.data(), count, true);
}

GpStatus GdipFillPolygon(GpGraphics *graphics, GpBrush *brush, const GpPointF *points, INT count, int fill_mode)
{
    return fill_points(graphics, brush, points, count, fill_mode);
}

GpStatus GdipFillPolygonI(GpGraphics *graphics, GpBrush *brush, const GpPoint *points, INT count, int fill_mode)
{
    if (!points || count < 3)
        return InvalidParameter;
    std::vector<GpPointF> f = to_float(points, count);
    return fill_points(graphics, brush, f.data(), count, fill_mode);
}

GpStatus GdipFillPolygon2(GpGraphics *graphics, GpBrush *brush, const GpPointF *points, INT count)
{
    return fill_points(graphics, brush, points, count, FillModeAlternate);
}

GpStatus GdipFillPolygon2I(GpGraphics *graphics, GpBrush *brush, const GpPoint *points, INT count)
{
    return GdipFillPolygonI(graphics, brush, points, count, FillModeAlternate);
}

GpStatus GdipDrawRectangle(GpGraphics *graphics, GpPen *pen, REAL x, REAL y, REAL width, REAL height)
{
    if (!box_usable(x, y, width, height))
        return InvalidParameter;
    // A negative side needs no normalising, as the outline is the same either way round. The
    // stroke includes the far edge: unsmoothed, width 40 at x = 10 with a one-pixel pen covers
    // columns 10 to 50, with origin 0.
    GpPointF p[4] = {{x, y}, {x + width, y}, {x + width, y + height}, {x, y + height}};
    return stroke_points(graphics, pen, p, 4, true);
}

GpStatus GdipDrawRectangleI(GpGraphics *graphics, GpPen *pen, INT x, INT y, INT width, INT height)
{
    return GdipDrawRectangle(graphics, pen, (REAL)x, (REAL)y, (REAL)width, (REAL)height);
}

GpStatus GdipFillRectangle(GpGraphics *graphics, GpBrush *brush, REAL x, REAL y, REAL width, REAL height)
{
    // The pointers are tested here because an empty box returns Ok before fill_points could test
    // them.
    if (!graphics || !brush || !box_usable(x, y, width, height))
        return InvalidParameter;
    if (!normalise_box(&x, &y, &width, &height))
        return Ok;
    // The edges fall on pixel centres, so with smoothing the border pixels are half covered: x
    // from 10 to 50 half fills columns 10 and 50, with origin 0.
    GpPointF p[4] = {{x, y}, {x + width, y}, {x + width, y + height}, {x, y + height}};
    return fill_points(graphics, brush, p, 4, FillModeAlternate);
}

GpStatus GdipFillRectangleI(GpGraphics *graphics, GpBrush *brush, INT x, INT y, INT width, INT height)
{
    return GdipFillRectangle(graphics, brush, (REAL)x, (REAL)y, (REAL)width, (REAL)height);
}

GpStatus GdipDrawEllipse(GpGraphics *graphics, GpPen *pen, REAL x, REAL y, REAL width, REAL height)
{
    if (!graphics || !pen || !box_usable(x, y, width, height))
        return InvalidParameter;
    // An ellipse with a zero side draws nothing and succeeds, which also keeps a zero scale out of
    // path_ellipse.
    if (!normalise_box(&x, &y, &width, &height))
        return Ok;
    draw_context d;
    bool nothing;
    GpStatus st = d.open(graphics, &nothing);
    if (st != Ok || nothing || !d.set_color(pen->color))
        return st;
    d.set_pen(pen);
    path_ellipse(d.cr, x, y, width, height);
    return d.finish(true);
}

GpStatus GdipDrawEllipseI(GpGraphics *graphics, GpPen *pen, INT x, INT y, INT width, INT height)
{
    return GdipDrawEllipse(graphics, pen, (REAL)x, (REAL)y, (REAL)width, (REAL)height);
}

GpStatus GdipFillEllipse(GpGraphics *graphics, GpBrush *brush, REAL x, REAL y, REAL width, REAL height)
{
    if (!graphics || !brush || !box_usable(x, y, width, height))
        return InvalidParameter;
    if (!normalise_box(&x, &y, &width, &height))
        return Ok;
    draw_context d;
    bool nothing;
    GpStatus st = d.open(graphics, &nothing);
    if (st != Ok || nothing || !d.set_brush(brush))
        return st;
    // The fill rule is left at cairo's default, as a single closed curve that never crosses itself
    // fills the same under either.
    path_ellipse(d.cr, x, y, width, height);
    return d.finish(false);
}

GpStatus GdipFillEllipseI(GpGraphics *graphics, GpBrush *brush, INT x, INT y, INT width, INT height)
{
    return GdipFillEllipse(graphics, brush, (REAL)x, (REAL)y, (REAL)width, (REAL)height);
}
