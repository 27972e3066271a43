// Fill: from each seed point a region of connected pixels whose colour lies within the point's
// threshold of the colour at the point is grown on the unchanged input and painted with the
// point's colour; later points win where regions overlap.  The amount blends the result.
#include "tools/fill.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "framework/amount_blend.h"
#include "framework/run_entry.h"
#include "framework/working_input.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "image/image_record.h"
#include "image/output_buffers.h"
#include "image/pixel_loop_clones.h"
#include "image/pixel_primitives.h"
#include "image/point_samplers.h"
#include "image/strip_runner.h"
#include "masks/flood_walk.h"
#include "controls/button_row.h"
#include "controls/color_swatch.h"
#include "controls/control_messages.h"
#include "controls/marker_drawing.h"
#include "controls/slider.h"
#include "display/pane_hooks.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "platform/win/win.h"
#include "tools/brush_engine.h"
#include "framework/probe.h"
#include "tools/click_tool_window.h"
#include "transformations/control_rows.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct fill_settings
{
    amount_settings amount;
    double threshold;                   // what the controls give a new point
    int32_t color[3];                   // red, green, blue
    // Entries below this count are in use; the code that adds or parses points keeps it from 0 to
    // max_fill_points.
    int32_t n_fill_points;
    fill_point points[max_fill_points];
    const pixel_buffer *working_input;  // the size the fractions are read against
};

// ---- settings text ---------------------------------------------------------------------------

int32_t fill_color_number(const int32_t *rgb)
{
    // Red sits in the low byte: 255, 128, 0 becomes 255 + 128 * 256 = 33023. parse_fill_keys and
    // the swatch message take the number apart in the same order.
    return (rgb[0] & 255) | (rgb[1] & 255) << 8 | (rgb[2] & 255) << 16;
}

// Resetting the count is enough to empty the list, since entries at or past it are written before
// they are read.
void set_fill_defaults(void *settings)
{
    auto *s = static_cast<fill_settings *>(settings);
    s->threshold = 0.25;
    s->color[0] = s->color[1] = s->color[2] = 255;
    s->n_fill_points = 0;
}

bool parse_fill_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<fill_settings *>(settings);
    // Read before the points, because each point starts from this threshold.
    get_double_arg(count, tokens, u"threshold", &s->threshold);
    int r = s->color[0], g = s->color[1], b = s->color[2];
    get_color_arg(count, tokens, u"color", &r, &g, &b);
    s->color[0] = r, s->color[1] = g, s->color[2] = b;
    int32_t n = s->n_fill_points;
    get_int_arg(count, tokens, u"n_fill_points", &n);
    // The list holds what its slots hold, whatever the text claims.
    s->n_fill_points = std::clamp(n, 0, max_fill_points);
    const pixel_buffer *in = s->working_input;
    const int32_t w = in ? in->width : 1, h = in ? in->height : 1;
    for (int32_t i = 0; i < s->n_fill_points; i++)
    {
        fill_point &p = s->points[i];
        // The slot is reset first, so a token that is missing cannot leave a value from an earlier
        // point behind.
        p = fill_point{};
        p.threshold = s->threshold;
        char16_t key[32];
        format_text(key, 32, u"fill_point%d", i);
        int at = 0; // the token after the key
        // A point the text does not hold paints nothing.
        if (find_arg(count, tokens, key, &at))
        {
            // No colour distance is at or below -1, so even the seed pixel fails its test and
            // grow_fill_region returns false. The slot stays in the list, which keeps the later
            // points at their own numbers.
            p.threshold = -1;
            continue;
        }
        double v = 0;
        // parse_double returns true on failure, so a bad token leaves the reset value. A fraction
        // of 0.5 on a width of 101 gives 50; the position stays fractional here and is rounded
        // when the region is grown.
        if (at < count && !parse_double(tokens[at], &v))
            p.x = v * (w - 1);
        if (at + 1 < count && !parse_double(tokens[at + 1], &v))
            p.y = v * (h - 1);
        if (at + 2 < count)
            parse_double(tokens[at + 2], &p.threshold);
        // A point without a colour token is white. Otherwise 33023 is split into red 255, green
        // 128 and blue 0, the reverse of fill_color_number.
        int c = 0xffffff;
        if (at + 3 < count)
            parse_int(tokens[at + 3], &c);
        p.color[0] = c & 255, p.color[1] = (c >> 8) & 255, p.color[2] = (c >> 16) & 255;
    }
    return false;
}

// ---- the region ------------------------------------------------------------------------------

// The colour distance in units of full scale, from the channel differences' squares summed.
inline bool fill_squares_within(int sum, double threshold)
{
    // A difference of 51 in one channel gives 2601 / 65025 = 0.04, whose root is 0.2. Black
    // against white gives about 1.73, so a threshold of 1 does not let every colour join.
    return std::sqrt(sum / (255.0 * 255.0)) <= threshold;
}
inline bool fill_sum_within(int dr, int dg, int db, double threshold)
{
    return fill_squares_within(dr * dr + dg * dg + db * db, threshold);
}

// A pixel's 8-bit gray level, or its 8-bit red, green and blue.
template<uint32_t type>
inline int fill_gray8_at(const uint8_t *row, int32_t x)
{
    // 16-bit samples are reduced to 8 bits before they are compared, so the threshold means the
    // same at both depths.
    return type == pixel_type_gray8 ? row[x] : bit_depth_16_to_8[reinterpret_cast<const uint16_t *>(row)[x]];
}
template<uint32_t type>
inline void fill_rgb8_at(const uint8_t *row, int32_t x, int *pr, int *pg, int *pb)
{
    // Colour pixels are stored blue first.
    if constexpr (type == pixel_type_rgb24)
        *pb = row[3 * x], *pg = row[3 * x + 1], *pr = row[3 * x + 2];
    else
    {
        const uint16_t *q = reinterpret_cast<const uint16_t *>(row) + 3 * x;
        *pb = bit_depth_16_to_8[q[0]], *pg = bit_depth_16_to_8[q[1]], *pr = bit_depth_16_to_8[q[2]];
    }
}

// On a gray image the wanted colour is reduced to its luma and one difference is compared; on a
// colour image the distance covers all three channels. Both tests include the edge, so a threshold
// of 0 accepts equal 8-bit values.
template<uint32_t type>
inline bool fill_pixel_within(const pixel_buffer *in, int32_t x, int32_t y, double threshold, int r, int g, int b)
{
    const uint8_t *row = in->rows[y];
    if constexpr (type == pixel_type_gray8 || type == pixel_type_gray16)
        return std::abs(fill_gray8_at<type>(row, x) - get_luma8(r, g, b)) / 255.0 <= threshold;
    else
    {
        int pr, pg, pb;
        fill_rgb8_at<type>(row, x, &pr, &pg, &pb);
        return fill_sum_within(r - pr, g - pg, b - pb, threshold);
    }
}

// Which colours may join: a table by gray level, or the largest sum of the squared channel
// differences (in units of 1/255, so 0 .. 3 * 255^2) that passes fill_squares_within.
struct fill_join_test
{
    uint8_t gray_within[256];
    int32_t largest_sum;
};

// The sum for black against white, 195075, which no pair of 8-bit colours exceeds.
constexpr int32_t fill_largest_sum = 3 * 255 * 255;

// Turns the threshold into a table and an integer limit, so that the walk needs no square root or
// division per pixel yet decides as fill_squares_within does. The default 0.25 gives 0.0625 *
// 65025 = 4064.06 and a limit of 4064: a difference of 63 in one channel (3969) joins, 64 (4096)
// does not.
fill_join_test prepare_fill_join_test(int r, int g, int b, double threshold)
{
    fill_join_test t{};
    const int luma = get_luma8(r, g, b);
    for (int v = 0; v < 256; v++)
        t.gray_within[v] = std::abs(v - luma) / 255.0 <= threshold;
    // The test grows no looser as the sum grows: start from the estimate and step to the edge.
    const auto within = [threshold](int32_t sum) { return fill_squares_within(sum, threshold); };
    const double estimate = threshold * threshold * 255.0 * 255.0;
    // The comparison is written so that a threshold that is not a number also starts at 0, and a
    // large estimate is capped before the conversion, which could not hold it as an integer.
    int32_t k = !(estimate > 0) ? 0 : estimate >= fill_largest_sum ? fill_largest_sum : int32_t(estimate);
    // Floating-point rounding can put the estimate a little off, so the limit is settled by asking
    // the real test on either side of it.
    while (k < fill_largest_sum && within(k + 1))
        k++;
    // Squaring loses the sign, so a negative threshold starts too high and is walked down here. It
    // ends at -1, a limit that no sum of squares meets.
    while (k >= 0 && !within(k))
        k--;
    t.largest_sum = k;
    return t;
}

// A gray image is tested whole on all cores first: one level per pixel is cheap beside the
// walk, and the walk then only reads the map.
struct gray_open_job
{
    // One job is shared by the threads that mark rows. They read it and write the map, each row to
    // its own place.
    const pixel_buffer *in;
    pixel_buffer *map;
    const fill_join_test *test;
    int lowest, highest; // the levels that join, when they are one run; else highest < lowest
};

// Two comparisons per pixel at the sample's own depth, with no table lookup, give a loop that
// suits vector instructions. The restrict qualifiers require that the image row and the map row do
// not overlap.
template<uint32_t type>
PIXEL_LOOP_TEMPLATE_CLONES void mark_gray_run(const uint8_t *__restrict row, uint8_t *__restrict m, int32_t n,
                                              int lowest, int highest)
{
    for (int32_t x = 0; x < n; x++)
    {
        const int v = type == pixel_type_gray8 ? row[x] : reinterpret_cast<const uint16_t *>(row)[x];
        m[x] = v >= lowest && v <= highest ? flood_open : flood_shut;
    }
}

// Marks the rows from first to last, both included. A nonzero answer from step_progress ends the
// work early and is handed back to the runner.
template<uint32_t type>
uint8_t mark_gray_open_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const gray_open_job *job = static_cast<const gray_open_job *>(data);
    const int32_t w = job->in->width;
    for (int32_t y = first; y <= last; y++)
    {
        const uint8_t *row = job->in->rows[y];
        uint8_t *m = job->map->rows[y];
        // The quick range test serves when the joining levels form one unbroken run; otherwise
        // each pixel is looked up in the table.
        if (job->lowest <= job->highest)
            mark_gray_run<type>(row, m, w, job->lowest, job->highest);
        else
            for (int32_t x = 0; x < w; x++)
                m[x] = job->test->gray_within[fill_gray8_at<type>(row, x)] ? flood_open : flood_shut;
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

template<uint32_t type>
bool walk_gray_fill_region(const pixel_buffer *in, pixel_buffer *map, const fill_join_test &t, int32_t sx,
                           int32_t sy, int32_t *x0, int32_t *x1, int32_t *y0, int32_t *y1)
{
    // The range starts empty, with the lowest level above the highest, and stays so if no level
    // joins.
    gray_open_job job{in, map, &t, 256, -1};
    for (int v = 0; v < 256; v++)
        if (t.gray_within[v])
            job.lowest = std::min(job.lowest, v), job.highest = v;
    // A closed level inside the range empties it again, which also ends this loop because the
    // highest is then -1. The rows then fall back on the table.
    for (int v = job.lowest; v <= job.highest; v++)
        if (!t.gray_within[v])
            job.lowest = 256, job.highest = -1;
    // 16-bit samples compare with the first and last 16-bit values of the 8-bit run.
    if (type == pixel_type_gray16 && job.lowest <= job.highest)
    {
        int lowest16 = 65536, highest16 = -1;
        // The limits are found by running through the conversion table itself, so the 16-bit
        // comparison agrees with the 8-bit one at its edges. The second loop checks that no value
        // in between maps to a level that is shut.
        for (int v = 0; v < 65536; v++)
            if (bit_depth_16_to_8[v] >= job.lowest && bit_depth_16_to_8[v] <= job.highest)
                lowest16 = std::min(lowest16, v), highest16 = v;
        job.lowest = lowest16, job.highest = highest16;
        for (int v = lowest16; v <= highest16; v++)
            if (!t.gray_within[bit_depth_16_to_8[v]])
                job.lowest = 256, job.highest = -1;
    }
    // The map must be complete before the walk begins, so a run that stopped or failed returns
    // true without walking. Every pixel of the map is written anew here, which replaces the marks
    // of an earlier point.
    if (run_rows(get_processor_count(), mark_gray_open_rows<type>, nullptr, in->width, in->height, in->height, true,
                 false, false, &job))
        return true;
    return walk_flood_spans(map, sx, sy, x0, x1, y0, y1);
}

// The walk tests each pixel it reaches once, and clears a row of the map when it first reaches
// it, so a small region costs little on a large image.
template<uint32_t type>
bool walk_fill_region(const pixel_buffer *in, pixel_buffer *map, const fill_join_test &t, int r, int g, int b,
                      int32_t sx, int32_t sy, int32_t *x0, int32_t *x1, int32_t *y0, int32_t *y1)
{
    // The map is reused from point to point and still holds old marks. This list records which
    // rows have been wiped for the present walk; without it an old filled mark could be taken for
    // a new one.
    std::vector<uint8_t> cleared(size_t(map->height), 0);
    const auto row_at = [&](int32_t y) {
        uint8_t *m = map->rows[y];
        if (!cleared[size_t(y)])
        {
            std::memset(m, flood_untested, size_t(map->width));
            cleared[size_t(y)] = 1;
        }
        return m;
    };
    const auto within = [&](const uint8_t *row, int32_t x) {
        if constexpr (type == pixel_type_gray8 || type == pixel_type_gray16)
            return t.gray_within[fill_gray8_at<type>(row, x)] != 0;
        else
        {
            int pr, pg, pb;
            fill_rgb8_at<type>(row, x, &pr, &pg, &pb);
            // The squares sum to at most 195075, well within an int, and compare directly with the
            // prepared limit.
            const int dr = r - pr, dg = g - pg, db = b - pb;
            return dr * dr + dg * dg + db * db <= t.largest_sum;
        }
    };
    // The answer is stored in the map, so a pixel reached from several sides is compared once. A
    // filled pixel counts as not open, which keeps the walk from entering it again.
    const auto is_open = [&](uint8_t *m, int32_t x, int32_t y) {
        uint8_t state = m[x];
        if (state == flood_untested)
            state = m[x] = within(in->rows[y], x) ? flood_open : flood_shut;
        return state == flood_open;
    };
    // A run beside a filled span: every untested pixel in one tight loop.
    const auto settle = [&](uint8_t *m, int32_t y, int32_t from, int32_t to) {
        const uint8_t *row = in->rows[y];
        for (int32_t x = from; x <= to; x++)
            if (m[x] == flood_untested)
                m[x] = within(row, x) ? flood_open : flood_shut;
    };
    return walk_flood_spans_with(map, sx, sy, x0, x1, y0, y1, row_at, is_open, settle);
}

bool fill_type_ok(const pixel_buffer *b)
{
    // The range test counts on the gray and colour types lying next to each other in the
    // enumeration. grow_fill_region relies on it too, as it treats whatever is left after three
    // comparisons as 48-bit colour.
    return has_pixels(b) && b->type >= pixel_type_gray8 && b->type <= pixel_type_rgb48;
}

// Paints the filled pixels of map within the box into the buffer.
template<typename T, int channels>
void paint_fill_typed(pixel_buffer *out, const pixel_buffer *map, const fill_point &p, int32_t x0, int32_t x1,
                      int32_t y0, int32_t y1)
{
    T value[3];
    if constexpr (channels == 1)
    {
        // A gray image gets the luma of the point's colour, widened through the table for 16-bit
        // samples.
        const int luma = get_luma8(p.color[0], p.color[1], p.color[2]);
        value[0] = T(sizeof(T) == 1 ? luma : bit_depth_8_to_16[luma]);
    }
    else
        for (int c = 0; c < 3; c++)
        {
            const int v = p.color[2 - c] & 255; // B, G, R in storage order
            value[c] = T(sizeof(T) == 1 ? v : bit_depth_8_to_16[v]);
        }
    for (int32_t y = y0; y <= y1; y++)
    {
        const uint8_t *m = map->rows[y];
        T *row = reinterpret_cast<T *>(out->rows[y]);
        // The box can also hold pixels marked open, shut or untested, so the mark decides and not
        // the box alone.
        for (int32_t x = x0; x <= x1; x++)
            if (m[x] == flood_filled)
                for (int c = 0; c < channels; c++)
                    row[channels * x + c] = value[c];
    }
}

void paint_fill_region(pixel_buffer *out, const pixel_buffer *map, const fill_point &p, int32_t x0, int32_t x1,
                       int32_t y0, int32_t y1)
{
    switch (out->type)
    {
    case pixel_type_gray8: paint_fill_typed<uint8_t, 1>(out, map, p, x0, x1, y0, y1); break;
    case pixel_type_rgb24: paint_fill_typed<uint8_t, 3>(out, map, p, x0, x1, y0, y1); break;
    case pixel_type_gray16: paint_fill_typed<uint16_t, 1>(out, map, p, x0, x1, y0, y1); break;
    case pixel_type_rgb48: paint_fill_typed<uint16_t, 3>(out, map, p, x0, x1, y0, y1); break;
    default: break;
    }
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_fill(transformation_run *run)
{
    const pixel_buffer *in = run->working_input;
    const auto *s = static_cast<const fill_settings *>(run->settings);
    if (!fill_type_ok(in))
    {
        copy_text_limited(run->img->error_text, u"Illegal input image type", image_text_size - 1);
        return 1;
    }
    // Both start empty because they are freed at the end whatever happened before, and the map is
    // not allocated when there are no points.
    pixel_buffer work{}, map{};
    uint8_t failed = copy_pixel_buffer(in, &work) || alloc_output_like(in, run->output) ? 1 : 0;
    // One map serves all points. With no points the work buffer remains a copy of the input and
    // the blend below still writes the output.
    if (!failed && s->n_fill_points > 0 && alloc_pixel_buffer(&map, pixel_type_gray8, in->width, in->height, 100))
        failed = 1;
    for (int32_t i = 0; !failed && i < s->n_fill_points; i++)
    {
        int32_t x0, x1, y0, y1;
        // Regions are grown on the input and painted into the copy, so one point's paint does not
        // change what the next one finds. A point that yields no region is skipped and does not
        // fail the run.
        if (grow_fill_region(in, s->points[i], &map, &x0, &x1, &y0, &y1))
            paint_fill_region(&work, &map, s->points[i], x0, x1, y0, y1);
    }
    // The amount is applied once, after all points, so overlapping regions are not blended twice.
    if (!failed)
        failed = apply_amount_to_output(in, &work, run->output, run_amount(run)) ? 1 : 0;
    free_pixel_buffer(&map);
    free_pixel_buffer(&work);
    return failed;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps fill_steps = {
    .command = u"fill",
    .title = u"Fill",
    .amount_enabled = 1,
    .settings_size = sizeof(fill_settings),
    .state_size = sizeof(click_tool_state),
    .default_display = 2,
    .bind_input = bind_click_tool_input<fill_settings>,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_fill_defaults,
    .parse_keys = parse_fill_keys,
    .process = process_fill,
    .free_state = free_click_tool_state,
};


// ---- settings text written -------------------------------------------------------------------

std::u16string write_fill_line(const transformation_run *run, bool for_default)
{
    // With for_default set, the controls' values are written but the point count is 0.
    const auto *s = static_cast<const fill_settings *>(run->settings);
    const pixel_buffer *in = run->working_input;
    const int32_t w = in ? in->width : 0, h = in ? in->height : 0;
    const int32_t n = for_default ? 0 : s->n_fill_points;
    char16_t amount[amount_settings_text_size];
    amount_settings a = s->amount;
    format_amount_settings(amount, &a);
    std::u16string text;
    // The controls' colour is written in hexadecimal and the points' colours in decimal, both
    // packed by fill_color_number. parse_fill_keys reads a point's colour with parse_int, so the
    // two formats are not interchangeable.
    append_brush_text(&text,
                      u"fill 0 nx %d ny %d amount %s threshold %4zf color %x display %d sync_scroll %d auto_preview %d "
                      u"n_fill_points %d ",
                      w, h, amount, s->threshold, fill_color_number(s->color), run->display, run->sync_scroll,
                      run->auto_preview, n);
    // The inverse of the parser: x = 50 on a width of 101 is written as 0.5. A side of one pixel,
    // or a missing input, gives 0 and avoids dividing by zero.
    for (int32_t i = 0; i < n; i++)
    {
        const fill_point &p = s->points[i];
        // Eight decimals give back the whole pixel on the widest images.
        append_brush_text(&text, u" fill_point%d %8zf %8zf %4zf %d", i, w > 1 ? p.x / (w - 1) : 0.0,
                          h > 1 ? p.y / (h - 1) : 0.0, p.threshold, fill_color_number(p.color));
    }
    return text;
}

// ---- window ----------------------------------------------------------------------------------

constexpr int fill_threshold_label_id = 101, fill_threshold_slider_id = 102, fill_color_id = 103;
constexpr int fill_remove_all_id = 104;
constexpr int fill_input_pane = 0;

fill_settings *fill_settings_of(transformation_window *w)
{
    return static_cast<fill_settings *>(w->run.settings);
}
click_tool_state *fill_state_of(transformation_window *w)
{
    return static_cast<click_tool_state *>(w->run.state);
}

int write_fill_window_line(const transformation_window *w, char16_t *out, size_t size)
{
    return copy_click_tool_line(write_fill_line(&w->run, false), out, size);
}

// Carries the settings to the controls: a threshold of 0.25 shows as 25.0% and puts the slider at
// a quarter of slider_scale. It is called after the settings change from elsewhere, such as when a
// point is selected.
void refresh_fill_controls(transformation_window *w)
{
    const fill_settings *s = fill_settings_of(w);
    char16_t text[80];
    format_text(text, 80, u"Threshold: %1f%%", s->threshold * 100);
    SetWindowTextW(GetDlgItem(w->window, fill_threshold_label_id), text);
    set_slider_values(GetDlgItem(w->window, fill_threshold_slider_id), round_to_int(s->threshold * slider_scale), -1);
    set_color_swatch_rgb_ex(GetDlgItem(w->window, fill_color_id), s->color[0], s->color[1], s->color[2], false);
}

void draw_fill_points(transformation_window *w, HDC dc)
{
    const fill_settings *s = fill_settings_of(w);
    image *shown = nullptr;
    view_state *view = nullptr;
    display_state *display = nullptr;
    RECT pane{};
    if (!dc || s->n_fill_points == 0 || !get_click_tool_view(w, &shown, &view, &display, &pane))
        return;
    const click_tool_marks marks(dc, pane, BLACK_BRUSH);
    for (int32_t i = 0; i < s->n_fill_points; i++)
    {
        int x = 0, y = 0;
        map_pane_image_to_window(shown, view, display, &pane, s->points[i].x, s->points[i].y, &x, &y);
        draw_marker(dc, x, y, 0, &w->font);
        // The selected point gets a second marker over its ordinary one.
        if (i == fill_state_of(w)->selected)
            draw_marker(dc, x, y, 2, &w->font);
    }
}

// Callers take a negative result to mean that no marker lies under the mouse.
int32_t find_fill_point_at(transformation_window *w, int x, int y)
{
    const fill_settings *s = fill_settings_of(w);
    return find_click_tool_point(w, x, y, s->n_fill_points, [s](int32_t i, double *px, double *py) {
        *px = s->points[i].x, *py = s->points[i].y;
    });
}

// Painting and messages it has no use for return false; the three mouse messages return true once
// there is an input, even where a click changes nothing.
bool fill_overlay(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *w = static_cast<transformation_window *>(data);
    fill_settings *s = fill_settings_of(w);
    click_tool_state *state = fill_state_of(w);
    if (message == WM_PAINT)
    {
        draw_fill_points(w, reinterpret_cast<HDC>(wparam));
        return false;
    }
    const pixel_buffer *in = s->working_input;
    if (!in || (message != WM_LBUTTONDOWN && message != WM_MOUSEMOVE && message != WM_LBUTTONUP))
        return false;
    const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
    double ix = 0, iy = 0;
    map_click_tool_point(w, x, y, &ix, &iy);
    // Positions run to the centre of the last pixel, so a width of 101 accepts 0 to 100. Rounding
    // such a position in grow_fill_region then stays within the image.
    const bool inside = ix >= 0 && ix <= in->width - 1 && iy >= 0 && iy <= in->height - 1;
    switch (message)
    {
    case WM_LBUTTONDOWN:
        if (!inside)
            return true;
        if (wparam & MK_SHIFT)
        {
            // The list is a fixed array, so a full one refuses the point before anything is
            // written.
            if (s->n_fill_points >= max_fill_points)
            {
                report_error(u"Too many fill points");
                return true;
            }
            fill_point p;
            p.x = ix, p.y = iy, p.threshold = s->threshold;
            std::copy(s->color, s->color + 3, p.color);
            s->points[s->n_fill_points] = p;
            // The new point takes the old count as its index and becomes both selected and
            // dragged, so it can be moved before the button is let go. The preview waits for the
            // release.
            state->selected = state->dragged = s->n_fill_points++;
        }
        else if (wparam & MK_CONTROL)
        {
            const int32_t hit = find_fill_point_at(w, x, y);
            remove_click_tool_entry(s->points, &s->n_fill_points, hit);
            // Removing an entry can shift those after it, so an index kept from before could name
            // another point.
            state->selected = state->dragged = -1;
            invalidate_panes();
            preview_transformation(w);
            return true;
        }
        else
        {
            // A click that hits no marker clears the selection; the slider and swatch then affect
            // new points alone.
            state->selected = state->dragged = find_fill_point_at(w, x, y);
            if (state->selected >= 0)
            {
                // The controls take over the selected point's values, so a later change starts
                // from them. Points added afterwards get these values as well.
                s->threshold = s->points[state->selected].threshold;
                std::copy(s->points[state->selected].color, s->points[state->selected].color + 3, s->color);
                refresh_fill_controls(w);
            }
        }
        if (state->dragged >= 0)
            begin_click_tool_drag(frame);
        invalidate_panes();
        return true;
    case WM_MOUSEMOVE:
        // The index is checked against the count before the write, so a drag cannot reach past the
        // list.
        if (state->dragged >= 0 && state->dragged < s->n_fill_points)
        {
            // A point dragged off the image stays at its last place inside.
            if (inside)
                move_click_tool_markers(w, frame, draw_fill_points, [&] {
                    s->points[state->dragged].x = ix, s->points[state->dragged].y = iy;
                });
            return true;
        }
        set_click_tool_cursor(inside && find_fill_point_at(w, x, y) >= 0);
        return true;
    default: // WM_LBUTTONUP
        // The preview is started when a drag ends and not on each move, which would run the whole
        // fill again at every step.
        if (end_click_tool_drag(&state->dragged, frame))
            preview_transformation(w);
        return true;
    }
}

int create_fill_controls(transformation_window *w, int x, int y, int *width)
{
    click_tool_state *state = fill_state_of(w);
    state->window_made = 1;
    state->overlay = reinterpret_cast<void *>(fill_overlay);
    // Index 0 is a real point, so having no selection and no drag is expressed as -1.
    state->selected = state->dragged = -1;
    const fill_settings *s = fill_settings_of(w);
    const int top = y;
    *width = 12 * w->font.line_height;
    const char16_t *const widest[] = {u"Threshold: 100.0%", nullptr};
    add_label_row(w, x, &y, width, u"Threshold: 25.0%", widest, fill_threshold_label_id);
    add_slider_row(w, x, &y, width, 0, fill_threshold_slider_id);
    HWND swatch = create_color_swatch(x, y, w->window, u"Color:", u"Fill Color", s->color[0], s->color[1], s->color[2],
                                      fill_color_id, 1, 0);
    RECT r{};
    // The swatch is created without a height being passed, so its height is read from the finished
    // window to place whatever follows.
    GetWindowRect(swatch, &r);
    y += r.bottom - r.top;
    set_overlay(fill_overlay, w, fill_input_pane);
    refresh_fill_controls(w);
    // The rows move y down as they are added, so the difference is the height they take up
    // together.
    return y - top;
}

void extend_fill_menu(transformation_window *w, HMENU menu)
{
    // The menu item is offered while there are points to remove; fill_control_message handles its
    // id.
    if (fill_settings_of(w)->n_fill_points == 0)
        return;
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, fill_remove_all_id, u"Remove All Control Points");
}

bool fill_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    fill_settings *s = fill_settings_of(w);
    click_tool_state *state = fill_state_of(w);
    // Null when nothing is selected or the index is past the list. The slider and swatch then
    // change the values for new points and leave the existing ones alone.
    fill_point *selected =
        state->selected >= 0 && state->selected < s->n_fill_points ? &s->points[state->selected] : nullptr;
    const int id = int(wparam);
    switch (message)
    {
    case control_clicked_message: retake_click_tool_overlay(w, fill_overlay, fill_input_pane); return false;
    case WM_COMMAND:
        if (LOWORD(wparam) != fill_remove_all_id)
            return false;
        s->n_fill_points = 0;
        // The list is empty now, so the kept indices must go with it.
        state->selected = state->dragged = -1;
        refresh_fill_controls(w);
        invalidate_panes();
        return true;
    case slider_moved_message:
    case slider_released_message:
    {
        if (id != fill_threshold_slider_id)
            return false;
        // The low word is read as a signed 16-bit value and divided by the scale, the reverse of
        // refresh_fill_controls: half of slider_scale gives 0.5.
        s->threshold = int(int16_t(lparam & 0xFFFF)) / double(slider_scale);
        if (selected)
            selected->threshold = s->threshold;
        char16_t text[80];
        // The label alone is updated, since a full refresh would also set the slider this message
        // came from.
        format_text(text, 80, u"Threshold: %1f%%", s->threshold * 100);
        SetWindowTextW(GetDlgItem(w->window, fill_threshold_label_id), text);
        // While the slider moves this is false, and it becomes true at the release if a point was
        // changed, so a drag reports one change to the result.
        return message == slider_released_message && selected;
    }
    case color_changed_message:
        if (id != fill_color_id)
            return false;
        s->color[0] = int32_t(lparam & 255), s->color[1] = int32_t((lparam >> 8) & 255);
        s->color[2] = int32_t((lparam >> 16) & 255);
        if (selected)
            std::copy(s->color, s->color + 3, selected->color);
        // Without a selected point the filled result is the same as before, so no change is
        // reported.
        return selected != nullptr;
    default: return false;
    }
}

bool fill_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result)
{
    // Save As Default keeps the controls without points.
    return handle_click_tool_save_default(w, message, wparam, lparam, result, write_fill_line);
}

// The rows that follow the window's width.
constexpr int32_t fill_wide_controls[] = {fill_threshold_label_id, fill_threshold_slider_id, 0};

// The window uses the same fill_steps as run_fill, so the preview, the applied result and the
// command line share one parser and one process function.
const transformation_window_steps fill_window = {
    .steps = &fill_steps,
    .class_name = u"fill",
    .help_topic = 1680,
    .mask_count = 1,
    .fixed_height = 1,
    .create_controls = create_fill_controls,
    .wide_controls = fill_wide_controls,
    .refresh_controls = refresh_fill_controls,
    .extend_settings_menu = extend_fill_menu,
    .control_message = fill_control_message,
    .window_message = fill_window_message,
    .write_line = write_fill_window_line,
};
} // namespace

// Picks the comparison for the pixel type at run time. grow_fill_region uses it for the seed;
// other types give false.
bool is_fill_color_within(const pixel_buffer *input, int32_t x, int32_t y, double threshold, int r, int g, int b)
{
    switch (input->type)
    {
    case pixel_type_gray8: return fill_pixel_within<pixel_type_gray8>(input, x, y, threshold, r, g, b);
    case pixel_type_rgb24: return fill_pixel_within<pixel_type_rgb24>(input, x, y, threshold, r, g, b);
    case pixel_type_gray16: return fill_pixel_within<pixel_type_gray16>(input, x, y, threshold, r, g, b);
    case pixel_type_rgb48: return fill_pixel_within<pixel_type_rgb48>(input, x, y, threshold, r, g, b);
    default: return false;
    }
}

// Returns true when a region was grown. The box is meaningful in that case alone, as the early
// returns leave it unset. The map belongs to the caller, who may pass it in empty and has to free
// it.
bool grow_fill_region(const pixel_buffer *in, const fill_point &p, pixel_buffer *map, int32_t *x0, int32_t *x1,
                      int32_t *y0, int32_t *y1)
{
    const int32_t sx = round_to_int(p.x), sy = round_to_int(p.y);
    if (!fill_type_ok(in) || sx < 0 || sy < 0 || sx >= in->width || sy >= in->height)
        return false;
    int r = 0, g = 0, b = 0;
    // The colour is sampled at the unrounded position and so need not equal that of the rounded
    // pixel. The seed pixel is therefore tested as well, before any map is allocated or cleared.
    sample_rgb8_any_type(in, p.x, p.y, &r, &g, &b, 0, 0, 0);
    if (!is_fill_color_within(in, sx, sy, p.threshold, r, g, b))
        return false;
    // A map of the right size is used again, and its old contents are dealt with by the walks.
    if (!has_pixels(map) || map->width != in->width || map->height != in->height)
    {
        free_pixel_buffer(map);
        if (alloc_pixel_buffer(map, pixel_type_gray8, in->width, in->height, 100))
            return false;
    }
    const fill_join_test t = prepare_fill_join_test(r, g, b, p.threshold);
    bool failed;
    if (in->type == pixel_type_gray8)
        failed = walk_gray_fill_region<pixel_type_gray8>(in, map, t, sx, sy, x0, x1, y0, y1);
    else if (in->type == pixel_type_gray16)
        failed = walk_gray_fill_region<pixel_type_gray16>(in, map, t, sx, sy, x0, x1, y0, y1);
    else if (in->type == pixel_type_rgb24)
        failed = walk_fill_region<pixel_type_rgb24>(in, map, t, r, g, b, sx, sy, x0, x1, y0, y1);
    else
        failed = walk_fill_region<pixel_type_rgb48>(in, map, t, r, g, b, sx, sy, x0, x1, y0, y1);
    // The walks return true on failure, the opposite of this function.
    return !failed;
}

uint8_t run_fill(image *input, image *output, int count, char16_t **tokens)
{
    return run_transformation(&fill_steps, input, output, count, tokens);
}

uint8_t open_fill(image *img, int count, char16_t **tokens)
{
    return open_transformation_window(&fill_window, img, count, tokens);
}
