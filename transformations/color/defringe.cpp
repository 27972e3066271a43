// Purple Fringe: coloured fringes along high-contrast edges removed.  A pixel whose hue lies in
// the chosen range and that has a bright pixel within the radius takes the average colour of
// its clean neighbours at its own luminance, weighted by where its hue lies in the range and by
// the distance to the bright pixel.  The amount blends the result.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "foundation/pixel_math.h"
#include "foundation/window_drawing.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "image/pixel_loop_clones.h"
#include "image/pixel_primitives.h"
#include "image/strip_runner.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct defringe_settings
{
    amount_settings amount;
    int32_t radius;    // 0..32, half the side of the search window
    int32_t threshold; // 0..10008: a neighbour brighter than this is bright
    int32_t hue1, hue2, hue3, hue4; // hue strip positions 0..4096: ramp up, full, full, ramp down
};

// ---- settings text ---------------------------------------------------------------------------

constexpr int defringe_radius_slider_id = 104;
constexpr int defringe_threshold_slider_id = 106;

int defringe_radius_to_slider(double radius)
{
    return int(radius) * 10008 / 32;
}
double defringe_radius_from_slider(int position)
{
    return position * 32 / 10008;
}
int defringe_threshold_to_slider(double threshold)
{
    return 10008 - int(threshold);
}
double defringe_threshold_from_slider(int position)
{
    return 10008 - position;
}
double threshold_percent(double threshold)
{
    return threshold * 100 / 10008;
}

// The radius reads whole and is held to 0..32.
constexpr setting_key defringe_keys[] = {
    {.name = u"radius", .offset = offsetof(defringe_settings, radius), .min = INT32_MIN, .max = INT32_MAX,
     .fallback = 3, .control = key_control::slider, .control_id = defringe_radius_slider_id, .label = u"Radius: %d",
     .widest = u"Radius: 32", .to_slider = defringe_radius_to_slider, .from_slider = defringe_radius_from_slider},
    {.name = u"threshold", .offset = offsetof(defringe_settings, threshold), .max = 10008, .fallback = 900,
     .control = key_control::slider, .control_id = defringe_threshold_slider_id, .label = u"Threshold: %2f%%",
     .widest = u"Threshold: 100.00%", .to_slider = defringe_threshold_to_slider,
     .from_slider = defringe_threshold_from_slider, .label_value = threshold_percent},
    {.name = u"hue1", .offset = offsetof(defringe_settings, hue1), .max = 4096, .fallback = 1200},
    {.name = u"hue2", .offset = offsetof(defringe_settings, hue2), .max = 4096, .fallback = 1365},
    {.name = u"hue3", .offset = offsetof(defringe_settings, hue3), .max = 4096, .fallback = 2235},
    {.name = u"hue4", .offset = offsetof(defringe_settings, hue4), .max = 4096, .fallback = 2400},
};

bool parse_defringe_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<defringe_settings *>(settings);
    if (parse_schema_keys<defringe_keys>(s, count, tokens))
        return true;
    s->radius = std::clamp(s->radius, 0, 32);
    return false;
}

// ---- preparation -----------------------------------------------------------------------------

// The weight 0..255 of strip position p; crossed inner handles invert the range.
int get_hue_range_weight(int p, int hue1, int hue4, int hue2, int hue3)
{
    if (hue2 <= hue3)
    {
        const int lo = std::min(hue1, hue2), hi = std::max(hue4, hue3);
        if (p >= hue2 && p <= hue3)
            return 255;
        if (p >= lo && p < hue2)
            return (p - lo) * 255 / (hue2 - lo);
        if (p > hue3 && p <= hi)
            return 255 - (p - hue3) * 255 / (hi - hue3);
        return 0;
    }
    const int lo = std::min(hue4, hue3), hi = std::max(hue1, hue2);
    if (p >= hue3 && p <= hue2)
        return 0;
    if (p >= lo && p < hue3)
        return 255 - (p - lo) * 255 / (hue3 - lo);
    if (p > hue2 && p <= hi)
        return (p - hue2) * 255 / (hi - hue2);
    return 255;
}

struct defringe_state
{
    uint8_t weight[4097];
};

// The strip starts at green: a 12-bit hue h stands at position h - 1365.
inline int strip_position(int r8, int g8, int b8)
{
    int h, s, v;
    convert_rgb8_to_hsv12(r8, g8, b8, &h, &s, &v);
    const int p = h - 1365;
    return p < 0 ? p + 4096 : p;
}

// ---- row kernel ------------------------------------------------------------------------------

template<typename T>
inline int to8(T v)
{
    return sizeof(T) == 1 ? int(v) : int(bit_depth_16_to_8[v]);
}

// What the search window reads of each pixel, worked out once a run: bit 0 its hue is outside
// the range (it counts in the clean average), bit 1 it is bright.
constexpr uint8_t defringe_clean = 1, defringe_bright = 2;

struct defringe_flags_job
{
    const pixel_buffer *input;
    const uint8_t *weight;
    int32_t threshold;
    uint8_t *const *flags; // a row of width flags per input row
};

// The 8-bit to 12-bit levels of the hue as 32-bit entries, which the vectoriser can gather.
struct levels_8_to_12
{
    alignas(64) int32_t level[256];
    levels_8_to_12()
    {
        for (size_t k = 0; k < 256; k++)
            level[k] = hsl_8_to_12[k];
    }
};
const levels_8_to_12 hue_levels;

// strip_position of n 8-bit pixels (B, G, R) without branches, so that the loop vectorises:
// the sextant's numerator, base and sign chosen by masks, and the one quotient taken in doubles,
// exact here (a numerator below 2^24 over a divisor below 2^12 lies at least 1 / 4095 from a
// whole number unless it is one).
PIXEL_LOOP_CLONES void defringe_strip_positions(const uint8_t *__restrict q, int32_t n, const int32_t *__restrict levels,
                                                int32_t *__restrict positions)
{
    constexpr int32_t unit = 4096;
    for (int32_t x = 0; x < n; x++)
    {
        const int32_t r = levels[q[3 * x + 2]], g = levels[q[3 * x + 1]], b = levels[q[3 * x]];
        const int32_t mx = std::max(r, std::max(g, b)), mn = std::min(r, std::min(g, b)), d = mx - mn;
        // Masks and products of 0 and 1 in place of choices, which would leave branches.
        const int32_t red_max = int32_t(r == mx), green_max = int32_t(r != mx) & int32_t(g == mx);
        const int32_t blue_max = 1 - red_max - green_max;
        const int32_t rising =
            (red_max & int32_t(g == mn)) | (green_max & int32_t(b == mn)) | (blue_max & int32_t(r == mn));
        // Rising: frac(mx - the channel) + base; falling: base - frac(mx - the other).
        const int32_t channel = red_max * (g + rising * (b - g)) + green_max * (b + rising * (r - b)) +
                                blue_max * (r + rising * (g - r));
        const int32_t base = red_max * (unit + rising * 4 * unit) + green_max * (3 * unit - rising * 2 * unit) +
                             blue_max * (5 * unit - rising * 2 * unit);
        const int32_t frac = int32_t(double((mx - channel) * unit) / double(d + int32_t(d == 0)));
        const int32_t hue = (base + (2 * rising - 1) * frac) / 6 * int32_t(d != 0);
        const int32_t p = hue - 1365;
        positions[x] = p + (4096 & -int32_t(p < 0));
    }
}

template<typename T>
void flag_defringe_rows(const defringe_flags_job &j, int32_t first, int32_t last)
{
    const int bright = j.threshold * (sizeof(T) == 2 ? 65535 : 255) / 10008;
    const int32_t width = j.input->width;
    constexpr int32_t part = 512;
    int32_t positions[part];
    uint8_t samples8[3 * part];
    for (int32_t y = first; y <= last; y++)
    {
        const T *row = reinterpret_cast<const T *>(j.input->rows[y]);
        uint8_t *f = j.flags[y];
        for (int32_t x0 = 0; x0 < width; x0 += part)
        {
            const int32_t n = std::min(part, width - x0);
            const T *q = row + 3 * size_t(x0);
            const uint8_t *q8 = reinterpret_cast<const uint8_t *>(q);
            if constexpr (sizeof(T) == 2)
            {
                for (int32_t k = 0; k < 3 * n; k++)
                    samples8[k] = uint8_t(to8(q[k]));
                q8 = samples8;
            }
            defringe_strip_positions(q8, n, hue_levels.level, positions);
            for (int32_t k = 0; k < n; k++)
            {
                const T *p = q + 3 * k;
                const bool is_bright = std::max({int(p[0]), int(p[1]), int(p[2])}) > bright;
                const bool clean = j.weight[positions[k]] == 0;
                f[x0 + k] = uint8_t((clean ? defringe_clean : 0) | (is_bright ? defringe_bright : 0));
            }
        }
    }
}

uint8_t flag_defringe_band(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const auto &j = *static_cast<const defringe_flags_job *>(data);
    for (int32_t y = first; y <= last; y++)
    {
        if (j.input->type == pixel_type_rgb48)
            flag_defringe_rows<uint16_t>(j, y, y);
        else
            flag_defringe_rows<uint8_t>(j, y, y);
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

struct defringe_kernel
{
    static constexpr uint32_t types = pixel_type_bit(pixel_type_rgb24) | pixel_type_bit(pixel_type_rgb48);
    const pixel_buffer *input;
    const uint8_t *weight;
    const uint8_t *const *flags; // rows of defringe_clean and defringe_bright of every input pixel
    const double *distances; // hypot(dx, dy) for dx, dy in -radius..radius, rows of dy
    int32_t radius;

    // Per column of a row, five rows of width values: the clean pixels' 8-bit sums (red, green,
    // blue) and count over the window's rows, and the row distance to the nearest bright pixel
    // among them (-1: none).
    template<typename T>
    void total_columns(int32_t width, int32_t y0, int32_t y1, int32_t y, int32_t *totals) const
    {
        std::fill(totals, totals + 4 * size_t(width), 0);
        std::fill(totals + 4 * size_t(width), totals + 5 * size_t(width), -1);
        for (int32_t ny = y0; ny <= y1; ny++)
            add_column_row(reinterpret_cast<const T *>(input->rows[ny]), flags[ny], ny < y ? y - ny : ny - y, width,
                           totals, totals + width, totals + 2 * size_t(width), totals + 3 * size_t(width),
                           totals + 4 * size_t(width));
    }

    // One row of the window into the totals, without branches so that the loop vectorises.
    template<typename T>
    PIXEL_LOOP_TEMPLATE_CLONES static void add_column_row(const T *__restrict row, const uint8_t *__restrict f,
                                                          int32_t dy, int32_t width, int32_t *__restrict red,
                                                          int32_t *__restrict green, int32_t *__restrict blue,
                                                          int32_t *__restrict count, int32_t *__restrict bright_dy)
    {
        for (int32_t x = 0; x < width; x++)
        {
            const int32_t clean = f[x] & defringe_clean;
            const int32_t bright = (f[x] & defringe_bright) >> 1;
            const int32_t nearer = bright & (int32_t(bright_dy[x] < 0) | int32_t(dy < bright_dy[x]));
            bright_dy[x] = nearer ? dy : bright_dy[x];
            const T *q = row + 3 * x;
            red[x] += clean * to8(q[2]), green[x] += clean * to8(q[1]), blue[x] += clean * to8(q[0]);
            count[x] += clean;
        }
    }

    template<typename T, int, int>
    void row(const T *__restrict in, T *__restrict out, int32_t width, int32_t y) const
    {
        const int r = radius;
        const double half = r / 2.0;
        const int32_t y0 = std::max(y - r, 0), y1 = std::min(y + r, input->height - 1);
        // The columns' totals, made once the row has a pixel in the range; the scratch stays with
        // the worker thread.
        thread_local std::vector<int32_t> scratch;
        // The running sums of the clean totals along the row, four rows of width + 1: a window's
        // sum is the difference of two (in wrapping arithmetic, exact as the sum fits).
        thread_local std::vector<uint32_t> running;
        int32_t *totals = nullptr;
        const uint8_t *own_flags = flags[y];
        // Most pixels stay: the row is copied whole and the pixels in the range written over.
        std::memcpy(out, in, 3 * sizeof(T) * size_t(width));
        for (int32_t x = 0; x < width; x++)
        {
            // A clean pixel's hue has weight 0: it stays.
            if (own_flags[x] & defringe_clean)
                continue;
            const T *p = in + 3 * x;
            T *o = out + 3 * x;
            const int r8 = to8(p[2]), g8 = to8(p[1]), b8 = to8(p[0]);
            const int w_hue = weight[strip_position(r8, g8, b8)];
            if (w_hue == 0)
                continue;
            if (!totals)
            {
                try
                {
                    scratch.resize(5 * size_t(width));
                    running.resize(4 * (size_t(width) + 1));
                }
                catch (const std::bad_alloc &)
                {
                    scratch.clear();
                    scratch.shrink_to_fit();
                    running.clear();
                    running.shrink_to_fit();
                }
                if (scratch.size() < 5 * size_t(width) || running.size() < 4 * (size_t(width) + 1))
                {
                    // Without room for the totals each pixel sums its own window.
                    fringe_pixel_alone<T>(p, o, r8, g8, b8, w_hue, x, width, y0, y1, y);
                    continue;
                }
                totals = scratch.data();
                total_columns<T>(width, y0, y1, y, totals);
                // The four sums side by side, so that their chains of additions overlap.
                const size_t wd = size_t(width), stride = wd + 1;
                uint32_t *sums = running.data();
                uint32_t red = 0, green = 0, blue = 0, count = 0;
                sums[0] = sums[stride] = sums[2 * stride] = sums[3 * stride] = 0;
                for (size_t k = 0; k < wd; k++)
                {
                    red += uint32_t(totals[k]), green += uint32_t(totals[wd + k]);
                    blue += uint32_t(totals[2 * wd + k]), count += uint32_t(totals[3 * wd + k]);
                    sums[k + 1] = red, sums[stride + k + 1] = green;
                    sums[2 * stride + k + 1] = blue, sums[3 * stride + k + 1] = count;
                }
            }
            const int32_t x0 = std::max(x - r, 0), x1 = std::min(x + r, width - 1);
            double nearest = -1;
            const size_t wd = size_t(width);
            for (int32_t nx = x0; nx <= x1; nx++)
            {
                // Down a column the nearest bright pixel is the one fewest rows away.
                const int32_t dy = totals[4 * wd + size_t(nx)];
                if (dy >= 0)
                {
                    const double d = distances[size_t(dy + r) * size_t(2 * r + 1) + size_t(nx - x + r)];
                    if (nearest < 0 || d < nearest)
                        nearest = d;
                }
            }
            if (nearest < 0)
                continue;
            int64_t sum[3], n;
            const auto window_sum = [&](size_t c)
            {
                const uint32_t *sums = running.data() + c * (wd + 1);
                return int64_t(sums[size_t(x1) + 1] - sums[size_t(x0)]);
            };
            sum[0] = window_sum(0), sum[1] = window_sum(1), sum[2] = window_sum(2), n = window_sum(3);
            correct_fringe_pixel<T>(p, o, r8, g8, b8, w_hue, nearest, sum, n, half);
        }
    }

    // A pixel in the range whose window is scanned pixel by pixel.
    template<typename T>
    void fringe_pixel_alone(const T *p, T *o, int r8, int g8, int b8, int w_hue, int32_t x, int32_t width, int32_t y0,
                            int32_t y1, int32_t y) const
    {
        const int r = radius;
        const int32_t x0 = std::max(x - r, 0), x1 = std::min(x + r, width - 1);
        double nearest = -1;
        int64_t sum[3] = {}, n = 0;
        for (int32_t ny = y0; ny <= y1; ny++)
        {
            const T *row = reinterpret_cast<const T *>(input->rows[ny]);
            const uint8_t *f = flags[ny];
            const double *d = distances + size_t(ny - y + r) * size_t(2 * r + 1);
            for (int32_t nx = x0; nx <= x1; nx++)
            {
                const uint8_t fl = f[nx];
                const double dist = d[nx - x + r];
                if ((fl & defringe_bright) && (nearest < 0 || dist < nearest))
                    nearest = dist;
                if (fl & defringe_clean)
                {
                    const T *q = row + 3 * nx;
                    sum[0] += to8(q[2]), sum[1] += to8(q[1]), sum[2] += to8(q[0]), n++;
                }
            }
        }
        correct_fringe_pixel<T>(p, o, r8, g8, b8, w_hue, nearest, sum, n, r / 2.0);
    }

    // The pixel mixed toward the clean colour at its own luminance, by its hue's weight and its
    // distance to the nearest bright pixel (none found, -1: left as it is).
    template<typename T>
    void correct_fringe_pixel(const T *p, T *o, int r8, int g8, int b8, int w_hue, double nearest,
                              const int64_t *sum, int64_t n, double half) const
    {
        constexpr bool wide = sizeof(T) == 2;
        if (nearest < 0)
            return;
        const int r = radius;
        int replacement[3] = {255, 255, 255};
        if (n > 0)
        {
            // A window's sums (at most 65 x 65 x 255) fit in int32, whose division is the cheaper.
            const int32_t count = int32_t(n);
            const int avg[3] = {int32_t(sum[0]) / count, int32_t(sum[1]) / count, int32_t(sum[2]) / count};
            const int m = std::max({avg[0], avg[1], avg[2]});
            if (m > 0)
                for (int c = 0; c < 3; c++)
                    replacement[c] = avg[c] * 255 / m;
        }
        // Half the radius as a real: the far corner of a 3-pixel window weighs 42.
        const int w_distance = nearest <= half ? 255 : std::max(0, 255 - round_to_int((nearest - half) * 233 / r));
        const int w = w_hue * w_distance / 255;
        const int luma = get_luma8(r8, g8, b8);
        for (int c = 0; c < 3; c++)
        {
            const int target = replacement[2 - c] * luma / 255;
            o[c] = T(wide ? mix8(p[c], bit_depth_8_to_16[size_t(target)], w) : mix8_table(p[c], target, w));
        }
    }
};

// ---- process ---------------------------------------------------------------------------------

uint8_t process_defringe(transformation_run *run)
{
    const auto *s = static_cast<const defringe_settings *>(run->settings);
    auto *t = static_cast<defringe_state *>(run->state);
    for (int p = 0; p <= 4096; p++)
        t->weight[p] = uint8_t(get_hue_range_weight(p, s->hue1, s->hue4, s->hue2, s->hue3));
    const pixel_buffer *in = run->working_input;
    // Other types are refused by the rows' run, with its message.
    if (!in || (in->type != pixel_type_rgb24 && in->type != pixel_type_rgb48))
        return process_rows(run, defringe_kernel{in, t->weight, nullptr, nullptr, s->radius},
                            {.writes_every_sample = true});
    // The radius is held to 0..32 when read.
    const int32_t r = std::clamp(s->radius, 0, 32), side = 2 * r + 1;
    // Every flag is written before it is read: a reused block serves, without fresh pages.
    pixel_buffer flags{};
    std::vector<double> distances;
    try
    {
        distances.resize(size_t(side) * size_t(side));
    }
    catch (const std::bad_alloc &)
    {
        return 1;
    }
    if (alloc_pixel_buffer_for_overwrite(&flags, pixel_type_gray8, in->width, in->height, in->resolution))
        return 1;
    struct flags_release
    {
        pixel_buffer *buffer;
        ~flags_release() { free_pixel_buffer(buffer); }
    } release{&flags};
    for (int32_t dy = -r; dy <= r; dy++)
        for (int32_t dx = -r; dx <= r; dx++)
            distances[size_t(dy + r) * size_t(side) + size_t(dx + r)] = std::hypot(double(dx), double(dy));
    defringe_flags_job job{in, t->weight, s->threshold, flags.rows};
    if (uint8_t stop = run_rows(get_processor_count(), flag_defringe_band, run->steps->title, in->width, in->height,
                                in->height, true, false, false, &job))
        return stop;
    return process_rows(run, defringe_kernel{in, t->weight, flags.rows, distances.data(), r},
                        {.writes_every_sample = true});
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps defringe_steps = {
    .command = u"defringe",
    .title = u"Purple Fringe",
    .version_title = u"Remove Purple Fringe",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(defringe_settings),
    .state_size = sizeof(defringe_state),
    .convert_input = promote_to_color,
    .set_defaults = set_schema_defaults<defringe_keys>,
    .parse_keys = parse_defringe_keys,
    .process = process_defringe,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int hue_label_id = 107;

// The hue strip under the sliders: a line of the strip's hues, the range's weights below it, and
// four handles; the handle being dragged, -1 none.
struct defringe_view
{
    RECT strip; // hues on the upper half, weights on the lower
    int32_t dragged;
};

defringe_view *defringe_view_of(transformation_window *w)
{
    return static_cast<defringe_view *>(w->own);
}
defringe_settings *defringe_settings_of(transformation_window *w)
{
    return static_cast<defringe_settings *>(w->run.settings);
}

// The handles in the order hue1..hue4; hue2 and hue3 stand on the weights' upper edge, hue1 and
// hue4 under the weights.
int32_t *handle_of(defringe_settings *s, int k)
{
    int32_t *handles[4] = {&s->hue1, &s->hue2, &s->hue3, &s->hue4};
    return handles[k];
}

int handle_x(const RECT &strip, int hue)
{
    return int(strip.left + int64_t(strip.right - strip.left - 1) * hue / 4096);
}

int create_defringe_controls(transformation_window *w, int x, int y, int *width)
{
    if (!w->own && !(w->own = std::calloc(1, sizeof(defringe_view))))
        return 0;
    defringe_view *v = defringe_view_of(w);
    v->dragged = -1;
    int bottom = y + create_schema_controls<defringe_keys>(w, x, y, width);
    static const char16_t *const widest[] = {u"Hue Range:", nullptr};
    add_label_row(w, x, &bottom, width, u"Hue Range:", widest, hue_label_id);
    const int line = w->font.line_height, handle = w->font.spacing + 2;
    // Room for the handles above and below the weights.
    v->strip = {x + handle, bottom, x + *width - handle, bottom + 2 * line};
    return int(v->strip.bottom) + handle + w->font.spacing - y;
}

// Handle k's triangle: the white inner ones point down onto the weights, the black outer ones up
// from under them.
void draw_handle(HDC dc, const RECT &strip, int k, int hue, int size)
{
    const int x = handle_x(strip, hue), middle = (strip.top + strip.bottom) / 2;
    const bool inner = k == 1 || k == 2;
    const int tip = inner ? middle : int(strip.bottom), base = inner ? tip - size : tip + size;
    POINT points[3] = {{x, tip}, {x - size / 2 - 1, base}, {x + size / 2 + 1, base}};
    HBRUSH fill = CreateSolidBrush(inner ? 0xFFFFFF : 0x000000);
    HGDIOBJ old_brush = SelectObject(dc, fill);
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(inner ? BLACK_PEN : WHITE_PEN));
    Polygon(dc, points, 3);
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
    DeleteObject(fill);
}

void draw_hue_range_weights(transformation_window *w, HDC dc)
{
    defringe_view *v = defringe_view_of(w);
    defringe_settings *s = defringe_settings_of(w);
    const RECT &t = v->strip;
    const int width = t.right - t.left, middle = (t.top + t.bottom) / 2;
    for (int i = 0; i < width; i++)
    {
        const int p = width > 1 ? i * 4096 / (width - 1) : 0;
        int hue = p + 1365;
        hue = hue > 4096 ? hue - 4096 : hue;
        int r = 0, g = 0, b = 0;
        convert_hsv12_to_rgb8(hue, 4096, 4096, &r, &g, &b);
        const RECT upper{t.left + i, t.top, t.left + i + 1, middle};
        fill_rect_color(dc, &upper, RGB(r, g, b));
        const int weight = get_hue_range_weight(p, s->hue1, s->hue4, s->hue2, s->hue3);
        const RECT lower{t.left + i, middle, t.left + i + 1, t.bottom};
        fill_rect_color(dc, &lower, RGB(weight, weight, weight));
    }
    for (int k = 0; k < 4; k++)
        draw_handle(dc, t, k, *handle_of(s, k), w->font.spacing + 2);
}

// The handle within reach of a click: the inner ones on the upper half, the outer ones below.
int handle_at(transformation_window *w, int x, int y)
{
    defringe_view *v = defringe_view_of(w);
    defringe_settings *s = defringe_settings_of(w);
    const RECT &t = v->strip;
    const int reach = w->font.spacing + 2, middle = (t.top + t.bottom) / 2;
    if (x < t.left - reach || x > t.right + reach || y < t.top - reach || y > t.bottom + reach)
        return -1;
    const int candidates[2][2] = {{1, 2}, {0, 3}};
    int best = -1, nearest = reach + 1;
    for (int k : candidates[y < middle ? 0 : 1])
    {
        const int d = std::abs(x - handle_x(t, *handle_of(s, k)));
        if (d < nearest)
            best = k, nearest = d;
    }
    return best;
}

// A handle moved to strip position f; the others make room so that the range stays a range.
void move_hue_handle(defringe_settings *s, int k, int f)
{
    int32_t &h1 = s->hue1, &h2 = s->hue2, &h3 = s->hue3, &h4 = s->hue4;
    const auto inner_rules = [&]
    {
        if (h2 <= h3)
            h1 = std::min(h1, h2), h4 = std::max(h4, h3);
        else
            h1 = std::max(h1, h2), h4 = std::min(h4, h3);
    };
    switch (k)
    {
    case 0:
        h1 = f;
        if (h2 <= h3 && f > h2)
            h2 = f, h3 = std::max(h3, f), h4 = std::max(h4, h3);
        if (!(h2 < h3) && f < h2)
            h2 = f, h3 = std::min(h3, f), h4 = std::min(h4, h3);
        break;
    case 3:
        h4 = f;
        if (h2 <= h3 && f < h3)
            h3 = f, h2 = std::min(h2, f), h1 = std::min(h1, h2);
        if (!(h2 < h3) && f > h3)
            h3 = f, h2 = std::max(h2, f), h1 = std::max(h1, h2);
        break;
    case 1:
        h1 = std::clamp(h1 + f - h2, 0, 4096), h2 = f;
        inner_rules();
        break;
    default:
        h4 = std::clamp(h4 + f - h3, 0, 4096), h3 = f;
        inner_rules();
    }
}

void drag_hue_handle(transformation_window *w, int x)
{
    defringe_view *v = defringe_view_of(w);
    const RECT &t = v->strip;
    const int f = std::clamp(int(int64_t(x - t.left) * 4096 / std::max<LONG>(1, t.right - t.left)), 0, 4096);
    move_hue_handle(defringe_settings_of(w), v->dragged, f);
    RECT area = t;
    InflateRect(&area, w->font.spacing + 4, w->font.spacing + 4);
    InvalidateRect(w->window, &area, TRUE);
}

// The strip is the window's own drawing; a handle follows the mouse and the preview waits for
// the release.
bool defringe_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam,
                             LRESULT *result)
{
    defringe_view *v = defringe_view_of(w);
    if (!v)
        return false;
    *result = 0;
    const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
    switch (message)
    {
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w->window, &ps);
        draw_hue_range_weights(w, dc);
        EndPaint(w->window, &ps);
        return true;
    }
    case WM_LBUTTONDOWN:
        v->dragged = handle_at(w, x, y);
        if (v->dragged >= 0)
            SetCapture(w->window);
        return false;
    case WM_MOUSEMOVE:
        if (v->dragged >= 0)
            drag_hue_handle(w, x);
        if (v->dragged >= 0 || handle_at(w, x, y) >= 0)
            SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
        return v->dragged >= 0;
    case WM_LBUTTONUP:
        if (v->dragged < 0)
            return false;
        drag_hue_handle(w, x);
        v->dragged = -1;
        ReleaseCapture();
        preview_transformation(w);
        return true;
    case WM_SIZE:
        // The strip follows the window's width.
        if (wparam != SIZE_MINIMIZED && LOWORD(lparam) > 4 * w->font.spacing)
            v->strip.right = LOWORD(lparam) - 2 * w->font.spacing - 2;
        InvalidateRect(w->window, nullptr, TRUE);
        return false;
    case WM_DESTROY:
        std::free(w->own);
        w->own = nullptr;
        return false;
    default: return false;
    }
}

const transformation_window_steps defringe_window = {
    .steps = &defringe_steps,
    .class_name = u"defringe",
    .window_title = u"Remove Purple Fringe",
    .settings_title = u"Defringe",
    .earlier_settings_title = u"Purple Fringe",
    .help_topic = 1300,
    .mask_count = 1,
    .keys_before_amount = 1,
    .fixed_height = 1,
    .write_keys = write_schema_keys<defringe_keys>,
    .create_controls = create_defringe_controls,
    .refresh_controls = show_schema_controls<defringe_keys>,
    .control_message = take_schema_message<defringe_keys>,
    .window_message = defringe_window_message,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(defringe) = describe<defringe_window>(menu_defringe);
