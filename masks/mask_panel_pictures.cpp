// The panel pictures of the mask window and the mouse work on them: colour range rows with
// their handles, the brush preview, the separate swatches, the texture threshold strip, the
// hue-saturation disc with its lasso and the hue difference markers.  Every picture is rebuilt
// from the state on each paint; a drag repaints only its own picture.
#include "masks/mask_panel_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "controls/colorline_control.h"
#include "controls/curve_painting.h"
#include "controls/range_weight.h"
#include "controls/ui_font.h"
#include "display/pane_zoom.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "image/buffer_drawing.h"
#include "image/color_models.h"
#include "masks/mask_engines.h"
#include "masks/mask_hs_weights.h"
#include "masks/mask_window.h"
#include "platform/win/win_window.h"

namespace
{

// The client width, but never less than top_width. Without a window the rectangle stays zero, so
// the layout can still be worked out from top_width alone.
int client_width(const mask_window_state *s)
{
    RECT r{};
    if (s->window)
        GetClientRect(s->window, &r);
    return std::max<int>(r.right, s->top_width);
}

// Left and top belong to the rectangle, right and bottom do not. A cleared rectangle therefore
// holds no point, which is how the pictures of other mask kinds stay out of the hit tests.
bool inside(const RECT &r, int x, int y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Asks for a repaint without erasing the background first. Rectangles cleared by
// place_mask_panel_pictures have no width and are skipped.
void invalidate(const mask_window_state *s, const RECT &r)
{
    if (s->window && r.right > r.left)
        InvalidateRect(s->window, &r, FALSE);
}

// The counterpart of set_drag. The capture is given back only if this window holds it, so a
// capture held by another window is left alone.
void set_arrow(mask_window_state *s)
{
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    if (s->window && GetCapture() == s->window)
        ReleaseCapture();
}

// Capturing the mouse keeps the moves coming when the pointer leaves the window. This is also
// called while a handle is only hovered over, so each path that leaves the handle has to reach
// set_arrow to release the capture.
void set_drag(mask_window_state *s)
{
    SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
    if (s->window && GetCapture() != s->window)
        SetCapture(s->window);
}

// The kind's engine from the committed mask, reported on failure, and the change shown.
void run_kind(mask_window_state *s, int32_t kind, const char16_t *failure)
{
    if (run_mask_kind_engine(s, kind))
        report_error(failure);
    // Runs after a failed engine as well, so the display is refreshed in both cases.
    show_mask_result(s);
}

void fill_rect(HDC dc, const RECT &r, COLORREF colour)
{
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// A solid triangle in the stock white or black.
void triangle(HDC dc, POINT a, POINT b, POINT c, bool white)
{
    // Stock objects are not deleted. The pen has the colour of the fill, so the outline counts as
    // part of the triangle. The old pen and brush must go back into the caller's device context.
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(white ? WHITE_BRUSH : BLACK_BRUSH));
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(white ? WHITE_PEN : BLACK_PEN));
    const POINT points[3] = {a, b, c};
    Polygon(dc, points, 3);
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
}

// ---- colour range ------------------------------------------------------------------------------

// Where a handle's limit is kept: handles go inner low, inner high, outer low, outer high per
// channel; the limits keep the three outer pairs first, then the three inner pairs.
int range_limit_index(int handle)
{
    // Handle 5 is channel 1, k 1, its inner high limit, kept at 6 + 2 + 1 = 9. Handle 6 is channel
    // 1, k 2, its outer low limit, kept at 2 + 2 - 2 = 2.
    const int channel = handle / 4, k = handle % 4;
    return k < 2 ? 6 + 2 * channel + k : 2 * channel + k - 2;
}

// Pixels of a bar; the limits map onto 0..n - 1.
int range_bar_width(const mask_window_state *s)
{
    // The three spacings are the one before the letter, the one between letter and bar and the one
    // right of the bar. A narrow window can bring the result below 2, so painters must check it
    // before they divide by n - 1.
    return client_width(s) - 3 * s->font.spacing - s->range_letter_width;
}

// Top of block k. A block is the bar of one button size, the ruler of two spacings, the marker row
// of one button size and a last spacing. The row positions in range_row_y use the same step and
// must change along with it.
int range_block_top(const mask_window_state *s, int k)
{
    const int b = s->font.button_size, sp = s->font.spacing;
    return s->range_rect.top + k * (2 * b + 3 * sp);
}

// Limit 0 falls on the first pixel of the bar and 1024 on the last. With a bar of 513 pixels,
// limit 512 gives 512 * 512 / 1024 = 256 pixels from the left.
int range_handle_x(const mask_window_state *s, int handle)
{
    const int n = range_bar_width(s);
    return s->range_bar_left + s->range_limits[range_limit_index(handle)] * (n - 1) / 1024;
}

// The middle height of the handle's triangle: inner handles are the white triangles at the top of
// the marker row, outer ones the black triangles at its bottom. Hit testing relies on this
// agreeing with paint_range_markers.
int range_handle_y(const mask_window_state *s, int handle)
{
    const int row = s->range_row_y[handle / 4], sp = s->font.spacing;
    return handle % 4 < 2 ? row + sp / 2 : row + s->font.button_size - sp / 2;
}

// The sample's coordinates on each row and the scale they run on.
void get_range_sample(const mask_window_state *s, int v[3], int *scale)
{
    const int32_t *c = s->range_sample;
    v[0] = c[0], v[1] = c[1], v[2] = c[2];
    *scale = 255;
    // Gray and RGB samples are used as they are on the 0..255 scale; the other two colour spaces
    // are converted and run to 4096.
    if (has_gray_base(s) || s->range_colorspace == 2)
        return;
    if (s->range_colorspace == 1)
        convert_rgb8_to_hsl12(c[0], c[1], c[2], &v[0], &v[1], &v[2]);
    else
        convert_rgb8_to_hsv12(c[0], c[1], c[2], &v[0], &v[1], &v[2]);
    *scale = 4096;
}

// Bar k: its channel over the whole range with the others at the sample.
void paint_range_bar(const mask_window_state *s, HDC dc, int k, int n)
{
    const int b = s->font.button_size;
    pixel_buffer bar{};
    const bool gray = has_gray_base(s);
    // A nonzero result means the allocation failed; the bar is then left out and the rest of the
    // graph is still painted.
    if (alloc_pixel_buffer(&bar, gray ? pixel_type_gray8 : pixel_type_rgb24, n, b, 72))
        return;
    int v[3], scale = 255;
    get_range_sample(s, v, &scale);
    uint8_t *row = bar.rows[0];
    for (int i = 0; i < n; i++)
    {
        if (gray)
        {
            // The divisor is n - 1 so that the last pixel reaches the full value. The caller must
            // pass n of at least 2, as paint_range_graph does.
            row[i] = uint8_t(i * 255 / (n - 1));
            continue;
        }
        int c[3] = {v[0], v[1], v[2]}, r = 0, g = 0, bl = 0;
        // Only channel k is swept. On the 4096 scale with n = 257, pixel 128 gets 128 * 4096 / 256
        // = 2048, half the range.
        c[k] = i * scale / (n - 1);
        if (s->range_colorspace == 2)
            r = c[0], g = c[1], bl = c[2];
        else if (s->range_colorspace == 1)
            convert_hsl12_to_rgb8(c[0], c[1], c[2], &r, &g, &bl);
        else
            convert_hsv12_to_rgb8(c[0], c[1], c[2], &r, &g, &bl);
        // The buffer keeps its bytes in the order blue, green, red.
        row[3 * i] = uint8_t(bl), row[3 * i + 1] = uint8_t(g), row[3 * i + 2] = uint8_t(r);
    }
    // The colour depends on the column alone, so the first row is worked out once and copied down.
    for (int y = 1; y < b; y++)
        std::memcpy(bar.rows[y], row, size_t(gray ? n : 3 * n));
    if (gray)
        draw_gray8_buffer(dc, &bar, s->range_bar_left, range_block_top(s, k));
    else
        draw_rgb24_buffer(dc, &bar, s->range_bar_left, range_block_top(s, k));
    free_pixel_buffer(&bar);
}

void paint_range_graph(mask_window_state *s, HDC dc)
{
    const int n = range_bar_width(s);
    if (n < 2)
        return;
    const int blocks = has_gray_base(s) ? 1 : 3, b = s->font.button_size, sp = s->font.spacing;
    static const char16_t *const letters[3] = {u"HSV", u"HSL", u"RGB"};
    // One letter per block, taken by names + k. A gray base has a single block, so its string
    // needs just one letter. The clamp keeps an odd colour space value inside the table.
    const char16_t *names = has_gray_base(s) ? u"V" : letters[std::clamp(s->range_colorspace, 0, 2)];
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, 0);
    HGDIOBJ old_font = SelectObject(dc, s->font.font);
    for (int k = 0; k < blocks; k++)
    {
        TextOutW(dc, sp, range_block_top(s, k), names + k, 1);
        paint_range_bar(s, dc, k, n);
        // The ruler fills the two spacings between the bar and the marker row.
        const RECT ruler{s->range_bar_left, range_block_top(s, k) + b, s->range_rect.right - sp,
                         range_block_top(s, k) + b + 2 * sp};
        draw_colorline_ruler(dc, &ruler, 0, 0, 0, false);
    }
    SelectObject(dc, old_font);
    paint_range_markers(s, dc);
}

// ---- texture -----------------------------------------------------------------------------------

int texture_threshold_x(const mask_window_state *s, int value)
{
    const RECT &r = s->texture_strip_rect;
    return r.left + (r.right - r.left - 1) * value / 255;
}

// The strip has three tiers of a third each: the ramp that shows how levels are mapped, the black
// triangle of the lower threshold and the white triangle of the upper one. hit_texture_threshold
// uses the same tiers.
void paint_texture_strip(mask_window_state *s, HDC dc)
{
    const RECT &r = s->texture_strip_rect;
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w < 2 || h < 3)
        return;
    fill_rect(dc, r, RGB(192, 192, 192));
    pixel_buffer ramp{};
    // If the buffer cannot be had, only the ramp is missing; the triangles are still drawn and can
    // be dragged.
    if (!alloc_pixel_buffer(&ramp, pixel_type_gray8, w, h / 3, 72))
    {
        const int t0 = s->texture_thresh0, t1 = s->texture_thresh1;
        for (int m = 0; m < w; m++)
        {
            const int level = m * 255 / (w - 1);
            // Levels below t0 are black, those from t1 up white, with a straight ramp between.
            // With t0 = 100 and t1 = 200, level 150 gives 50 * 255 / 100 = 127. Equal thresholds
            // make a hard step, and the t0 < t1 test keeps that case from dividing by zero.
            int v = level < t0 ? 0 : 255;
            if (t0 < t1 && level >= t0 && level < t1)
                v = (level - t0) * 255 / (t1 - t0);
            ramp.rows[0][m] = uint8_t(v);
        }
        for (int y = 1; y < ramp.height; y++)
            std::memcpy(ramp.rows[y], ramp.rows[0], size_t(w));
        draw_gray8_buffer(dc, &ramp, r.left, r.top);
        free_pixel_buffer(&ramp);
    }
    // At thresholds near 0 or 255 half a triangle would reach past the strip; the clip cuts it
    // off. It is removed again at the end so that it does not cut later drawing.
    IntersectClipRect(dc, r.left, r.top, r.right, r.bottom);
    const int half = h / 6;
    const int x0 = texture_threshold_x(s, s->texture_thresh0), x1 = texture_threshold_x(s, s->texture_thresh1);
    const int apex0 = r.top + h / 3 + 1, base0 = r.top + 2 * (h / 3) + 1;
    triangle(dc, {x0, apex0}, {x0 - half, base0}, {x0 + half, base0}, false);
    const int apex1 = r.top + 2 * h / 3 + 1;
    triangle(dc, {x1, apex1}, {x1 - half, apex1 + h / 3}, {x1 + half, apex1 + h / 3}, true);
    SelectClipRgn(dc, nullptr);
}

// ---- separate ----------------------------------------------------------------------------------

RECT swatch_square(const mask_window_state *s, int j)
{
    const RECT &r = s->separate_rect;
    const int b = s->font.button_size, sp = s->font.spacing, c = j % 8, row = j < 8 ? 0 : 1;
    return {r.left + 2 * b * c + sp, r.top + b * (3 * row + 1) + sp, r.left + 2 * b * c + 2 * b - sp,
            r.top + b * (3 * row + 1) + 2 * b - sp};
}

void paint_separate_swatches(mask_window_state *s, HDC dc)
{
    const RECT &r = s->separate_rect;
    const int b = s->font.button_size, sp = s->font.spacing;
    fill_rect(dc, {r.left, r.top + b, r.right, r.bottom - b}, 0);
    HGDIOBJ old_font = SelectObject(dc, s->font.font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    for (int j = 0; j < separate_entry_count; j++)
    {
        const RECT q = swatch_square(s, j);
        // Entries in use show their colour; those switched off show a gray square with a cross.
        if (!s->separate.off[j])
        {
            const int32_t *c = s->separate.rgb[j];
            fill_rect(dc, q, RGB(c[0], c[1], c[2]));
        }
        else
        {
            fill_rect(dc, q, RGB(128, 128, 128));
            HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
            MoveToEx(dc, q.left, q.top, nullptr);
            // LineTo leaves out its end point, so the lines aim one pixel past the corner to cover
            // it. The second diagonal ends at q.left - 1 for the same reason.
            LineTo(dc, q.right, q.bottom);
            MoveToEx(dc, q.right - 1, q.top, nullptr);
            LineTo(dc, q.left - 1, q.bottom);
            SelectObject(dc, old_pen);
        }
        // Only the first row is numbered; the digits 1 to 8 stand in the gap between the rows and
        // serve both.
        if (j < 8)
        {
            const char16_t digit[2] = {char16_t(u'1' + j), 0};
            RECT t{q.left - sp, q.bottom + 2 * sp, q.right + sp, q.bottom + 2 * sp + s->font.text_height};
            DrawTextW(dc, digit, 1, &t, DT_CENTER | DT_TOP | DT_SINGLELINE);
        }
    }
    SelectObject(dc, old_font);
    // The frame around the current entry is drawn last. The clamp protects the index, and the null
    // brush keeps the swatch inside the frame visible.
    const int j = std::clamp(s->separate_current, 0, separate_entry_count - 1);
    const RECT q = swatch_square(s, j);
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(WHITE_PEN));
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, q.left - sp / 2, q.top - sp / 2, q.right + sp / 2, q.bottom + sp / 2);
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
}

// ---- hue-saturation disc -----------------------------------------------------------------------

void get_cell_ring(int32_t cell, int32_t *ring, int32_t *l)
{
    int32_t t = 0;
    while (t < 16 && get_hs_wheel_ring_first(t + 1) <= cell)
        t++;
    *ring = t;
    *l = cell - get_hs_wheel_ring_first(t);
}

// The chosen selection colour dimmed by a weight of 0..255: red at weight 128 gives 128, 0, 0, and
// weight 0 gives black whatever the colour.
void selection_colour(int colour, int weight, int *r, int *g, int *b)
{
    static const int colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    const int *c = colours[std::clamp(colour, 0, 3)];
    *r = c[0] * weight / 255, *g = c[1] * weight / 255, *b = c[2] * weight / 255;
}

// Returns 0 for each cell while there is no histogram or its ring count is not 16, because the
// cell numbers used here fit only the 16-ring layout.
int32_t wheel_count(const mask_window_state *s, int32_t cell)
{
    const hue_wheel_histogram &w = s->hs_wheel_histogram;
    return w.cells && w.rings == 16 ? w.cells[cell] : 0;
}

// Draws one dot per wheel cell, as bright as the cell is full compared with the fullest one, and
// below the disc the brightness histogram. Depending on hs.display, the selection weights show in
// the fill, the outline or not at all.
void paint_hs_disc(mask_window_state *s, HDC dc)
{
    const RECT &d = s->hs_disc_rect;
    const double size = std::min(d.right - d.left, d.bottom - d.top);
    if (size < 8)
        return;
    gdip_graphics *g = create_gdip_graphics(dc);
    if (!g)
        return;
    const double r0 = size / 80, pen_width = std::max(1.0, size / 300);
    int32_t largest = 0;
    for (int32_t cell = 0; cell < hs_wheel_cell_count; cell++)
        largest = std::max(largest, wheel_count(s, cell));
    for (int32_t cell = 0; cell < hs_wheel_cell_count; cell++)
    {
        int32_t ring = 0, l = 0;
        get_cell_ring(cell, &ring, &l);
        double x = 0, y = 0;
        get_hs_cell_center(&d, cell, &x, &y);
        // The divisor is at least 1, so an empty histogram gives 0 for each cell instead of a
        // division by zero.
        double q = double(wheel_count(s, cell)) / std::max(largest, 1);
        // An expand above 1 lifts the sparse cells: with expand 2, a cell at 0.25 of the largest
        // count is shown at 0.5. Empty cells stay at 0.
        if (s->hs.expand != 1 && q != 0)
            q = std::pow(q, 1 / s->hs.expand);
        const int a = (int)std::lround(q * 4096);
        ARGB outline = make_argb(255, 100, 100, 100);
        const REAL left = REAL(x - r0), top = REAL(y - r0), span = REAL(2 * r0);
        // Cells that round down to 0 get no fill, just the gray outline set above, so the shape of
        // the wheel stays visible.
        if (a >= 1)
        {
            int fr = 0, fg = 0, fb = 0, sr = 0, sg = 0, sb = 0;
            selection_colour(s->hs.color, s->hs_cell_weights[cell], &sr, &sg, &sb);
            // In display 2 the fill is the selection colour. Otherwise it is the cell's own hue
            // and saturation, with the relative count a as its brightness.
            if (s->hs.display == 2)
                fr = sr, fg = sg, fb = sb;
            else
                convert_hsv12_to_rgb8(get_hs_wheel_cell_hue(ring, l), 256 * ring, a, &fr, &fg, &fb);
            GpSolidFill *brush = nullptr;
            if (GdipCreateSolidFill(make_argb(255, fr, fg, fb), &brush) == Ok && brush)
            {
                GdipFillEllipse(g->graphics, brush, left, top, span, span);
                GdipDeleteBrush(brush);
            }
            // Display 0 outlines in plain black; the others use the selection colour, which turns
            // to black as the weight falls to 0.
            outline = s->hs.display == 0 ? make_argb(255, 0, 0, 0) : make_argb(255, sr, sg, sb);
        }
        GpPen *pen = nullptr;
        if (GdipCreatePen1(outline, REAL(pen_width), UnitPixel, &pen) == Ok && pen)
        {
            GdipDrawEllipse(g->graphics, pen, left, top, span, span);
            GdipDeletePen(pen);
        }
    }
    delete_gdip_graphics(g);
    if (has_gray_base(s))
        paint_histogram(dc, &s->hs_strip_rect, &s->hs_brightness_histogram, 2, 0, false, bar_gray, 8);
    else
        paint_brightness_histogram_by_hue(dc, &s->hs_strip_rect, s->hs_brightness_hue_table, 2, 0, false, 8);
}

// Even-odd test: a ray to the right of the point flips the state at each edge it crosses. The edge
// from the last point to the first closes the outline, so the lasso need not end where it began.
// The first comparison lets through only edges whose ends lie on different sides of y, which also
// keeps the divisor from being zero.
bool inside_polygon(const mask_point_list &p, double x, double y)
{
    bool in = false;
    for (int i = 0, j = p.count - 1; i < p.count; j = i++)
        if ((p.y[i] > y) != (p.y[j] > y) && x < (p.x[j] - p.x[i]) * (y - p.y[i]) / (p.y[j] - p.y[i]) + p.x[i])
            in = !in;
    return in;
}

// ---- hue difference ----------------------------------------------------------------------------

RECT hue_histogram_area(const mask_window_state *s)
{
    const RECT &r = s->hdiff_hue_rect;
    return {r.left, r.top, r.right, r.top + 4 * s->font.button_size};
}

// Maps hue 0..4096 across the rectangle: 2048 is its middle and 4096 its right edge.
// move_mask_panel does the reverse.
int hue_marker_x(const mask_window_state *s, int hue)
{
    const RECT &r = s->hdiff_hue_rect;
    return r.left + hue * (r.right - r.left) / 4096;
}

void paint_hue_difference(mask_window_state *s, HDC dc)
{
    const RECT hue = hue_histogram_area(s);
    paint_hue_histogram(dc, &hue, s->hdiff_hue_table, 5, 0, false, 8);
    const int sp = s->font.spacing, h = s->font.text_height;
    // The marker band is cleared first: a drag repaints it alone.
    fill_rect(dc, {hue.left - sp, hue.bottom, hue.right + sp + 1, s->hdiff_hue_rect.bottom}, RGB(128, 128, 128));
    for (int k = 0; k < 2; k++)
    {
        // The black marker stands at hb, the white one at hw. Their bases reach one spacing to
        // either side, so the band cleared above is that much wider than the histogram.
        const int x = hue_marker_x(s, k == 0 ? s->hdiff.hb : s->hdiff.hw);
        triangle(dc, {x, hue.bottom}, {x - sp, hue.bottom + h - 1}, {x + sp, hue.bottom + h - 1}, k == 1);
    }
    const RECT &rr = s->hdiff_result_rect;
    const RECT result{rr.left, rr.top, rr.right, rr.top + 4 * s->font.button_size};
    histogram_bins bins{};
    // paint_histogram takes a histogram_bins, so the counts are copied into one. The size comes
    // from the target, so hdiff.histogram must hold at least as many bytes.
    std::memcpy(bins.bins, s->hdiff.histogram, sizeof bins.bins);
    paint_histogram(dc, &result, &bins, 5, 0, false, bar_gray, 1);
}

// ---- mouse helpers -----------------------------------------------------------------------------

int tolerance(const mask_window_state *s)
{
    return std::max(2, s->font.half_button_size);
}

// Returns the first handle within reach of the point, or -1. Where handles overlap, the lower
// number wins, so an inner handle is taken before the outer ones of its channel. A gray base has
// only the first four.
int hit_range_handle(const mask_window_state *s, int x, int y)
{
    const int handles = has_gray_base(s) ? 4 : 12, t = tolerance(s);
    for (int h = 0; h < handles; h++)
        if (std::hypot(double(x - range_handle_x(s, h)), double(y - range_handle_y(s, h))) <= t)
            return h;
    return -1;
}

// A dragged limit to value v: an inner limit takes the outer one on its side along; the outer
// limits then stay around the inner ones (the other way round when the range wraps).
void drag_range_limit(mask_window_state *s, int handle, int v)
{
    int32_t *l = s->range_limits;
    const int c = handle / 4, k = handle % 4, i = range_limit_index(handle);
    if (k < 2)
    {
        const int outer = 2 * c + k;
        // The outer limit moves by the same amount as the inner one. With inner low at 300 and
        // outer low at 200, a drag to 350 takes the outer one to 250. This has to come before l[i]
        // is set, since it needs the old value.
        l[outer] = std::clamp(l[outer] + v - l[i], 0, 1024);
    }
    l[i] = v;
    int32_t &inner_low = l[6 + 2 * c], &inner_high = l[7 + 2 * c];
    int32_t &outer_low = l[2 * c], &outer_high = l[2 * c + 1];
    if (inner_low <= inner_high)
    {
        // An outer limit dragged inside the inner pair is pushed back to it: with inner limits 300
        // and 600, an outer low of 350 becomes 300.
        outer_low = std::min(outer_low, inner_low);
        outer_high = std::max(outer_high, inner_high);
    }
    else
    {
        outer_low = std::max(outer_low, inner_low);
        outer_high = std::min(outer_high, inner_high);
    }
}

// Returns 0 for the lower threshold in the middle tier, 1 for the upper one in the bottom tier, or
// -1. The tiers keep both within reach when the thresholds are equal.
int hit_texture_threshold(const mask_window_state *s, int x, int y)
{
    const RECT &r = s->texture_strip_rect;
    const int h = r.bottom - r.top, t = tolerance(s);
    if (x < r.left - t || x >= r.right + t)
        return -1;
    if (y >= r.top + h / 3 && y <= r.top + 2 * h / 3 && std::abs(x - texture_threshold_x(s, s->texture_thresh0)) <= t)
        return 0;
    if (y > r.top + 2 * h / 3 && y <= r.bottom && std::abs(x - texture_threshold_x(s, s->texture_thresh1)) <= t)
        return 1;
    return -1;
}

// Returns 0 for none, 1 for hb and 2 for hw; the result is stored as drag_mode. When the markers
// overlap, hb is taken.
int hit_hue_marker(const mask_window_state *s, int x, int y)
{
    const RECT &r = s->hdiff_hue_rect;
    const int t = tolerance(s);
    if (y < r.bottom - s->font.text_height || y > r.bottom)
        return 0;
    if (std::abs(x - hue_marker_x(s, s->hdiff.hb)) <= t)
        return 1;
    if (std::abs(x - hue_marker_x(s, s->hdiff.hw)) <= t)
        return 2;
    return 0;
}

// The part of separate_rect that reacts to the mouse: the same black panel that
// paint_separate_swatches fills, without the strip of one button size above and below.
RECT swatch_area(const mask_window_state *s)
{
    const RECT &r = s->separate_rect;
    return {r.left, r.top + s->font.button_size, r.right, r.bottom - s->font.button_size};
}

// Brings everything in line with the separate settings after a change: the swatches, the check
// marks and the mask. Button 1405 + j belongs to entry j and is checked while the entry is in use;
// a button that does not exist is skipped.
void run_separate(mask_window_state *s)
{
    invalidate(s, s->separate_rect);
    for (int j = 0; j < separate_entry_count; j++)
        if (HWND button = GetDlgItem(s->window, 1405 + j))
            SendMessageW(button, BM_SETCHECK, s->separate.off[j] ? BST_UNCHECKED : BST_CHECKED, 0);
    run_kind(s, mask_op_separate, u"Error creating separate mask");
}

void run_hs_histogram(mask_window_state *s)
{
    // The disc is painted from the cell weights, so they must follow the changed selection before
    // the repaint.
    update_hs_cell_weights(s);
    invalidate(s, s->hs_disc_rect);
    run_kind(s, mask_op_hs_histogram, u"Error creating hue saturation histogram mask");
}

} // namespace

// Lays out the pictures of the current kind from picture_top downward and returns the y where the
// next content can start. It must run again when the kind, the font or the width changes, since
// painting and hit testing use the stored rectangles.
int place_mask_panel_pictures(mask_window_state *s)
{
    const ui_font &f = s->font;
    const int sp = f.spacing, b = f.button_size, h = f.line_height, lw = f.wide_field_width;
    const int cw = client_width(s), w = cw - 2 * sp, y = s->picture_top;
    // Clears the rectangles of all kinds first, so that only those of the current kind are left to
    // be painted, hit or invalidated.
    for (RECT *r : {&s->range_rect, &s->brush_rect, &s->separate_rect, &s->texture_histogram_rect,
                    &s->texture_strip_rect, &s->hs_disc_rect, &s->hs_strip_rect, &s->hdiff_hue_rect,
                    &s->hdiff_result_rect})
        *r = RECT{};
    switch (s->current_kind)
    {
    case mask_op_color_range:
    {
        int letter = 0;
        // The widest of all possible letters is used, so the bars keep their place when the colour
        // space changes. Without a window no text can be measured and the width stays 0.
        for (const char16_t *name : {u"H", u"S", u"V", u"L", u"R", u"G", u"B"})
            letter = std::max(letter, s->window ? get_text_width(name, s->window, &f) : 0);
        s->range_letter_width = letter;
        // A gray base has one block of 2 * b + 3 * sp. A colour base starts sp + b lower and has
        // three: 7 * b + 10 * sp less that offset leaves 6 * b + 9 * sp.
        s->range_rect = has_gray_base(s) ? RECT{0, y, cw, y + 2 * b + 3 * sp + 1}
                                        : RECT{0, y + sp + b, cw, y + 7 * b + 10 * sp + 1};
        s->range_bar_left = letter + 2 * sp;
        for (int k = 0; k < 3; k++)
            s->range_row_y[k] = s->range_rect.top + 2 * sp + b + k * (2 * b + 3 * sp);
        return s->range_rect.bottom + sp;
    }
    case mask_op_paint: s->brush_rect = {sp, y, sp + 8 * b, y + 8 * b}; return y + 8 * b + sp;
    case mask_op_separate:
    {
        int label = 0;
        for (const char16_t *text : {u"Black: ", u"White: "})
            label = std::max(label, s->window ? get_text_width(text, s->window, &f) : 0);
        const int left = sp + label + sp;
        // Sixteen button sizes hold eight columns of two. The seven in height are the strip above,
        // two for the first row, one for the digits, two for the second row and the strip below.
        s->separate_rect = {left, y, left + 16 * b, y + 7 * b};
        return s->separate_rect.bottom + sp;
    }
    case mask_op_texture:
        s->texture_histogram_rect = {sp, y, cw - sp, y + 100};
        s->texture_strip_rect = {sp, y + 100, cw - sp, y + 100 + lw / 15};
        return s->texture_strip_rect.bottom + sp;
    case mask_op_hs_histogram:
        s->hs_disc_rect = {sp, y, sp + w, y + lw};
        s->hs_strip_rect = {sp, y + lw, cw - sp, y + lw + lw / 4};
        return s->hs_strip_rect.bottom + sp;
    case mask_op_hue_difference:
    {
        s->hdiff_hue_rect = {sp, y, sp + w, y + 4 * b + h};
        // The strength slider row lies between the two histograms.
        const int result_top = s->hdiff_hue_rect.bottom + sp + 2 * h + sp;
        s->hdiff_result_rect = {sp, result_top, sp + w, result_top + 4 * b + h};
        return s->hdiff_result_rect.bottom + h + 3 * sp;
    }
    default: return y;
    }
}

void paint_mask_panel(mask_window_state *s, HDC dc)
{
    if (!s->window || IsIconic(s->window))
        return;
    switch (s->current_kind)
    {
    case mask_op_color_range: paint_range_graph(s, dc); break;
    case mask_op_paint:
    {
        const RECT &r = s->brush_rect;
        fill_rect(dc, r, 0);
        IntersectClipRect(dc, r.left, r.top, r.right, r.bottom);
        const pixel_buffer &tip = s->brush_preview;
        // Without a gray preview the square just stays black. A tip larger than the square gets a
        // negative offset, so its middle is shown and the clip cuts the rest.
        if (tip.type == pixel_type_gray8)
            draw_gray8_buffer(dc, &tip, r.left + (r.right - r.left - tip.width) / 2,
                              r.top + (r.bottom - r.top - tip.height) / 2);
        SelectClipRgn(dc, nullptr);
        break;
    }
    case mask_op_separate: paint_separate_swatches(s, dc); break;
    case mask_op_texture:
        paint_histogram(dc, &s->texture_histogram_rect, &s->texture_histogram, 1, 0, false, bar_gray, 8);
        paint_texture_strip(s, dc);
        break;
    case mask_op_hs_histogram: paint_hs_disc(s, dc); break;
    case mask_op_hue_difference: paint_hue_difference(s, dc); break;
    default: break;
    }
}

void paint_range_markers(mask_window_state *s, HDC dc)
{
    const int n = range_bar_width(s);
    // move_mask_panel calls this directly during a drag, so the guards stand here too; n - 1 is a
    // divisor below.
    if (n < 2 || s->current_kind != mask_op_color_range)
        return;
    const int blocks = has_gray_base(s) ? 1 : 3, b = s->font.button_size, sp = s->font.spacing;
    const int32_t *l = s->range_limits;
    pixel_buffer ramp{};
    // The ramp takes what is left between the white triangles above and the black ones below. With
    // a small button size this can be 0 or less, and the ramp is then left out.
    const int ramp_height = b - 2 * sp - 1;
    for (int k = 0; k < blocks; k++)
    {
        const int row = s->range_row_y[k];
        // Wipes the whole row first, since during a drag the old triangles and sample line are
        // still on the screen.
        fill_rect(dc, {s->range_bar_left - sp, row, client_width(s), row + b + 1}, RGB(128, 128, 128));
        const int lo_w = range_handle_x(s, 4 * k), hi_w = range_handle_x(s, 4 * k + 1);
        const int lo_b = range_handle_x(s, 4 * k + 2), hi_b = range_handle_x(s, 4 * k + 3);
        triangle(dc, {lo_w, row}, {lo_w + sp / 2, row + sp / 2}, {lo_w, row + sp}, true);
        triangle(dc, {hi_w, row}, {hi_w, row + sp}, {hi_w - sp / 2, row + sp / 2}, true);
        triangle(dc, {lo_b, row + b - sp}, {lo_b + sp / 2, row + b - sp / 2}, {lo_b, row + b}, false);
        triangle(dc, {hi_b, row + b - sp}, {hi_b, row + b}, {hi_b - sp / 2, row + b - sp / 2}, false);
        if (ramp_height > 0 && !alloc_pixel_buffer(&ramp, pixel_type_gray8, n, ramp_height, 72))
        {
            for (int i = 0; i < n; i++)
                ramp.rows[0][i] =
                    get_range_weight(i * 1024 / (n - 1), l[2 * k], l[2 * k + 1], l[6 + 2 * k], l[7 + 2 * k]);
            for (int y = 1; y < ramp_height; y++)
                std::memcpy(ramp.rows[y], ramp.rows[0], size_t(n));
            draw_gray8_buffer(dc, &ramp, s->range_bar_left, row + sp + 1);
            free_pixel_buffer(&ramp);
        }
    }
    int v[3], scale = 255;
    get_range_sample(s, v, &scale);
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
    for (int k = 0; k < blocks; k++)
    {
        // The sample's place on the row's scale. The clamp keeps the line on the bar if a value
        // lies outside 0..scale.
        const int x = s->range_bar_left + (n - 1) * std::clamp(v[k], 0, scale) / scale, row = s->range_row_y[k];
        MoveToEx(dc, x, row, nullptr);
        LineTo(dc, x, row + sp + 2);
    }
    SelectObject(dc, old_pen);
}

void press_mask_panel(mask_window_state *s, int x, int y)
{
    switch (s->current_kind)
    {
    case mask_op_color_range:
        // Stays -1 when no handle is hit; moves and the release read that as no drag in progress.
        s->drag_handle = hit_range_handle(s, x, y);
        if (s->drag_handle >= 0)
            set_drag(s);
        else
            set_arrow(s);
        break;
    case mask_op_texture:
        s->drag_handle = hit_texture_threshold(s, x, y);
        if (s->drag_handle >= 0)
            set_drag(s);
        else
            set_arrow(s);
        break;
    case mask_op_separate:
    {
        const RECT area = swatch_area(s);
        if (!inside(area, x, y))
            break;
        const int b = s->font.button_size;
        // The boundary between the rows is 4 * b below the top, where the second row's cells
        // start. With b = 20, a click 130 right and 90 down is column 130 / 40 = 3 in the second
        // row, entry 11.
        const int j = std::clamp((x - area.left) / (2 * b), 0, 7) + (y >= s->separate_rect.top + 4 * b ? 8 : 0);
        s->separate_current = j;
        // Negative coordinates mean the entry has no place in the picture. Otherwise they are
        // fractions of the picture size: 0.5 on a base 1001 pixels wide gives pixel 500.
        if (s->separate.x[j] >= 0 && s->separate.y[j] >= 0)
        {
            const bool side = mask_frame_hooks.is_side_by_side && mask_frame_hooks.is_side_by_side();
            zoom_display_at(side ? 1 : 0, s->separate.x[j] * (s->base_width - 1),
                            s->separate.y[j] * (s->base_height - 1), 1, true);
        }
        invalidate(s, s->separate_rect);
        break;
    }
    case mask_op_hs_histogram:
        if (inside(s->hs_disc_rect, x, y))
        {
            empty_mask_point_list(&s->point_list);
            // If the first point cannot be stored, no lasso is started; drag_mode is not set and
            // the mouse is not captured.
            if (append_mask_point(&s->point_list, x, y, -1))
                break;
            s->lasso_last_x = x, s->lasso_last_y = y;
            s->drag_mode = 1;
            // With the capture held, the release that closes the lasso arrives even when the
            // button is let go outside the window.
            SetCapture(s->window);
        }
        else if (inside(s->hs_strip_rect, x, y))
            invalidate(s, s->hs_strip_rect);
        break;
    case mask_op_hue_difference:
        s->drag_mode = hit_hue_marker(s, x, y);
        if (s->drag_mode)
            set_drag(s);
        break;
    default: break;
    }
}

void move_mask_panel(mask_window_state *s, int x, int y, bool left_down)
{
    RECT client{};
    GetClientRect(s->window, &client);
    switch (s->current_kind)
    {
    case mask_op_color_range:
        // With no drag in progress a move only sets the cursor, and with it the capture.
        if (s->drag_handle < 0)
        {
            if (hit_range_handle(s, x, y) >= 0)
                set_drag(s);
            else
                set_arrow(s);
            return;
        }
        // The drag ends when the button is up or the pointer leaves the client area. The limits
        // keep the values reached, and with the handle at -1 a later release does nothing.
        if (!left_down || !inside(client, x, y))
        {
            s->drag_handle = -1;
            set_arrow(s);
            return;
        }
        {
            const int n = range_bar_width(s);
            // The reverse of range_handle_x: on a bar of 513 pixels, a pointer 256 pixels from its
            // left gives 256 * 1024 / 512 = 512.
            drag_range_limit(s, s->drag_handle, std::clamp((x - s->range_bar_left) * 1024 / std::max(n - 1, 1), 0, 1024));
            HDC dc = GetDC(s->window);
            if (dc)
            {
                // Paints straight to the window instead of invalidating, so the costly colour bars
                // are not rebuilt on each move.
                paint_range_markers(s, dc);
                ReleaseDC(s->window, dc);
            }
        }
        return;
    case mask_op_texture:
        if (s->drag_handle < 0 || !left_down)
        {
            if (hit_texture_threshold(s, x, y) >= 0)
                set_drag(s);
            else
                set_arrow(s);
            return;
        }
        {
            const RECT &r = s->texture_strip_rect;
            const int v = std::clamp((x - r.left) * 255 / std::max<int>(r.right - r.left - 1, 1), 0, 255);
            // The dragged threshold pushes the other one along, which keeps texture_thresh0 at or
            // below texture_thresh1. With 100 and 150, dragging the lower one to 180 sets both to
            // 180.
            if (s->drag_handle == 0)
            {
                s->texture_thresh0 = v;
                s->texture_thresh1 = std::max(s->texture_thresh1, v);
            }
            else
            {
                s->texture_thresh1 = v;
                s->texture_thresh0 = std::min(s->texture_thresh0, v);
            }
            invalidate(s, r);
        }
        return;
    case mask_op_hs_histogram:
        if (!inside(s->hs_disc_rect, x, y))
        {
            SetCursor(LoadCursorW(nullptr, IDC_ARROW));
            return;
        }
        SetCursor(LoadCursorW(GetModuleHandleW(nullptr), u"IDCROSSCURSOR"));
        // Steps shorter than 2 pixels are left out, which keeps the point list small.
        if (s->drag_mode == 1 && std::hypot(double(x - s->lasso_last_x), double(y - s->lasso_last_y)) >= 2)
        {
            if (HDC dc = GetDC(s->window))
            {
                HPEN pen = CreatePen(PS_SOLID, std::max(1, s->font.line_width), 0x808080);
                HGDIOBJ old = SelectObject(dc, pen);
                // The line is combined with the pixels below it by exclusive or, so it shows on
                // both dark and light parts. The pieces stay on the screen until the release
                // repaints the disc.
                SetROP2(dc, R2_XORPEN);
                MoveToEx(dc, s->lasso_last_x, s->lasso_last_y, nullptr);
                LineTo(dc, x, y);
                SelectObject(dc, old);
                DeleteObject(pen);
                ReleaseDC(s->window, dc);
            }
            // The last point moves on only when the new one was stored, so the next piece starts
            // at a point that is really in the list.
            if (!append_mask_point(&s->point_list, x, y, -1))
                s->lasso_last_x = x, s->lasso_last_y = y;
        }
        return;
    case mask_op_hue_difference:
    {
        const RECT &r = s->hdiff_hue_rect;
        if (s->drag_mode && left_down && x >= r.left && x <= r.right)
        {
            // Gives 0 at the left edge and 4096 at the right edge, which the test above lets in.
            // Beyond the edges the marker keeps its last value.
            const int hue = (x - r.left) * 4096 / std::max<int>(r.right - r.left, 1);
            (s->drag_mode == 1 ? s->hdiff.hb : s->hdiff.hw) = hue;
            // Widened by a spacing on both sides because the markers' bases reach that far past
            // the histogram.
            invalidate(s, {r.left - s->font.spacing, r.top, r.right + s->font.spacing + 1, r.bottom});
        }
        else if (!s->drag_mode && hit_hue_marker(s, x, y))
            SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
        return;
    }
    default: return;
    }
}

// Ends a drag and runs the engine once. The moves change only the settings and the picture, so the
// mask is worked out here and not on each step.
void release_mask_panel(mask_window_state *s, int, int)
{
    switch (s->current_kind)
    {
    case mask_op_color_range:
        if (s->drag_handle < 0)
            return;
        s->drag_handle = -1;
        set_arrow(s);
        run_kind(s, mask_op_color_range, u"Error creating color range mask");
        return;
    case mask_op_texture:
        if (s->drag_handle < 0)
            return;
        s->drag_handle = -1;
        set_arrow(s);
        run_kind(s, mask_op_texture, u"Error creating texture mask");
        return;
    case mask_op_hs_histogram:
        if (s->drag_mode != 1)
            return;
        // This must come before the list is emptied, as it reads the outline from it. It also
        // updates the cell weights that the repaint below shows.
        select_hs_cells_in_lasso(s);
        empty_mask_point_list(&s->point_list);
        s->drag_mode = 0;
        if (GetCapture() == s->window)
            ReleaseCapture();
        invalidate(s, s->hs_disc_rect);
        run_kind(s, mask_op_hs_histogram, u"Error creating hue saturation histogram mask");
        return;
    case mask_op_hue_difference:
        if (!s->drag_mode)
            return;
        s->drag_mode = 0;
        set_arrow(s);
        run_kind(s, mask_op_hue_difference, u"Error creating hue difference mask");
        // The result picture is painted from hdiff.histogram, so it is repainted after the engine
        // has run.
        invalidate(s, s->hdiff_result_rect);
        return;
    default: return;
    }
}

void right_click_mask_panel(mask_window_state *s, int x, int y)
{
    HMENU menu = nullptr;
    if (s->current_kind == mask_op_separate && inside(swatch_area(s), x, y))
    {
        menu = CreatePopupMenu();
        AppendMenuW(menu, MF_STRING, 1403, u"Reset all colors");
        AppendMenuW(menu, MF_STRING, 1404, u"Swap white and black colors");
    }
    else if (s->current_kind == mask_op_hs_histogram && inside(s->hs_disc_rect, x, y))
    {
        menu = CreatePopupMenu();
        AppendMenuW(menu, MF_STRING, 468, u"Clear Current Selection");
        AppendMenuW(menu, MF_STRING, 469, u"Invert Current Selection");
    }
    if (!menu)
        return;
    // TrackPopupMenu takes screen coordinates, while x and y are relative to the client area. The
    // choice comes back to the window as a command, whose number handle_mask_panel_menu_command
    // takes.
    POINT p{x, y};
    ClientToScreen(s->window, &p);
    TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN, p.x, p.y, 0, s->window, nullptr);
    DestroyMenu(menu);
}

// Returns true when the number belonged to this panel and was dealt with, false so that the caller
// can try elsewhere.
bool handle_mask_panel_menu_command(mask_window_state *s, int id)
{
    separate_settings &sep = s->separate;
    switch (id)
    {
    case 1403:
        for (int j = 0; j < separate_entry_count; j++)
        {
            // After the reset the first row is black and the second white, only the first entry of
            // each row is in use, and -1 marks that no entry has a place in the picture.
            const int level = j < 8 ? 0 : 255;
            sep.off[j] = j % 8 != 0;
            sep.rgb[j][0] = sep.rgb[j][1] = sep.rgb[j][2] = level;
            sep.x[j] = sep.y[j] = -1;
        }
        run_separate(s);
        return true;
    case 1404:
        // Each entry changes places with the one below it, with its colour, its on or off state
        // and its position together, so no colour loses the place it belongs to.
        for (int k = 0; k < 8; k++)
        {
            std::swap(sep.off[k], sep.off[k + 8]);
            for (int c = 0; c < 3; c++)
                std::swap(sep.rgb[k][c], sep.rgb[k + 8][c]);
            std::swap(sep.x[k], sep.x[k + 8]);
            std::swap(sep.y[k], sep.y[k + 8]);
        }
        run_separate(s);
        return true;
    case 468:
    case 469:
        for (uint8_t &byte : s->hs.selection)
            byte = id == 468 ? 0 : uint8_t(~byte);
        // The bits past the last cell stay clear.
        s->hs.selection[hs_selection_bytes - 1] &= uint8_t(0xFF << (8 - hs_wheel_cell_count % 8));
        run_hs_histogram(s);
        return true;
    default:
        // A swatch's radio button takes its colour in or out; the first of each row stays.
        if (id < 1405 || id >= 1405 + separate_entry_count)
            return false;
        if (id != 1405 && id != 1405 + 8)
            sep.off[id - 1405] = !sep.off[id - 1405];
        // Also runs for the first entry of a row, so that its button is checked again from the
        // unchanged setting.
        run_separate(s);
        return true;
    }
}

// Draws a red line at a level of 0..4096 straight on the strip, outside the normal painting.
// Nothing is stored or erased here, so each call adds a line until the strip is repainted.
void draw_hs_level_marker(mask_window_state *s, int level)
{
    const RECT &r = s->hs_strip_rect;
    if (!s->window || s->current_kind != mask_op_hs_histogram || r.right <= r.left)
        return;
    HDC dc = GetDC(s->window);
    if (!dc)
        return;
    const int x = r.left + (r.right - r.left) * std::clamp(level, 0, 4096) / 4096;
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, x, r.top, nullptr);
    LineTo(dc, x, r.bottom);
    SelectObject(dc, old);
    DeleteObject(pen);
    ReleaseDC(s->window, dc);
}

// Finds the cell's place from its colour: red pulls up, green to the lower right, blue to the
// lower left. Gray has equal parts and lands in the centre, while pure red lands one radius above
// it. Painting and the lasso both use this, so what is seen is what is selected.
void get_hs_cell_center(const RECT *disc, int32_t cell, double *x, double *y)
{
    int32_t ring = 0, l = 0;
    get_cell_ring(cell, &ring, &l);
    int r = 0, g = 0, b = 0;
    // Taken at full brightness, so the place depends only on hue and saturation and not on the
    // count.
    convert_hsv12_to_rgb8(get_hs_wheel_cell_hue(ring, l), 256 * ring, 4096, &r, &g, &b);
    const double cx = (disc->left + disc->right) / 2.0, cy = (disc->top + disc->bottom) / 2.0;
    // Less than half the shorter side, which leaves room for the outermost dots inside the
    // rectangle.
    const double radius = 0.45 * std::min(disc->right - disc->left, disc->bottom - disc->top);
    *x = cx + (g - b) * 0.8660254 / 255 * radius;
    *y = cy - (r - (g + b) / 2.0) / 255 * radius;
}

void select_hs_cells_in_lasso(mask_window_state *s)
{
    const mask_point_list &p = s->point_list;
    // Fewer than three points enclose no area, so a plain click leaves the selection as it is.
    if (p.count < 3)
        return;
    for (int32_t cell = 0; cell < hs_wheel_cell_count; cell++)
    {
        // Empty cells are passed over; their selection bits are neither set nor cleared.
        if (!wheel_count(s, cell))
            continue;
        double x = 0, y = 0;
        get_hs_cell_center(&s->hs_disc_rect, cell, &x, &y);
        if (!inside_polygon(p, x, y))
            continue;
        // Mode 1 takes the enclosed cells out of the selection; other values add them. Cells
        // outside the lasso keep their state, so several lassos build on one another.
        if (s->hs.add_remove == 1)
            clear_bit(s->hs.selection, cell);
        else
            set_bit(s->hs.selection, cell);
    }
    update_hs_cell_weights(s);
}
