// Stretch: the image scaled along one axis only, with its own scale for each of the three
// segments that two markers cut the axis into; the other axis keeps its size.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "controls/control_messages.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numeric_kernels.h"
#include "foundation/pixel_math.h"
#include "framework/amount_settings.h"
#include "framework/probe.h"
#include "framework/run_entry.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/image_record.h"
#include "image/output_buffers.h"
#include "image/tree_hooks.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/geometry/pane_overlay.h"
#include "transformations/geometry/point_map.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct stretch_settings
{
    amount_settings amount; // unused: Stretch has no amount
    int32_t direction;      // 0 horizontal, 1 vertical
    double scale1, scale2, scale3; // left (bottom), middle, right (top)
    // The run needs marker1 < marker2; drag_stretch_marker keeps that order, but a settings line
    // may break it and is then refused by process_stretch.
    double marker1, marker2;       // fractions of (length - 1) along the axis
};

// Longer outputs are refused rather than allocated.
constexpr int64_t stretch_limit = 1000000;

// ---- settings text ---------------------------------------------------------------------------

// One third at 0, 1 at 5004, 3 at 10008, evenly in the logarithm.
int stretch_scale_to_slider(double s)
{
    // The logarithm needs a positive number. Written as a negated test so that NaN also goes to 0.
    if (!(s > 0))
        return 0;
    // A scale of 2 gives (0.301 + 0.477) / 0.954 = 0.815, slider position 8161. Scales beyond one
    // third or 3 stop at the ends.
    return clamp_int(round_to_int((std::log10(s) - std::log10(1.0 / 3)) / (std::log10(3.0) - std::log10(1.0 / 3)) *
                                  10008),
                     0, 10008);
}
double stretch_scale_from_slider(int v)
{
    // Inverse of stretch_scale_to_slider: 7506 is three quarters of the way, which gives the
    // square root of 3, about 1.73.
    return std::pow(10.0, std::log10(1.0 / 3) + (v / 10008.0) * (std::log10(3.0) - std::log10(1.0 / 3)));
}
double stretch_percent(double s)
{
    // Affects just the number shown in the label, 1.5 as 150; the setting stays a plain factor.
    return s * 100;
}

bool is_stretch_vertical(const transformation_window *w)
{
    // Any direction other than 1 counts as horizontal in the window, whereas process_stretch
    // refuses values other than 0 and 1.
    return static_cast<const stretch_settings *>(w->run.settings)->direction == 1;
}
// The first line is the segment at the screen's left or top: the last one when vertical.
const char16_t *stretch_first_label(const transformation_window *w)
{
    return is_stretch_vertical(w) ? u"Top Scale: %2zf%%" : u"Left Scale: %2zf%%";
}
const char16_t *stretch_last_label(const transformation_window *w)
{
    // Counterpart of stretch_first_label: this line edits scale3 when horizontal and scale1 when
    // vertical, as the two line tables below arrange it.
    return is_stretch_vertical(w) ? u"Bottom Scale: %2zf%%" : u"Right Scale: %2zf%%";
}

constexpr double stretch_any = 1e300;

// Indexed by direction, horizontal first, and closed by a null pointer; the tips must keep the
// same order.
constexpr const char16_t *stretch_bitmaps[] = {u"HStretch.bmp", u"VStretch.bmp", nullptr};
constexpr const char16_t *stretch_tips[] = {u"Stretch Image Horizontally", u"Stretch Image Vertically", nullptr};

// Just the direction has a control here. The scales are listed without one because the slider each
// belongs to depends on the direction, and the markers because they are dragged on the image. The
// wide bounds let bad scales and markers through to the checks in process_stretch.
constexpr setting_key stretch_keys[] = {
    {.name = u"direction", .kind = key_kind::choice, .offset = offsetof(stretch_settings, direction),
     .min = INT32_MIN, .max = INT32_MAX, .control = key_control::image_bar, .control_id = 100,
     .images = stretch_bitmaps, .tips = stretch_tips},
    // The sliders show by the direction (stretch_scale_rows).
    {.name = u"scale1", .kind = key_kind::real, .offset = offsetof(stretch_settings, scale1), .min = -stretch_any,
     .max = stretch_any, .fallback = 1},
    {.name = u"scale2", .kind = key_kind::real, .offset = offsetof(stretch_settings, scale2), .min = -stretch_any,
     .max = stretch_any, .fallback = 1},
    {.name = u"scale3", .kind = key_kind::real, .offset = offsetof(stretch_settings, scale3), .min = -stretch_any,
     .max = stretch_any, .fallback = 1},
    {.name = u"marker1", .kind = key_kind::real, .offset = offsetof(stretch_settings, marker1), .min = -stretch_any,
     .max = stretch_any, .fallback = 0.3333333333333333},
    {.name = u"marker2", .kind = key_kind::real, .offset = offsetof(stretch_settings, marker2), .min = -stretch_any,
     .max = stretch_any, .fallback = 0.6666666666666666},
};

// The three slider lines, top to bottom.
constexpr setting_key stretch_line_looks[] = {
    {.control = key_control::slider, .control_id = 101, .label_id = 107, .widest = u"Bottom Scale: 300.00%",
     .to_slider = stretch_scale_to_slider, .from_slider = stretch_scale_from_slider,
     .label_of = stretch_first_label, .label_value = stretch_percent},
    {.control = key_control::slider, .control_id = 103, .label_id = 108, .label = u"Middle Scale: %2zf%%",
     .widest = u"Middle Scale: 300.00%", .to_slider = stretch_scale_to_slider,
     .from_slider = stretch_scale_from_slider, .label_value = stretch_percent},
    {.control = key_control::slider, .control_id = 105, .label_id = 109, .widest = u"Bottom Scale: 300.00%",
     .to_slider = stretch_scale_to_slider, .from_slider = stretch_scale_from_slider,
     .label_of = stretch_last_label, .label_value = stretch_percent},
};
// Each row joins the name and offset of a key with the look and control ids of a slider line.
constexpr setting_key stretch_horizontal_lines[] = {
    with_control(named_key(stretch_keys, u"scale1"), stretch_line_looks[0]),
    with_control(named_key(stretch_keys, u"scale2"), stretch_line_looks[1]),
    with_control(named_key(stretch_keys, u"scale3"), stretch_line_looks[2]),
};
// The outer scales trade places, as scale1 is the bottom segment. The control ids stay with the
// lines, so slider 101 edits scale3 here but scale1 when horizontal.
constexpr setting_key stretch_vertical_lines[] = {
    with_control(named_key(stretch_keys, u"scale3"), stretch_line_looks[0]),
    with_control(named_key(stretch_keys, u"scale2"), stretch_line_looks[1]),
    with_control(named_key(stretch_keys, u"scale1"), stretch_line_looks[2]),
};

// Ask again after each change of direction: a kept pointer would write the outer sliders into the
// wrong scales. Both tables have three rows, the count the callers pass along.
const setting_key *stretch_scale_rows(const transformation_window *w)
{
    return is_stretch_vertical(w) ? stretch_vertical_lines : stretch_horizontal_lines;
}

// Older lines hold one middle scale under "scale"; the outer segments then keep their size.
bool parse_stretch_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<stretch_settings *>(settings);
    // True means failure, here and for the caller.
    if (parse_schema_keys<stretch_keys>(s, count, tokens))
        return true;
    double old = 0;
    // A zero result means the key was found. Being read after the schema keys, "scale" overrides
    // scale1 to scale3: "scale 1.5" yields 1, 1.5, 1.
    if (!get_double_arg(count, tokens, u"scale", &old))
    {
        s->scale1 = s->scale3 = 1;
        s->scale2 = old;
    }
    return false;
}

int write_stretch_line(const transformation_window *w, char16_t *out, size_t size)
{
    // The format below puts no space between the 0 and the keys, so the keys text has to bring its
    // own. Its room is 512 characters, whatever size the caller's buffer has.
    char16_t keys[512];
    write_schema_keys<stretch_keys>(w->run.settings, keys, 512);
    return format_text_c(out, size, u"stretch 0%s display %d auto_preview %d", keys, w->run.display,
                         w->run.auto_preview);
}

// ---- row kernel ------------------------------------------------------------------------------

// The piecewise linear map through (0, 0), (r, l), (u, m) and (N - 1, n - 1) along one axis.
struct stretch_axis
{
    // In input pixels l and m are the markers and n the length. On the output r is the first
    // segment's length, t the middle one's, u = r + t where the last segment starts, and N the
    // whole length.
    double l, m, n, r, t, u, N;
    // False when the middle segment has no extent on the input or the output; the axis then maps
    // each position to itself.
    bool active;

    // Goes from output position to input position. With n = 100, l = 33, m = 66, r = 66, t = 34
    // and N = 133, output 66 reads input 33, 100 reads 66, and the last pixel 132 reads 66 + 32 *
    // 33 / 32 = 99, the last input pixel.
    double map(double a) const
    {
        if (!active)
            return a;
        // A marker at pixel 0 or a first segment shrunk to nothing leaves no slope to use, and r =
        // 0 would be a zero divisor.
        if (a <= r)
            return l > 0 && r > 0 ? a * l / r : a;
        // t is above 0 here, because active requires r < r + t.
        if (a <= u)
            return l + (a - r) * (m - l) / t;
        // The slope is used just when the last segment has input pixels past m and output pixels
        // past u; with u = N - 1 the divisor would be 0.
        return m < n - 1 && u < N - 1 ? m + (a - u) * (n - m - 1) / (N - u - 1) : a;
    }
};

struct stretch_map
{
    // Applied to one coordinate; the other passes through unchanged.
    stretch_axis axis;
    bool vertical;

    void map(double x, double y, double *sx, double *sy) const
    {
        *sx = vertical ? x : axis.map(x);
        *sy = vertical ? axis.map(y) : y;
    }
};

// ---- process ---------------------------------------------------------------------------------

// The markers' pixels l and m along an axis of n pixels, and where their segments go: the first
// takes r output pixels, the middle t, all N.
void get_stretch_segments(const stretch_settings &s, int32_t n, int32_t *l, int32_t *m, int64_t *r, int64_t *t,
                          int64_t *N)
{
    *l = round_to_int(s.marker1 * (n - 1));
    *m = round_to_int(s.marker2 * (n - 1));
    *r = round_to_int(*l * s.scale1);
    *t = round_to_int((*m - *l + 1) * s.scale2);
    *N = *r + *t + round_to_int(s.scale3 * (n - *m - 1));
}

// Checks everything that could spoil the length before the output is allocated. A return of 1
// means failure, and the refusals made here leave their text in the image record.
uint8_t process_stretch(transformation_run *run)
{
    const auto &s = *static_cast<const stretch_settings *>(run->settings);
    const pixel_buffer *in = run->working_input;
    // Lets each check refuse in a single return statement: it stores the message and yields the
    // failure code.
    auto fail = [run](const char16_t *text) -> uint8_t
    {
        copy_text_limited(run->img->error_text, text, image_text_size - 1);
        return 1;
    };
    if (!in || in->type < pixel_type_gray8 || in->type > pixel_type_rgb48)
        return fail(u"Illegal input image type");
    if (s.direction != 0 && s.direction != 1)
        return fail(u"Illegal stretch direction");
    // The negated comparison also refuses NaN, and adding the three scales lets one isfinite test
    // catch an infinity in any of them.
    if (!(s.scale1 > 0 && s.scale2 > 0 && s.scale3 > 0) || !std::isfinite(s.scale1 + s.scale2 + s.scale3))
        return fail(u"Stretch scales must be above 0");
    // Strict order between the markers, while the ends 0 and 1 are allowed. NaN fails the test as
    // well.
    if (!(s.marker1 >= 0 && s.marker1 < s.marker2 && s.marker2 <= 1))
        return fail(u"Stretch markers must lie in order within 0 to 1");
    // Unit scales would give the same length, l + (m - l + 1) + (n - m - 1) = n, so the pixels are
    // copied without resampling. The copy's non-zero result counts as failure.
    if (s.scale1 == 1 && s.scale2 == 1 && s.scale3 == 1)
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    const bool vertical = s.direction == 1;
    const int32_t n = vertical ? in->height : in->width;
    int32_t l, m;
    int64_t r, t, N;
    // For n = 100, markers at one and two thirds and scales 2, 1, 1, this gives l = 33, m = 66, r
    // = 66, t = 34 and N = 66 + 34 + 33 = 133.
    get_stretch_segments(s, n, &l, &m, &r, &t, &N);
    // Tested while N is still 64 bits wide, since the next step narrows it to int32. Very small
    // scales can round all the segments to 0, which the lower bound catches.
    if (N < 1 || N > stretch_limit)
        return fail(u"Output image is too large");
    const int32_t wide = vertical ? in->width : int32_t(N), high = vertical ? int32_t(N) : in->height;
    if (alloc_output_like(in, run->output, wide, high))
        return 1;
    // Filled in field order: l, m, n, r, t, u, N, active. Close markers can round to the same
    // pixel, and a small scale2 can round t to 0; either one turns the map off.
    const stretch_axis axis{double(l), double(m), double(n), double(r), double(t), double(r + t), double(N),
                            l < m && r < r + t};
    return run_point_map(u"Stretch", in, run->output, stretch_map{axis, vertical}, point_map_grid{},
                         point_map_fill{});
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps stretch_steps = {
    .command = u"stretch",
    .title = u"Stretch",
    .settings_size = sizeof(stretch_settings),
    .default_display = 2,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_schema_defaults<stretch_keys>,
    .parse_keys = parse_stretch_keys,
    .process = process_stretch,
};

// ---- window ----------------------------------------------------------------------------------

struct stretch_window_state
{
    // Back pointer, needed because the overlay callback is handed just this state and must find
    // the window from it.
    transformation_window *w;
    int32_t held; // -1 none, 0 the first marker, 1 the second
};

// Null until create_stretch_controls has allocated the state, and again after WM_DESTROY.
stretch_window_state *stretch_of(transformation_window *w)
{
    return static_cast<stretch_window_state *>(w->own);
}

stretch_settings *stretch_settings_of(transformation_window *w)
{
    return static_cast<stretch_settings *>(w->run.settings);
}

// The marker lines in window pixels: each from the image's first to its last row (Horizontal) or
// column (Vertical).
void get_stretch_marker_lines(transformation_window *w, POINT (&a)[2], POINT (&b)[2])
{
    const stretch_settings &s = *stretch_settings_of(w);
    const pixel_buffer *in = w->run.working_input;
    // Without an input the image counts as a single pixel, which puts both markers at position 0.
    const int32_t wide = in ? in->width : 1, high = in ? in->height : 1;
    const bool vertical = s.direction == 1;
    const int32_t n = vertical ? high : wide;
    // Rounded just as in get_stretch_segments, so the lines stand on the very pixels l and m where
    // the segments are cut.
    const double at[2] = {double(round_to_int(s.marker1 * (n - 1))), double(round_to_int(s.marker2 * (n - 1)))};
    for (int i = 0; i < 2; i++)
    {
        a[i] = vertical ? input_window_point(0, at[i]) : input_window_point(at[i], 0);
        b[i] = vertical ? input_window_point(wide - 1, at[i]) : input_window_point(at[i], high - 1);
    }
}

// On the output the markers stand where their pixels went: the first segment's end and the
// middle segment's last pixel, across the output's other side.
void draw_stretch_output_markers(transformation_window *w, HDC dc)
{
    const pixel_buffer *in = w->run.working_input, *out = w->run.output;
    input_mapping map;
    // A non-zero result means there is no mapping to draw with. The output can be absent before
    // the first preview.
    if (!has_pixels(in) || !has_pixels(out) || get_output_mapping(w->run.img, w->run.display, &map))
        return;
    const stretch_settings &s = *stretch_settings_of(w);
    const bool vertical = s.direction == 1;
    int32_t l, m;
    int64_t r, t, N;
    // Worked out afresh from the current settings, which may be newer than the output on display;
    // hence the length comparison that follows.
    get_stretch_segments(s, vertical ? in->height : in->width, &l, &m, &r, &t, &N);
    // A preview still to come shows the old output: its length tells.
    if (N != (vertical ? out->height : out->width))
        return;
    xor_overlay_pen pen(dc, &w->font, map.pane);
    // With r = 66 and t = 34 the lines stand at output pixels 66 and 99.
    for (const double at : {double(r), double(r + t - 1)})
    {
        const POINT a = vertical ? output_window_point(map, 0, at) : output_window_point(map, at, 0);
        const POINT b = vertical ? output_window_point(map, out->width - 1, at)
                                 : output_window_point(map, at, out->height - 1);
        MoveToEx(dc, a.x, a.y, nullptr);
        LineTo(dc, b.x, b.y);
    }
}

void draw_stretch_markers(stretch_window_state *sw, HDC dc)
{
    transformation_window *w = sw->w;
    if (!dc)
        return;
    // Comes before the overlay test, since the output markers depend on their own mapping and can
    // be drawn while the input overlay is hidden.
    draw_stretch_output_markers(w, dc);
    if (!is_input_overlay_shown(w->run.img, w->run.display))
        return;
    POINT a[2], b[2];
    get_stretch_marker_lines(w, a, b);
    xor_overlay_pen pen(dc, &w->font);
    for (int i = 0; i < 2; i++)
    {
        MoveToEx(dc, a[i].x, a[i].y, nullptr);
        LineTo(dc, b[i].x, b[i].y);
    }
}

// Returns 0 or 1 for the marker under the point, or -1. It measures against the same lines that
// are drawn, and where both are in reach the first marker wins.
int hit_stretch_marker(stretch_window_state *sw, int x, int y)
{
    POINT a[2], b[2];
    get_stretch_marker_lines(sw->w, a, b);
    const int r = sw->w->font.half_button_size;
    for (int i = 0; i < 2; i++)
        if (is_point_near_segment(x, y, a[i].x, a[i].y, b[i].x, b[i].y, r))
            return i;
    return -1;
}

// The arrows point along the stretched axis, the way a marker can move: up and down when vertical,
// sideways when horizontal.
const char16_t *stretch_cursor(const stretch_window_state *sw, int hit)
{
    if (hit < 0)
        return IDC_ARROW;
    return static_cast<const stretch_settings *>(sw->w->run.settings)->direction == 1 ? IDC_SIZENS : IDC_SIZEWE;
}

// The held marker follows the mouse within 0..1 but never reaches the other one.
void drag_stretch_marker(stretch_window_state *sw, int x, int y)
{
    stretch_settings &s = *stretch_settings_of(sw->w);
    const pixel_buffer *in = sw->w->run.working_input;
    if (!in)
        return;
    double ix, iy;
    map_window_to_input(x, y, &ix, &iy, true);
    const int32_t n = s.direction == 1 ? in->height : in->width;
    // With n = 100 an input position of 49.5 becomes 0.5. A mouse beyond the image stops at 0 or
    // 1, and a length of one pixel would divide by 0.
    const double at = n > 1 ? std::clamp((s.direction == 1 ? iy : ix) / (n - 1), 0.0, 1.0) : 0;
    // The strict comparisons preserve marker1 < marker2, which process_stretch insists on. A move
    // that would reach the other marker is ignored, so the held one stays at its last accepted
    // place.
    if (sw->held == 0 && at < s.marker2)
        s.marker1 = at;
    else if (sw->held == 1 && at > s.marker1)
        s.marker2 = at;
    call_invalidate_image_panes();
}

// Mouse and paint handler for the image panes; data is the state given to set_overlay. True tells
// that the message was handled here.
bool stretch_overlay(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *sw = static_cast<stretch_window_state *>(data);
    if (!sw || !sw->w->run.img)
        return false;
    transformation_window *w = sw->w;
    // Cast through int16_t because captured mouse moves can have negative coordinates, left of or
    // above the pane.
    const int x = int16_t(LOWORD(lparam)), y = int16_t(HIWORD(lparam));
    switch (message)
    {
    // The device context arrives in wparam, so no BeginPaint is needed here.
    case WM_PAINT: draw_stretch_markers(sw, (HDC)wparam); return true;
    case WM_LBUTTONDOWN:
        // A click grabs a marker just while the input overlay is shown; otherwise, or on a miss,
        // held becomes -1.
        sw->held = is_input_overlay_shown(w->run.img, w->run.display) ? hit_stretch_marker(sw, x, y) : -1;
        set_pane_cursor(stretch_cursor(sw, sw->held));
        // Capture keeps the moves and the button release coming when the mouse leaves the pane
        // during a drag.
        if (sw->held >= 0)
            SetCapture(frame);
        else
            ReleaseCapture();
        return true;
    case WM_MOUSEMOVE:
        // Dragging changes the setting and repaints the lines; the image itself is recomputed when
        // the button is released. With nothing held, the cursor shows whether a marker is in
        // reach.
        if (sw->held >= 0)
            drag_stretch_marker(sw, x, y);
        else
            set_pane_cursor(stretch_cursor(sw, hit_stretch_marker(sw, x, y)));
        return true;
    case WM_LBUTTONUP:
        if (sw->held >= 0)
        {
            // Cleared before the preview starts, so the drag is already over while the preview and
            // refresh run. A click that held nothing starts no preview.
            sw->held = -1;
            preview_transformation(w);
            call_refresh_current_display();
        }
        set_pane_cursor(IDC_ARROW);
        ReleaseCapture();
        return true;
    default: return false;
    }
}

void set_overlay_for_stretch(stretch_window_state *sw)
{
    // Called at creation and on clicks in the window, so the markers come back if another overlay
    // has taken their place; when already current, nothing is set again.
    if (!is_current_overlay(stretch_overlay))
        set_overlay(stretch_overlay, sw, 2);
}

// Shared by the label's creation, its text and the list of wide controls.
constexpr int stretch_aspect_id = 106;

// The output's proportions, the shorter side as 1.
void show_stretch_aspect(transformation_window *w)
{
    // Prefers the output, whose shape the scales have changed, and falls back on the input until
    // there is one.
    const pixel_buffer *shape = w->run.output && w->run.output->width > 0 ? w->run.output : w->run.working_input;
    char16_t text[64] = u"";
    if (shape && shape->width > 0 && shape->height > 0)
    {
        // Doubles avoid integer division: 200 wide by 300 high shows 1 : 1.5. A square image takes
        // the first form.
        const double wide = shape->width, high = shape->height;
        if (high >= wide)
            format_text(text, u"Aspect ratio: 1 : %2zf", high / wide);
        else
            format_text(text, u"Aspect ratio: %2zf : 1", wide / high);
    }
    SetWindowTextW(GetDlgItem(w->window, stretch_aspect_id), text);
}

int create_stretch_controls(transformation_window *w, int x, int y, int *width)
{
    // The state is made once and kept if the controls are created again. A failed allocation
    // returns a height of 0 with no controls made.
    if (!w->own)
    {
        w->own = std::calloc(1, sizeof(stretch_window_state));
        if (!w->own)
            return 0;
        stretch_of(w)->w = w;
        // Needed because the zeroed memory would mean that the first marker is held.
        stretch_of(w)->held = -1;
    }
    // Remembers the start, since the rows added below move y down through its address.
    const int top = y;
    create_schema_controls<stretch_keys>(w, x, y, width);
    const char16_t *const aspects[] = {u"Aspect ratio: 1 : 99999.99", u"Aspect ratio: 99999.99 : 1", nullptr};
    add_label_row(w, x, &y, width, u"", aspects, stretch_aspect_id);
    // Chosen by the direction in the settings at this moment; a later change refills the same
    // sliders through show_key_rows.
    const setting_key *rows = stretch_scale_rows(w);
    for (int k = 0; k < 3; k++)
        add_key_row(w, x, &y, width, rows[k]);
    show_key_rows(w, rows, 3);
    show_stretch_aspect(w);
    set_overlay_for_stretch(stretch_of(w));
    // The distance y has moved, less one spacing.
    return y - top - w->font.spacing;
}

void refresh_stretch_controls(transformation_window *w)
{
    show_schema_controls<stretch_keys>(w);
    // The rows are looked up again because the new settings may have another direction, which
    // swaps the outer scales and their labels.
    show_key_rows(w, stretch_scale_rows(w), 3);
    show_stretch_aspect(w);
    // The marker lines depend on the settings too and must be redrawn with them.
    call_invalidate_image_panes();
}

// A new direction gives the outer sliders the other scales and their names.
bool stretch_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The direction bar is offered the message first. If it took it, the sliders are just shown
    // anew; if not, the message goes to the sliders of the current direction.
    bool changed = take_schema_message<stretch_keys>(w, message, wparam, lparam);
    if (changed)
        show_key_rows(w, stretch_scale_rows(w), 3);
    else
        changed = take_key_message(w, stretch_scale_rows(w), 3, message, wparam, lparam);
    // Scales move the markers on the output and the direction turns them, so either change needs
    // the panes repainted.
    if (changed)
        call_invalidate_image_panes();
    return changed;
}

bool stretch_window_message(transformation_window *w, UINT message, WPARAM, LPARAM, LRESULT *)
{
    stretch_window_state *sw = stretch_of(w);
    // Messages can arrive before the controls exist or after the state is freed.
    if (!sw)
        return false;
    switch (message)
    {
    case WM_DESTROY:
        // The overlay holds a pointer to this state, so it has to be cleared before the memory is
        // freed. Setting own to null then makes later messages return early.
        if (is_current_overlay(stretch_overlay))
            clear_overlay();
        std::free(sw);
        w->own = nullptr;
        return false;
    // A click in this window brings its markers back to the image panes.
    case control_clicked_message: set_overlay_for_stretch(sw); return false;
    default: return false;
    }
}

// The lines that follow the window's width.
constexpr int32_t stretch_wide_controls[] = {stretch_aspect_id, 107, 101, 108, 103, 109, 105, 0};

// The schema functions cover the keys, and the stretch functions add what depends on the
// direction, the markers and the aspect label. That label is refreshed after each preview, when
// the output has its new size.
const transformation_window_steps stretch_window = {
    .steps = &stretch_steps,
    .class_name = u"stretch",
    .help_topic = 1970,
    .has_amount = 0,
    .fixed_height = 1,
    .write_keys = write_schema_keys<stretch_keys>,
    .create_controls = create_stretch_controls,
    .wide_controls = stretch_wide_controls,
    .refresh_controls = refresh_stretch_controls,
    .control_message = stretch_control_message,
    .window_message = stretch_window_message,
    .write_line = write_stretch_line,
    .after_preview = show_stretch_aspect,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(stretch) = describe<stretch_window>(menu_stretch);
