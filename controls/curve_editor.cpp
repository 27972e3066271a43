// The curve editor control: geometry, painting, mouse editing, the Settings menu, the tool
// bars, the probe and the output histograms.
#include "controls/curve_editor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "controls/control_messages.h"
#include "controls/curve_painting.h"
#include "controls/help_topics.h"
#include "controls/histogram_display.h"
#include "controls/image_bar.h"
#include "foundation/window_class.h"
#include "framework/probe.h"
#include "framework/settings_files.h"
#include "foundation/format_text.h"
#include "foundation/message_box.h"
#include "foundation/paths.h"
#include "foundation/pixel_math.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "platform/win/win.h"

void open_curve_point_dialog(curve_control *c);

namespace
{

const char16_t curve_class[] = u"curve";
// From the window that owns the control: take the probe again (lparam the image's pixels).
constexpr UINT curve_activate_message = WM_APP + 0x27;

// Kinds whose input level is a hue. Levels 0 and 255 meet on the colour circle, so drag_curve
// holds the end points at x 0 and 255 and gives both the same y.
bool is_cyclic_kind(int kind)
{
    return kind == 6 || kind == 7 || kind == 15 || kind == 16;
}

// Kinds whose Reset and temporary reset curves are flat at 128.
bool is_relative_kind(int kind)
{
    // For these kinds 128 means no change in map_histogram_through_lut, so a flat curve at 128 is
    // the neutral one. Kinds 15 and 16 are cyclic yet not listed: their table values are plain
    // output levels, and their neutral curve is the diagonal.
    return kind == 6 || kind == 7 || (kind >= 11 && kind <= 14);
}

bool has_autorange(int kind)
{
    // Decides both whether the menu offers Autorange and whether run_curve_command accepts it, so
    // the two cannot disagree.
    return kind == 1 || kind == 2 || (kind >= 8 && kind <= 10);
}

int input_gradient(int kind)
{
    switch (kind)
    {
    case 3:
    case 4:
    case 11:
    case 12: return gradient_white_to_cyan;
    case 6:
    case 7:
    case 15:
    case 16: return gradient_hue;
    case 8: return gradient_red;
    case 9: return gradient_green;
    case 10: return gradient_blue;
    default: return gradient_gray;
    }
}

// Colours the bar beside the curve plot. The output of kinds 6, 7 and 11 to 14 is an amount of
// change and not a level, so it gets a gradient of its own; kinds 15 and up use plain grey, and
// the others share the input's colours.
int output_gradient(int kind)
{
    if (kind == 6 || kind == 7 || (kind >= 11 && kind <= 14))
        return gradient_gray_v;
    if (kind >= 15)
        return gradient_gray;
    return input_gradient(kind);
}

int bar_kind_of(int kind)
{
    // Relies on the red, green and blue bar constants being consecutive, in the order of kinds 8,
    // 9 and 10.
    if (kind >= 8 && kind <= 10)
        return bar_red + (kind - 8);
    return bar_gray;
}

// The message carries just the control id, so the parent has to fetch the curve or the table
// itself while handling it. The table must therefore be rebuilt before this call, or the parent
// would read the previous one.
void notify_curve_parent(curve_control *c)
{
    SendMessageW(c->parent, curve_changed_message, (WPARAM)c->control_id, 0);
}

void set_curve_two_points(curve_record *curve, int y0, int y1)
{
    // Two points at the ends of the input range. Style 2 is the third button of the style bar, the
    // smooth curve. The table is not rebuilt here; callers follow with refresh_curve.
    curve->count = 2;
    curve->style = 2;
    curve->x[0] = 0;
    curve->y[0] = y0;
    curve->x[1] = 255;
    curve->y[1] = y1;
}

// The curve view leaves two margins at the left, for the output gradient and the point markers,
// where the histograms view needs one. The plot uses the same inset at its bottom.
int curve_plot_left(const curve_control *c)
{
    return c->show ? c->margin : 2 * c->margin;
}

// In pixels, and scaled with the font: a text height of 16 gives 12. Pressing and hovering share
// it, so the cursor changes exactly where a press would reach.
int curve_hit_radius(const curve_control *c)
{
    return 3 * c->font.text_height / 4;
}

int gradient_thickness(const curve_control *c)
{
    return std::max(2, c->margin / 2);
}

// The histograms view: input histogram on top, output histogram below.
RECT input_histogram_rect(const curve_control *c)
{
    // The heights are parts of 255: with margin 10 and graph height 275 the input histogram spans
    // 10..110 and the output one 165..265. The gap between them is left for gradients, handles and
    // the lines joining them.
    const int m = c->margin, w = c->graph_width, h = c->graph_height;
    return RECT{m, m, w - m, m + (h - 2 * m) * 100 / 255};
}

RECT output_histogram_rect(const curve_control *c)
{
    const int m = c->margin, w = c->graph_width, h = c->graph_height;
    return RECT{m, m + (h - 2 * m) * 155 / 255, w - m, h - m};
}

// One margin below the input histogram; with margin 10 and graph height 275 that is 120.
// output_handle_y mirrors it one margin above the output histogram, at 155.
int input_handle_y(const curve_control *c)
{
    return 2 * c->margin + (c->graph_height - 2 * c->margin) * 100 / 255;
}

int output_handle_y(const curve_control *c)
{
    return (c->graph_height - 2 * c->margin) * 155 / 255;
}

int curve_handle_x(const curve_control *c, int level)
{
    return c->margin + (c->graph_width - 2 * c->margin) * level / 255;
}

// Inverse of curve_handle_x, clamped to a level. With margin 10 and graph width 275, pixel 61 is
// level 51. The span is at least 1 so that a very narrow window does not divide by zero.
int histogram_view_level(const curve_control *c, int mx)
{
    const int span = std::max(1, c->graph_width - 2 * c->margin);
    return std::clamp((mx - c->margin) * 255 / span, 0, 255);
}

// Not clamped: a mouse outside the plot gives levels below 0 or above 255, and the callers clamp
// them.
int curve_view_x_level(const curve_control *c, int mx)
{
    const int l = curve_plot_left(c), span = std::max(1, c->graph_width - c->margin - l);
    return (mx - l) * 255 / span;
}

// The top edge of the plot is level 255, and levels fall as my grows, reaching 0 one span lower.
// Not clamped either.
int curve_view_y_level(const curve_control *c, int my)
{
    const int m = c->margin, span = std::max(1, c->graph_height - m - curve_plot_left(c));
    return 255 + (m - my) * 255 / span;
}

// A point whose neighbours sit one level away on both sides (an end counting as blocked).
bool is_point_stuck(const curve_record *curve, int i)
{
    // Points have strictly rising x, so a neighbour one level away leaves no room on that side.
    const bool left = i == 0 || curve->x[i - 1] == curve->x[i] - 1;
    const bool right = i == curve->count - 1 || curve->x[i + 1] == curve->x[i] + 1;
    return left && right;
}

// Builds the single histogram used when one set of bars stands for the whole input. bins[0] holds
// the largest count and bins[1 + level] the counts, so index 0 has to be worked out anew. With
// three histograms a level takes the largest of their counts: 5, 9 and 2 give 9. Without data the
// result is all zero.
void build_curve_displayed(curve_control *c)
{
    if (c->histogram_mode == 2)
    {
        c->displayed.bins[0] = 0;
        for (int i = 1; i <= 256; ++i)
        {
            int v = 0;
            for (const histogram_bins *h : c->inputs)
                if (h)
                    v = std::max(v, h->bins[i]);
            c->displayed.bins[i] = v;
            c->displayed.bins[0] = std::max(c->displayed.bins[0], v);
        }
    }
    else if (c->histogram_mode == 1 && c->inputs[0])
        c->displayed = *c->inputs[0];
    else
        std::memset(&c->displayed, 0, sizeof c->displayed);
}

// Recomputes what depends on the curve: first the 256-entry table, then the output histograms,
// which are the inputs pushed through that table. A change of curve, kind or inputs has to pass
// through here, or painting and probing go on with old values.
void update_curve_lut(curve_control *c)
{
    compute_curve_lut8(&c->curve, c->lut);
    if (c->histogram_mode == 2)
    {
        for (int k = 0; k < 3; ++k)
            if (c->inputs[k])
                map_histogram_through_lut(c->inputs[k], nullptr, c->lut, c->kind, &c->outputs[k], nullptr);
    }
    else if (c->histogram_mode == 1)
        map_histogram_through_lut(&c->displayed, c->input_detail, c->lut, c->kind, &c->outputs[0],
                                  c->input_detail ? c->output_detail : nullptr);
}

// Rebuilds and repaints but does not tell the parent. The setters and the moves of a drag stop
// here; finished user edits follow it with notify_curve_parent.
void refresh_curve(curve_control *c)
{
    update_curve_lut(c);
    InvalidateRect(c->window, nullptr, FALSE);
}

void sync_curve_style_bar(curve_control *c)
{
    // A style without a button leaves the bar as it is.
    if (c->curve.style >= 0 && c->curve.style <= 3)
        select_image_bar_button(c->bars[3], c->curve.style);
}

void sync_curve_show_bar(curve_control *c)
{
    set_image_bar_button_down(c->bars[2], 0, c->show != 0);
}

// Keeps private copies of the 256 detail rows. Null frees both arrays and clears the pointers,
// which is also how WM_DESTROY cleans up. Arrays already allocated are reused when new rows
// arrive.
void copy_curve_detail(curve_control *c, const color_histogram_row *detail)
{
    if (!detail)
    {
        std::free(c->input_detail);
        std::free(c->output_detail);
        c->input_detail = c->output_detail = nullptr;
        return;
    }
    if (!c->input_detail)
        c->input_detail = (color_histogram_row *)std::calloc(256, sizeof(color_histogram_row));
    if (!c->output_detail)
        c->output_detail = (color_histogram_row *)std::calloc(256, sizeof(color_histogram_row));
    // If either allocation failed both are dropped, so the two arrays exist together or not at all
    // and testing input_detail is enough.
    if (!c->input_detail || !c->output_detail)
    {
        copy_curve_detail(c, nullptr);
        return;
    }
    std::memcpy(c->input_detail, detail, 256 * sizeof(color_histogram_row));
}

void take_curve_probe(curve_control *c)
{
    if (c->probe_enabled)
        set_probe_owner(c->window, c->probe_size, 2);
}

// ---- painting

void paint_input_histogram(curve_control *c, HDC dc, const RECT *rect, double gamma)
{
    const int grid = c->grid_divisions;
    if (c->histogram_mode == 0)
    {
        draw_empty_grid(dc, rect, grid);
        return;
    }
    // The three-colour display needs all three histograms; with one missing the code goes on to
    // the merged bars in displayed.
    if (c->kind == 5 && c->histogram_mode == 2 && c->inputs[0] && c->inputs[1] && c->inputs[2])
    {
        paint_rgb_histograms(dc, rect, c->inputs[0], c->inputs[1], c->inputs[2], gamma, c->smoothing, false, grid);
        return;
    }
    // With detail rows the kind picks a painter for what its x axis measures: brightness for 1, 2,
    // 13 and 14, saturation for 3, 4, 11 and 12, hue for the cyclic kinds. Without rows, or for
    // another kind, plain bars are drawn.
    const color_histogram_row *rows = c->input_detail;
    const int k = c->kind;
    if (rows && (k == 1 || k == 2 || k == 13 || k == 14))
        paint_brightness_histogram_by_hue(dc, rect, rows, gamma, c->smoothing, false, grid);
    else if (rows && (k == 3 || k == 4 || k == 11 || k == 12))
        paint_saturation_histogram_by_hue(dc, rect, rows, gamma, c->smoothing, false, grid);
    else if (rows && is_cyclic_kind(k))
        paint_hue_histogram(dc, rect, rows, gamma, c->smoothing, false, grid);
    else
        paint_histogram(dc, rect, &c->displayed, gamma, c->smoothing, false, bar_kind_of(k), grid);
}

void paint_output_histogram(curve_control *c, HDC dc, const RECT *rect, double gamma)
{
    const int grid = c->grid_divisions;
    if (c->histogram_mode == 2 && c->kind == 5)
    {
        paint_rgb_histograms(dc, rect, &c->outputs[0], &c->outputs[1], &c->outputs[2], gamma, c->smoothing, true, grid);
        return;
    }
    // A copy, because merging the three outputs must not change outputs[0], which stays in use
    // until the next rebuild. The merge takes the largest count per level and renews the peak in
    // bins[0] along the way.
    histogram_bins shown = c->outputs[0];
    if (c->histogram_mode == 2)
    {
        shown.bins[0] = 0;
        for (int i = 1; i <= 256; ++i)
        {
            shown.bins[i] = std::max(c->outputs[0].bins[i], std::max(c->outputs[1].bins[i], c->outputs[2].bins[i]));
            shown.bins[0] = std::max(shown.bins[0], shown.bins[i]);
        }
    }
    const color_histogram_row *rows = c->input_detail ? c->output_detail : nullptr;
    const int k = c->kind;
    if (rows && (k == 1 || k == 2 || k == 13 || k == 14))
        paint_brightness_histogram_by_hue(dc, rect, rows, gamma, c->smoothing, true, grid);
    else if (rows && (k == 3 || k == 4 || k == 11 || k == 12))
        paint_saturation_histogram_by_hue(dc, rect, rows, gamma, c->smoothing, true, grid);
    else if (rows && is_cyclic_kind(k))
        paint_hue_histogram(dc, rect, rows, gamma, c->smoothing, true, grid);
    else
        paint_histogram(dc, rect, &shown, gamma, c->smoothing, true, bar_kind_of(k), grid);
}

void draw_probe_lines(curve_control *c, gdip_graphics *g)
{
    // The level is -1 while no probe reading is held, and kinds 0 and 17 take no probe.
    if (c->probe_level < 0 || c->kind == 0 || c->kind == 17)
        return;
    const RECT rect = c->show ? input_histogram_rect(c) : get_curve_plot_rect(c);
    const double gamma = c->expand ? 3 : 1;
    double relative[3] = {};
    if (c->kind == 5)
    {
        const double largest = c->inputs[0] && c->inputs[0]->bins[0] > 0 ? c->inputs[0]->bins[0] : 1;
        for (int k = 0; k < 3; ++k)
            if (c->inputs[k])
                relative[k] = c->inputs[k]->bins[1 + std::clamp(c->probe_rgb[k], 0, 255)] / largest;
        draw_probe_levels(g, &rect, true, gamma, c->probe_level, c->probe_rgb[0], c->probe_rgb[1], c->probe_rgb[2], 128,
                          relative);
        return;
    }
    // The bar height is passed as a share of the peak. The peak falls back to 1, so an empty
    // histogram gives 0 and not a division by zero.
    const double largest = c->displayed.bins[0] > 0 ? c->displayed.bins[0] : 1;
    relative[0] = c->displayed.bins[1 + std::clamp(c->probe_level, 0, 255)] / largest;
    draw_probe_levels(g, &rect, false, gamma, c->probe_level, 0, 0, 0, 128, relative);
}

void paint_curve_view(curve_control *c, HDC dc, gdip_graphics *g)
{
    const int m = c->margin, l = curve_plot_left(c), w = c->graph_width, h = c->graph_height;
    const RECT plot = get_curve_plot_rect(c);
    // The plot rectangle's right and bottom are the pixels of level 255 and level 0 themselves, so
    // the histogram is given one pixel more each way to reach under them.
    const RECT bitmap = {plot.left, plot.top, plot.right + 1, plot.bottom + 1};
    paint_input_histogram(c, dc, &bitmap, c->expand ? 3 : 1);
    const RECT output_bar = {m, m, l - 1, h - l + 1};
    draw_gradient_bar(g, &output_bar, output_gradient(c->kind), false);
    const RECT input_bar = {l, h - l + 2, w - m + 1, h - m};
    draw_gradient_bar(g, &input_bar, input_gradient(c->kind), true);
    // Drawn over the histogram and before the points, so that the handles stay visible on top of
    // the curve.
    draw_lut_curve(g, &plot, c->lut, 255, 0, 0, 0, std::max(1.5, c->font.line_width * 1.5));
    if (c->show_points)
    {
        draw_point_markers(g, &plot, m - 1, h - m + 1, m, c->curve.count, c->curve.x, c->curve.y,
                           make_argb(255, 32, 32, 32));
        draw_curve_points(g, &plot, c->curve.count, c->curve.x, c->curve.y, c->current, std::max(2.0, m / 4.0),
                          make_argb(255, 255, 255, 255), make_argb(255, 0, 0, 0), 1);
    }
}

void paint_histograms_view(curve_control *c, HDC dc, gdip_graphics *g)
{
    const double gamma = c->expand ? 3 : 1;
    const RECT in = input_histogram_rect(c), out = output_histogram_rect(c);
    paint_input_histogram(c, dc, &in, gamma);
    paint_output_histogram(c, dc, &out, gamma);
    const int t = gradient_thickness(c);
    const RECT in_bar = {in.left, in.bottom + 1, in.right, in.bottom + 1 + t};
    const RECT out_bar = {out.left, out.top - 1 - t, out.right, out.top - 1};
    draw_gradient_bar(g, &in_bar, input_gradient(c->kind), true);
    draw_gradient_bar(g, &out_bar, input_gradient(c->kind), true);
    if (c->show_points)
    {
        // The markers tie a point's x on the input row to its y on the output row. Both are
        // measured along the same horizontal span, and the heights are passed separately, so just
        // left and right are filled in.
        const RECT span = {c->margin, 0, c->graph_width - c->margin, 0};
        draw_mapping_markers(g, &span, input_handle_y(c), output_handle_y(c), c->margin, c->curve.count, c->curve.x,
                             c->curve.y, make_argb(255, 192, 192, 192), 1);
    }
}

void paint_curve_control(curve_control *c)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(c->window, &ps);
    RECT client;
    GetClientRect(c->window, &client);
    FillRect(dc, &client, (HBRUSH)GetStockObject(GRAY_BRUSH));
    if (gdip_graphics *g = create_gdip_graphics(dc))
    {
        if (c->show)
            paint_histograms_view(c, dc, g);
        else
            paint_curve_view(c, dc, g);
        draw_probe_lines(c, g);
        // The graphics object draws on dc, so it has to go before EndPaint gives dc back. If it
        // could not be created the window shows the grey background alone.
        delete_gdip_graphics(g);
    }
    EndPaint(c->window, &ps);
}

// ---- editing

void delete_curve_point(curve_control *c, int i)
{
    curve_record &k = c->curve;
    // A curve needs a first and a last point, so a curve of two points loses none. Indexes outside
    // the list are ignored too.
    if (k.count <= 2 || i < 0 || i >= k.count)
        return;
    for (int j = i; j < k.count - 1; ++j)
    {
        k.x[j] = k.x[j + 1];
        k.y[j] = k.y[j + 1];
    }
    k.count--;
    // Indexes above i have moved down, so the current point is kept inside the list, and a running
    // drag is ended before it can move the wrong point.
    c->current = std::min(c->current, k.count - 1);
    c->drag_mode = curve_drag_none;
    refresh_curve(c);
    notify_curve_parent(c);
}

// Inserts in x order; false when the level is taken or the curve is full.
bool insert_curve_point(curve_control *c, int x, int y)
{
    curve_record &k = c->curve;
    if (k.count >= 256)
        return false;
    // Finds the first point at or right of x and opens a gap there. With x values 0, 100 and 255,
    // level 50 goes in at index 1. The shift runs from the end backwards so that no point is
    // overwritten before it has moved.
    int at = 0;
    while (at < k.count && k.x[at] < x)
        ++at;
    if (at < k.count && k.x[at] == x)
        return false;
    for (int j = k.count; j > at; --j)
    {
        k.x[j] = k.x[j - 1];
        k.y[j] = k.y[j - 1];
    }
    k.x[at] = x;
    k.y[at] = y;
    k.count++;
    c->current = at;
    return true;
}

// Straight-line value between neighbouring points, whatever the curve's style. Between (0, 0) and
// (100, 200), x 50 gives 100. Left of the first point the result is 0, right of the last it is
// 255. Since x values strictly rise, the divisor is never zero.
int curve_interpolated_y(const curve_record *k, int x)
{
    if (x < k->x[0])
        return 0;
    if (x > k->x[k->count - 1])
        return 255;
    for (int i = 0; i + 1 < k->count; ++i)
        if (x >= k->x[i] && x <= k->x[i + 1])
            return k->y[i] + (k->y[i + 1] - k->y[i]) * (x - k->x[i]) / (k->x[i + 1] - k->x[i]);
    return 255;
}

void add_point_at_mouse(curve_control *c, int mx, int my)
{
    int x, y;
    if (c->show)
    {
        // In the histograms view only the part above the middle accepts new points. The mouse
        // supplies just the input level there, so the output is interpolated from the points
        // already present.
        if (my >= c->margin + (c->graph_height - 2 * c->margin) * 127 / 255)
            return;
        x = histogram_view_level(c, mx);
        y = curve_interpolated_y(&c->curve, x);
    }
    else
    {
        x = std::clamp(curve_view_x_level(c, mx), 0, 255);
        y = std::clamp(curve_view_y_level(c, my), 0, 255);
    }
    // A level that already has a point, or a full curve, changes nothing, and the parent is not
    // told.
    if (!insert_curve_point(c, x, y))
        return;
    refresh_curve(c);
    notify_curve_parent(c);
}

// Capture keeps the moves coming when the mouse leaves the window. The drag lasts until
// release_curve, a lost capture or a deletion clears the mode.
void grab_curve_point(curve_control *c, int i, int mode)
{
    c->current = i;
    c->drag_mode = mode;
    SetCapture(c->window);
}

// Works out what a press means. The click message has to go out before take_curve_probe, or a
// parent that releases the probe in answer would undo the claim. A locked control stops after the
// message. Points are tested in list order and the first within reach wins, so overlapping handles
// favour the lower index.
void press_curve(curve_control *c, int mx, int my, bool shift, bool ctrl)
{
    SendMessageW(c->parent, control_clicked_message, (WPARAM)c->control_id, 0);
    if (c->locked)
        return;
    take_curve_probe(c);
    if (shift)
    {
        add_point_at_mouse(c, mx, my);
        return;
    }
    const int r = curve_hit_radius(c);
    const curve_record &k = c->curve;
    if (!c->show)
    {
        const int l = curve_plot_left(c), bottom = c->graph_height - l;
        for (int i = 0; i < k.count; ++i)
        {
            const POINT p = curve_level_to_point(c, k.x[i], k.y[i]);
            // The strip left of the plot moves a point's output alone and matches by height; the
            // strip below moves its input alone and matches by x. Inside the plot the distance to
            // the point counts and both values move.
            if (mx < l && std::abs(my - p.y) < r)
            {
                grab_curve_point(c, i, curve_drag_y);
                InvalidateRect(c->window, nullptr, FALSE);
                return;
            }
            if (my > bottom && std::abs(mx - p.x) < r)
            {
                // A stuck point is passed over, so that a close neighbour with room to move can be
                // picked instead.
                if (is_point_stuck(&k, i))
                    continue;
                grab_curve_point(c, i, curve_drag_x);
                InvalidateRect(c->window, nullptr, FALSE);
                return;
            }
            const double dx = mx - p.x, dy = my - p.y;
            if (std::sqrt(dx * dx + dy * dy) < r)
            {
                c->current = i;
                if (ctrl)
                {
                    // Deleting shifts the list that k refers to, so the loop is left at once.
                    delete_curve_point(c, i);
                    InvalidateRect(c->window, nullptr, FALSE);
                    return;
                }
                grab_curve_point(c, i, curve_drag_point);
                InvalidateRect(c->window, nullptr, FALSE);
                return;
            }
        }
    }
    else
    {
        const int iy = input_handle_y(c), oy = output_handle_y(c);
        for (int i = 0; i < k.count; ++i)
        {
            const double ix = curve_handle_x(c, k.x[i]), ox = curve_handle_x(c, k.y[i]);
            if (std::hypot(mx - ix, my - iy) < r)
            {
                // A stuck point becomes current here without being grabbed, and the search ends on
                // it, unlike in the strip below the curve plot. Its output handle can still be
                // dragged.
                c->current = i;
                if (ctrl)
                    delete_curve_point(c, i);
                else if (!is_point_stuck(&k, i))
                    grab_curve_point(c, i, curve_drag_input);
                InvalidateRect(c->window, nullptr, FALSE);
                return;
            }
            if (std::hypot(mx - ox, my - oy) < r)
            {
                c->current = i;
                if (ctrl)
                    delete_curve_point(c, i);
                else
                    grab_curve_point(c, i, curve_drag_output);
                InvalidateRect(c->window, nullptr, FALSE);
                return;
            }
        }
    }
    // Nothing was hit. The mode is cleared before the capture is released, so the
    // WM_CAPTURECHANGED that follows does not report a change.
    c->drag_mode = curve_drag_none;
    if (GetCapture() == c->window)
        ReleaseCapture();
}

// Keeps x strictly between the neighbours: with them at 40 and 60 the range is 41..59. The end
// points may go as far as 0 and 255. std::clamp requires low not to exceed high, hence the
// std::max.
int clamp_x_between_neighbours(const curve_record *k, int i, int x)
{
    const int low = i == 0 ? 0 : k->x[i - 1] + 1;
    const int high = i == k->count - 1 ? 255 : k->x[i + 1] - 1;
    return std::clamp(x, low, std::max(low, high));
}

// Moves the grabbed point. The mode decides which coordinates follow the mouse, and the rest keep
// their value. Moves update table and picture, but the parent is not told until the drag ends.
void drag_curve(curve_control *c, int mx, int my)
{
    if (c->locked || c->drag_mode == curve_drag_none)
        return;
    curve_record &k = c->curve;
    const int i = c->current;
    if (i < 0 || i >= k.count)
        return;
    int x = k.x[i], y = k.y[i];
    switch (c->drag_mode)
    {
    case curve_drag_point:
        x = clamp_x_between_neighbours(&k, i, std::clamp(curve_view_x_level(c, mx), 0, 255));
        y = std::clamp(curve_view_y_level(c, my), 0, 255);
        break;
    case curve_drag_y: y = std::clamp(curve_view_y_level(c, my), 0, 255); break;
    case curve_drag_x: x = clamp_x_between_neighbours(&k, i, std::clamp(curve_view_x_level(c, mx), 0, 255)); break;
    case curve_drag_input: x = clamp_x_between_neighbours(&k, i, histogram_view_level(c, mx)); break;
    case curve_drag_output: y = histogram_view_level(c, mx); break;
    default: return;
    }
    // A cyclic curve has its ends pinned at 0 and 255, so dragging them changes y alone.
    if (c->cyclic)
    {
        if (i == 0)
            x = 0;
        if (i == k.count - 1)
            x = 255;
    }
    // Moves that stay on the same level skip the rebuild of the table and histograms.
    if (x == k.x[i] && y == k.y[i])
        return;
    k.x[i] = x;
    k.y[i] = y;
    // Both ends are the same hue, so one follows the other: dragging the first point to y 90 sets
    // the last one to 90 too.
    if (c->cyclic)
    {
        if (i == 0)
            k.y[k.count - 1] = y;
        else if (i == k.count - 1)
            k.y[0] = y;
    }
    refresh_curve(c);
}

void release_curve(curve_control *c)
{
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    // ReleaseCapture sends WM_CAPTURECHANGED at once, and its handler already clears drag_mode and
    // tells the parent. The test below then covers a drag whose capture is no longer held, so a
    // drag is reported once.
    if (GetCapture() == c->window)
        ReleaseCapture();
    if (c->drag_mode != curve_drag_none)
    {
        c->drag_mode = curve_drag_none;
        notify_curve_parent(c);
    }
}

// Shows beforehand what press_curve would grab, so the regions and their order have to match the
// tests there. Points inside the curve plot get the program's own cross cursor, while strips and
// histogram handles get the system's sizing arrows.
void hover_curve(curve_control *c, int mx, int my)
{
    const int r = curve_hit_radius(c);
    const curve_record &k = c->curve;
    LPCWSTR cursor = IDC_ARROW;
    bool own = false;
    if (!c->show)
    {
        const int l = curve_plot_left(c), bottom = c->graph_height - l;
        for (int i = 0; i < k.count; ++i)
        {
            const POINT p = curve_level_to_point(c, k.x[i], k.y[i]);
            if (mx < l && std::abs(my - p.y) < r)
            {
                cursor = IDC_SIZENS;
                break;
            }
            if (my > bottom && std::abs(mx - p.x) < r)
            {
                cursor = IDC_SIZEWE;
                break;
            }
            if (std::hypot(mx - p.x, my - p.y) < r)
            {
                own = true;
                break;
            }
        }
    }
    else
    {
        for (int i = 0; i < k.count; ++i)
            if (std::hypot(mx - curve_handle_x(c, k.x[i]), my - input_handle_y(c)) < r ||
                std::hypot(mx - curve_handle_x(c, k.y[i]), my - output_handle_y(c)) < r)
            {
                cursor = IDC_SIZEWE;
                break;
            }
    }
    SetCursor(own ? LoadCursorW(GetModuleHandleW(nullptr), u"IDCROSSCURSOR") : LoadCursorW(nullptr, cursor));
}

// ---- commands

void reset_curve_control(curve_control *c)
{
    // Sets the data and the bars only; run_curve_command rebuilds and repaints afterwards. Kind 17
    // starts flat at 255, the relative kinds at their neutral 128, the rest as the diagonal.
    if (c->kind == 17)
        set_curve_two_points(&c->curve, 255, 255);
    else if (is_relative_kind(c->kind))
        set_curve_two_points(&c->curve, 128, 128);
    else
        set_curve_two_points(&c->curve, 0, 255);
    const curve_display_options &o = current_curve_display_options;
    // Display options go back to the shared defaults as well. The histograms view is opened only
    // when there is a histogram and the kind is not cyclic.
    c->show = c->histogram_mode != 0 && !c->cyclic ? o.show : 0;
    c->expand = o.expand;
    c->probe_size = o.probe_size;
    c->grid_divisions = o.grid_divisions;
    c->current = 0;
    sync_curve_style_bar(c);
    sync_curve_show_bar(c);
    set_image_bar_button_down(c->bars[4], 0, c->expand != 0);
}

// Stretches the curve over the occupied part of the first histogram. The old end points give way
// to (lo, 0) and (hi, 255), and inner points survive only strictly between them. With lo 20 and hi
// 180, the points (0, 0), (60, 80), (200, 180), (255, 255) become (20, 0), (60, 80), (180, 255).
void autorange_curve(curve_control *c, double fraction)
{
    const histogram_bins *bins = c->inputs[0];
    int lo = 0, hi = 255;
    if (!bins || find_autorange_levels(bins, fraction, &lo, &hi))
        return;
    curve_record &k = c->curve;
    // Built apart because k is still being read. Copying k first also carries the style over.
    curve_record next = k;
    next.count = 0;
    next.x[next.count] = lo;
    next.y[next.count++] = 0;
    for (int i = 1; i < k.count - 1; ++i)
        if (k.x[i] > lo && k.x[i] < hi)
        {
            next.x[next.count] = k.x[i];
            next.y[next.count++] = k.y[i];
        }
    next.x[next.count] = hi;
    next.y[next.count++] = 255;
    k = next;
    c->current = 0;
}

// Asks for a curve file; true when cancelled.
bool ask_curve_file(char16_t *path)
{
    path[0] = 0;
    begin_modal_box();
    // Without an installed dialog the request counts as cancelled. The result is held in a
    // variable so that end_modal_box runs on both outcomes.
    const bool cancelled = !settings_dialogs.open_file_dialog ||
                           settings_dialogs.open_file_dialog(path, path_buffer_size, u"Curve Files", u"*.curve;*.crv",
                                                             u"Curves", u"Load Curve File");
    end_modal_box();
    return cancelled;
}

// Load and the two composes.  A file that does not read leaves the curve as it was.
void load_curve_command(curve_control *c, int tolerance)
{
    char16_t path[path_buffer_size];
    if (ask_curve_file(path))
        return;
    curve_record loaded = c->curve;
    if (load_curve_file(path, &loaded) || !is_curve_valid(&loaded, 255))
    {
        report_error(u"Cannot read curve file: %s", path);
        return;
    }
    // A negative tolerance is a plain load. Otherwise the table in use and the loaded curve's
    // table are combined, and loaded receives the points of the result; the exact command passes 0
    // and the approximate one 2. The style stays that of the loaded record.
    if (tolerance >= 0)
    {
        uint8_t b[256];
        compute_curve_lut8(&loaded, b);
        compose_curve_lut(c->lut, b, &loaded.count, loaded.x, loaded.y, tolerance);
    }
    c->curve = loaded;
    c->current = 0;
    sync_curve_style_bar(c);
    refresh_curve(c);
    notify_curve_parent(c);
}

void save_curve_command(curve_control *c)
{
    char16_t path[path_buffer_size] = {};
    // Repeats until the name has the right extension or the dialog is cancelled. check_extension
    // returns true on a mismatch; the name is then corrected and handed to the dialog again.
    for (;;)
    {
        begin_modal_box();
        const bool cancelled =
            !settings_dialogs.save_file_dialog ||
            settings_dialogs.save_file_dialog(path, u"Curve Files", u"*.curve", u"Curves", u"Save Curve File", true);
        end_modal_box();
        if (cancelled)
            return;
        if (!check_extension(path, u".curve"))
            break;
        report_error(u"Curve files must have an extension of .curve");
        strip_extension(path);
        add_default_extension(path, u".curve");
    }
    save_curve_file(path, &c->curve);
}

// Menu item ids are offset so that Reset (command 0) differs from a dismissed menu.
constexpr int curve_menu_base = 1000;

void show_curve_settings_menu(curve_control *c)
{
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return;
    // A locked control still offers Help, grid and smoothing, which leave the curve alone.
    const bool open = !c->locked;
    if (open)
        AppendMenuW(menu, MF_STRING, curve_menu_base + curve_reset_command, u"Reset");
    AppendMenuW(menu, MF_STRING, curve_menu_base + curve_help_command, u"Help");
    if (open)
    {
        AppendMenuW(menu, MF_STRING, curve_menu_base + curve_invert_command, u"Invert");
        AppendMenuW(menu, MF_STRING, curve_menu_base + curve_inverse_command, u"Inverse");
        if (has_autorange(c->kind))
        {
            HMENU sub = CreatePopupMenu();
            static const char16_t *const thresholds[] = {u"Threshold - 0.00%", u"Threshold - 0.02%",
                                                         u"Threshold - 0.05%", u"Threshold - 0.10%"};
            for (int i = 0; i < 4; ++i)
                AppendMenuW(sub, MF_STRING, curve_menu_base + curve_autorange_command + i, thresholds[i]);
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            // The submenu belongs to menu from here on, so DestroyMenu below removes both.
            AppendMenuW(menu, MF_POPUP, (UINT_PTR)sub, u"Autorange");
        }
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, curve_menu_base + curve_load_command, u"Load...");
        AppendMenuW(menu, MF_STRING, curve_menu_base + curve_save_command, u"Save As...");
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, curve_menu_base + curve_exact_compose_command, u"Exact Compose with...");
        AppendMenuW(menu, MF_STRING, curve_menu_base + curve_approximate_compose_command,
                    u"Approximate Compose with...");
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        static const char16_t *const probes[] = {u"1x1 Probe", u"3x3 Probe", u"5x5 Probe", u"7x7 Probe", u"9x9 Probe"};
        for (int i = 0; i < 5; ++i)
            AppendMenuW(menu, MF_STRING | (i == c->probe_size ? MF_CHECKED : 0),
                        curve_menu_base + curve_probe_command + i, probes[i]);
    }
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    static const char16_t *const grids[] = {u"No Grid", u"4x4 Grid", u"8x8 Grid", u"10x10 Grid"};
    // Turns divisions back into a menu position, the reverse of the table in run_curve_command.
    // Values of 1 or less count as no grid, and others besides 4 and 8 show as 10x10.
    const int g = c->grid_divisions <= 1 ? 0 : c->grid_divisions == 4 ? 1 : c->grid_divisions == 8 ? 2 : 3;
    for (int i = 0; i < 4; ++i)
        AppendMenuW(menu, MF_STRING | (i == g ? MF_CHECKED : 0), curve_menu_base + curve_grid_command + i, grids[i]);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    static const char16_t *const smoothing[] = {u"No Histogram Smoothing", u"Moderate Histogram Smoothing",
                                                u"Heavy Histogram Smoothing"};
    for (int i = 0; i < 3; ++i)
        AppendMenuW(menu, MF_STRING | (i == c->smoothing ? MF_CHECKED : 0),
                    curve_menu_base + curve_smoothing_command + i, smoothing[i]);
    POINT p;
    GetCursorPos(&p);
    // TPM_RETURNCMD makes the call return the chosen id, or 0 when dismissed, instead of posting a
    // command. The choice is therefore sent on below, with the offset taken off again.
    const int chosen = (int)TrackPopupMenu(menu, TPM_RETURNCMD | TPM_LEFTBUTTON, p.x, p.y, 0, c->window, nullptr);
    DestroyMenu(menu);
    if (chosen >= curve_menu_base)
        SendMessageW(c->window, WM_COMMAND, (WPARAM)(chosen - curve_menu_base), 0);
}

// The order matters for locked controls: help, grid and smoothing are handled before the lock is
// tested. Commands that break out of the switch share the refresh and notification at the end;
// load and compose do their own, and save needs neither.
void run_curve_command(curve_control *c, int command)
{
    if (command == curve_help_command)
    {
        show_help_topic(curve_help_topic);
        return;
    }
    if (command >= curve_grid_command && command < curve_grid_command + 4)
    {
        static const int divisions[] = {1, 4, 8, 10};
        c->grid_divisions = divisions[command - curve_grid_command];
        InvalidateRect(c->window, nullptr, FALSE);
        return;
    }
    if (command >= curve_smoothing_command && command < curve_smoothing_command + 3)
    {
        c->smoothing = command - curve_smoothing_command;
        InvalidateRect(c->window, nullptr, FALSE);
        return;
    }
    if (c->locked)
        return;
    if (command >= curve_probe_command && command < curve_probe_command + 5)
    {
        // Just stored here; the probe gets the new size the next time it is taken.
        c->probe_size = command - curve_probe_command;
        return;
    }
    switch (command)
    {
    case curve_reset_command: reset_curve_control(c); break;
    case curve_invert_command:
        // Turns the curve upside down: y 30 becomes 225. The x values stay, so the points need no
        // sorting.
        for (int i = 0; i < c->curve.count; ++i)
            c->curve.y[i] = 255 - c->curve.y[i];
        break;
    case curve_inverse_command:
        // A true result leaves at once, without a refresh and without telling the parent.
        if (invert_curve_axes(c->curve.count, c->curve.x, c->curve.y))
            return;
        break;
    case curve_load_command: load_curve_command(c, -1); return;
    case curve_exact_compose_command: load_curve_command(c, 0); return;
    case curve_approximate_compose_command: load_curve_command(c, 2); return;
    case curve_save_command: save_curve_command(c); return;
    default:
        if (command >= curve_autorange_command && command < curve_autorange_command + 4 && has_autorange(c->kind))
        {
            // The shares stand in the order of the menu entries: 0.0002 is the 0.02% one.
            static const double fractions[] = {0, 0.0002, 0.0005, 0.001};
            autorange_curve(c, fractions[command - curve_autorange_command]);
            break;
        }
        return;
    }
    refresh_curve(c);
    notify_curve_parent(c);
}

// A negative index reports the end of a press, and the reset bar alone acts on it. Toggle and
// radio buttons have already switched when the click arrives, so a refused click has to set the
// button back from the stored state.
void curve_bar_click(curve_control *c, int bar, int index)
{
    switch (bar)
    {
    case curve_settings_bar_id:
        if (index >= 0)
            show_curve_settings_menu(c);
        return;
    case curve_reset_bar_id:
        // Holding the button shows the neutral curve, and letting go brings the saved one back.
        // reset_held stops a second press from overwriting saved with the neutral curve. The
        // parent is told both times, so while the button is held it reads the neutral curve.
        if (index >= 0 && !c->reset_held)
        {
            c->saved = c->curve;
            c->reset_held = 1;
            if (is_relative_kind(c->kind))
                set_curve_two_points(&c->curve, 128, 128);
            else
                set_curve_two_points(&c->curve, 0, 255);
            c->current = 0;
        }
        else if (index < 0 && c->reset_held)
        {
            c->curve = c->saved;
            c->reset_held = 0;
            c->current = std::min(c->current, c->curve.count - 1);
        }
        else
            return;
        sync_curve_style_bar(c);
        refresh_curve(c);
        notify_curve_parent(c);
        return;
    case curve_show_bar_id:
        if (index < 0)
            return;
        // Without histograms, or when locked, the view stays and the button is put back.
        if (c->histogram_mode == 0 || c->locked)
        {
            sync_curve_show_bar(c);
            return;
        }
        c->show = is_image_bar_button_down(c->bars[2], 0) ? 1 : 0;
        InvalidateRect(c->window, nullptr, FALSE);
        return;
    case curve_style_bar_id:
        if (index < 0 || index > 3)
            return;
        if (c->locked || index == c->curve.style)
        {
            sync_curve_style_bar(c);
            return;
        }
        c->curve.style = index;
        refresh_curve(c);
        notify_curve_parent(c);
        return;
    case curve_expand_bar_id:
        if (index < 0)
            return;
        c->expand = is_image_bar_button_down(c->bars[4], 0) ? 1 : 0;
        InvalidateRect(c->window, nullptr, FALSE);
        return;
    default: return;
    }
}

// ---- probe

int curve_kind_probe_level(const curve_control *c, int r, int g, int b)
{
    // Gives the level on the input axis for an 8-bit colour, or -1 for kinds that have none. For
    // 200, 100, 50 kind 1 takes the largest part, 200, and kind 2 the mean of largest and
    // smallest, 125. Saturation and hue are scaled from 4096 down to 255, so 2048 gives 127.
    int h, s, v;
    switch (c->kind)
    {
    case 1:
    case 5:
    case 13: return std::max(r, std::max(g, b));
    case 2:
    case 14: return (std::min(r, std::min(g, b)) + std::max(r, std::max(g, b))) / 2;
    case 3:
    case 11: convert_rgb8_to_hsv12(r, g, b, &h, &s, &v); return std::clamp(s * 255 / 4096, 0, 255);
    case 4:
    case 12: convert_rgb8_to_hsl12(r, g, b, &h, &s, &v); return std::clamp(s * 255 / 4096, 0, 255);
    case 6:
    case 15: convert_rgb8_to_hsv12(r, g, b, &h, &s, &v); return std::clamp(h * 255 / 4096, 0, 255);
    case 7:
    case 16: convert_rgb8_to_hsl12(r, g, b, &h, &s, &v); return std::clamp(h * 255 / 4096, 0, 255);
    case 8: return r;
    case 9: return g;
    case 10: return b;
    default: return -1;
    }
}

void read_curve_probe(curve_control *c, const probe_event *e)
{
    // The readings are 16-bit values; clamping them keeps the index inside the conversion table.
    c->probe_rgb[0] = bit_depth_16_to_8[std::clamp(e->red, 0, 65535)];
    c->probe_rgb[1] = bit_depth_16_to_8[std::clamp(e->green, 0, 65535)];
    c->probe_rgb[2] = bit_depth_16_to_8[std::clamp(e->blue, 0, 65535)];
    c->probe_level = curve_probe_level(c, e);
    if (c->probe_level >= 0)
    {
        InvalidateRect(c->window, nullptr, FALSE);
        // Paints now and not when the message queue runs empty, so the lines keep up with the
        // probe.
        UpdateWindow(c->window);
    }
}

void curve_probe_down(curve_control *c, const probe_event *e)
{
    read_curve_probe(c, e);
    // Outside the input pane the probe only shows values, and the flag lets later drag events
    // update them. In the input pane a press adds a point instead.
    if (!e->in_input_pane)
    {
        c->probe_readout = 1;
        return;
    }
    if (c->probe_level < 0 || c->locked)
        return;
    // The new point takes the table's value at that level, so it lies on the present curve and
    // pins it there. The level can index lut directly, because curve_probe_level caps it at 255
    // and negatives have just been turned away.
    if (!insert_curve_point(c, c->probe_level, c->lut[c->probe_level]))
        return;
    refresh_curve(c);
    SendMessageW(c->parent, control_clicked_message, (WPARAM)c->control_id, 0);
    notify_curve_parent(c);
}

// ---- the window

void place_curve_bars(curve_control *c, int width)
{
    const int sp = c->font.spacing;
    // Must agree with the strip that set_curve_geometry leaves free at the right. The bars stack
    // from the top, each placed below the real height of the one before, and a bar that does not
    // exist leaves no gap.
    const int x = width - sp - (c->font.button_size + 7);
    int y = sp;
    for (HWND bar : c->bars)
    {
        if (!bar)
            continue;
        RECT r;
        GetWindowRect(bar, &r);
        SetWindowPos(bar, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        y += (r.bottom - r.top) + sp;
    }
}

// Plot, histograms and handles are laid out from these three numbers. With button size 24, spacing
// 4 and width 300 the margin is 12 and the graph 265 wide, the remaining 35 going to the bars.
void set_curve_geometry(curve_control *c, int width, int height)
{
    c->margin = c->font.button_size / 2;
    c->graph_width = width - c->font.spacing - (c->font.button_size + 7);
    c->graph_height = height;
}

// The positions in bars are fixed, since other methods address show as 2, styles as 3 and expand
// as 4. The order of the style buttons is the style number stored in the curve. Curve, show and
// expand must be set beforehand, because the buttons take their first state from them.
void make_curve_bars(curve_control *c)
{
    const int bs = c->font.button_size;
    static const char16_t *const settings[] = {u"Settings.bmp"}, *const settings_tip[] = {u"Settings"};
    static const char16_t *const reset[] = {u"On.bmp"}, *const reset_tip[] = {u"Temporarily reset curve"};
    static const char16_t *const show[] = {u"Show Histogram.bmp"}, *const show_tip[] = {
                                                                       u"Show Input and Output Histograms"};
    static const char16_t *const styles[] = {u"Step.bmp", u"Broken Line.bmp", u"Spline.bmp", u"Gamma.bmp"};
    static const char16_t *const style_tips[] = {u"Stair Step", u"Broken Line", u"Smooth Curve", u"Gamma Curve"};
    static const char16_t *const expand[] = {u"Expand Histogram.bmp"}, *const expand_tip[] = {
                                                                           u"Show Expanded Histogram"};
    c->bars[0] =
        create_image_bar(0, 0, image_bar_plain, bs, 1, 1, settings, settings_tip, c->window, curve_settings_bar_id);
    c->bars[1] = create_image_bar(0, 0, image_bar_push, bs, 1, 1, reset, reset_tip, c->window, curve_reset_bar_id);
    c->bars[2] = create_image_bar(0, 0, image_bar_toggle, bs, 1, 1, show, show_tip, c->window, curve_show_bar_id);
    c->bars[3] = create_image_bar(0, 0, image_bar_radio, bs, 1, 4, styles, style_tips, c->window, curve_style_bar_id);
    c->bars[4] = create_image_bar(0, 0, image_bar_toggle, bs, 1, 1, expand, expand_tip, c->window, curve_expand_bar_id);
    sync_curve_show_bar(c);
    set_image_bar_button_down(c->bars[4], 0, c->expand != 0);
    sync_curve_style_bar(c);
}

// Carries the creation arguments through lpCreateParams. It lives on the stack of
// create_curve_control, which is enough because WM_CREATE is handled before CreateWindowExW
// returns.
struct curve_creation
{
    int histogram_mode;
    const histogram_bins *histograms[3];
    const color_histogram_row *detail;
    bool probe_enabled;
    void *user_data;
    curve_probe_callback callback;
};

// The state exists from WM_CREATE to WM_DESTROY. Outside that span c is null, so a handler has to
// test it before use.
LRESULT curve_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    curve_control *c = get_window_state<curve_control>(hwnd);
    switch (message)
    {
    case WM_CREATE:
    {
        const CREATESTRUCTW *cs = (const CREATESTRUCTW *)lparam;
        const curve_creation *made = (const curve_creation *)cs->lpCreateParams;
        c = (curve_control *)std::calloc(1, sizeof(curve_control));
        if (!c)
            return -1;
        c->window = hwnd;
        init_ui_font(hwnd, &c->font);
        c->control_id = (int)(intptr_t)cs->hMenu;
        c->parent = GetParent(hwnd);
        c->histogram_mode = made->histogram_mode;
        for (int k = 0; k < 3; ++k)
            c->inputs[k] = made->histograms[k];
        c->input_detail_source = made->detail;
        c->probe_enabled = made->probe_enabled;
        c->user_data = made->user_data;
        c->probe_callback = made->callback;
        // 0 is a real level, so the absence of a reading has to be marked with -1.
        c->probe_level = -1;
        c->show_points = 1;
        if (c->histogram_mode == 1 && made->detail)
            copy_curve_detail(c, made->detail);
        build_curve_displayed(c);
        const curve_display_options &o = current_curve_display_options;
        c->show = c->histogram_mode ? o.show : 0;
        c->expand = o.expand;
        // The control knows settings 0 to 2, and a stored 3 is taken as no smoothing.
        c->smoothing = o.smoothing == 3 ? 0 : o.smoothing;
        c->grid_divisions = o.grid_divisions;
        c->probe_size = o.probe_size;
        set_identity_curve(&c->curve);
        set_window_state(hwnd, c);
        RECT rc;
        GetClientRect(hwnd, &rc);
        set_curve_geometry(c, rc.right, rc.bottom);
        // Needs the identity curve and the displayed histogram set up above, and the first paint
        // needs the table it fills.
        update_curve_lut(c);
        make_curve_bars(c);
        place_curve_bars(c, rc.right);
        take_curve_probe(c);
        return 0;
    }
    case WM_DESTROY:
        if (c)
        {
            // Done while c is valid, since releasing the capture calls back into this procedure at
            // once. After the free the window state is cleared, so later messages find null.
            if (GetCapture() == hwnd)
                ReleaseCapture();
            delete_gdi_object(&c->font.font);
            clear_overlay();
            copy_curve_detail(c, nullptr);
            std::free(c);
            set_window_state(hwnd, nullptr);
        }
        return 0;
    case WM_SIZE:
        if (c)
        {
            set_curve_geometry(c, LOWORD(lparam), HIWORD(lparam));
            place_curve_bars(c, LOWORD(lparam));
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    case WM_PAINT:
        if (c)
        {
            paint_curve_control(c);
            return 0;
        }
        break;
    // A nonzero answer says the background is done, so the window is not cleared before a repaint;
    // paint_curve_control fills the whole area itself.
    case WM_ERASEBKGND: return 1;
    case WM_COMMAND:
        if (c)
            run_curve_command(c, LOWORD(wparam));
        return 0;
    case WM_LBUTTONDOWN:
    // With CS_DBLCLKS the second of two quick presses arrives as a double click. Treating it as a
    // press keeps it from being lost.
    case WM_LBUTTONDBLCLK:
        if (c)
            press_curve(c, (int16_t)LOWORD(lparam), (int16_t)HIWORD(lparam), (wparam & MK_SHIFT) != 0,
                        (wparam & MK_CONTROL) != 0);
        return 0;
    case WM_MOUSEMOVE:
        if (c)
        {
            // The casts to int16_t are signed because a captured mouse can report positions left
            // of or above the window.
            if (c->drag_mode != curve_drag_none)
                drag_curve(c, (int16_t)LOWORD(lparam), (int16_t)HIWORD(lparam));
            else
                hover_curve(c, (int16_t)LOWORD(lparam), (int16_t)HIWORD(lparam));
        }
        return 0;
    case WM_LBUTTONUP:
        if (c)
            release_curve(c);
        return 0;
    case WM_CAPTURECHANGED:
        // Moves have already changed the curve, so a drag cut short is still reported. Capture
        // passing to this same window does not end the drag.
        if (c && c->drag_mode != curve_drag_none && (HWND)lparam != hwnd)
        {
            c->drag_mode = curve_drag_none;
            notify_curve_parent(c);
        }
        return 0;
    case WM_RBUTTONUP:
        if (c && !c->locked)
            open_curve_point_dialog(c);
        return 0;
    case WM_NCLBUTTONDOWN:
        // Breaks and does not return, so the system still gets the click for its default handling.
        if (c)
            take_curve_probe(c);
        break;
    case image_bar_click_message:
        if (c)
            curve_bar_click(c, (int)wparam, (int)lparam);
        return 0;
    case curve_activate_message:
        if (c && c->probe_enabled)
        {
            take_curve_probe(c);
            set_probe_image((const pixel_buffer *)lparam);
        }
        return 0;
    case control_clicked_message:
        // Clicks reported by child controls go on to the parent with their own ids unchanged.
        if (c)
            SendMessageW(c->parent, control_clicked_message, wparam, lparam);
        return 0;
    // The probe hands its event over in wparam.
    case probe_down_message:
        if (c && wparam && c->kind != 0 && c->kind != 17)
            curve_probe_down(c, (const probe_event *)wparam);
        return 0;
    case probe_drag_message:
        // Drags count only after a press outside the input pane; a press that added a point does
        // not go on to move it.
        if (c && wparam && c->probe_readout && c->kind != 0 && c->kind != 17)
            read_curve_probe(c, (const probe_event *)wparam);
        return 0;
    case probe_up_message:
        if (c && c->kind != 0 && c->kind != 17)
        {
            c->probe_level = -1;
            c->probe_readout = 0;
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

} // namespace

HWND create_curve_control(int x, int y, int width, int height, HWND parent, int control_id, int histogram_mode,
                          const histogram_bins *histogram1, const histogram_bins *histogram2,
                          const histogram_bins *histogram3, const color_histogram_row *detail, bool probe_enabled,
                          void *user_data, curve_probe_callback probe_callback)
{
    // register_window_class returns true on failure, and no window is made then.
    if (register_window_class({.name = curve_class,
                               .proc = curve_proc,
                               .style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS,
                               .background = GRAY_BRUSH}))
        return nullptr;
    curve_creation made{histogram_mode, {histogram1, histogram2, histogram3}, detail, probe_enabled, user_data,
                        probe_callback};
    // An unknown mode is treated as having no histogram, so the rest of the code sees 0, 1 or 2.
    if (made.histogram_mode < 0 || made.histogram_mode > 2)
        made.histogram_mode = 0;
    return CreateWindowExW(0, curve_class, u"", WS_CHILD | WS_VISIBLE, x, y, width, height, parent,
                           (HMENU)(intptr_t)control_id, GetModuleHandleW(nullptr), &made);
}

curve_control *get_curve_control_state(HWND control)
{
    return get_window_state<curve_control>(control, curve_class);
}

void set_curve_in_control(HWND control, const curve_record *curve)
{
    curve_control *c = get_curve_control_state(control);
    // Counts outside 2..256 are refused and the present curve stays, since the code relies on a
    // first and a last point and caps curves at 256.
    if (!c || !curve || curve->count < 2 || curve->count > 256)
        return;
    c->curve.count = curve->count;
    c->curve.style = curve->style;
    for (int i = 0; i < curve->count; ++i)
    {
        c->curve.x[i] = curve->x[i];
        c->curve.y[i] = curve->y[i];
    }
    // The new curve may be shorter, so the current index is pulled back inside it. The parent is
    // not notified.
    c->current = std::min(c->current, c->curve.count - 1);
    sync_curve_style_bar(c);
    refresh_curve(c);
}

void get_curve_from_control(HWND control, curve_record *curve)
{
    const curve_control *c = get_curve_control_state(control);
    if (!c || !curve)
        return;
    // Entries past the count are left as the caller had them.
    curve->count = c->curve.count;
    curve->style = c->curve.style;
    for (int i = 0; i < c->curve.count; ++i)
    {
        curve->x[i] = c->curve.x[i];
        curve->y[i] = c->curve.y[i];
    }
}

void get_curve_control_lut(HWND control, uint8_t *lut)
{
    const curve_control *c = get_curve_control_state(control);
    // The caller's buffer must hold 256 bytes; it gets the table as last rebuilt.
    if (c && lut)
        std::memcpy(lut, c->lut, 256);
}

void set_curve_control_histograms(HWND control, const histogram_bins *histogram1, const histogram_bins *histogram2,
                                  const histogram_bins *histogram3, const color_histogram_row *detail)
{
    curve_control *c = get_curve_control_state(control);
    if (!c)
        return;
    // The histogram pointers are kept, not copied, and are read again by later refreshes, paints
    // and autoranges, so they have to stay valid until replaced. Detail rows are copied.
    c->inputs[0] = histogram1;
    c->inputs[1] = histogram2;
    c->inputs[2] = histogram3;
    c->input_detail_source = detail;
    // The mode follows from what is given: all three histograms make 2, the first with at most one
    // other makes 1, and no first histogram makes 0.
    if (histogram1 && histogram2 && histogram3)
    {
        c->histogram_mode = 2;
        copy_curve_detail(c, nullptr);
    }
    else if (histogram1)
    {
        c->histogram_mode = 1;
        copy_curve_detail(c, detail);
    }
    else
    {
        c->histogram_mode = 0;
        // Without data the histograms view has nothing to show, so the curve view comes back.
        c->show = 0;
        copy_curve_detail(c, nullptr);
        sync_curve_show_bar(c);
    }
    build_curve_displayed(c);
    refresh_curve(c);
}

void set_curve_control_kind(HWND control, int kind)
{
    curve_control *c = get_curve_control_state(control);
    if (!c || kind < 0 || kind > 17)
        return;
    c->kind = kind;
    c->cyclic = is_cyclic_kind(kind);
    c->current = 0;
    if (kind == 5)
    {
        // build_curve_displayed chooses by mode, so mode 2 is set for the moment to get the merge
        // of the three inputs, and the real mode is put back before refresh_curve uses it.
        const int mode = c->histogram_mode;
        c->histogram_mode = 2;
        build_curve_displayed(c);
        c->histogram_mode = mode;
    }
    else if (kind != 0 && kind != 17)
    {
        if (c->inputs[0])
            c->displayed = *c->inputs[0];
    }
    sync_curve_show_bar(c);
    // Joins the ends of a curve that may not have been cyclic before: first (10, 40) and last
    // (240, 90) become (0, 40) and (255, 40).
    if (c->cyclic)
    {
        c->curve.x[0] = 0;
        c->curve.x[c->curve.count - 1] = 255;
        c->curve.y[c->curve.count - 1] = c->curve.y[0];
    }
    refresh_curve(c);
}

void set_curve_control_display(HWND control, int show, int grid_divisions, int expand)
{
    curve_control *c = get_curve_control_state(control);
    if (!c)
        return;
    c->show = show;
    c->grid_divisions = grid_divisions;
    c->expand = expand;
    sync_curve_show_bar(c);
    InvalidateRect(control, nullptr, FALSE);
}

void set_curve_control_smoothing(HWND control, int smoothing)
{
    curve_control *c = get_curve_control_state(control);
    if (!c)
        return;
    // Uses the same rule as at creation, so 3 turns smoothing off.
    c->smoothing = smoothing == 3 ? 0 : smoothing;
    InvalidateRect(control, nullptr, FALSE);
}

void set_curve_control_show_points(HWND control, bool show)
{
    curve_control *c = get_curve_control_state(control);
    if (!c)
        return;
    c->show_points = show;
    InvalidateRect(control, nullptr, FALSE);
}

void lock_curve_control(HWND control, bool locked)
{
    curve_control *c = get_curve_control_state(control);
    if (!c)
        return;
    // Settings and expand keep working, as the settings menu still has entries for a locked
    // control. Disabling buttons is not the whole lock: press_curve, drag_curve and
    // run_curve_command test the flag for themselves.
    c->locked = locked;
    set_image_bar_button_disabled(c->bars[2], 0, locked);
    set_image_bar_button_disabled(c->bars[1], 0, locked);
    for (int i = 0; i < 4; ++i)
        set_image_bar_button_disabled(c->bars[3], i, locked);
}

void set_curve_control_probe_active(HWND control, bool active)
{
    curve_control *c = get_curve_control_state(control);
    if (!c)
        return;
    // A control made without a probe takes the second branch even when asked to be active.
    if (active && c->probe_enabled)
        set_probe_owner(c->window, c->probe_size, 2);
    else
        clear_overlay();
}

int get_ui_panel_width(const ui_font *font)
{
    // With text height 16 and spacing 4 this is 8 x 31 + 24 = 272 pixels.
    return 8 * (3 * font->text_height / 2 + 7) + 6 * font->spacing;
}

RECT get_curve_plot_rect(const curve_control *c)
{
    // Left and bottom share one inset. With margin 10 and a 285 x 285 graph the curve view gives
    // left 20, top 10, right 275, bottom 265.
    const int l = curve_plot_left(c);
    return RECT{l, c->margin, c->graph_width - c->margin, c->graph_height - l};
}

// Counterpart of curve_view_x_level and curve_view_y_level. Screen y grows downwards, so y is
// flipped: with margin 10 and a 285 x 285 graph in the curve view, (0, 0) lands at (20, 265) and
// (255, 255) at (275, 10).
POINT curve_level_to_point(const curve_control *c, int x, int y)
{
    const int m = c->margin, l = curve_plot_left(c);
    return POINT{l + (c->graph_width - m - l) * x / 255, m + (c->graph_height - m - l) * (255 - y) / 255};
}

void map_histogram_through_lut(const histogram_bins *input, const color_histogram_row *input_detail, const uint8_t *lut,
                               int kind, histogram_bins *output, color_histogram_row *output_detail)
{
    // Starts from zero because counts are added: several input levels may land on one output level
    // while others receive nothing. The input must not be the same object as the output.
    std::memset(output, 0, sizeof *output);
    if (input_detail && output_detail)
        std::memset(output_detail, 0, 256 * sizeof(color_histogram_row));
    for (int i = 0; i < 256; ++i)
    {
        const int v = lut[i];
        int j = v;
        if (kind == 6 || kind == 7)
        {
            // The table value is a shift around 128 and the result wraps: level 200 with value 228
            // gives 300 and so 45, level 10 with value 100 gives -18 and so 237.
            j = i + v - 128;
            if (j < 0)
                j += 255;
            else if (j > 255)
                j -= 255;
        }
        else if (kind >= 11 && kind <= 14)
        {
            // Values below 128 pull the level towards 0 and values above it towards 255, in
            // proportion to the room on that side. Level 100 with value 64 has d -128 and becomes
            // 50; with value 192 it has d 128 and becomes 177.
            const int d = 2 * v - 256;
            // d is -256 at value 0, which would take level 255 to -1, hence the lower clamp.
            if (v == 128)
                j = i;
            else if (v < 128)
                j = std::max(0, i + d * i / 255);
            else
                j = std::min(255, i + (255 - i) * d / 255);
        }
        output->bins[1 + j] += input->bins[1 + i];
        if (input_detail && output_detail)
        {
            color_histogram_row &to = output_detail[j];
            const color_histogram_row &from = input_detail[i];
            for (int k = 0; k < 32; ++k)
            {
                to.counts[k] += from.counts[k];
                to.sums[k] += from.sums[k];
                to.samples[k] += from.samples[k];
            }
        }
    }
    // The peak is found after the moves, since counts that merged on one level can exceed the
    // input's peak.
    for (int i = 1; i <= 256; ++i)
        output->bins[0] = std::max(output->bins[0], output->bins[i]);
    if (input_detail && output_detail)
        for (int j = 0; j < 256; ++j)
        {
            color_histogram_row &row = output_detail[j];
            for (int k = 0; k < 32; ++k)
            {
                row.largest = std::max(row.largest, row.counts[k]);
                // Means cannot be added up, so they are worked out again from the added sums and
                // samples; an empty cell gets 0.
                row.means[k] = row.samples[k] ? round_to_int(row.sums[k] / row.samples[k]) : 0;
            }
        }
}

int curve_probe_level(const curve_control *c, const probe_event *e)
{
    int level = -1;
    // A callback given at creation replaces the choice by kind. Its answer is limited at the end:
    // negatives become -1 for no reading, and levels above 255 become 255.
    if (c->probe_callback)
        level = c->probe_callback(c->user_data, e);
    else
        level = curve_kind_probe_level(c, bit_depth_16_to_8[std::clamp(e->red, 0, 65535)],
                                       bit_depth_16_to_8[std::clamp(e->green, 0, 65535)],
                                       bit_depth_16_to_8[std::clamp(e->blue, 0, 65535)]);
    return level < 0 ? -1 : std::min(level, 255);
}

// Finds the levels at which the running count from either end first exceeds the allowed share.
// With 10000 counts and fraction 0.0005, t is 5, so the sixth count from each side sets the end.
// With fraction 0 these are the outermost occupied levels. Returns true, with low and high
// untouched, when no level qualifies, as in an empty histogram.
bool find_autorange_levels(const histogram_bins *bins, double fraction, int *low, int *high)
{
    int64_t total = 0;
    // Index 0 is left out because it holds the peak and not a count.
    for (int i = 1; i <= 256; ++i)
        total += bins->bins[i];
    const int64_t t = (int64_t)std::llround((double)total * fraction);
    int lo = 256, hi = -1;
    int64_t run = 0;
    for (int i = 0; i < 256; ++i)
    {
        run += bins->bins[1 + i];
        if (run > t)
        {
            lo = i;
            break;
        }
    }
    run = 0;
    for (int i = 255; i >= 0; --i)
    {
        run += bins->bins[1 + i];
        if (run > t)
        {
            hi = i;
            break;
        }
    }
    if (lo > 255 || hi < 0)
        return true;
    // Counts on one level (or thresholds that cross) still need two distinct ends.
    if (hi <= lo)
    {
        // With all counts on level 80 the ends become 80 and 81; on level 255 they become 254 and
        // 255. autorange_curve depends on low being below high to keep its x values rising.
        const int mid = lo;
        lo = mid < 255 ? mid : 254;
        hi = lo + 1;
    }
    *low = lo;
    *high = hi;
    return false;
}
