// Pens, raster operations, lines and shapes, regions and clipping on device contexts.
#include <algorithm>
#include <cmath>
#include <new>

#include "platform/win/win_internal.h"

namespace
{
// Coordinates beyond this are pulled in so that a wild point cannot make a line endless.
const int coordinate_limit = 1 << 20;

uint32_t colorref_to_pixel(COLORREF c)
{
    // COLORREF keeps red in the low byte while surface pixels keep blue there, so the channels are
    // reordered: RGB(255, 0, 0) is 0x000000FF and becomes 0xFFFF0000.
    return 0xFF000000u | ((uint32_t)GetRValue(c) << 16) | ((uint32_t)GetGValue(c) << 8) | GetBValue(c);
}

int clamp_coordinate(long long v)
{
    // Callers add the DC origin in long long first, so the sum cannot overflow an int before it is
    // limited to -1048576..1048576.
    return (int)std::clamp<long long>(v, -coordinate_limit, coordinate_limit);
}

bool is_monochrome(const dc_record *dc)
{
    return dc->kind == dc_memory && dc->bitmap && dc->bitmap->bits_per_pixel == 1;
}

COLORREF pen_color(const dc_record *dc)
{
    // The stock DC_PEN is recognised by its handle and takes its colour from the DC, so
    // SetDCPenColor acts without a new pen being selected. With no pen at all the colour is black.
    if (dc->pen == (HPEN)GetStockObject(DC_PEN))
        return dc->dc_pen_color;
    return dc->pen ? dc->pen->color : 0;
}

bool pen_visible(const dc_record *dc)
{
    return dc->pen && dc->pen->style != PS_NULL;
}

int pen_width(const dc_record *dc)
{
    // CreatePen lets a width of 0 through, and it is drawn here as one pixel.
    return dc->pen ? std::max(1, dc->pen->width) : 1;
}

bool brush_of(const dc_record *dc, COLORREF *color)
{
    // A false result means there is nothing to fill with, and the shape functions then leave the
    // interior untouched. The stock DC_BRUSH takes its colour from the DC, like DC_PEN above.
    if (dc->brush == (HBRUSH)GetStockObject(DC_BRUSH))
    {
        *color = dc->dc_brush_color;
        return true;
    }
    return get_brush_color(dc->brush, color);
}

// One pixel written with a binary raster operation.  Alpha stays opaque.
inline uint32_t apply_rop2(int rop, uint32_t dst, uint32_t pen)
{
    // Only the 24 colour bits take part. The inversions below also set the top byte, which the
    // final mask removes: R2_NOT on 0xFF112233 gives 0xFFEEDDCC.
    uint32_t d = dst & 0xFFFFFF, p = pen & 0xFFFFFF, r;
    switch (rop)
    {
    case R2_BLACK: r = 0; break;
    case 2: // R2_NOTMERGEPEN
        r = ~(d | p);
        break;
    case 3: // R2_MASKNOTPEN
        r = d & ~p;
        break;
    case 4: // R2_NOTCOPYPEN
        r = ~p;
        break;
    case 5: // R2_MASKPENNOT
        r = p & ~d;
        break;
    case R2_NOT: r = ~d; break;
    case R2_XORPEN: r = d ^ p; break;
    case 8: // R2_NOTMASKPEN
        r = ~(d & p);
        break;
    case 9: // R2_MASKPEN
        r = d & p;
        break;
    case R2_NOTXORPEN: r = ~(d ^ p); break;
    case R2_NOP: r = d; break;
    case 12: // R2_MERGENOTPEN
        r = d | ~p;
        break;
    case 14: // R2_MERGEPENNOT
        r = p | ~d;
        break;
    case 15: // R2_MERGEPEN
        r = d | p;
        break;
    case R2_WHITE: r = 0xFFFFFF; break;
    // R2_COPYPEN lands here, as does a value outside the known range.
    default: r = p; break;
    }
    return 0xFF000000u | (r & 0xFFFFFF);
}

// Pixels a shape covers, in surface coordinates, inside a box already cut to the clip bounds:
// 1 for the pen, 2 for the brush.  Building the whole shape first lets an XOR pen touch every
// pixel once.
struct shape_mask
{
    RECT box{};
    int width = 0;
    std::vector<uint8_t> bits;

    bool init(const dc_record *dc, RECT shape)
    {
        if (!dc->surface)
            return false;
        // The box is cut to both the clip bounds and the surface. apply_mask indexes the pixels
        // without a check of its own, so it depends on this step.
        RECT bounds = region_bounds(dc->clip);
        RECT s{0, 0, dc->surface->width, dc->surface->height};
        IntersectRect(&bounds, &bounds, &s);
        // False means that no pixel can be touched, and the callers stop before drawing or
        // notifying.
        if (!IntersectRect(&box, &shape, &bounds))
            return false;
        width = box.right - box.left;
        try
        {
            // Every cell starts at 0, which apply_mask reads as "leave the pixel alone". If the
            // memory cannot be had, the shape is skipped as if it were clipped away.
            bits.assign((size_t)width * (box.bottom - box.top), 0);
        }
        catch (const std::bad_alloc &)
        {
            return false;
        }
        return true;
    }
    void set(int x, int y, uint8_t v)
    {
        // Points outside the box are dropped, so callers may plot a shape without clipping it
        // first.
        if (x >= box.left && x < box.right && y >= box.top && y < box.bottom)
            bits[(size_t)(y - box.top) * width + (x - box.left)] = v;
    }
    // Covers x0 up to but not including x1; an empty or reversed range writes nothing. With
    // keep_pen set, cells already marked 1 stay with the pen, which lets a fill run after its
    // outline.
    void span(int y, int x0, int x1, uint8_t v, bool keep_pen)
    {
        if (y < box.top || y >= box.bottom)
            return;
        x0 = std::max(x0, (int)box.left);
        x1 = std::min(x1, (int)box.right);
        uint8_t *row = bits.data() + (size_t)(y - box.top) * width;
        for (int x = x0; x < x1; x++)
        {
            if (!keep_pen || row[x - box.left] != 1)
                row[x - box.left] = v;
        }
    }
};

void apply_mask(dc_record *dc, const shape_mask &m, COLORREF pen, COLORREF brush)
{
    uint32_t p = colorref_to_pixel(dc_device_color(dc, pen)), b = colorref_to_pixel(dc_device_color(dc, brush));
    int rop = dc->rop2;
    surface_record *s = dc->surface;
    // The mask box spans the bounds of the whole clip, gaps included, so the clip rectangles are
    // applied again here. They must not overlap: a pixel in two of them would pass through the
    // raster operation twice, and R2_NOT or R2_XORPEN would undo itself.
    for (const RECT &c : dc->clip.rects)
    {
        RECT i;
        if (!IntersectRect(&i, &c, &m.box))
            continue;
        for (int y = i.top; y < i.bottom; y++)
        {
            // Moved back by box.left so that the mask row takes the same surface x as the pixel
            // row.
            const uint8_t *mrow = m.bits.data() + (size_t)(y - m.box.top) * m.width - m.box.left;
            uint32_t *row = s->pixels.data() + (size_t)y * s->width;
            for (int x = i.left; x < i.right; x++)
            {
                if (mrow[x])
                    row[x] = apply_rop2(rop, row[x], mrow[x] == 1 ? p : b);
            }
        }
    }
}

void notify_dc(dc_record *dc, const RECT &surface_rect)
{
    // A memory DC has no window to refresh, and the window of another DC may already be gone. The
    // rectangle is in surface coordinates, not relative to the DC origin.
    if (dc->kind != dc_memory && is_live_window(dc->hwnd))
        notify_surface_changed(dc->hwnd, surface_rect);
}

// A line of the pen into the mask, surface coordinates, last point left out.
void plot_line(shape_mask &m, int x0, int y0, int x1, int y1, int width)
{
    // Bresenham's method with dy held negative, so one error term serves all directions. From
    // (0,0) to (4,2) it starts with err = 2 and marks (0,0), (1,1), (2,1) and (3,2).
    int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    // Offsets of the square stamped at each step. Width 3 gives -1..1; an even width puts the
    // extra pixel to the right and below, so 4 gives -1..2.
    int lo = -(width - 1) / 2, hi = width / 2;
    // Equal end points mark nothing. Since to_surface limits both ends, the loop takes at most
    // 2097152 steps.
    while (x0 != x1 || y0 != y1)
    {
        if (width == 1)
            m.set(x0, y0, 1);
        else
        {
            for (int y = y0 + lo; y <= y0 + hi; y++)
                m.span(y, x0 + lo, x0 + hi + 1, 1, false);
        }
        int e2 = 2 * err;
        if (e2 >= dy)
        {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx)
        {
            err += dx;
            y0 += sy;
        }
    }
}

RECT points_bounds(const POINT *pts, int count, int margin)
{
    // Reads the first point unconditionally, so count must be at least 1. Each point counts as a
    // full pixel, hence the + 1, and the margin leaves room for the square plot_line stamps around
    // it.
    RECT b{pts[0].x, pts[0].y, pts[0].x + 1, pts[0].y + 1};
    for (int i = 1; i < count; i++)
    {
        b.left = std::min(b.left, pts[i].x);
        b.top = std::min(b.top, pts[i].y);
        b.right = std::max(b.right, pts[i].x + 1);
        b.bottom = std::max(b.bottom, pts[i].y + 1);
    }
    InflateRect(&b, margin, margin);
    return b;
}

std::vector<POINT> to_surface(const dc_record *dc, const POINT *pts, int count)
{
    std::vector<POINT> out((size_t)count);
    for (int i = 0; i < count; i++)
        out[(size_t)i] = POINT{clamp_coordinate((long long)pts[i].x + dc->origin.x),
                               clamp_coordinate((long long)pts[i].y + dc->origin.y)};
    return out;
}

// Fills a polygon by pixel centres (a centre on a left or top edge is inside).
void fill_polygon(shape_mask &m, const std::vector<POINT> &pts, int mode, uint8_t v)
{
    size_t n = pts.size();
    std::vector<std::pair<double, int>> xs;
    for (int y = m.box.top; y < m.box.bottom; y++)
    {
        // Vertices have whole coordinates, so a row centre never passes exactly through one, and
        // no corner is counted twice.
        double cy = y + 0.5;
        xs.clear();
        for (size_t i = 0; i < n; i++)
        {
            POINT a = pts[i], b = pts[(i + 1) % n];
            // A horizontal edge crosses no row centre, and it would divide by zero in the x
            // formula below.
            if (a.y == b.y)
                continue;
            // The direction must be taken before the swap, because the winding count needs to know
            // which way the edge originally ran.
            int dir = a.y < b.y ? 1 : -1;
            if (a.y > b.y)
                std::swap(a, b);
            if (cy < a.y || cy >= b.y)
                continue;
            // Where the edge meets the row centre. For an edge from (0,0) to (4,8), row 2 has cy =
            // 2.5 and x = 1.25.
            double x = a.x + (cy - a.y) * (double)(b.x - a.x) / (double)(b.y - a.y);
            xs.push_back({x, dir});
        }
        std::sort(xs.begin(), xs.end());
        int winding = 0;
        for (size_t i = 0; i + 1 < xs.size(); i++)
        {
            winding += xs[i].second;
            // Looks at the gap between crossing i and the next one. With directions 1, 1, -1, -1
            // the winding is 1, 2, 1 and WINDING fills all three gaps, while ALTERNATE fills the
            // first and third and leaves the middle open.
            bool inside = mode == WINDING ? winding != 0 : (i % 2) == 0;
            if (!inside)
                continue;
            // Gives the first pixel whose centre is at or right of the crossing. Crossings at 2.5
            // and 5.5 become 2 and 5, so pixels 2, 3 and 4 are filled and two shapes sharing an
            // edge do not both claim a pixel.
            int x0 = (int)std::ceil(xs[i].first - 0.5), x1 = (int)std::ceil(xs[i + 1].first - 0.5);
            m.span(y, x0, x1, v, true);
        }
    }
}
} // namespace

COLORREF dc_device_color(const dc_record *dc, COLORREF color)
{
    if (!dc || !is_monochrome(dc))
        return color & 0xFFFFFF;
    int sum = GetRValue(color) + GetGValue(color) + GetBValue(color);
    // A one-bit bitmap holds just black and white, so the channel sum decides: RGB(200, 100, 90)
    // adds up to 390 and turns white, RGB(255, 64, 64) gives 383 and turns black.
    return sum >= 3 * 128 ? RGB(255, 255, 255) : RGB(0, 0, 0);
}

// ---------------------------------------------------------------------------------------------
// Pens and DC state

HPEN CreatePen(int style, int width, COLORREF color)
{
    gdi_object_record *p = new gdi_object_record;
    p->kind = 2;
    p->style = style;
    p->width = std::clamp(width, 0, 4096);
    p->color = color & 0xFFFFFF;
    register_gdi_object(p);
    return p;
}

int SetROP2(HDC hdc, int rop2)
{
    dc_record *dc = get_dc(hdc);
    // Valid modes start at R2_BLACK, which is 1, so a return of 0 cannot be mistaken for a
    // previous mode.
    if (!dc || rop2 < R2_BLACK || rop2 > R2_WHITE)
        return 0;
    int old = dc->rop2;
    dc->rop2 = rop2;
    return old;
}

int GetROP2(HDC hdc)
{
    dc_record *dc = get_dc(hdc);
    return dc ? dc->rop2 : 0;
}

int SetPolyFillMode(HDC hdc, int mode)
{
    dc_record *dc = get_dc(hdc);
    if (!dc || (mode != ALTERNATE && mode != WINDING))
        return 0;
    int old = dc->poly_fill_mode;
    dc->poly_fill_mode = mode;
    return old;
}

COLORREF SetDCBrushColor(HDC hdc, COLORREF color)
{
    dc_record *dc = get_dc(hdc);
    if (!dc)
        return CLR_INVALID;
    COLORREF old = dc->dc_brush_color;
    // Stored whichever brush is selected; brush_of reads it once the stock DC_BRUSH is the current
    // one.
    dc->dc_brush_color = color & 0xFFFFFF;
    return old;
}

COLORREF SetDCPenColor(HDC hdc, COLORREF color)
{
    dc_record *dc = get_dc(hdc);
    if (!dc)
        return CLR_INVALID;
    COLORREF old = dc->dc_pen_color;
    dc->dc_pen_color = color & 0xFFFFFF;
    return old;
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type)
{
    dc_record *dc = get_dc(hdc);
    if (!dc)
        return nullptr;
    switch (type)
    {
    case OBJ_PEN: return dc->pen;
    case OBJ_BRUSH: return dc->brush;
    case OBJ_FONT: return dc->font;
    case OBJ_BITMAP: return dc->bitmap;
    }
    return nullptr;
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color)
{
    dc_record *dc = get_dc(hdc);
    if (!dc || !dc->surface)
        return CLR_INVALID;
    POINT p{clamp_coordinate((long long)x + dc->origin.x), clamp_coordinate((long long)y + dc->origin.y)};
    color = dc_device_color(dc, color);
    // The pixel is stored directly, without the DC's raster operation. The result is the colour
    // after device conversion, so a monochrome bitmap reports black or white, and a clipped point
    // reports CLR_INVALID.
    for (const RECT &r : dc->clip.rects)
    {
        if (PtInRect(&r, p) && p.x < dc->surface->width && p.y < dc->surface->height)
        {
            dc->surface->pixels[(size_t)p.y * dc->surface->width + p.x] = colorref_to_pixel(color);
            notify_dc(dc, RECT{p.x, p.y, p.x + 1, p.y + 1});
            return color;
        }
    }
    return CLR_INVALID;
}

// ---------------------------------------------------------------------------------------------
// Lines and shapes

BOOL MoveToEx(HDC hdc, int x, int y, POINT *old)
{
    dc_record *dc = get_dc(hdc);
    if (!dc)
    {
        if (old)
            *old = POINT{};
        return FALSE;
    }
    if (old)
        *old = dc->position;
    // Kept relative to the DC origin, which is added only when a line is drawn.
    dc->position = POINT{x, y};
    return TRUE;
}

namespace
{

void draw_polyline(dc_record *dc, const POINT *points, int count)
{
    if (!pen_visible(dc) || count < 2)
        return;
    std::vector<POINT> pts = to_surface(dc, points, count);
    int w = pen_width(dc);
    shape_mask m;
    if (!m.init(dc, points_bounds(pts.data(), count, w)))
        return;
    // All segments go into one mask, so a joint is combined with the surface once even under an
    // XOR pen. Each segment omits its last point and the next one starts there, so a thin open
    // line lacks just its final pixel.
    for (int i = 0; i + 1 < count; i++)
        plot_line(m, pts[(size_t)i].x, pts[(size_t)i].y, pts[(size_t)i + 1].x, pts[(size_t)i + 1].y, w);
    apply_mask(dc, m, pen_color(dc), 0);
    notify_dc(dc, m.box);
}

} // namespace

BOOL LineTo(HDC hdc, int x, int y)
{
    dc_record *dc = get_dc(hdc);
    if (!dc)
        return FALSE;
    POINT pts[2] = {dc->position, POINT{x, y}};
    draw_polyline(dc, pts, 2);
    // The position advances even if the pen is PS_NULL or the line was clipped away.
    dc->position = pts[1];
    return TRUE;
}

BOOL Polyline(HDC hdc, const POINT *points, int count)
{
    dc_record *dc = get_dc(hdc);
    if (!dc || !points || count < 2)
        return FALSE;
    draw_polyline(dc, points, count);
    return TRUE;
}

namespace
{

// The surface rectangle of a rectangle or ellipse, with its fill and whether a pen draws.
RECT shape_bounds(const dc_record *dc, int left, int top, int right, int bottom, bool *fill, COLORREF *brush, bool *pen)
{
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    RECT r{clamp_coordinate((long long)left + dc->origin.x), clamp_coordinate((long long)top + dc->origin.y),
           clamp_coordinate((long long)right + dc->origin.x), clamp_coordinate((long long)bottom + dc->origin.y)};
    *brush = 0;
    *fill = brush_of(dc, brush);
    *pen = pen_visible(dc);
    // Rectangle(0, 0, 10, 10) then covers 9 by 9 pixels. A shape one pixel wide becomes empty, and
    // the callers draw nothing.
    if (!*pen)
    {
        // Without a pen the fill stops one pixel short on the right and bottom.
        r.right--;
        r.bottom--;
    }
    return r;
}

} // namespace

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom)
{
    dc_record *dc = get_dc(hdc);
    if (!dc)
        return FALSE;
    COLORREF brush;
    bool fill, pen;
    RECT r = shape_bounds(dc, left, top, right, bottom, &fill, &brush, &pen);
    shape_mask m;
    if (IsRectEmpty(&r) || !m.init(dc, r))
        return TRUE;
    // The border lies wholly inside the rectangle, so its width is held to the shorter side. A pen
    // of 10 on a 6 by 8 rectangle becomes 6, and the border fills it entirely.
    int w = pen ? std::min(pen_width(dc), (int)std::min(r.right - r.left, r.bottom - r.top)) : 0;
    for (int y = r.top; y < r.bottom; y++)
    {
        bool edge_row = y < r.top + w || y >= r.bottom - w;
        if (edge_row)
            m.span(y, r.left, r.right, 1, false);
        else
        {
            if (w)
            {
                m.span(y, r.left, r.left + w, 1, false);
                m.span(y, r.right - w, r.right, 1, false);
            }
            if (fill)
                m.span(y, r.left + w, r.right - w, 2, false);
        }
    }
    apply_mask(dc, m, pen_color(dc), brush);
    notify_dc(dc, m.box);
    return TRUE;
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom)
{
    dc_record *dc = get_dc(hdc);
    if (!dc)
        return FALSE;
    COLORREF brush;
    bool fill, pen;
    RECT r = shape_bounds(dc, left, top, right, bottom, &fill, &brush, &pen);
    shape_mask m;
    if (IsRectEmpty(&r) || !m.init(dc, r))
        return TRUE;
    // Pixel centres inside the ellipse that touches the rectangle's outer pixels, one span per
    // row; the pen takes the inside pixels next to an outside one, or a band of its width.
    double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
    // Yields the half-open range of pixels in row y whose centres lie inside an ellipse of radii a
    // and b, or an empty range if the row misses it. In a 4 by 4 box at the origin, row 0 gives
    // 1..3 and row 1 gives 0..4.
    auto row_span = [&](int y, double a, double b, int *x0, int *x1)
    {
        double dy = y + 0.5 - cy;
        if (a <= 0 || b <= 0 || std::fabs(dy) >= b)
        {
            *x0 = *x1 = 0;
            return;
        }
        double half = a * std::sqrt(1.0 - (dy * dy) / (b * b));
        *x0 = (int)std::ceil(cx - half - 0.5);
        *x1 = std::max(*x0, (int)std::ceil(cx + half - 0.5));
    };
    double a = (r.right - r.left) / 2.0, b = (r.bottom - r.top) / 2.0;
    int w = pen ? pen_width(dc) : 0;
    for (int y = m.box.top; y < m.box.bottom; y++)
    {
        int x0, x1;
        row_span(y, a, b, &x0, &x1);
        if (x0 >= x1)
            continue;
        int i0 = x0, i1 = x1; // the brush's part
        if (w == 1)
        {
            int u0, u1, d0, d1;
            row_span(y - 1, a, b, &u0, &u1);
            row_span(y + 1, a, b, &d0, &d1);
            // With no ellipse row above or below, every pixel here borders the outside. Setting
            // both ends to x0 hands the whole row to the pen.
            if (u0 >= u1 || d0 >= d1)
                i0 = i1 = x0;
            else
            {
                // A brush pixel needs inside neighbours on all four sides. In the 4 by 4 example,
                // row 1 spans 0..4 and the row above 1..3, so the brush gets 1..3 and the pen gets
                // pixels 0 and 3.
                i0 = std::min(x1, std::max({x0 + 1, u0, d0}));
                i1 = std::max(i0, std::min({x1 - 1, u1, d1}));
            }
        }
        else if (w > 1)
        {
            row_span(y, a - w, b - w, &i0, &i1);
            // row_span reports an empty row as 0, 0. Used as it is, the second pen span would
            // begin at x = 0 instead of at the ellipse's own edge.
            if (i0 >= i1)
                i0 = i1 = x0;
        }
        if (w)
        {
            m.span(y, x0, i0, 1, false);
            m.span(y, i1, x1, 1, false);
        }
        if (fill)
            m.span(y, i0, i1, 2, false);
    }
    apply_mask(dc, m, pen_color(dc), brush);
    notify_dc(dc, m.box);
    return TRUE;
}

BOOL Polygon(HDC hdc, const POINT *points, int count)
{
    dc_record *dc = get_dc(hdc);
    if (!dc || !points || count < 2)
        return FALSE;
    std::vector<POINT> pts = to_surface(dc, points, count);
    int w = pen_visible(dc) ? pen_width(dc) : 0;
    shape_mask m;
    if (!m.init(dc, points_bounds(pts.data(), count, w)))
        return TRUE;
    // The outline has to be in the mask before the fill, since fill_polygon keeps the cells it
    // finds marked 1. The index wraps round to close the figure from the last point to the first.
    if (w)
    {
        for (int i = 0; i < count; i++)
        {
            const POINT &a = pts[(size_t)i];
            const POINT &b = pts[(size_t)(i + 1) % pts.size()];
            plot_line(m, a.x, a.y, b.x, b.y, w);
        }
    }
    COLORREF brush = 0;
    if (brush_of(dc, &brush))
        fill_polygon(m, pts, dc->poly_fill_mode, 2);
    apply_mask(dc, m, pen_color(dc), brush);
    notify_dc(dc, m.box);
    return TRUE;
}

int FrameRect(HDC hdc, const RECT *rect, HBRUSH brush)
{
    if (!rect || rect->right <= rect->left || rect->bottom <= rect->top)
        return 0;
    RECT edges[4] = {{rect->left, rect->top, rect->right, rect->top + 1},
                     {rect->left, rect->bottom - 1, rect->right, rect->bottom},
                     {rect->left, rect->top, rect->left + 1, rect->bottom},
                     {rect->right - 1, rect->top, rect->right, rect->bottom}};
    int ok = 1;
    // The frame is one pixel thick and lies inside the rectangle. The remaining edges are still
    // filled after one fails, and the result is then 0.
    for (const RECT &e : edges)
        ok &= FillRect(hdc, &e, brush);
    return ok;
}

BOOL InvertRect(HDC hdc, const RECT *rect)
{
    dc_record *dc = get_dc(hdc);
    if (!dc || !rect)
        return FALSE;
    RECT r = *rect;
    OffsetRect(&r, dc->origin.x, dc->origin.y);
    shape_mask m;
    if (!m.init(dc, r))
        return TRUE;
    std::fill(m.bits.begin(), m.bits.end(), 1);
    int rop = dc->rop2;
    // apply_mask takes the operation from the DC, so R2_NOT is set for this call only and the
    // caller's mode is put back. It ignores the pen colour, and inverting twice restores the
    // pixels.
    dc->rop2 = R2_NOT;
    apply_mask(dc, m, 0, 0);
    dc->rop2 = rop;
    notify_dc(dc, m.box);
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Regions and clipping

namespace
{

gdi_object_record *get_region(HRGN region)
{
    // The handle is checked before its kind is read, so an unregistered pointer is not followed.
    return is_gdi_object(region) && region->kind == 5 ? region : nullptr;
}

int region_kind(const rect_region &r)
{
    // Goes by the number of stored rectangles, not the outline: a plain rectangle held in two
    // pieces counts as COMPLEXREGION.
    return r.rects.empty() ? NULLREGION : r.rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

} // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom)
{
    gdi_object_record *r = new gdi_object_record;
    r->kind = 5;
    region_add_rect(r->region,
                    RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)});
    register_gdi_object(r);
    return r;
}

HRGN CreateRectRgnIndirect(const RECT *rect)
{
    if (!rect)
        return nullptr;
    return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

namespace
{

rect_region region_intersection(const rect_region &a, const rect_region &b)
{
    rect_region out;
    for (const RECT &r : b.rects)
    {
        // Each rectangle of b cuts its own copy of a. The pieces are appended without merging and
        // stay disjoint as long as both inputs are.
        rect_region piece = a;
        region_intersect_rect(piece, r);
        for (const RECT &p : piece.rects)
            out.rects.push_back(p);
    }
    return out;
}

rect_region region_difference(const rect_region &a, const rect_region &b)
{
    rect_region out = a;
    for (const RECT &r : b.rects)
        region_subtract_rect(out, r);
    return out;
}

} // namespace

int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode)
{
    gdi_object_record *d = get_region(dest);
    gdi_object_record *a = get_region(src1);
    gdi_object_record *b = get_region(src2);
    if (!d || !a || (mode != RGN_COPY && !b))
        return RGN_ERROR;
    // The result is built apart from the operands, so dest may also be one of the sources, and an
    // unknown mode leaves it unchanged.
    rect_region out;
    switch (mode)
    {
    case RGN_COPY: out = a->region; break;
    case RGN_AND: out = region_intersection(a->region, b->region); break;
    case RGN_OR:
        out = a->region;
        for (const RECT &r : b->region.rects)
            region_add_rect(out, r);
        break;
    case RGN_DIFF: out = region_difference(a->region, b->region); break;
    case RGN_XOR:
        // The two differences cannot overlap, so the second is simply appended. Spans 0..10 and
        // 5..15 of equal height leave 0..5 and 10..15.
        out = region_difference(a->region, b->region);
        for (const RECT &r : region_difference(b->region, a->region).rects)
            out.rects.push_back(r);
        break;
    default: return RGN_ERROR;
    }
    d->region = out;
    return region_kind(out);
}

BOOL PtInRegion(HRGN region, int x, int y)
{
    gdi_object_record *r = get_region(region);
    if (!r)
        return FALSE;
    POINT p{x, y};
    for (const RECT &rc : r->region.rects)
    {
        if (PtInRect(&rc, p))
            return TRUE;
    }
    return FALSE;
}

int GetRgnBox(HRGN region, RECT *rect)
{
    gdi_object_record *r = get_region(region);
    if (!r || !rect)
        return RGN_ERROR;
    *rect = region_bounds(r->region);
    return region_kind(r->region);
}

namespace
{

void save_visible(dc_record *dc)
{
    // Only the first clip change saves the original area; later calls must not overwrite it with
    // an already narrowed clip.
    if (!dc->has_user_clip)
    {
        dc->visible = dc->clip;
        dc->has_user_clip = true;
    }
}

} // namespace

int SelectClipRgn(HDC hdc, HRGN region)
{
    dc_record *dc = get_dc(hdc);
    if (!dc)
        return RGN_ERROR;
    if (!region)
    {
        // A null region drops the user's clipping and brings back the area saved by save_visible.
        if (dc->has_user_clip)
            dc->clip = dc->visible;
        dc->has_user_clip = false;
        return region_kind(dc->clip);
    }
    gdi_object_record *r = get_region(region);
    if (!r)
        return RGN_ERROR;
    save_visible(dc);
    // A copy is moved to surface coordinates, so the caller's region keeps its own.
    rect_region moved = r->region;
    region_offset(moved, dc->origin.x, dc->origin.y);
    // Starts from the saved visible area, not the current clip, so a new selection replaces the
    // previous one yet cannot reach beyond what the DC may draw on.
    dc->clip = region_intersection(dc->visible, moved);
    return region_kind(dc->clip);
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom)
{
    dc_record *dc = get_dc(hdc);
    if (!dc)
        return RGN_ERROR;
    save_visible(dc);
    RECT r{left, top, right, bottom};
    OffsetRect(&r, dc->origin.x, dc->origin.y);
    // Works on the current clip, so repeated calls keep narrowing it until SelectClipRgn starts
    // afresh.
    region_intersect_rect(dc->clip, r);
    return region_kind(dc->clip);
}

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom)
{
    dc_record *dc = get_dc(hdc);
    if (!dc)
        return RGN_ERROR;
    save_visible(dc);
    RECT r{left, top, right, bottom};
    OffsetRect(&r, dc->origin.x, dc->origin.y);
    region_subtract_rect(dc->clip, r);
    return region_kind(dc->clip);
}

int GetClipBox(HDC hdc, RECT *rect)
{
    dc_record *dc = get_dc(hdc);
    if (!dc || !rect)
        return RGN_ERROR;
    *rect = region_bounds(dc->clip);
    // The clip is held in surface coordinates; taking the origin off returns the box in the
    // coordinates the drawing calls accept.
    OffsetRect(rect, -dc->origin.x, -dc->origin.y);
    return region_kind(dc->clip);
}
