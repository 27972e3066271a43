/*
 * Runs the Histogram tool window, which shows the current image as a chart, a waveform or a colour
 * mosaic. The settings live in the session and are read through get_histogram_view_settings;
 * control messages write them there. compute_histogram_window_data turns image and settings into
 * stored data, and paint_window draws from that data, so a new image, space or view needs a
 * recompute before the repaint, while the chart's expansion factor needs just the repaint. Probe
 * messages store a colour in the window state, which the chart painters mark. A DPI change
 * rebuilds the controls but keeps the state.
 */
#include "controls/histogram_window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "controls/control_messages.h"
#include "controls/curve_painting.h"
#include "controls/dialog_placement.h"
#include "controls/help_topics.h"
#include "controls/histogram_display.h"
#include "controls/image_bar.h"
#include "controls/popup_list.h"
#include "controls/popup_windows.h"
#include "controls/slider.h"
#include "controls/ui_font.h"
#include "display/tool_windows.h"
#include "display/waveform.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/session.h"
#include "foundation/window_class.h"
#include "framework/probe.h"
#include "image/bit_depth.h"
#include "image/buffer_drawing.h"
#include "image/color_models.h"
#include "image/current_image.h"
#include "image/image_record.h"
#include "image/tree_messages.h"
#include "platform/win/win.h"

// The index in this table is the space number used by the switches below, by the list and by
// session.histogram_mode, so the order must not change.
const char16_t *const histogram_space_names[histogram_space_count] = {
    u"HSV-H",  u"HSV-S",  u"HSV-V", u"HSV-HS", u"HSV-HB", u"HSL-H", u"HSL-S",    u"HSL-L",
    u"HSL-HS", u"HSL-HB", u"R",     u"G",      u"B",      u"RGB",   u"Luminance"};

// The longer texts for the label above the chart, in the same order as the names.
const char16_t *const histogram_space_labels[histogram_space_count] = {u"HSV - Hue",
                                                                       u"HSV - Saturation",
                                                                       u"HSV - Value",
                                                                       u"HSV - Hue and Saturation",
                                                                       u"HSV - Hue and Brightness",
                                                                       u"HSL - Hue",
                                                                       u"HSL - Saturation",
                                                                       u"HSL - Lightness",
                                                                       u"HSL - Hue and Saturation",
                                                                       u"HSL - Hue and Brightness",
                                                                       u"Red",
                                                                       u"Green",
                                                                       u"Blue",
                                                                       u"RGB",
                                                                       u"Luminance"};

namespace
{
namespace histogram_window_parts
{

constexpr DWORD histogram_style = WS_POPUP | WS_BORDER | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_VISIBLE;
constexpr int histogram_help_topic = 540;
constexpr int histogram_samples = 1000000;
constexpr int histogram_probe_pane = 2;
// Ring i has 6 * i cells around a single centre cell, so 16 rings make 1 + 3 * 16 * 17 = 817
// cells.
constexpr int wheel_rings = 16;

// Set by on_create and cleared by on_destroy; null while no window is open.
histogram_window_state *histogram_window_open_state = nullptr;

// A bilevel image passes neither this test nor the RGB one, so it can have a waveform but no
// chart.
bool histogram_window_is_gray_type(uint32_t t)
{
    return t == pixel_type_gray8 || t == pixel_type_gray16;
}

bool histogram_window_is_rgb_type(uint32_t t)
{
    return t == pixel_type_rgb24 || t == pixel_type_rgb48;
}

// The one-dimensional HSV and HSL spaces, which may be drawn coloured by hue.
bool has_bar_style(int space)
{
    // Leaves out the two-dimensional spaces, the RGB channels, the RGB overlay and luminance.
    return space == 0 || space == 1 || space == 2 || space == 5 || space == 6 || space == 7;
}

// Called when the window is created and again when it is clicked, so a click takes the probe back
// from another tool.
void histogram_window_take_probe(HWND window)
{
    set_probe_owner(window, 2, histogram_probe_pane);
}

// ---- Data ------------------------------------------------------------------------------------

// A gray8 image of one component of an RGB24 work image.
bool make_component_image(const pixel_buffer *work, int space, pixel_buffer *out)
{
    // A true result means failure, here and in the other builders that this code calls.
    if (alloc_pixel_buffer(out, pixel_type_gray8, work->width, work->height, 100))
        return true;
    for (int y = 0; y < work->height; y++)
    {
        const uint8_t *s = work->rows[y];
        uint8_t *d = out->rows[y];
        for (int x = 0; x < work->width; x++, s += 3)
        {
            // Pixels are stored blue first.
            const int b = s[0], g = s[1], r = s[2];
            int v = 0, h = 0, sa = 0, third = 0;
            switch (space)
            {
            case 0:
            case 1:
                convert_rgb8_to_hsv12(r, g, b, &h, &sa, &third);
                // Scales 0..4096 to 0..255: 2048 gives 127 and 4096 gives 255.
                v = ((space == 0 ? h : sa) * 255) >> 12;
                break;
            case 5:
            case 6:
                convert_rgb8_to_hsl12(r, g, b, &h, &sa, &third);
                v = ((space == 5 ? h : sa) * 255) >> 12;
                break;
            case 10: v = r; break;
            case 11: v = g; break;
            case 12: v = b; break;
            // Luminance in integers: the weights add up to 1024, so white comes out as exactly
            // 255. Spaces without a case of their own get it too.
            default: v = (306 * r + 601 * g + 117 * b) >> 10; break;
            }
            d[x] = uint8_t(std::clamp(v, 0, 255));
        }
    }
    return false;
}

bool make_black(pixel_buffer *out, int w, int h)
{
    return alloc_pixel_buffer(out, pixel_type_gray8, w, h, 100);
}

// Brings the image to the size of the drawing area and then computes the waveform for the chosen
// space. It is bound to that size, so it has to be computed again when the window is resized.
void compute_waveform(histogram_window_data *d, const pixel_buffer *src, const histogram_view_settings &v, int w, int h)
{
    if (w < 1 || h < 1 || !src || !src->rows)
        return;
    const uint32_t t = src->type;
    // A two-dimensional space has no single level to plot, so the view gets a plain gray8 buffer
    // with no waveform computed.
    if (histogram_window_is_rgb_type(t) && (v.space == 3 || v.space == 4 || v.space == 8 || v.space == 9))
    {
        make_black(&d->waveform, w, h);
        return;
    }
    pixel_buffer work{};
    bool failed = true;
    switch (t)
    {
    case pixel_type_bilevel: failed = resample_bilevel_for_waveform(src, w, h, &work); break;
    case pixel_type_gray16: failed = resample_gray16_for_waveform(src, w, h, &work); break;
    case pixel_type_gray8:
    case pixel_type_rgb24: failed = resample_8bit_for_waveform(src, w, h, &work); break;
    case pixel_type_rgb48: failed = resample_rgb48_for_waveform(src, w, h, &work); break;
    default: return;
    }
    if (failed)
        return;
    // From here just two cases remain: gray8, and the rest, which is read as 24-bit RGB.
    if (work.type == pixel_type_gray8)
        compute_gray_waveform(&work, &d->waveform, v.factor);
    else if (v.space == 2 || v.space == 7 || v.space == 13)
        compute_color_waveform(&work, &d->waveform, v.factor,
                               v.space == 2   ? waveform_value
                               : v.space == 7 ? waveform_lightness
                                              : waveform_rgb);
    else
    {
        // The other spaces have no colour waveform; their component is pulled out as a grey image
        // and plotted like one.
        pixel_buffer component{};
        if (!make_component_image(&work, v.space, &component))
            compute_gray_waveform(&component, &d->waveform, v.factor);
        free_pixel_buffer(&component);
    }
    free_pixel_buffer(&work);
}

// Fills the part of the data that the chosen space is painted from: bins for bars, rows for
// coloured bars, and the wheel or the grid for the two-dimensional spaces.
void compute_rgb_view(histogram_window_data *d, const pixel_buffer *p, const histogram_view_settings &v)
{
    histogram_bins *b = d->bins;
    const int m = histogram_samples;
    d->label = histogram_space_labels[v.space];
    const bool by_hue = v.bar_style == 1;
    switch (v.space)
    {
    case 0:
    case 1:
    case 2:
        // The chosen component goes to b[0], which the painter and the probe read. The other two
        // are not wanted and share b[2]: for saturation, both hue and value end up there.
        compute_hsv_histograms(p, v.space == 0 ? &b[0] : &b[2], v.space == 1 ? &b[0] : &b[2],
                               v.space == 2 ? &b[0] : &b[2], m, false);
        // The table comes on top of b[0], not in its place, because the probe mark still takes its
        // height from b[0].
        if (by_hue)
        {
            if (v.space == 0)
                compute_hsv_hue_value_table(p, d->rows, m);
            else if (v.space == 1)
                compute_hsv_saturation_hue_table(p, d->rows, m);
            else
                compute_hsv_value_hue_table(p, d->rows, m);
            // Tells the painter to use the split chart; compute_histogram_window_data clears it
            // before each run.
            d->has_rows = true;
        }
        break;
    // The wheel and grid spaces leave the bins at zero, so their painting and probe marks must not
    // rely on them.
    case 3: compute_hsv_hue_wheel_histogram(p, &d->wheel, wheel_rings, m, false); break;
    case 4: compute_hsv_hue_value_grid(p, &d->grid, m); break;
    case 5:
    case 6:
    case 7:
        compute_hsl_histograms(p, v.space == 5 ? &b[0] : &b[2], v.space == 6 ? &b[0] : &b[2],
                               v.space == 7 ? &b[0] : &b[2], m, false);
        if (by_hue)
        {
            if (v.space == 5)
                compute_hsl_hue_lightness_table(p, d->rows, m);
            else if (v.space == 6)
                compute_hsl_saturation_hue_table(p, d->rows, m);
            else
                compute_hsl_lightness_hue_table(p, d->rows, m);
            d->has_rows = true;
        }
        break;
    case 8: compute_hsl_hue_wheel_histogram(p, &d->wheel, wheel_rings, m, false); break;
    case 9: compute_hsl_hue_lightness_grid(p, &d->grid, m); break;
    case 10:
    case 11:
    case 12:
        compute_rgb_histograms(p, v.space == 10 ? &b[0] : &b[2], v.space == 11 ? &b[0] : &b[2],
                               v.space == 12 ? &b[0] : &b[2], m, true);
        break;
    // The one space that needs three histograms at once, in the order red, green, blue.
    case 13: compute_rgb_histograms(p, &b[0], &b[1], &b[2], m, true); break;
    default: compute_luminance_histogram(p, &b[0], m, false); break;
    }
}

// ---- Painting --------------------------------------------------------------------------------

void fill_ellipse(gdip_graphics *g, double cx, double cy, double r, ARGB fill, ARGB outline, double width, bool filled)
{
    // Without the fill just the outline is drawn. GDI+ takes the bounding box, so the centre and
    // radius become a corner and a diameter. If a brush or pen cannot be made, that part is left
    // out.
    if (filled)
    {
        GpSolidFill *brush = nullptr;
        if (GdipCreateSolidFill(fill, &brush) == Ok && brush)
        {
            GdipFillEllipse(g->graphics, (GpBrush *)brush, REAL(cx - r), REAL(cy - r), REAL(2 * r), REAL(2 * r));
            GdipDeleteBrush((GpBrush *)brush);
        }
    }
    GpPen *pen = nullptr;
    if (GdipCreatePen1(outline, REAL(width), UnitPixel, &pen) == Ok && pen)
    {
        GdipDrawEllipse(g->graphics, pen, REAL(cx - r), REAL(cy - r), REAL(2 * r), REAL(2 * r));
        GdipDeletePen(pen);
    }
}

// The place of a full-value colour on the opponent plane of the chart.
void bubble_place(const RECT *rect, int r, int g, int b, double *x, double *y)
{
    const int w = rect->right - rect->left, h = rect->bottom - rect->top;
    // The purest colours lie at distance e, 45 percent of the shorter side, which leaves a margin
    // for the bubbles. Red is straight up, green lower right, blue lower left, and greys fall in
    // the centre.
    const double e = 0.45 * std::min(w, h);
    *x = (rect->left + rect->right) / 2.0 + (g - b) * 0.8660254 / 255 * e;
    *y = (rect->top + rect->bottom) / 2.0 - (r - (g + b) / 2.0) / 255 * e;
}

// Draws a bubble for each wheel cell, placed by its hue and saturation and made brighter the more
// pixels it holds.
void paint_hue_bubble_chart(gdip_graphics *g, const RECT *rect, const hue_wheel_histogram *wheel, double gamma, int br,
                            int bg, int bb, int orr, int og, int ob, double pen_width)
{
    fill_gdip_rect(g, rect, 255, br, bg, bb);
    // No wheel has been computed or it could not be allocated, so the background is all there is
    // to show.
    if (!wheel->cells)
        return;
    const int bmin = std::min(rect->right - rect->left, rect->bottom - rect->top);
    const double radius = double(bmin) / 80;
    const double largest = wheel->largest > 0 ? wheel->largest : 1;
    for (int i = 0; i <= wheel->rings; i++)
    {
        // Cells are stored ring by ring from the centre: ring 1 has 6 cells from index 1, ring 2
        // has 12 from index 7.
        const int n = i == 0 ? 1 : 6 * i, first = i == 0 ? 0 : 3 * i * (i - 1) + 1;
        const int sat = int(std::lround(double(i) / wheel->rings * 4096));
        for (int k = 0; k < n; k++)
        {
            const int hue = i == 0 ? 0 : k * 4096 / n;
            int r = 0, gg = 0, b = 0;
            // The place is worked out from the colour at full value, so that it does not move with
            // the count.
            convert_hsv12_to_rgb8(hue, sat, 4096, &r, &gg, &b);
            double x = 0, y = 0;
            bubble_place(rect, r, gg, b, &x, &y);
            const double c = std::pow(wheel->cells[first + k] / largest, 1 / gamma);
            const int value = int(std::lround(4096 * c));
            // A cell too weak to show a colour becomes a thin grey circle, which keeps the pattern
            // of the wheel visible.
            if (value < 1)
            {
                fill_ellipse(g, x, y, radius, 0, make_argb(255, 100, 100, 100), 1, false);
                continue;
            }
            // The same hue and saturation again, now with the count as value; the fullest cell
            // appears at full brightness.
            convert_hsv12_to_rgb8(hue, sat, value, &r, &gg, &b);
            fill_ellipse(g, x, y, radius, make_argb(255, r, gg, b), make_argb(255, orr, og, ob), pen_width, true);
        }
    }
}

void draw_probe_bubble(gdip_graphics *g, const RECT *rect, int r, int gg, int b, int alpha, bool rgb)
{
    // A negative red means that there is no probe.
    if (r < 0)
        return;
    if (!rgb)
    {
        int h = 0, s = 0, l = 0;
        // The HSL hue and saturation go into the HSV conversion on purpose, since
        // paint_hue_bubble_chart places the cells of both wheels that way and the mark has to land
        // on them.
        convert_rgb8_to_hsl12(r, gg, b, &h, &s, &l);
        convert_hsv12_to_rgb8(h, s, 4096, &r, &gg, &b);
    }
    else
    {
        // The chart places colours at full value.
        int h = 0, s = 0, v = 0;
        convert_rgb8_to_hsv12(r, gg, b, &h, &s, &v);
        convert_hsv12_to_rgb8(h, s, 4096, &r, &gg, &b);
    }
    const int bmin = std::min(rect->right - rect->left, rect->bottom - rect->top);
    double x = 0, y = 0;
    bubble_place(rect, r, gg, b, &x, &y);
    fill_ellipse(g, x, y, double(bmin) / 80, make_argb(alpha, 255, 0, 0), make_argb(alpha, 255, 0, 0), 3, true);
}

// The probe is drawn into the bitmap before it goes to the screen, so paint_histogram_view adds no
// mark of its own for these spaces.
void paint_hue_map(HDC dc, const RECT *rect, const hue_grid_histogram *grid, double gamma, bool hsl, int pr, int pg,
                   int pb)
{
    pixel_buffer bitmap{};
    if (build_hue_saturation_map_bitmap(&bitmap, rect->right - rect->left, rect->bottom - rect->top, grid, gamma,
                                        RGB(192, 192, 192), hsl))
        return;
    if (pr >= 0)
        draw_probe_cell_into(&bitmap, pr, pg, pb, hsl);
    draw_rgb24_buffer(dc, &bitmap, rect->left, rect->top);
    free_pixel_buffer(&bitmap);
}

int ramp_kind(int space, bool gray)
{
    if (gray)
        return gradient_gray;
    switch (space)
    {
    case 0:
    case 5: return gradient_hue;
    case 1:
    case 6: return gradient_white_to_cyan;
    case 10: return gradient_red;
    case 11: return gradient_green;
    case 12: return gradient_blue;
    default: return gradient_gray;
    }
}

// Draws the chart, then the ramp under it, then the probe mark on top. on_probe reaches this
// outside WM_PAINT, so it must paint its whole background itself.
void paint_histogram_view(histogram_window_state *s, HDC dc, const histogram_view_settings &v)
{
    const histogram_window_data &d = s->data;
    const bool gray = histogram_window_is_gray_type(d.type);
    if (!gray && !histogram_window_is_rgb_type(d.type))
        return;
    gdip_graphics *g = create_gdip_graphics(dc);
    if (!g)
        return;
    const int text_height = get_ui_font_height(s->window);
    RECT area = s->area;
    RECT ramp = area;
    // The bottom strip is reserved for the colour ramp. The two-dimensional charts have no ramp
    // and use all of s->area instead.
    const int strip = text_height / 2 + 2;
    area.bottom -= strip;
    ramp.top = area.bottom;
    // In this view the expansion factor acts as the gamma: 1 draws true proportions, larger values
    // lift the small counts.
    const double gamma = v.factor;
    const int grid = 8;
    // A grey image ignores the saved space; -1 matches no case below and leads to grey bars over a
    // grey ramp.
    const int space = gray ? -1 : v.space;
    bool with_ramp = true;
    if (space == 3 || space == 8)
    {
        paint_hue_bubble_chart(g, &s->area, &d.wheel, gamma, 128, 128, 128, 0, 0, 0, 1.0);
        with_ramp = false;
    }
    else if (space == 4 || space == 9)
    {
        paint_hue_map(dc, &s->area, &d.grid, gamma, space == 9, s->probe_level >= 0 ? s->probe_r : -1, s->probe_g,
                      s->probe_b);
        with_ramp = false;
    }
    else
    {
        fill_gdip_rect(g, &area, 255, 192, 192, 192);
        if (space == 13)
            paint_rgb_histograms(dc, &area, &d.bins[0], &d.bins[1], &d.bins[2], gamma, v.smoothing, false, grid);
        else if (d.has_rows && (space == 0 || space == 5))
            paint_hue_histogram(dc, &area, d.rows, gamma, v.smoothing, false, grid);
        else if (d.has_rows && (space == 1 || space == 6))
            paint_saturation_histogram_by_hue(dc, &area, d.rows, gamma, v.smoothing, false, grid);
        else if (d.has_rows && (space == 2 || space == 7))
            paint_brightness_histogram_by_hue(dc, &area, d.rows, gamma, v.smoothing, false, grid);
        else
        {
            // Value, lightness, luminance and grey images keep this kind. The channels rely on
            // red, green and blue having neighbouring kinds: space 11 gives 3 + 1, the green one.
            int kind = bar_gray;
            if (space == 0 || space == 5 || space == 1 || space == 6)
                kind = bar_hue_flat;
            else if (space >= 10 && space <= 12)
                kind = bar_red + (space - 10);
            paint_histogram(dc, &area, &d.bins[0], gamma, v.smoothing, false, kind, grid);
        }
    }
    if (with_ramp)
        draw_gradient_bar(g, &ramp, ramp_kind(space, gray), true);
    // The probe over the chart.
    if (s->probe_level >= 0)
    {
        if (space == 13)
        {
            double rel[3];
            for (int c = 0; c < 3; c++)
            {
                const int level = c == 0 ? s->probe_r : c == 1 ? s->probe_g : s->probe_b;
                const histogram_bins &bins = d.bins[c];
                // The count at the probed level as a share of the largest; an empty histogram
                // gives 0 and avoids dividing by zero. Entry 0 is the largest, so level n is entry
                // 1 + n.
                rel[c] = bins.bins[0] > 0 ? double(bins.bins[1 + level]) / bins.bins[0] : 0;
            }
            draw_probe_levels(g, &area, true, gamma, s->probe_level, s->probe_r, s->probe_g, s->probe_b, 128, rel);
        }
        else if (space == 3 || space == 8)
            draw_probe_bubble(g, &s->area, s->probe_r, s->probe_g, s->probe_b, 128, space == 3);
        else if (space != 4 && space != 9)
        {
            const histogram_bins &bins = d.bins[0];
            double rel[3] = {};
            rel[0] = bins.bins[0] > 0 ? double(bins.bins[1 + s->probe_level]) / bins.bins[0] : 0;
            draw_probe_levels(g, &area, false, gamma, s->probe_level, 0, 0, 0, 128, rel);
        }
    }
    delete_gdip_graphics(g);
}

// Computes nothing from the image and shows the last results. If recompute was skipped after a
// change of view, this would draw the new view from old data.
void paint_window(histogram_window_state *s, HDC dc)
{
    const histogram_view_settings v = get_histogram_view_settings();
    if (v.view == 1)
    {
        // The buffer type tells a grey waveform from a coloured one; a buffer of another type
        // draws nothing.
        if (s->data.waveform.type == pixel_type_gray8)
            draw_gray8_buffer(dc, &s->data.waveform, s->area.left, s->area.top);
        else if (s->data.waveform.type == pixel_type_rgb24)
            draw_rgb24_buffer(dc, &s->data.waveform, s->area.left, s->area.top);
        return;
    }
    if (v.view == 2)
    {
        // Unlike the waveform, the mosaic is stored without a size and turned into a bitmap on
        // each paint, so resizing needs no recompute.
        pixel_buffer bitmap{};
        if (!build_color_mosaic_bitmap(&bitmap, s->area.right - s->area.left, s->area.bottom - s->area.top,
                                       &s->data.mosaic))
            draw_rgb24_buffer(dc, &bitmap, s->area.left, s->area.top);
        free_pixel_buffer(&bitmap);
        return;
    }
    paint_histogram_view(s, dc, v);
}

// ---- Window ----------------------------------------------------------------------------------

int area_width(const histogram_window_state *s)
{
    return s->area.right - s->area.left;
}

int area_height(const histogram_window_state *s)
{
    return s->area.bottom - s->area.top;
}

// The space list is of use just for RGB images, and the style bar also needs the chart view and a
// one-dimensional space. Both depend on image and settings, so recompute calls this each time.
void show_controls_for_image(histogram_window_state *s)
{
    const histogram_view_settings v = get_histogram_view_settings();
    const pixel_buffer *p = get_histogram_source();
    const bool rgb = p && histogram_window_is_rgb_type(p->type);
    if (s->space_list)
        ShowWindow(s->space_list, rgb ? SW_SHOW : SW_HIDE);
    if (s->style_bar)
        ShowWindow(s->style_bar, rgb && v.view == 0 && has_bar_style(v.space) ? SW_SHOW : SW_HIDE);
}

void recompute(histogram_window_state *s)
{
    const histogram_view_settings v = get_histogram_view_settings();
    // The waveform is one pixel smaller than the area each way; lay_out keeps the area at 2 pixels
    // or more, so the size passed here is at least 1.
    compute_histogram_window_data(&s->data, get_histogram_source(), v, area_width(s) - 1, area_height(s) - 1);
    if (s->what_label)
        SetWindowTextW(s->what_label, s->data.label ? s->data.label : u"");
    show_controls_for_image(s);
}

void show_factor(histogram_window_state *s)
{
    char16_t text[64];
    format_text(text, 64, u"Expansion Factor: %2f", get_histogram_view_settings().factor);
    if (s->factor_label)
        SetWindowTextW(s->factor_label, text);
}

HWND histogram_window_make_label(histogram_window_state *s, const ui_font &font, int x, int y, int w, int id,
                                 DWORD align)
{
    HWND label = CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE | align, x, y, w, font.line_height, s->window,
                                 (HMENU)(intptr_t)id, nullptr, nullptr);
    if (label)
        SendMessageW(label, WM_SETFONT, (WPARAM)font.font, 0);
    return label;
}

// Kept outside the window state. It must be set up before the controls are created, is replaced on
// a DPI change and is deleted in on_destroy.
ui_font window_font{};

// Places the controls from the top down, measuring each bar and list once it exists, and returns
// the client size they need. It runs on creation and again after a DPI change, so it takes its
// starting values from the session.
void create_histogram_controls(histogram_window_state *s, int *client_width, int *client_height)
{
    const ui_font &f = window_font;
    const int sp = f.spacing, b = f.button_size;
    const histogram_view_settings v = get_histogram_view_settings();
    HWND w = s->window;
    const char16_t *view_bitmaps[] = {u"Histogram.bmp", u"Waveform.bmp"};
    const char16_t *view_tips[] = {u"Histogram", u"Waveform"};
    s->view_bar = create_image_bar(sp, sp, image_bar_radio, b, 2, 1, view_bitmaps, view_tips, w, histogram_view_bar_id);
    // There are two buttons but three views; view 2 has no button and shows the first one as
    // selected.
    select_image_bar_button(s->view_bar, v.view == 1 ? 1 : 0);
    RECT r{};
    GetWindowRect(s->view_bar, &r);
    const int bar_w = r.right - r.left, bar_h = r.bottom - r.top;
    const char16_t *help_bitmaps[] = {u"Help.bmp"}, *help_tips[] = {u"Help"};
    s->help_bar =
        create_image_bar(2 * sp + bar_w, sp, image_bar_plain, b, 1, 1, help_bitmaps, help_tips, w, histogram_help_id);
    GetWindowRect(s->help_bar, &r);
    int row1 = 2 * sp + bar_w + (r.right - r.left);
    int y = 2 * sp + bar_h;
    // The colour space list: the label, then the items, ended by U+0001.
    std::u16string items = u"Color Space:";
    items.push_back(0);
    for (const char16_t *name : histogram_space_names)
    {
        items += name;
        items.push_back(0);
    }
    items.push_back(1);
    items.push_back(0);
    s->space_list = create_popup_list(sp, y, w, v.space, items.data(), histogram_space_list_id);
    GetWindowRect(s->space_list, &r);
    const int list_w = r.right - r.left, list_h = r.bottom - r.top;
    const char16_t *style_bitmaps[] = {u"Solid.bmp", u"Stack By Hue.bmp"};
    const char16_t *style_tips[] = {u"Solid Lines", u"Colored by hue"};
    s->style_bar = create_image_bar(2 * sp + list_w, y, image_bar_radio, b, 2, 1, style_bitmaps, style_tips, w,
                                    histogram_style_bar_id);
    select_image_bar_button(s->style_bar, v.bar_style == 1 ? 1 : 0);
    GetWindowRect(s->style_bar, &r);
    const int row2 = 2 * sp + list_w + (r.right - r.left) + sp;
    y += std::max(list_h, b + 7) + sp;
    // The widest of the three rows decides; the labels, the slider and the chart then take that
    // width.
    const int width = std::max({row1 + sp, row2, f.wide_field_width + 2 * sp});
    s->factor_label = histogram_window_make_label(s, f, sp, y, width - 2 * sp, histogram_factor_label_id, SS_LEFT);
    y += f.line_height + sp;
    s->factor_slider = create_slider(sp, y, width - 2 * sp, w, histogram_factor_slider_id);
    // Maps the factor 1..10 to 0..slider_scale, so 5.5 stands in the middle. The slider messages
    // use the inverse, and the two must stay in step.
    set_slider_values(s->factor_slider, int(std::lround((v.factor - 1) / 9 * slider_scale)), -1);
    GetWindowRect(s->factor_slider, &r);
    y += (r.bottom - r.top) + sp;
    s->what_label = histogram_window_make_label(s, f, sp, y, width - 2 * sp, histogram_what_label_id, SS_CENTER);
    y += f.line_height + sp;
    // The area set here is the smallest one; lay_out moves its right and bottom edges later.
    s->area = RECT{sp, y, width - sp, y + f.wide_field_width / 2};
    *client_width = width;
    *client_height = y + f.wide_field_width / 2 + sp;
    show_factor(s);
}

// The handles are cleared as well, because other methods test them for null before using a
// control.
void destroy_histogram_controls(histogram_window_state *s)
{
    for (HWND *c : {&s->view_bar, &s->help_bar, &s->space_list, &s->style_bar, &s->factor_label, &s->factor_slider,
                    &s->what_label})
        if (*c)
        {
            DestroyWindow(*c);
            *c = nullptr;
        }
}

// Stretches the labels and the slider to the width and gives the chart what is left. The bars and
// the list keep their place, and the control heights stay as they are.
void lay_out(histogram_window_state *s, int width, int height)
{
    const int sp = window_font.spacing;
    RECT r{};
    for (HWND c : {s->factor_label, s->factor_slider, s->what_label})
        if (c)
        {
            // The size has to be passed along with the new width, so the present height is read
            // back first.
            GetWindowRect(c, &r);
            POINT p{r.left, r.top};
            ScreenToClient(s->window, &p);
            SetWindowPos(c, nullptr, 0, 0, std::max(1, width - 2 * sp), r.bottom - r.top,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    s->area.right = std::max(s->area.left + 2, width - sp);
    s->area.bottom = std::max(s->area.top + 2, height - sp);
}

void on_create(HWND window)
{
    // Zeroed memory gives the handles, flags and buffers in it an empty start. It comes from
    // calloc, so on_destroy has to give it back with free.
    auto *s = (histogram_window_state *)std::calloc(1, sizeof(histogram_window_state));
    if (!s)
        return;
    // Must come before the controls and the sizing, since those send messages to the window
    // procedure, which looks up the state.
    set_window_state(window, s);
    s->window = window;
    // Zero would be a valid level, so "no probe" has to be set explicitly.
    s->probe_level = -1;
    s->painting = true;
    histogram_window_open_state = s;
    histogram_window = window;
    init_ui_font(window, &window_font);
    int w = 0, h = 0;
    create_histogram_controls(s, &w, &h);
    set_tool_client_size(window, w, h);
    RECT wr{};
    GetWindowRect(window, &wr);
    // The size that just fits the controls becomes the smallest size. Until it is set,
    // WM_GETMINMAXINFO leaves the limits alone.
    s->min_width = wr.right - wr.left;
    s->min_height = wr.bottom - wr.top;
    const WINDOWPLACEMENT &saved = session.histogram_window_placement;
    // The length is filled in when a placement is saved, so another value means that there is none
    // to restore.
    if (saved.length == sizeof(WINDOWPLACEMENT))
    {
        WINDOWPLACEMENT p = saved;
        // A window that was closed minimised or maximised opens at its normal size.
        p.showCmd = SW_SHOWNORMAL;
        SetWindowPlacement(window, &p);
        fit_tool_window_on_monitor(window);
    }
    else
        center_tool_on_frame(window, s->min_width, s->min_height);
    histogram_window_take_probe(window);
    RECT client{};
    // The restored placement may differ from the size set above, so the layout uses the client
    // area as it is now.
    GetClientRect(window, &client);
    lay_out(s, client.right, client.bottom);
    // Comes after lay_out, because the waveform is computed for the size of the area.
    recompute(s);
}

// Also runs when on_create failed to get its memory, because Windows then destroys the window;
// hence the tests for a null state.
void on_destroy(HWND window)
{
    histogram_window_state *s = get_window_state<histogram_window_state>(window);
    WINDOWPLACEMENT p{};
    // GetWindowPlacement needs the length set beforehand, and on_create later checks the same
    // field.
    p.length = sizeof(p);
    if (GetWindowPlacement(window, &p))
        session.histogram_window_placement = p;
    delete_gdi_object((HGDIOBJ *)&window_font.font);
    remove_popup_window(window);
    clear_overlay();
    tell_current_transformation_window();
    if (s)
    {
        // The buffers inside the data have to go before the block that holds the pointers to them.
        free_histogram_window_data(&s->data);
        std::free(s);
        // Messages still arrive after WM_DESTROY, and they must not find the freed state.
        set_window_state(window, nullptr);
    }
    if (histogram_window_open_state == s)
        histogram_window_open_state = nullptr;
    if (histogram_window == window)
        histogram_window = nullptr;
}

// Stores the probed colour and its level, then paints the mark at once.
void on_probe(histogram_window_state *s, UINT message, const probe_event *e)
{
    // A drag counts only after a press that was accepted; one that began outside the conditions
    // below stays ignored.
    if (!e || (message == probe_drag_message && !s->probing))
        return;
    if (e->in_input_pane && display_mode == 2)
        return;
    // The waveform and mosaic views have no probe mark.
    if (get_histogram_view_settings().view != 0)
        return;
    // The probe gives 16-bit values; clamping keeps the index inside the 65536-entry range of the
    // table.
    s->probe_r = bit_depth_16_to_8[size_t(std::clamp(e->red, 0, 65535))];
    s->probe_g = bit_depth_16_to_8[size_t(std::clamp(e->green, 0, 65535))];
    s->probe_b = bit_depth_16_to_8[size_t(std::clamp(e->blue, 0, 65535))];
    const pixel_buffer *p = get_histogram_source();
    if (p && histogram_window_is_gray_type(p->type))
    {
        // A gray image's histogram is its brightness.
        s->probe_g = s->probe_b = s->probe_r;
        s->probe_level = s->probe_r;
    }
    else
        s->probe_level =
            get_histogram_probe_level(get_histogram_view_settings().space, s->probe_r, s->probe_g, s->probe_b);
    s->probe_x = e->image_x;
    s->probe_y = e->image_y;
    // Done once per drag, at the first accepted event; the release message gives the capture back.
    if (!s->probing && frame_window)
        SetCapture(frame_window);
    s->probing = true;
    // Drawn over the chart; earlier marks stay until the release repaints.
    HDC dc = GetDC(s->window);
    // Painting goes straight to the window without an invalidate, so the mark follows the mouse
    // without waiting for WM_PAINT.
    if (dc)
    {
        paint_window(s, dc);
        ReleaseDC(s->window, dc);
    }
}

// The field must be one of the session's settings and has to be written first, since recompute
// reads the settings again from the session.
void set_setting(histogram_window_state *s, int *field, int value)
{
    *field = value;
    recompute(s);
    InvalidateRect(s->window, &s->area, TRUE);
}

} // namespace histogram_window_parts
} // namespace

using namespace histogram_window_parts;

// Saved values may be out of range, so they are clamped here on each read. The rest of the code
// indexes tables with the space and divides by the factor without further checks.
histogram_view_settings get_histogram_view_settings()
{
    histogram_view_settings v;
    v.space = std::clamp(int(session.histogram_mode), 0, histogram_space_count - 1);
    v.view = std::clamp(int(session.histogram_toggle), 0, 2);
    v.factor = std::clamp(session.histogram_expansion, 1.0, 10.0);
    // Clamp compares with less-than, which is false for NaN, so a NaN would pass through and needs
    // its own test.
    if (std::isnan(session.histogram_expansion))
        v.factor = 1;
    v.smoothing = std::clamp(int(session.histogram_fourth), 0, 2);
    v.bar_style = session.histogram_second_toggle == 1 ? 1 : 0;
    return v;
}

histogram_window_state *get_histogram_window_state()
{
    return histogram_window_open_state;
}

// Runs before each new computation and again when the window is destroyed, so it has to cope with
// data that holds nothing yet.
void free_histogram_window_data(histogram_window_data *d)
{
    free_hue_wheel_histogram(&d->wheel);
    free_pixel_buffer(&d->waveform);
}

// Starts from empty data, so a missing image or a failed step shows nothing and not the previous
// image's results.
void compute_histogram_window_data(histogram_window_data *d, const pixel_buffer *p, const histogram_view_settings &v,
                                   int width, int height)
{
    free_histogram_window_data(d);
    d->label = nullptr;
    d->type = pixel_type_none;
    d->has_rows = false;
    std::memset(d->bins, 0, sizeof d->bins);
    if (!p || !p->rows || p->width <= 0 || p->height <= 0)
        return;
    // The painter chooses by this type, not by the image, which may have changed since.
    d->type = p->type;
    if (v.view == 1)
    {
        // Grey and bilevel images have a single component, so the chosen space is not named for
        // them.
        d->label = histogram_window_is_gray_type(p->type) || p->type == pixel_type_bilevel ? u"Brightness"
                   : histogram_window_is_rgb_type(p->type) ? histogram_space_labels[v.space]
                                                           : nullptr;
        compute_waveform(d, p, v, width, height);
        return;
    }
    if (v.view == 2)
    {
        compute_color_mosaic(p, &d->mosaic, histogram_samples);
        d->label = u"Cube";
        return;
    }
    // A bilevel image matches neither branch; its type is stored, but it gets no bins and no
    // label.
    if (histogram_window_is_gray_type(p->type))
    {
        compute_gray_histogram(p, &d->bins[0], histogram_samples, true);
        d->label = u"Brightness";
    }
    else if (histogram_window_is_rgb_type(p->type))
        compute_rgb_view(d, p, v);
}

// Gives the bin under which a colour is marked, by the same conversions that name the spaces
// above.
int get_histogram_probe_level(int space, int r, int g, int b)
{
    int h = 0, s = 0, third = 0;
    switch (space)
    {
    case 0:
    case 1:
    case 2:
        convert_rgb8_to_hsv12(r, g, b, &h, &s, &third);
        // A full component of 4096 gives 255 and 2048 gives 127, so the result can index the 256
        // levels.
        return (space == 0 ? h : space == 1 ? s : third) * 255 / 4096;
    case 5:
    case 6:
    case 7:
        convert_rgb8_to_hsl12(r, g, b, &h, &s, &third);
        return (space == 5 ? h : space == 6 ? s : third) * 255 / 4096;
    case 10: return r;
    case 11: return g;
    case 12: return b;
    // The overlay has one mark for three channels, so the strongest channel sets it.
    case 13: return std::max({r, g, b});
    case 14: return (306 * r + 601 * g + 117 * b) >> 10;
    // For the two-dimensional spaces 0 merely says that a probe is there; their painters use the
    // colour itself.
    default: return 0;
    }
}

const pixel_buffer *get_histogram_source()
{
    image *img = current_image;
    if (!img)
        return nullptr;
    // While the image's own window is open in display mode 0, the histogram shows the image that
    // it was made from. The pointer is borrowed from the image, so callers fetch it again each
    // time and do not keep it.
    if (img->window && IsWindow(img->window) && display_mode == 0 && img->parent)
        return &img->parent->output;
    return &img->output;
}

void open_histogram_window()
{
    create_frame_popup({.name = u"histogram", .proc = histogram_window_proc},
                       {.title = u"Histogram", .style = histogram_style, .dx = -50, .dy = -50});
}

// The state is null before on_create has stored it and after on_destroy, so the cases that use it
// test it first.
LRESULT histogram_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    histogram_window_state *s = get_window_state<histogram_window_state>(window);
    switch (message)
    {
    // Returning -1 makes the creation of the window fail when there was no memory for the state.
    case WM_CREATE: on_create(window); return get_window_state<void>(window) ? 0 : -1;
    case WM_DESTROY: on_destroy(window); return 0;
    case WM_SIZE:
        if (s && wparam != SIZE_MINIMIZED)
        {
            lay_out(s, LOWORD(lparam), HIWORD(lparam));
            // While the border is dragged just the layout follows; the costly part waits for
            // WM_EXITSIZEMOVE. Size changes from elsewhere are handled here at once.
            if (!s->sized_once || !s->sizing)
            {
                s->sized_once = true;
                // Of the three views, the waveform alone is stored at the size of the window.
                if (get_histogram_view_settings().view == 1)
                    recompute(s);
                InvalidateRect(window, nullptr, TRUE);
            }
        }
        return 0;
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        // BeginPaint and EndPaint run even when nothing is drawn; otherwise the region would stay
        // invalid and WM_PAINT would keep coming.
        if (s && dc && s->painting && !s->sizing)
            paint_window(s, dc);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_SIZING:
        if (s)
            s->sizing = true;
        break;
    case WM_EXITSIZEMOVE:
        // Moving the window ends with this message too, but leaves the flag unset and needs no new
        // data.
        if (s && s->sizing)
        {
            s->sizing = false;
            RECT client{};
            GetClientRect(window, &client);
            lay_out(s, client.right, client.bottom);
            recompute(s);
            InvalidateRect(window, nullptr, TRUE);
        }
        return 0;
    case WM_GETMINMAXINFO:
        if (s && s->min_width > 0)
        {
            MINMAXINFO *m = (MINMAXINFO *)lparam;
            m->ptMinTrackSize.x = s->min_width;
            m->ptMinTrackSize.y = s->min_height;
        }
        return 0;
    case WM_LBUTTONDOWN: histogram_window_take_probe(window); return 0;
    // Goes on to the default handling, unlike the click above, or the window could not be dragged
    // by its caption.
    case WM_NCLBUTTONDOWN: histogram_window_take_probe(window); break;
    case WM_CTLCOLORSTATIC:
        SetTextColor((HDC)wparam, RGB(0, 0, 0));
        SetBkColor((HDC)wparam, RGB(128, 128, 128));
        return (LRESULT)GetStockObject(GRAY_BRUSH);
    case WM_CLOSE:
        tell_tool_closed();
        DestroyWindow(window);
        return 0;
    case WM_DPICHANGED:
        if (s)
        {
            // The first callback removes the old controls, the second builds new ones for the new
            // font and measures the smallest size again.
            rebuild_for_dpi(
                window, lparam, &window_font, [&] { destroy_histogram_controls(s); },
                [&]
                {
                    int w = 0, h = 0;
                    create_histogram_controls(s, &w, &h);
                    RECT before{};
                    GetWindowRect(window, &before);
                    set_tool_client_size(window, w, h);
                    RECT wr{};
                    GetWindowRect(window, &wr);
                    s->min_width = wr.right - wr.left;
                    s->min_height = wr.bottom - wr.top;
                    // Keep the user's larger size.
                    if (before.right - before.left > s->min_width || before.bottom - before.top > s->min_height)
                        SetWindowPos(window, nullptr, 0, 0, std::max<int>(before.right - before.left, s->min_width),
                                     std::max<int>(before.bottom - before.top, s->min_height),
                                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
                    fit_tool_window_on_monitor(window);
                    RECT client{};
                    GetClientRect(window, &client);
                    // The new controls were made for the smallest width, so they have to be
                    // stretched again if the larger size was kept.
                    lay_out(s, client.right, client.bottom);
                    recompute(s);
                });
        }
        return 0;
    case popup_list_changed_message:
        // Picking the present space again does nothing, which saves a recompute; the range test
        // keeps a stray index out of the session.
        if (s && int(wparam) == histogram_space_list_id && int(lparam) != get_histogram_view_settings().space &&
            lparam >= 0 && lparam < histogram_space_count)
            set_setting(s, &session.histogram_mode, int(lparam));
        return 0;
    case slider_moved_message:
    case slider_released_message:
        if (s && int(wparam) == histogram_factor_slider_id)
        {
            // The position is in the low word; 0 gives factor 1 and slider_scale gives 10.
            const int position = int(lparam & 0xFFFF);
            session.histogram_expansion = 1 + position * 9.0 / slider_scale;
            show_factor(s);
            // While the slider moves just the text follows. The chart is repainted on release, and
            // the waveform is computed again first, because the factor is part of its data.
            if (message == slider_released_message)
            {
                if (get_histogram_view_settings().view == 1)
                    recompute(s);
                InvalidateRect(window, nullptr, TRUE);
            }
        }
        return 0;
    case image_bar_click_message:
        if (!s || lparam < 0)
            return 0;
        // The range test matters because the button number is stored in the session as it is.
        if (int(wparam) == histogram_view_bar_id && lparam <= 1)
            set_setting(s, &session.histogram_toggle, int(lparam));
        else if (int(wparam) == histogram_style_bar_id && lparam <= 1)
            set_setting(s, &session.histogram_second_toggle, int(lparam));
        else if (int(wparam) == histogram_help_id)
            show_help_topic(histogram_help_topic);
        return 0;
    case probe_down_message:
    case probe_drag_message:
        if (s)
            on_probe(s, message, (const probe_event *)wparam);
        return 0;
    case probe_up_message:
        if (s)
        {
            // Cleared even if no drag was accepted; the repaint below then removes the marks drawn
            // during the drag.
            s->probe_level = -1;
            if (s->probing)
            {
                InvalidateRect(window, nullptr, TRUE);
                s->probing = false;
                ReleaseCapture();
            }
        }
        return 0;
    case input_replaced_message:
        if (!current_image)
        {
            // Posted, not sent, so the window closes after the sender of this message has finished
            // with it.
            PostMessageW(window, WM_CLOSE, 0, 0);
            return 0;
        }
        if (s)
        {
            // The new image can have another type and size, so the data and the visibility of the
            // controls are renewed before the repaint.
            recompute(s);
            InvalidateRect(window, nullptr, TRUE);
        }
        return 0;
    default: break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}
